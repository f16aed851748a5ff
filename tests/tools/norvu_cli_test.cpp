/*
 * Runs the command-line program through runCli and compares its exit code, output and error text
 * with expected values. A case hands over the arguments, sometimes with bytes for standard input
 * or environment variables, and reads the ProgramResult that comes back. Three exit codes recur: 0
 * for an answered command, 2 for a value or input that is refused, and 64 for arguments that do
 * not fit the usage.
 */
#include "support/test_helpers.h"

#include <QProcessEnvironment>
#include <QRegularExpression>

#include <gtest/gtest.h>

namespace norvu {
namespace {

using test::ProgramResult;
using test::runCli;

// The whole ID is pinned for one source and value, so a change in how it is derived fails here
// even if the new ID is well formed.
TEST(NorvuCli, DeviceId) {
    const ProgramResult result = runCli({"device-id", "--source", "bios-serial", "--value", "abc"});
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.out, "NC-26TMP-XWF5B-AB2\n");
}

TEST(NorvuCli, ProofReadsThePasswordFromStandardInput) {
    const QStringList arguments{"proof",           "--device-id", "NC-26TMP-XWF5B-AB2", "--nonce",
                                QString(32, u'n'), "--session",   "session-1"};
    const QString expected = "5dd527f812c8bcd6522c557515245e96ae195a97ff866ed9f71de1f8e5be99dd\n";
    // The password is taken byte for byte: a decomposed "ö" is another password.
    EXPECT_NE(runCli(arguments, "p\xc3\xa4sswo\xcc\x88rd\n").out, expected);
    // The line ending is not part of the password: LF, CRLF and no ending at all give the same
    // proof.
    EXPECT_EQ(runCli(arguments, "p\xc3\xa4ssw\xc3\xb6rd\n").out, expected);
    EXPECT_EQ(runCli(arguments, "p\xc3\xa4ssw\xc3\xb6rd\r\n").out, expected);
    EXPECT_EQ(runCli(arguments, "p\xc3\xa4ssw\xc3\xb6rd").out, expected);

    const ProgramResult noInput = runCli(arguments);
    EXPECT_EQ(noInput.exitCode, 2);
    EXPECT_EQ(noInput.err, "No password was given on standard input.\n");
    // The byte 0xff cannot occur in UTF-8, so this password is refused instead of being turned
    // into some other text.
    EXPECT_EQ(runCli(arguments, "\xff\n").exitCode, 2);
}

TEST(NorvuCli, NonceIsFresh) {
    const ProgramResult first = runCli({"nonce"});
    const ProgramResult second = runCli({"nonce"});
    // 32 characters from an alphabet of 64 can carry up to 192 bits, so two fresh nonces do not
    // meet by chance.
    EXPECT_TRUE(QRegularExpression("^[A-Za-z0-9_-]{32}\n$").match(first.out).hasMatch());
    EXPECT_NE(first.out, second.out);
}

TEST(NorvuCli, NormalizeDeviceIdAndParseBrokersShowTheUsersText) {
    EXPECT_EQ(runCli({"normalize-device-id", " nc abcde-fghjk lmn "}).out, "NC-ABCDE-FGHJK-LMN\n");
    // The final O is all that sets this ID apart from the one printed above, so it is the
    // character that is refused.
    const ProgramResult bad = runCli({"normalize-device-id", "NC-ABCDE-FGHJK-LMO"});
    EXPECT_EQ(bad.exitCode, 2);
    EXPECT_EQ(bad.err, "The Norvu device ID contains an invalid character.\n");

    // Scheme and host are lowered while the query keeps its capital C. The first two entries then
    // become equal and are printed once, and the empty entry between the two commas is dropped:
    // four entries give two lines.
    EXPECT_EQ(runCli({"parse-brokers",
                      "WS://Host.Example:1/a?b=C, ws://host.example:1/a?b=C,,wss://h/ws"})
                  .out,
              "ws://host.example:1/a?b=C\nwss://h/ws\n");
    const ProgramResult none = runCli({"parse-brokers", " , "});
    EXPECT_EQ(none.exitCode, 2);
    EXPECT_EQ(none.err, "At least one broker endpoint is required.\n");
}

TEST(NorvuCli, ControlDecodeAnswersEveryLine) {
    const QByteArray input =
        "{\"v\":1,\"t\":\"swipe\",\"seq\":2,\"x1\":0,\"y1\":0.5,\"x2\":1,\"y2\":1,\"durationMs\":"
        "80,\"extra\":[1]}\n"
        "{\"v\":1,\"t\":\"tap\",\"seq\":3.0,\"x\":1,\"y\":0}\n"
        "not json\n"
        "\n"
        "\"\xff\"\n"
        "{\"v\":1.0,\"t\":\"pasteResult\",\"seq\":9,\"accepted\":true}";
    // Six input lines give six output lines in the same order, so a caller can pair them. The tap,
    // the plain text, the empty line and the bad byte each give "invalid" without changing the
    // exit code. Accepted messages keep unknown fields and the spelling of 1.0, and the last line
    // counts without a newline.
    const ProgramResult result = runCli({"control-decode"}, input);
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.out,
              "{\"v\":1,\"t\":\"swipe\",\"seq\":2,\"x1\":0,\"y1\":0.5,\"x2\":1,\"y2\":1,"
              "\"durationMs\":80,\"extra\":[1]}\n"
              "invalid\ninvalid\ninvalid\ninvalid\n"
              "{\"v\":1.0,\"t\":\"pasteResult\",\"seq\":9,\"accepted\":true}\n");
}

TEST(NorvuCli, LaunchRequestNeverShowsThePassword) {
    QProcessEnvironment environment;
    environment.insert("NORVU_ZEDEZAR_VIEWER_TARGET_ID", "nc-abcde-fghjk-lmn");
    environment.insert("NORVU_ZEDEZAR_VIEWER_NAME", " Office ");
    environment.insert("NORVU_ZEDEZAR_VIEWER_BROKER_URLS",
                       "ws://127.0.0.1:1/ws,ws://127.0.0.1:2/ws");
    environment.insert("NORVU_ZEDEZAR_VIEWER_TRANSIENT_PASSWORD", "hunter2-secret");
    const ProgramResult viewer =
        runCli({"launch-request", "--norvu-viewer-window"}, {}, environment);
    EXPECT_EQ(viewer.exitCode, 0);
    EXPECT_EQ(viewer.out,
              "{\"targetId\":\"NC-ABCDE-FGHJK-LMN\",\"targetName\":\"Office\",\"brokerUrls\":"
              "[\"ws://127.0.0.1:1/ws\",\"ws://127.0.0.1:2/ws\"],\"useSavedCredential\":false,"
              "\"hasTransientPassword\":true}\n");
    EXPECT_FALSE(viewer.out.contains("hunter2"));

    // Without the window switch the same variables have no effect.
    EXPECT_EQ(runCli({"launch-request"}, {}, environment).out, "main\n");

    environment.remove("NORVU_ZEDEZAR_VIEWER_TRANSIENT_PASSWORD");
    const ProgramResult failed =
        runCli({"launch-request", "--norvu-viewer-window"}, {}, environment);
    EXPECT_EQ(failed.exitCode, 2);
    EXPECT_EQ(failed.err, "The viewer credential is unavailable.\n");
}

TEST(NorvuCli, UsageErrorsExitWith64) {
    // Covers a missing command, unknown commands and options, missing or empty values, repeated
    // options and surplus arguments. The last case keeps a password from being accepted as an
    // argument.
    const QStringList cases[] = {
        {},
        {"no-such-command"},
        {"device-id", "--source", "bios-serial"},
        {"device-id", "--source", "a", "--value", "b", "--value", "c"},
        {"device-id", "--source", "a", "--color", "b"},
        {"nonce", "extra"},
        {"normalize-device-id"},
        {"parse-brokers", "a", "b"},
        {"view"},
        {"view", "NC-26TMP-XWF5B-AB2", "NC-ZECHM-N745S-XF4"},
        {"view", "NC-26TMP-XWF5B-AB2", "--brokers"},
        {"view", "NC-26TMP-XWF5B-AB2", "--stats", "--stats"},
        {"view", "NC-26TMP-XWF5B-AB2", "--snapshot"},
        {"view", "NC-26TMP-XWF5B-AB2", "--snapshot", ""},
        {"view", "NC-26TMP-XWF5B-AB2", "--snapshot", "a.png", "--snapshot", "b.png"},
        {"view", "NC-26TMP-XWF5B-AB2", "--password", "secret"},
    };
    for (const QStringList& arguments : cases) {
        const ProgramResult result = runCli(arguments);
        EXPECT_EQ(result.exitCode, 64) << arguments.join(' ').toStdString();
        EXPECT_TRUE(result.err.contains("Usage: norvu_cli")) << arguments.join(' ').toStdString();
    }
}

TEST(NorvuCli, ViewTakesThePasswordOnlyFromStandardInput) {
    const ProgramResult result =
        runCli({"view", "NC-26TMP-XWF5B-AB2", "--brokers", "ws://127.0.0.1:9/ws"});
    // These arguments are well formed, so the missing password gives 2 and not the 64 of a usage
    // error.
    EXPECT_EQ(result.exitCode, 2);
    EXPECT_EQ(result.err, "No password was given on standard input.\n");
    EXPECT_EQ(result.out, "");
}

}  // namespace
}  // namespace norvu
