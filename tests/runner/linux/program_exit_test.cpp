// The program as a process: without a display to make its window on, it says why and ends with 1.
#include <QProcess>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

namespace {

TEST(ProgramExitTest, WithoutADisplayItEndsWithOneAndSaysWhy) {
    QProcess program;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    environment.insert(QStringLiteral("DISPLAY"), QStringLiteral(":4093"));
    program.setProcessEnvironment(environment);
    program.start(QStringLiteral(NORVU_ZEDEZAR_PATH), {});
    ASSERT_TRUE(program.waitForFinished(30000));
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 1);
    EXPECT_TRUE(program.readAllStandardError().startsWith("norvu_zedezar: "));
}

}  // namespace
