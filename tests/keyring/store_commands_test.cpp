#include "base/device_id.h"
#include "base/secure_random.h"
#include "keyring/private_keyring.h"
#include "models/device_identity.h"
#include "platform/secure_address_book_credential_store.h"
#include "platform/secure_address_book_store.h"
#include "platform/secure_store.h"
#include "platform/secure_unattended_access_store.h"
#include "services/address_book_service.h"
#include "services/unattended_access_service.h"
#include "support/event_loop.h"

#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QStringEncoder>

namespace norvu {
namespace {

using test::runCli;
using test::runTask;

// Compared with the whole error output, so the line break at the end belongs to it.
const QString unavailable =
    "The system keyring is locked or unavailable. Unlock it (or start a Secret Service such as "
    "gnome-keyring) and try again.\n";

// A secret no file holds by chance.
QString freshSecret(const QString& prefix) {
    // Twelve random bytes give 24 hex digits after the prefix, so a match in a file means that the
    // secret itself was written there.
    return prefix + QString::fromLatin1(secureRandomBytes(12).toHex());
}

// The password that identity --show-password prints.
QString shownPassword(const test::ProgramResult& result) {
    // Multiline mode lets ^ and $ match at each line, since the password follows other lines.
    // Without such a line the result is empty, which is why some callers check for 14 characters.
    const auto match = QRegularExpression("^Password: (.+)$", QRegularExpression::MultilineOption)
                           .match(result.out);
    return match.hasMatch() ? match.captured(1) : QString();
}

// The files under the folder that hold one of the secrets in UTF-8 or UTF-16, each named with
// the label of the secret found (never the secret).
QStringList filesHolding(const QString& folder, const QMap<QString, QString>& secrets) {
    QStringList found;
    // QDir::Hidden makes the search enter folders such as .local, where the keyring file lies.
    // Sockets are not listed, because that would take QDir::System.
    QDirIterator files(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        QFile file(files.next());
        // A file that cannot be read fails the test; otherwise it would count as holding no
        // secret. ASSERT_TRUE cannot be used in a function that returns a value.
        EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << file.fileName().toStdString();
        const QByteArray bytes = file.readAll();
        for (auto secret = secrets.cbegin(); secret != secrets.cend(); ++secret) {
            // Without a flag for it these encoders write no byte order mark. A mark would become
            // part of the search text and hide a secret that stands in the middle of a file.
            QStringEncoder utf16le(QStringEncoder::Utf16LE);
            QStringEncoder utf16be(QStringEncoder::Utf16BE);
            const QByteArray forms[] = {secret.value().toUtf8(), utf16le(secret.value()),
                                        utf16be(secret.value())};
            for (const QByteArray& form : forms) {
                // One file can be listed several times, once for each form of each secret it
                // contains.
                if (bytes.contains(form)) {
                    found.append(file.fileName() + ": " + secret.key());
                }
            }
        }
    }
    return found;
}

class StoreCommandsTest : public test::PrivateKeyringTest {};

TEST_F(StoreCommandsTest, IdentityIsTheSameInEveryRun) {
    const test::ProgramResult first = runCli({"identity", "--show-password"});
    ASSERT_EQ(first.exitCode, 0) << first.err.toStdString();
    const QStringList lines = first.out.split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 3) << first.out.toStdString();
    EXPECT_TRUE(DeviceId::pattern().match(lines[0].mid(11)).hasMatch()) << lines[0].toStdString();
    EXPECT_TRUE(lines[0].startsWith("Device ID: "));
    EXPECT_TRUE(lines[1] == "ID source: linux-machine-id" || lines[1] == "ID source: bios-serial")
        << lines[1].toStdString();
    EXPECT_TRUE(
        QRegularExpression("^Password: [A-HJ-NP-Za-km-z2-9]{14}$").match(lines[2]).hasMatch());

    EXPECT_EQ(runCli({"identity", "--show-password"}).out, first.out);
    const test::ProgramResult hidden = runCli({"identity"});
    EXPECT_EQ(hidden.out, lines[0] + "\n" + lines[1] + "\n");
    EXPECT_EQ(runCli({"identity", "--password"}).exitCode, 64);
}

TEST_F(StoreCommandsTest, RotatePasswordKeepsTheIdAndReplacesThePassword) {
    const test::ProgramResult before = runCli({"identity", "--show-password"});
    const test::ProgramResult rotated = runCli({"rotate-password"});
    ASSERT_EQ(rotated.exitCode, 0) << rotated.err.toStdString();
    // section('\n', 0, 1) returns the first two lines without the break after the second, so it is
    // added back. The exact match also shows that the new password is not printed unasked.
    EXPECT_EQ(rotated.out, "Access password changed. Existing passwords no longer work.\n" +
                               before.out.section('\n', 0, 1) + "\n");
    const test::ProgramResult after = runCli({"identity", "--show-password"});
    EXPECT_EQ(after.out.section('\n', 0, 1), before.out.section('\n', 0, 1));
    EXPECT_NE(shownPassword(after), shownPassword(before));
    // Guards the comparison above, which an empty text in place of the new password would also
    // pass.
    EXPECT_EQ(shownPassword(after).size(), 14);

    const test::ProgramResult shown = runCli({"rotate-password", "--show-password"});
    EXPECT_NE(shownPassword(shown), shownPassword(after));
    // Here the output is the notice followed by the three identity lines. section('\n', 1) drops
    // the notice, and the rest must equal what a later run prints, so the password shown is the
    // one stored.
    EXPECT_EQ(runCli({"identity", "--show-password"}).out, shown.out.section('\n', 1));
}

TEST_F(StoreCommandsTest, AddressBookRoundTripsBetweenProcesses) {
    const QString id = AddressBookService::entryIdFor("NC-ABCDE-FGHJK-LMN");
    const test::ProgramResult saved =
        runCli({"address-book", "save", " nc abcde fghjk lmn ", " My  PC "});
    ASSERT_EQ(saved.exitCode, 0) << saved.err.toStdString();
    EXPECT_EQ(saved.out, id + "\tNC-ABCDE-FGHJK-LMN\tMy PC\n");
    EXPECT_EQ(runCli({"address-book", "rename", id, "Office"}).out,
              id + "\tNC-ABCDE-FGHJK-LMN\tOffice\n");

    // A password saved by one process is read by another, byte for byte.
    const QString secret = "q\"'\\ ÄÖ€中😀 " + freshSecret("pw-");
    const test::ProgramResult password =
        runCli({"address-book", "set-password", "NC-ABCDE-FGHJK-LMN"}, secret.toUtf8() + "\n");
    EXPECT_EQ(password.exitCode, 0) << password.err.toStdString();
    const std::shared_ptr<SecureStore> store = systemSecureStore();
    AddressBookService service(std::make_shared<SecureAddressBookStore>(store),
                               std::make_shared<SecureAddressBookCredentialStore>(store));
    EXPECT_EQ(runTask(service.readPassword("NC-ABCDE-FGHJK-LMN")), secret);

    // And the other way round.
    const AddressBookEntry laptop = runTask(service.upsert("NC-22222-33333-444", "Laptop"));
    EXPECT_EQ(
        runCli({"address-book", "list"}).out,
        id + "\tNC-ABCDE-FGHJK-LMN\tOffice\n" + laptop.id() + "\tNC-22222-33333-444\tLaptop\n");

    EXPECT_EQ(runCli({"address-book", "remove", id}).out, "Address-book entry removed.\n");
    EXPECT_EQ(runTask(service.readPassword("NC-ABCDE-FGHJK-LMN")), std::nullopt);
    EXPECT_EQ(runTask(service.load()), QList{laptop});
}

TEST_F(StoreCommandsTest, AnImportSavesEveryLineOrNothing) {
    const test::ProgramResult rejected =
        runCli({"address-book", "import"}, "NC-ABCDE-FGHJK-LMN\tOffice\nNC-ABCDE-FGHJK-LMO\tPC\n");
    EXPECT_EQ(rejected.exitCode, 2);
    EXPECT_EQ(rejected.err, "Line 2: The Norvu device ID contains an invalid character.\n");
    EXPECT_EQ(runCli({"address-book", "import"}, "NC-ABCDE-FGHJK-LMN Office\n").exitCode, 64);
    EXPECT_EQ(runCli({"address-book", "list"}).out, "");

    const test::ProgramResult imported =
        runCli({"address-book", "import"},
               "nc abcde fghjk lmn\t Office \n\nNC-22222-33333-444\tÉmile's laptop\n");
    EXPECT_EQ(imported.out, "2 saved devices imported.\n") << imported.err.toStdString();
    EXPECT_EQ(runCli({"address-book", "list"}).out,
              AddressBookService::entryIdFor("NC-ABCDE-FGHJK-LMN") +
                  "\tNC-ABCDE-FGHJK-LMN\tOffice\n" +
                  AddressBookService::entryIdFor("NC-22222-33333-444") +
                  "\tNC-22222-33333-444\tÉmile's laptop\n");
}

TEST_F(StoreCommandsTest, AddressBookCommandsShowTheServicesMessages) {
    struct Case {
        QStringList arguments;
        QByteArray input;
        QString error;
    };
    // The values lie just past a limit: 81 characters for a name of at most 80, 513 for a password
    // of at most 512. The last three cases name the same unknown device, yet the empty and the
    // long password are reported instead of the missing entry, so the password is checked before
    // the entry is looked up.
    const Case cases[] = {
        {{"address-book", "save", "NC-ABCDE-FGHJK-LMO", "PC"},
         {},
         "The Norvu device ID contains an invalid character.\n"},
        {{"address-book", "save", "NC-ABCDE-FGHJK-LMN", QString(81, u'n')},
         {},
         "Device names must be 80 characters or fewer.\n"},
        {{"address-book", "rename", "device-missing", "PC"},
         {},
         "Address-book entry not found: device-missing\n"},
        {{"address-book", "remove", "device-missing"},
         {},
         "Address-book entry not found: device-missing\n"},
        {{"address-book", "set-password", "NC-99999-99999-999"},
         "secret\n",
         "Address-book entry not found: NC-99999-99999-999\n"},
        {{"address-book", "set-password", "NC-99999-99999-999"},
         "\n",
         "Enter a password before choosing to save it.\n"},
        {{"address-book", "set-password", "NC-99999-99999-999"},
         QByteArray(513, 'p') + "\n",
         "Passwords must be 512 characters or fewer.\n"},
    };
    for (const Case& c : cases) {
        const test::ProgramResult result = runCli(c.arguments, c.input);
        EXPECT_EQ(result.exitCode, 2) << c.arguments.join(' ').toStdString();
        EXPECT_EQ(result.err, c.error) << c.arguments.join(' ').toStdString();
    }
    // A missing name and an unknown subcommand never reach the service, hence 64 instead of 2.
    EXPECT_EQ(runCli({"address-book", "save", "NC-ABCDE-FGHJK-LMN"}).exitCode, 64);
    EXPECT_EQ(runCli({"address-book", "show"}).exitCode, 64);
}

TEST_F(StoreCommandsTest, UnattendedAccessIsSwitchedOnAndOffFromTheCommandLine) {
    // Holds only if nothing in this keyring has switched unattended access on before.
    EXPECT_EQ(runCli({"unattended", "status"}).out,
              "Unattended access: disabled\nUnattended-access password: not set\n");
    // Nine and 129 characters, one below and one above the allowed range; the line break does not
    // count.
    for (const QByteArray& input : {QByteArray("123456789\n"), QByteArray(129, 'p') + "\n"}) {
        const test::ProgramResult refused = runCli({"unattended", "enable"}, input);
        EXPECT_EQ(refused.exitCode, 2);
        EXPECT_EQ(refused.err, "Unattended-access passwords must be 10 to 128 characters long.\n");
    }
    // The explicit length 14 covers "abc", the NUL, nine letters and the line break. Without it
    // QByteArray would stop at the NUL and send "abc", which would be refused for its length
    // instead.
    const test::ProgramResult withNul =
        runCli({"unattended", "enable"}, QByteArray("abc\0defghijkl\n", 14));
    EXPECT_EQ(withNul.err, "Secrets cannot contain the NUL character.\n");

    const QString secret = "Ünattended \"pass\" " + freshSecret("u-");
    // This input has no line break at its end, so the end of the input must finish the password as
    // well.
    EXPECT_EQ(runCli({"unattended", "enable"}, secret.toUtf8()).exitCode, 0);
    EXPECT_EQ(runCli({"unattended", "status"}).out,
              "Unattended access: enabled\nUnattended-access password: set\n");
    UnattendedAccessService service(
        std::make_shared<SecureUnattendedAccessStore>(systemSecureStore()));
    EXPECT_EQ(runTask(service.load()), UnattendedAccessSettings(true, secret));

    EXPECT_EQ(runCli({"unattended", "disable"}).exitCode, 0);
    // The expected value does not hold the secret, so switching off must also erase the password,
    // not just clear the flag.
    EXPECT_EQ(runTask(service.load()), UnattendedAccessSettings());
}

TEST_F(StoreCommandsTest, NoSecretIsStoredInTheClear) {
    // The password is read before the rotation, so that the scan can also look for leftovers of
    // the replaced one.
    const QString oldDevicePassword = shownPassword(runCli({"identity", "--show-password"}));
    const QString devicePassword = shownPassword(runCli({"rotate-password", "--show-password"}));
    const QString unattended = freshSecret("unattended-");
    ASSERT_EQ(runCli({"unattended", "enable"}, unattended.toUtf8()).exitCode, 0);
    const QString saved = "Ä€😀-" + freshSecret("saved-");
    ASSERT_EQ(runCli({"address-book", "save", "NC-ABCDE-FGHJK-LMN", "PC"}).exitCode, 0);
    ASSERT_EQ(
        runCli({"address-book", "set-password", "NC-ABCDE-FGHJK-LMN"}, saved.toUtf8()).exitCode, 0);
    // shownPassword returns an empty text when it finds no password, and every byte array contains
    // an empty one, so the scan would then list all files.
    ASSERT_EQ(devicePassword.size(), 14);
    ASSERT_EQ(oldDevicePassword.size(), 14);

    // The secrets are in the keyring's file, encrypted; no file holds one in the clear.
    const QString home = QDir::homePath();
    // The size of a missing file is 0. Without this check the scan would also pass if the secrets
    // had never reached the keyring.
    EXPECT_GT(QFile(home + "/.local/share/keyrings/login.keyring").size(), 0);
    const QMap<QString, QString> secrets{{"device password", devicePassword},
                                         {"old device password", oldDevicePassword},
                                         {"unattended password", unattended},
                                         {"saved password", saved}};
    EXPECT_EQ(filesHolding(home, secrets), QStringList());
    EXPECT_EQ(filesHolding(qEnvironmentVariable("XDG_RUNTIME_DIR"), secrets), QStringList());
}

// Proves that an empty result of filesHolding means something. The files cover a hidden name, a
// subfolder and a secret between other bytes.
TEST_F(StoreCommandsTest, TheScanForSecretsFindsEachForm) {
    const QString secret = freshSecret("Ä-");
    const QString folder = QDir::homePath() + "/scan-check";
    ASSERT_TRUE(QDir().mkpath(folder + "/deeper"));
    QStringEncoder utf16be(QStringEncoder::Utf16BE);
    const QList<std::pair<QString, QByteArray>> files{
        {folder + "/.utf8", "x" + secret.toUtf8() + "y"},
        {folder + "/deeper/utf16le",
         QByteArray(reinterpret_cast<const char*>(secret.utf16()), secret.size() * 2)},
        {folder + "/utf16be", utf16be(secret)}};
    for (const auto& [path, bytes] : files) {
        ASSERT_TRUE(test::writeFile(path, bytes));
    }
    // Each file holds the secret in one form, so three files give three hits.
    EXPECT_EQ(filesHolding(folder, {{"check", secret}}).size(), 3);
    QDir(folder).removeRecursively();
}

TEST_F(StoreCommandsTest, AMissingSecretServiceIsAClearFailure) {
    for (const QStringList& command : {QStringList{"identity"}, QStringList{"address-book", "list"},
                                       QStringList{"unattended", "status"}}) {
        // The wrapper is started again because the test process itself already runs with a
        // keyring.
        const test::ProgramResult result = test::runProgram(
            NORVU_PRIVATE_KEYRING, QStringList{"--no-keyring", NORVU_CLI_PATH} + command);
        EXPECT_EQ(result.exitCode, 2) << command.join(' ').toStdString();
        EXPECT_EQ(result.err, unavailable) << command.join(' ').toStdString();
        // An empty list or "disabled" would pass off a store that could not be read as an empty
        // one.
        EXPECT_EQ(result.out, "");
    }
}

// Runs `before` in a keyring of its own, locks the keyring, then runs `after`.
test::ProgramResult runAfterLocking(const QString& before, const QString& after) {
    // With sh -c the argument after the script becomes $0, here the path of norvu_cli. Both texts
    // are pasted in unquoted and split by the shell, so no argument in them may contain blanks or
    // shell characters. Exit code 9 marks a failed preparation, which differs from the expected 2,
    // and --print-reply makes dbus-send wait until the lock call is answered. The output of the
    // first steps is discarded, so the result holds only what the last command prints.
    const QString script =
        "\"$0\" " + before +
        " >/dev/null || exit 9\n"
        "dbus-send --session --print-reply --dest=org.freedesktop.secrets "
        "/org/freedesktop/secrets org.freedesktop.Secret.Service.Lock "
        "array:objpath:/org/freedesktop/secrets/collection/login >/dev/null || exit 9\n"
        "exec \"$0\" " +
        after + "\n";
    return test::runProgram(NORVU_PRIVATE_KEYRING, {"/bin/sh", "-c", script, NORVU_CLI_PATH});
}

TEST_F(StoreCommandsTest, ALockedKeyringIsAClearFailure) {
    // A write fails, and the password is not shown. A read fails too: the saved device is
    // hidden by the lock, not gone, so the list must not come out empty.
    const std::pair<QString, QString> cases[] = {
        {"identity", "rotate-password --show-password"},
        {"address-book save NC-ABCDE-FGHJK-LMN Office", "address-book list"},
    };
    for (const auto& [before, after] : cases) {
        // Each case gets a fresh keyring, so the lock does not reach the one the other tests use.
        const test::ProgramResult result = runAfterLocking(before, after);
        EXPECT_EQ(result.exitCode, 2) << after.toStdString();
        EXPECT_EQ(result.err, unavailable) << after.toStdString();
        EXPECT_EQ(result.out, "") << after.toStdString();
    }
}

}  // namespace
}  // namespace norvu
