/*
 * Checks reading a single value from the output of a program: trimmed text after a clean exit, and
 * none for a failure, a crash, blank output or a run that takes too long.
 */
#include "platform/process_value.h"

#include <QElapsedTimer>

#include <gtest/gtest.h>

namespace norvu {
namespace {

using namespace std::chrono_literals;

std::optional<QString> shellValue(const QString& script, std::chrono::milliseconds limit = 5s) {
    return readProcessValue(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), script}, limit);
}

TEST(ProcessValue, TakesTheTrimmedOutputOfACleanRun) {
    struct Case {
        QString script;
        std::optional<QString> expected;
    };
    const Case cases[] = {
        {"printf '  ABC-123 \\r\\n'", "ABC-123"},
        {"printf 'two words\\n'; echo ignored >&2", "two words"},
        {"printf 'value'; exit 1", std::nullopt},
        {"printf '   \\n\\t'", std::nullopt},
        {"true", std::nullopt},
        {"kill -9 $$", std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(shellValue(c.script), c.expected) << c.script.toStdString();
    }
}

TEST(ProcessValue, AProgramThatCannotStartGivesNone) {
    EXPECT_EQ(readProcessValue(QStringLiteral("/nonexistent/powershell.exe"), {}, 5s),
              std::nullopt);
}

TEST(ProcessValue, ARunOverTheLimitIsKilledAndGivesNone) {
    QElapsedTimer elapsed;
    elapsed.start();
    // With exec the sleep replaces the shell, so killing the process ends the sleep itself. The
    // text already printed is discarded, and the bound below shows that the 30 seconds were not
    // waited out.
    EXPECT_EQ(shellValue(QStringLiteral("printf early; exec sleep 30"), 200ms), std::nullopt);
    EXPECT_LT(elapsed.elapsed(), 5000);
}

}  // namespace
}  // namespace norvu
