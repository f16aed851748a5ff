// The stored address book and saved passwords, read back through the service as the program reads
// them. The input, cut at the first zero byte, is the stored document and the password stored for
// the first entry's device. A damaged document fails with FormatError; a good one gives entries in
// their normal form that are written back and read again unchanged, and a stored password comes
// back as it is, as none when empty, or as FormatError when too long.
#include "base/device_id.h"
#include "base/failures.h"
#include "fuzz_check.h"
#include "platform/secure_address_book_credential_store.h"
#include "platform/secure_address_book_store.h"
#include "services/address_book_service.h"
#include "support/event_loop.h"
#include "support/fake_secure_store.h"

#include <QCoreApplication>
#include <QSet>

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    static QCoreApplication application(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace norvu;
    using test::runTask;
    const QByteArrayView input = fuzz::bytes(data, size);
    const qsizetype cut = input.indexOf('\0');
    const QString document = fuzz::text(cut < 0 ? input : input.first(cut));
    const QString password = cut < 0 ? QString() : fuzz::text(input.sliced(cut + 1));

    const auto store = std::make_shared<test::FakeSecureStore>();
    store->setValue(QString::fromLatin1(SecureAddressBookStore::key), document);
    AddressBookService service(std::make_shared<SecureAddressBookStore>(store),
                               std::make_shared<SecureAddressBookCredentialStore>(store));
    QList<AddressBookEntry> entries;
    try {
        entries = runTask(service.load());
    } catch (const FormatError&) {
        return 0;
    }
    QSet<QString> ids;
    QSet<QString> deviceIds;
    for (const AddressBookEntry& entry : entries) {
        FUZZ_CHECK(DeviceId::pattern().match(entry.deviceId()).hasMatch());
        FUZZ_CHECK(AddressBookService::normalizeName(entry.name()) == entry.name());
        FUZZ_CHECK(AddressBookService::normalizeEntryId(entry.id()) == entry.id());
        ids.insert(entry.id());
        deviceIds.insert(entry.deviceId());
    }
    FUZZ_CHECK(ids.size() == entries.size() && deviceIds.size() == entries.size());
    FUZZ_CHECK(AddressBookService::decode(AddressBookService::encode(entries)) == entries);
    if (entries.isEmpty()) {
        return 0;
    }

    const AddressBookEntry& first = entries.first();
    store->setValue(SecureAddressBookCredentialStore::keyFor(first.deviceId()), password);
    try {
        const std::optional<QString> saved = runTask(service.readPassword(first.deviceId()));
        FUZZ_CHECK(saved == (password.isEmpty() ? std::nullopt : std::optional(password)));
    } catch (const FormatError&) {
        FUZZ_CHECK(password.size() > AddressBookService::maxPasswordLength);
    }
    FUZZ_CHECK(runTask(service.upsert(first.deviceId(), first.name())) == first);
    FUZZ_CHECK(runTask(service.load()) == entries);
    return 0;
}
