// What the keyring tests share: the check that they run inside the private keyring that
// with_private_keyring.sh sets up (never the developer's own), and norvu_cli run as a process.
#pragma once

#include <QDir>
#include <QProcess>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

namespace norvu::test {

// Fails the test unless it runs inside with_private_keyring.sh.
inline void expectPrivateKeyring() {
    const QString home = qEnvironmentVariable("NORVU_TEST_HOME");
    ASSERT_FALSE(home.isEmpty()) << "run the keyring tests through with_private_keyring.sh";
    ASSERT_EQ(home, QDir::homePath());
    QDir root(home);
    ASSERT_TRUE(root.cdUp());
    ASSERT_TRUE(qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS").contains(root.path()))
        << "the session bus is not the private one";
}

class PrivateKeyringTest : public testing::Test {
  protected:
    void SetUp() override { expectPrivateKeyring(); }
};

struct CliResult {
    int exitCode;
    QString out;
    QString err;
};

// Runs the program (norvu_cli, or with_private_keyring.sh around it) with the given input.
inline CliResult runProgram(const QString& program, const QStringList& arguments,
                            const QByteArray& input = {}) {
    QProcess process;
    process.start(program, arguments);
    process.write(input);
    process.closeWriteChannel();
    EXPECT_TRUE(process.waitForFinished(60000)) << program.toStdString();
    return {process.exitCode(), QString::fromUtf8(process.readAllStandardOutput()),
            QString::fromUtf8(process.readAllStandardError())};
}

inline CliResult runCli(const QStringList& arguments, const QByteArray& input = {}) {
    return runProgram(QStringLiteral(NORVU_CLI_PATH), arguments, input);
}

}  // namespace norvu::test
