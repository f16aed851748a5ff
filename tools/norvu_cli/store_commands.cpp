// Commands over the secure store, sharing it with the program: this device's identity, the
// unattended-access switch and the address book.
#include "cli_support.h"
#include "commands.h"

#include "base/failures.h"
#include "base/secure_random.h"
#ifdef Q_OS_WIN
#include "platform/windows/platform_hardware_identity_provider.h"
#else
#include "platform/linux/platform_hardware_identity_provider.h"
#endif
#include "platform/secure_address_book_credential_store.h"
#include "platform/secure_address_book_store.h"
#include "platform/secure_secret_store.h"
#include "platform/secure_store.h"
#include "platform/secure_unattended_access_store.h"
#include "services/address_book_service.h"
#include "services/device_identity_service.h"
#include "services/unattended_access_service.h"

namespace norvu::cli {
namespace {

// True when the only argument is --show-password, false when there is none.
bool showPasswordOption(const QStringList& arguments) {
    if (arguments.isEmpty()) {
        return false;
    }
    // The whole list is compared, so the option given twice, or followed by anything else, is
    // refused.
    if (arguments == QStringList{QStringLiteral("--show-password")}) {
        return true;
    }
    throw UsageError("unexpected argument: " + arguments.first().toStdString());
}

// The subcommand and its arguments, which must number as many as expected.
QString requireSubcommand(const QStringList& arguments,
                          const QMap<QString, qsizetype>& argumentCounts) {
    // The empty test comes first because first() must not be called on an empty list.
    if (arguments.isEmpty() || !argumentCounts.contains(arguments.first())) {
        throw UsageError("unknown or missing subcommand");
    }
    // The subcommand itself is not counted: "save ID NAME" has three arguments and 3 - 1 matches
    // the expected 2. A name with spaces must therefore arrive as one quoted argument.
    if (arguments.size() - 1 != argumentCounts.value(arguments.first())) {
        throw UsageError("wrong number of arguments for " + arguments.first().toStdString());
    }
    return arguments.first();
}

// Both identity commands build their service here, so they work on the same secret store and
// hardware identity source.
DeviceIdentityService identityService() {
    return DeviceIdentityService(SecureSecretStore(systemSecureStore()),
                                 std::make_shared<PlatformHardwareIdentityProvider>(),
                                 secureRandomIndex);
}

// The password appears only when asked for, so plain output can be kept or passed on without it.
void printIdentity(const DeviceIdentity& identity, bool showPassword) {
    printLine(QStringLiteral("Device ID: ") + identity.deviceId());
    printLine(QStringLiteral("ID source: ") + identity.idSource());
    if (showPassword) {
        printLine(QStringLiteral("Password: ") + identity.password());
    }
}

// One line per entry: entry ID, device ID and name, separated by tabs (names hold none).
void printEntry(const AddressBookEntry& entry) {
    printLine(QStringLiteral("%1\t%2\t%3").arg(entry.id(), entry.deviceId(), entry.name()));
}

// Relies on unattendedCommand having checked the subcommand: the last branch takes anything that
// is not "status" or "enable" as "disable". The parameter is taken by value so that the coroutine
// holds its own copy while suspended.
QCoro::Task<int> unattended(QString subcommand) {
    UnattendedAccessService service(
        std::make_shared<SecureUnattendedAccessStore>(systemSecureStore()));
    if (subcommand == QLatin1String("status")) {
        const UnattendedAccessSettings settings = co_await service.load();
        // Whether access works and whether a password is stored are asked separately and printed
        // as two lines.
        printLine(QStringLiteral("Unattended access: ") + (settings.canAuthenticate()
                                                               ? QStringLiteral("enabled")
                                                               : QStringLiteral("disabled")));
        printLine(QStringLiteral("Unattended-access password: ") +
                  (settings.isConfigured() ? QStringLiteral("set") : QStringLiteral("not set")));
    } else if (subcommand == QLatin1String("enable")) {
        // The password is read before enable() is called, so if reading throws, nothing is
        // changed.
        co_await service.enable(readSecretLine(QStringLiteral("Unattended-access password: ")));
        printLine(
            QStringLiteral("Unattended access enabled. It applies from the next start of "
                           "Norvu Zedezar."));
    } else {
        co_await service.disable();
        printLine(
            QStringLiteral("Unattended access disabled. It applies from the next start of "
                           "Norvu Zedezar."));
    }
    co_return exitOk;
}

// Lines of DEVICE_ID, a tab and NAME, all checked before the first is saved, so that a mistake
// in line 200 saves nothing.
QCoro::Task<void> importEntries(AddressBookService& service) {
    QList<std::pair<QString, QString>> devices;
    int lineNumber = 0;
    while (const std::optional<QByteArray> line = readInputLine()) {
        ++lineNumber;
        if (line->trimmed().isEmpty()) {
            continue;
        }
        const QList<QByteArray> fields = line->split('\t');
        if (fields.size() != 2 || !isValidUtf8(*line)) {
            throw UsageError(QStringLiteral("line %1 is not DEVICE_ID, a tab and NAME")
                                 .arg(lineNumber)
                                 .toStdString());
        }
        try {
            devices.append({AddressBookService::normalizeDeviceId(QString::fromUtf8(fields[0])),
                            AddressBookService::normalizeName(QString::fromUtf8(fields[1]))});
        } catch (const ArgumentError& rejected) {
            throw FormatError(QStringLiteral("Line %1: ").arg(lineNumber) + rejected.message());
        }
    }
    for (const auto& [deviceId, name] : devices) {
        co_await service.upsert(deviceId, name);
    }
    printLine(QStringLiteral("%1 saved devices imported.").arg(devices.size()));
}

QCoro::Task<int> addressBook(QStringList arguments) {
    const std::shared_ptr<SecureStore> store = systemSecureStore();
    AddressBookService service(std::make_shared<SecureAddressBookStore>(store),
                               std::make_shared<SecureAddressBookCredentialStore>(store));
    const QString subcommand = arguments.first();
    if (subcommand == QLatin1String("list")) {
        for (const AddressBookEntry& entry : co_await service.load()) {
            printEntry(entry);
        }
    } else if (subcommand == QLatin1String("save")) {
        printEntry(co_await service.upsert(arguments[1], arguments[2]));
    } else if (subcommand == QLatin1String("import")) {
        co_await importEntries(service);
    } else if (subcommand == QLatin1String("rename")) {
        printEntry(co_await service.rename(arguments[1], arguments[2]));
    } else if (subcommand == QLatin1String("remove")) {
        if (!co_await service.remove(arguments[1])) {
            throw StateError(QStringLiteral("Address-book entry not found: ") +
                             AddressBookService::normalizeEntryId(arguments[1]));
        }
        printLine(QStringLiteral("Address-book entry removed."));
    } else {
        const QString deviceId = AddressBookService::normalizeDeviceId(arguments[1]);
        co_await service.savePassword(
            deviceId, readSecretLine(QStringLiteral("Password for %1: ").arg(deviceId)));
        printLine(QStringLiteral("Password saved."));
    }
    co_return exitOk;
}

}  // namespace

// Options are checked before runAsync, so a wrong argument throws before the store is touched.
int identityCommand(const QStringList& arguments) {
    const bool showPassword = showPasswordOption(arguments);
    // The captured flag lives in the closure, not in the coroutine's frame, so the closure must
    // outlive the running task.
    return runAsync([showPassword]() -> QCoro::Task<int> {
        DeviceIdentityService service = identityService();
        printIdentity(co_await service.load(), showPassword);
        co_return exitOk;
    });
}

int rotatePasswordCommand(const QStringList& arguments) {
    const bool showPassword = showPasswordOption(arguments);
    return runAsync([showPassword]() -> QCoro::Task<int> {
        DeviceIdentityService service = identityService();
        // The inner load finishes first, since the rotation works from the current identity. If
        // either step throws, the success message below is not printed.
        const DeviceIdentity identity = co_await service.rotatePassword(co_await service.load());
        printLine(QStringLiteral("Access password changed. Existing passwords no longer work."));
        printIdentity(identity, showPassword);
        co_return exitOk;
    });
}

int unattendedCommand(const QStringList& arguments) {
    const QString subcommand =
        requireSubcommand(arguments, {{"status", 0}, {"enable", 0}, {"disable", 0}});
    // This lambda is no coroutine itself: it passes the subcommand to unattended(), which keeps
    // its own copy.
    return runAsync([subcommand] { return unattended(subcommand); });
}

int addressBookCommand(const QStringList& arguments) {
    requireSubcommand(arguments, {{"list", 0},
                                  {"save", 2},
                                  {"import", 0},
                                  {"rename", 2},
                                  {"remove", 1},
                                  {"set-password", 1}});
    return runAsync([arguments] { return addressBook(arguments); });
}

}  // namespace norvu::cli
