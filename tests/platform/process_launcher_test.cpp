/*
 * Checks that a program that cannot be started makes startDetached fail with a StateError whose
 * message carries the system's reason. The cases cover a missing program, a missing working
 * directory and a file that may not be executed.
 */
#include "platform/process_launcher.h"

#include "base/failures.h"
#include "support/event_loop.h"
#include "support/test_helpers.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace norvu {
namespace {

TEST(ProcessLauncher, AFailedStartGivesTheSystemsReasonInASentence) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString notExecutable = folder.filePath(QStringLiteral("data"));
    ASSERT_TRUE(test::writeFile(notExecutable, "data"));
    // The file exists and can be read but has no execute permission, so the system answers with a
    // refusal and not with a missing file.
    ASSERT_TRUE(QFile::setPermissions(notExecutable, QFile::ReadOwner | QFile::WriteOwner));

    struct Case {
        QString program;
        QString workingDirectory;
        QString message;
    };
    // In the second case the program does exist; the same reason comes from the working directory.
    const Case cases[] = {
        {folder.filePath(QStringLiteral("missing")), folder.path(),
         QStringLiteral("The program could not be started: No such file or directory.")},
        {QStringLiteral("/bin/true"), folder.filePath(QStringLiteral("missing")),
         QStringLiteral("The program could not be started: No such file or directory.")},
        {notExecutable, folder.path(),
         QStringLiteral("The program could not be started: Permission denied.")},
    };
    const auto launcher = systemProcessLauncher();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.program.toStdString() + " in " + c.workingDirectory.toStdString());
        try {
            test::runTask(launcher->startDetached(
                {c.program, {}, c.workingDirectory, QProcessEnvironment::systemEnvironment()}));
            ADD_FAILURE() << "started";
        } catch (const StateError& failure) {
            EXPECT_EQ(failure.message(), c.message);
        }
    }
}

}  // namespace
}  // namespace norvu
