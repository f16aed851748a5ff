/*
 * Checks that a viewer window is started as a separate process whose request travels in
 * environment variables, while the command line carries one flag. Most tests use a fake launcher
 * that records the program, arguments, folder and environment it was given. The last one starts a
 * shell script through the system launcher and parses the request back from what the script saw.
 * Expected values come from calling request() again, which builds an equal request each time.
 */
#include "services/viewer_window_launcher.h"

#include "base/failures.h"
#include "support/event_loop.h"
#include "support/fake_process_launcher.h"
#include "support/test_helpers.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace norvu {
namespace {

using namespace std::chrono_literals;

const QStringList viewerFlag{QStringLiteral("--norvu-viewer-window")};

// The default password has outer spaces, quotes and $HOME, so trimming, quoting or shell expansion
// on the way to the child would change it.
ViewerLaunchRequest request(std::optional<QString> password = QStringLiteral(" p'a\"ss $HOME ")) {
    // The order in which !password and the move are evaluated does not matter: an optional that
    // was moved from still counts as holding a value.
    return ViewerLaunchRequest(QStringLiteral("NC-ABCDE-FGHJK-LMN"), QStringLiteral("Front desk"),
                               QStringLiteral("ws://127.0.0.1:8787/ws"),
                               {QStringLiteral("wss://127.0.0.1:8788/ws")}, !password,
                               std::move(password));
}

// Sets a variable of this process for the test's time, then puts back what was there.
class ScopedVariable {
  public:
    // The old value is read in the initializers, before the body overwrites it. The separate check
    // for being set is needed because qgetenv gives an empty array both for an unset variable and
    // for an empty one.
    ScopedVariable(const char* name, const QByteArray& value)
        : _name(name),
          _previous(qEnvironmentVariableIsSet(name) ? std::optional(qgetenv(name)) : std::nullopt) {
        qputenv(name, value);
    }
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;
    ~ScopedVariable() {
        if (_previous) {
            qputenv(_name, *_previous);
        } else {
            qunsetenv(_name);
        }
    }

  private:
    // The pointer is kept, not the text, so the name must outlive this object; string literals do.
    const char* _name;
    std::optional<QByteArray> _previous;
};

TEST(ViewerWindowLauncher, StartsThisProgramWithOnlyTheViewerFlagInItsOwnFolder) {
    auto processes = std::make_shared<test::FakeProcessLauncher>(
        QStringLiteral("/opt/norvu-zedezar/bin/norvu_zedezar"));
    test::runTask(ViewerWindowLauncher(processes).launch(request()));

    // Fatal on purpose: front() on an empty list would be undefined.
    ASSERT_EQ(processes->started().size(), 1);
    const DetachedProcess& started = processes->started().front();
    EXPECT_EQ(started.program, QStringLiteral("/opt/norvu-zedezar/bin/norvu_zedezar"));
    EXPECT_EQ(started.arguments, viewerFlag);
    EXPECT_EQ(started.workingDirectory, QStringLiteral("/opt/norvu-zedezar/bin"));
}

TEST(ViewerWindowLauncher, TheRequestsVariablesReplaceTheParentsAndTheRestIsKept) {
    // Set before the launch, so that the child's environment would show these values if the
    // request's did not win.
    const ScopedVariable name("NORVU_ZEDEZAR_VIEWER_NAME", "Parent's name");
    const ScopedVariable urls("NORVU_ZEDEZAR_VIEWER_BROKER_URLS", "ws://127.0.0.1:1/parent");
    const ScopedVariable unrelated("NORVU_TEST_PARENT_ONLY", "kept");
    auto processes = std::make_shared<test::FakeProcessLauncher>();
    test::runTask(ViewerWindowLauncher(processes).launch(request()));

    ASSERT_EQ(processes->started().size(), 1);
    const QProcessEnvironment& environment = processes->started().front().environment;
    for (const auto& [variable, value] : request().toChildEnvironment()) {
        EXPECT_EQ(environment.value(variable), value) << variable.toStdString();
    }
    EXPECT_EQ(environment.value(QStringLiteral("NORVU_TEST_PARENT_ONLY")), QStringLiteral("kept"));
    EXPECT_EQ(environment.value(QStringLiteral("PATH")), qEnvironmentVariable("PATH"));
}

TEST(ViewerWindowLauncher, AFailedStartIsPassedOn) {
    auto processes = std::make_shared<test::FakeProcessLauncher>();
    processes->failWith(QStringLiteral("The program could not be started: Permission denied."));
    try {
        test::runTask(ViewerWindowLauncher(processes).launch(request()));
        ADD_FAILURE() << "launched";
    } catch (const StateError& failure) {
        EXPECT_EQ(failure.message(),
                  QStringLiteral("The program could not be started: Permission denied."));
    }
}

// A real child: a script standing in for the program writes down what it was started with.
TEST(ViewerWindowLauncher, TheChildReadsTheSameRequestBack) {
    // Deletes the folder with the script and its output when the test ends.
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    ASSERT_TRUE(QDir(folder.path()).mkdir(QStringLiteral("bin")));
    const QString script = folder.filePath(QStringLiteral("bin/norvu_zedezar"));
    const QString out = folder.filePath(QStringLiteral("out"));
    // The marker file is touched last, so once it exists the other three are complete. Entries of
    // env -0 end in a NUL byte, which keeps values containing newlines whole.
    const QString body = QStringLiteral(R"(#!/bin/sh
out='%1'
printf '%s\n' "$@" > "$out.arguments"
pwd -P > "$out.folder"
env -0 > "$out.environment"
touch "$out.done"
)")
                             .arg(out);
    ASSERT_TRUE(test::writeFile(script, body.toUtf8()));
    ASSERT_TRUE(QFile::setPermissions(script, QFile::ReadOwner | QFile::ExeOwner));
    const ScopedVariable name("NORVU_ZEDEZAR_VIEWER_NAME", "Parent's name");
    const ScopedVariable password("NORVU_ZEDEZAR_VIEWER_TRANSIENT_PASSWORD", "parent secret");

    test::runTask(ViewerWindowLauncher(systemProcessLauncher(script)).launch(request()));
    // The launch does not wait for the child to finish, so its output may not exist yet.
    ASSERT_TRUE(test::waitUntil([&] { return QFile::exists(out + ".done"); }, 5s));

    const auto read = [&](const char* part) {
        QFile file(out + part);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    };
    EXPECT_EQ(read(".arguments"), "--norvu-viewer-window\n");
    // pwd -P resolves symbolic links, so the expected path must be canonical too.
    EXPECT_EQ(
        read(".folder"),
        QFileInfo(folder.filePath(QStringLiteral("bin"))).canonicalFilePath().toUtf8() + '\n');
    ViewerLaunchRequest::Environment environment;
    for (const QByteArray& entry : read(".environment").split('\0')) {
        const qsizetype equals = entry.indexOf('=');
        // Cuts at the first equals sign, so "A=b=c" gives "A" and "b=c". The empty piece after the
        // last NUL yields -1 and is skipped.
        if (equals > 0) {
            environment.insert(QString::fromUtf8(entry.left(equals)),
                               QString::fromUtf8(entry.mid(equals + 1)));
        }
    }
    EXPECT_EQ(ViewerLaunchRequest::tryParse(viewerFlag, environment), request());
}

}  // namespace
}  // namespace norvu
