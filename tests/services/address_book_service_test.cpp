#include "services/address_book_service.h"

#include "base/failures.h"
#include "platform/secure_address_book_credential_store.h"
#include "platform/secure_address_book_store.h"
#include "support/event_loop.h"
#include "support/fake_clock.h"
#include "support/fake_secure_store.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace norvu {
namespace {

// The message of the ArgumentError that normalizing throws, or "ok:" and the result.
template <typename Normalize>
QString outcome(Normalize normalize, const QString& text) {
    // ArgumentError alone is turned into text; an exception of another type leaves this function
    // and fails the test.
    try {
        return QStringLiteral("ok:") + normalize(text);
    } catch (const ArgumentError& error) {
        return error.name() + QStringLiteral(": ") + error.message();
    }
}

// Blanks, tabs, line breaks and hyphens are dropped and letters raised to upper case. What
// remains, less a leading NC, has to be 13 symbols, which are grouped 5-5-3 behind the prefix. In
// "NCDEFGHJKLMNP" the first two letters are taken as the prefix, which leaves 11 symbols and so
// the typing hint.
TEST(AddressBookService, NormalizeDeviceId) {
    const QString typeHint = "deviceId: Enter a Norvu device ID such as NC-ABCDE-FGHJK-LMN.";
    const QString badChar = "deviceId: The Norvu device ID contains an invalid character.";
    struct Case {
        QString text;
        QString expected;
    };
    // A wrong length gives the hint. The cases for an invalid character all have the right length:
    // I, O, 0 and 1 are outside the alphabet, and an underscore is refused instead of being
    // skipped like a hyphen.
    const Case cases[] = {
        {"NC-ABCDE-FGHJK-LMN", "ok:NC-ABCDE-FGHJK-LMN"},
        {"  nc abcde-fghjk lmn  ", "ok:NC-ABCDE-FGHJK-LMN"},
        {"ABCDEFGHJKLMN", "ok:NC-ABCDE-FGHJK-LMN"},
        {"nc-abcde\tfghjk\n-lmn", "ok:NC-ABCDE-FGHJK-LMN"},
        {"NCDEFGHJKLMNP", typeHint},  // 13 symbols starting with N and C get no prefix
        {"", typeHint},
        {"NC-ABCDE-FGHJK-LM", typeHint},
        {"NC-ABCDE-FGHJK-LMNP", typeHint},
        {QString(10000, u'A'), typeHint},
        {"NC-ABCDE-FGHJK-LMO", badChar},
        {"NC-ABCDI-FGHJK-LMN", badChar},
        {"NC-ABCD0-FGHJK-LMN", badChar},
        {"NC-ABCD1-FGHJK-LMN", badChar},
        {"NC-ABCD_-FGHJK-LMN", badChar},
        {QString::fromUtf8("NC-ABCDÉ-FGHJK-LMN"), badChar},
    };
    // The label is cut to 40 characters so that the input of 10000 letters does not flood a
    // failure message.
    for (const Case& c : cases) {
        EXPECT_EQ(outcome(AddressBookService::normalizeDeviceId, c.text), c.expected)
            << c.text.left(40).toStdString();
    }
}

// Runs of blanks are collapsed and the ends trimmed before the length is checked, so 80 letters
// between two blanks pass although the raw text has 82 characters. A name of 81 is refused and not
// shortened, and a name of blanks counts as missing.
TEST(AddressBookService, NormalizeName) {
    struct Case {
        QString text;
        QString expected;
    };
    const Case cases[] = {
        {"  Office   PC \t laptop ", "ok:Office PC laptop"},
        {QString(80, u'n'), "ok:" + QString(80, u'n')},
        {" " + QString(80, u'n') + " ", "ok:" + QString(80, u'n')},
        {QString(81, u'n'), "name: Device names must be 80 characters or fewer."},
        {"", "name: A device name is required."},
        {" \t\n ", "name: A device name is required."},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(outcome(AddressBookService::normalizeName, c.text), c.expected)
            << c.text.toStdString();
    }
}

TEST(AddressBookService, EntryIdDependsOnlyOnTheDeviceId) {
    EXPECT_EQ(AddressBookService::entryIdFor("NC-ZECHM-N745S-XF4"), "device-9876d96edd7a86b752cb");
    EXPECT_EQ(AddressBookService::entryIdFor("NC-ABCDE-FGHJK-LMN").size(), 27);
}

TEST(AddressBookService, NormalizeEntryId) {
    EXPECT_EQ(AddressBookService::normalizeEntryId("  device-1 "), "device-1");
    EXPECT_EQ(AddressBookService::normalizeEntryId(QString(128, u'e')), QString(128, u'e'));
    for (const QString& bad : {QString(), QString(" "), QString(129, u'e')}) {
        try {
            AddressBookService::normalizeEntryId(bad);
            ADD_FAILURE() << "accepted " << bad.toStdString();
        } catch (const FormatError& error) {
            EXPECT_EQ(error.message(), "Invalid address-book entry ID.");
        }
    }
}

const QString documentKey = QString::fromLatin1(SecureAddressBookStore::key);
// The entry ID of this device is the one pinned above, so tests can write it out in expected
// documents.
const QString deviceA = "NC-ZECHM-N745S-XF4";
const QString deviceB = "NC-ABCDE-FGHJK-LMN";
const QString deviceC = "NC-22222-33333-444";
// Holds quotes, backslashes, line breaks, non-ASCII letters and a surrogate pair. A store that
// escaped it wrongly would change it, and so would treating it like a name, because the blanks in
// the middle would collapse to one.
const QString awkwardSecret = "\"q'\\\\ \n\r\t ÄÖ€中😀 {\"}";

QString credentialKey(const QString& deviceId) {
    return SecureAddressBookCredentialStore::keyFor(deviceId);
}

// "ok", or the failure's kind and message.
template <typename T>
QString resultOf(QCoro::Task<T>&& task) {
    // The value of a successful task is dropped, so this suits checks where just the failure
    // matters.
    try {
        test::runTask(std::move(task));
        return "ok";
    } catch (const ArgumentError& error) {
        // An error about a password must not carry the rejected value, or the secret could travel
        // on with the error.
        EXPECT_FALSE(error.name() == "password" && error.value().has_value());
        return "argument " + error.name() + ": " + error.message();
    } catch (const FormatError& error) {
        return "format: " + error.message();
    } catch (const StateError& error) {
        return "state: " + error.message();
    }
}

class AddressBookStoreTest : public testing::Test {
  protected:
    // The raw stored text, so a test can compare it byte for byte without going through the
    // service's own parser.
    std::optional<QString> document() const { return store->value(documentKey); }

    // Declared before service because members are initialised in this order and service takes the
    // pointer. Both stores share this one object, and with it one operation log.
    std::shared_ptr<test::FakeSecureStore> store = std::make_shared<test::FakeSecureStore>();
    AddressBookService service{std::make_shared<SecureAddressBookStore>(store),
                               std::make_shared<SecureAddressBookCredentialStore>(store)};
};

TEST_F(AddressBookStoreTest, KeepsEntriesInOrderAsCompactJson) {
    const AddressBookEntry office =
        test::runTask(service.upsert(" nc zechm n745s xf4 ", " Office   PC "));
    EXPECT_EQ(office, AddressBookEntry("device-9876d96edd7a86b752cb", "Office PC", deviceA));
    const AddressBookEntry laptop = test::runTask(service.upsert(deviceB, "Laptop"));
    // Pins the exact text: the order of the keys, no blanks, and the normalised name and device ID
    // instead of what was typed.
    EXPECT_EQ(document(),
              "{\"version\":1,\"entries\":[{\"id\":\"device-9876d96edd7a86b752cb\",\"name\":"
              "\"Office PC\",\"deviceId\":\"NC-ZECHM-N745S-XF4\"},{\"id\":\"" +
                  laptop.id() + "\",\"name\":\"Laptop\",\"deviceId\":\"NC-ABCDE-FGHJK-LMN\"}]}");

    // Saving a device again renames it in its place.
    EXPECT_EQ(test::runTask(service.upsert(deviceA, "Desk")), office.copyWith("Desk"));
    EXPECT_EQ(test::runTask(service.load()), (QList{office.copyWith("Desk"), laptop}));
}

TEST_F(AddressBookStoreTest, RenameKeepsTheIdAndThePlace) {
    const AddressBookEntry office = test::runTask(service.upsert(deviceA, "Office"));
    const AddressBookEntry laptop = test::runTask(service.upsert(deviceB, "Laptop"));
    // The ID is trimmed before the lookup, and the new name goes through the same clean-up as in
    // upsert.
    EXPECT_EQ(test::runTask(service.rename(" " + office.id() + " ", "  New  name ")),
              office.copyWith("New name"));
    EXPECT_EQ(test::runTask(service.load()), (QList{office.copyWith("New name"), laptop}));

    // Clears the log of the set-up, so that the check below sees the failing rename alone: it
    // reads the document, finds no entry and writes nothing.
    store->clearOperations();
    EXPECT_EQ(resultOf(service.rename("device-missing", "x")),
              "state: Address-book entry not found: device-missing");
    EXPECT_EQ(store->operations(), QStringList{"read:" + documentKey});
}

TEST_F(AddressBookStoreTest, RemoveDeletesTheEntryAndItsSavedPassword) {
    const AddressBookEntry office = test::runTask(service.upsert(deviceA, "Office"));
    const AddressBookEntry laptop = test::runTask(service.upsert(deviceB, "Laptop"));
    test::runTask(service.savePassword(deviceA, "secret"));
    store->clearOperations();

    EXPECT_TRUE(test::runTask(service.remove(office.id() + "\t")));
    // The document is written before the password is removed. Stopping between the two steps would
    // leave a password without an entry, not an entry that has lost its password.
    EXPECT_EQ(store->operations(), (QStringList{"read:" + documentKey, "write:" + documentKey,
                                                "remove:" + credentialKey(deviceA)}));
    EXPECT_EQ(store->value(credentialKey(deviceA)), std::nullopt);
    EXPECT_EQ(test::runTask(service.load()), QList{laptop});

    store->clearOperations();
    // Removing an entry that is already gone answers false instead of failing, and neither the
    // document nor a password is touched.
    EXPECT_FALSE(test::runTask(service.remove(office.id())));
    EXPECT_EQ(store->operations(), QStringList{"read:" + documentKey});
}

// Arguments are checked before the first read, so a bad one is reported the same way whatever the
// store holds.
TEST_F(AddressBookStoreTest, InvalidInputFailsBeforeTheStoreIsTouched) {
    const QString badChar = "argument deviceId: The Norvu device ID contains an invalid character.";
    EXPECT_EQ(resultOf(service.upsert("NC-ABCDE-FGHJK-LMO", "x")), badChar);
    EXPECT_EQ(resultOf(service.upsert(deviceA, QString(81, u'n'))),
              "argument name: Device names must be 80 characters or fewer.");
    // The name is checked before the device ID.
    EXPECT_EQ(resultOf(service.upsert("bad", " ")), "argument name: A device name is required.");
    EXPECT_EQ(resultOf(service.rename(" ", "x")), "format: Invalid address-book entry ID.");
    EXPECT_EQ(resultOf(service.rename("device-1", "")),
              "argument name: A device name is required.");
    EXPECT_EQ(resultOf(service.remove(QString(129, u'e'))),
              "format: Invalid address-book entry ID.");
    EXPECT_EQ(resultOf(service.savePassword(deviceA, "")),
              "argument password: Enter a password before choosing to save it.");
    // 513 is one more than the longest password allowed; 512 is accepted in the next test.
    EXPECT_EQ(resultOf(service.savePassword(deviceA, QString(513, u'p'))),
              "argument password: Passwords must be 512 characters or fewer.");
    EXPECT_EQ(resultOf(service.savePassword("NC-ABCDE-FGHJK-LMO", "secret")), badChar);
    EXPECT_EQ(resultOf(service.readPassword("NC-ABCDE-FGHJK-LM")),
              "argument deviceId: Enter a Norvu device ID such as NC-ABCDE-FGHJK-LMN.");
    // A single check covers all the calls above: not even a read was made.
    EXPECT_TRUE(store->operations().isEmpty());
}

TEST_F(AddressBookStoreTest, SavedPasswordsBelongToSavedDevices) {
    // The device ID is valid but has no entry, so the password is refused and nothing is stored
    // under its key.
    EXPECT_EQ(resultOf(service.savePassword(deviceB, "secret")),
              "state: Address-book entry not found: NC-ABCDE-FGHJK-LMN");
    EXPECT_EQ(store->value(credentialKey(deviceB)), std::nullopt);

    test::runTask(service.upsert(deviceB, "Laptop"));
    // Typed without prefix or hyphens, the ID is normalised before the key is built. The password
    // therefore lands under the canonical ID, and another spelling reads it back.
    test::runTask(service.savePassword("abcdefghjklmn", awkwardSecret));
    EXPECT_EQ(store->value("address-book-credential-v1:NC-ABCDE-FGHJK-LMN"), awkwardSecret);
    EXPECT_EQ(test::runTask(service.readPassword(" nc-abcde-fghjk-lmn")), awkwardSecret);

    // Replaces the earlier password under the same key.
    test::runTask(service.savePassword(deviceB, QString(512, u'p')));
    EXPECT_EQ(test::runTask(service.readPassword(deviceB)), QString(512, u'p'));
}

TEST_F(AddressBookStoreTest, ReadPasswordChecksTheStoredValue) {
    // The address book is empty here: reading a password for a device without an entry gives no
    // value instead of an error.
    EXPECT_EQ(test::runTask(service.readPassword(deviceA)), std::nullopt);
    // An empty stored text counts as no password, in line with savePassword, which refuses an
    // empty one.
    store->setValue(credentialKey(deviceA), "");
    EXPECT_EQ(test::runTask(service.readPassword(deviceA)), std::nullopt);
    // The same 512 limit applies on reading, but as a format error, since the fault lies in the
    // stored data and not in an argument.
    store->setValue(credentialKey(deviceA), QString(513, u'p'));
    EXPECT_EQ(resultOf(service.readPassword(deviceA)),
              "format: The saved device password is invalid.");
}

TEST_F(AddressBookStoreTest, ADamagedDocumentFailsEveryOperationAndIsLeftAsItIs) {
    // Templates for the cases: %1, %2 and %3 take ID, name and device ID, and the result goes into
    // the entries list of doc.
    const QString entry = R"({"id":"%1","name":"%2","deviceId":"%3"})";
    const QString valid = entry.arg("device-1", "Office", deviceA);
    const QString doc = R"({"version":1,"entries":[%1]})";
    struct Case {
        QString document;
        QString message;
    };
    // The cases go from the outside in: JSON syntax, the top-level object, the version, the list,
    // each entry's shape, its fields, then duplicates. A missing version reads as null. Duplicates
    // are found after normalising: "nc zechm n745s xf4" equals the first entry's device although
    // the IDs differ, and " device-1 " equals "device-1" although the devices differ.
    const Case cases[] = {
        {"not json", "The saved address book is not valid JSON."},
        {"{\"version\":1,\"entries\":[]", "The saved address book is not valid JSON."},
        {"[]", "The saved address book is invalid."},
        {"\"text\"", "The saved address book is invalid."},
        {R"({"version":2,"entries":[]})", "Unsupported address-book version: 2."},
        {R"({"version":"1","entries":[]})", "Unsupported address-book version: \"1\"."},
        {R"({"version":1.5,"entries":[]})", "Unsupported address-book version: 1.5."},
        {R"({"version":null,"entries":[]})", "Unsupported address-book version: null."},
        {R"({"entries":[]})", "Unsupported address-book version: null."},
        {R"({"version":1})", "The saved address-book entries are invalid."},
        {R"({"version":1,"entries":{}})", "The saved address-book entries are invalid."},
        {doc.arg(valid + ",1"), "The saved address book contains an invalid entry."},
        {doc.arg("[]"), "The saved address book contains an invalid entry."},
        {doc.arg(R"({"id":1,"name":"a","deviceId":"NC-ABCDE-FGHJK-LMN"})"),
         "Invalid address-book entry."},
        {doc.arg(R"({"id":"a","name":"b"})"), "Invalid address-book entry."},
        {doc.arg(entry.arg(" ", "Office", deviceA)), "Invalid address-book entry ID."},
        {doc.arg(entry.arg(QString(129, u'e'), "Office", deviceA)),
         "Invalid address-book entry ID."},
        {doc.arg(entry.arg("device-1", QString(600, u'n'), deviceA)),
         "The saved address book contains an invalid entry."},
        {doc.arg(entry.arg("device-1", " ", deviceA)),
         "The saved address book contains an invalid entry."},
        {doc.arg(entry.arg("device-1", "Office", "NC-ABCDE-FGHJK-LMO")),
         "The saved address book contains an invalid entry."},
        {doc.arg(valid + "," + entry.arg("device-2", "Other", "nc zechm n745s xf4")),
         "The saved address book contains duplicate entries."},
        {doc.arg(valid + "," + entry.arg(" device-1 ", "Other", deviceB)),
         "The saved address book contains duplicate entries."},
    };
    for (const Case& c : cases) {
        // Each case gets a new store and with it an empty log. The fixture's service still holds
        // the first store, so a service of its own is built for the case.
        store = std::make_shared<test::FakeSecureStore>();
        store->setValue(documentKey, c.document);
        AddressBookService damaged(std::make_shared<SecureAddressBookStore>(store),
                                   std::make_shared<SecureAddressBookCredentialStore>(store));
        const QString expected = "format: " + c.message;
        const std::string label = c.document.left(120).toStdString();
        EXPECT_EQ(resultOf(damaged.load()), expected) << label;
        // This device is in none of the documents. Treating a damaged document as empty would let
        // this call overwrite it with a single entry.
        EXPECT_EQ(resultOf(damaged.upsert(deviceC, "New")), expected) << label;
        EXPECT_EQ(resultOf(damaged.rename("device-1", "New")), expected) << label;
        EXPECT_EQ(resultOf(damaged.remove("device-1")), expected) << label;
        EXPECT_EQ(resultOf(damaged.savePassword(deviceA, "secret")), expected) << label;
        // Five calls, five reads and no write, neither of the document nor of the password. A
        // failed call also does not keep the next one from running.
        EXPECT_EQ(store->operations(), QStringList(5, "read:" + documentKey)) << label;
        EXPECT_EQ(store->value(documentKey), c.document) << label;
    }
}

TEST_F(AddressBookStoreTest, LoadAcceptsWhatThePreviousVersionsWrote) {
    // With no document stored yet the book is empty; a document of nothing but blanks, below,
    // means the same.
    EXPECT_EQ(test::runTask(service.load()), QList<AddressBookEntry>{});
    store->setValue(documentKey, " \n\t ");
    EXPECT_EQ(test::runTask(service.load()), QList<AddressBookEntry>{});
    // The version is compared as a number, so 1.0 is accepted where 1.5 and the text "1" are
    // refused.
    store->setValue(documentKey, R"({"version":1.0,"entries":[]})");
    EXPECT_EQ(test::runTask(service.load()), QList<AddressBookEntry>{});

    // Entries are normalised as they are read, and keys the program does not know are ignored.
    store->setValue(documentKey, R"({"entries":[{"deviceId":" nc zechm-n745s xf4","name":" A  b ",)"
                                 R"("id":" device-1 ","note":true}],"version":1,"extra":[]})");
    EXPECT_EQ(test::runTask(service.load()), QList{AddressBookEntry("device-1", "A b", deviceA)});
    // Four loads gave four reads and no write: the normalised form is returned but not saved back.
    EXPECT_EQ(store->operations(), QStringList(4, "read:" + documentKey));
}

TEST_F(AddressBookStoreTest, OverlappingChangesDoNotUndoEachOther) {
    // Every store operation takes a while, so that unordered read-change-writes would interleave.
    test::FakeClock clock;
    store->setDelay(15ms, clock);
    const QString idA = AddressBookService::entryIdFor(deviceA);
    auto saveA = service.upsert(deviceA, "First");
    auto saveB = service.upsert(deviceB, "Second");
    auto renameA = service.rename(idA, "Renamed");
    auto renameMissing = service.rename("device-missing", "x");
    auto passwordB = service.savePassword(deviceB, "secret");
    auto saveC = service.upsert(deviceC, "Third");
    auto removeB = service.remove(AddressBookService::entryIdFor(deviceB));
    test::settle();
    while (clock.pendingCalls() > 0) {
        clock.advance(15ms);
        test::settle();
    }

    test::runTask(std::move(removeB));
    EXPECT_EQ(resultOf(std::move(renameMissing)),
              "state: Address-book entry not found: device-missing");
    for (auto* task : {&saveA, &saveB, &renameA, &saveC}) {
        test::runTask(std::move(*task));
    }
    test::runTask(std::move(passwordB));

    const QString read = "read:" + documentKey;
    const QString write = "write:" + documentKey;
    EXPECT_EQ(store->operations(), (QStringList{read, write, read, write, read, write, read, read,
                                                "write:" + credentialKey(deviceB), read, write,
                                                read, write, "remove:" + credentialKey(deviceB)}));
    store->setDelay(0ms, clock);
    EXPECT_EQ(test::runTask(service.load()),
              (QList{AddressBookEntry(idA, "Renamed", deviceA),
                     AddressBookEntry(AddressBookService::entryIdFor(deviceC), "Third", deviceC)}));
    EXPECT_EQ(store->value(credentialKey(deviceB)), std::nullopt);
}

TEST_F(AddressBookStoreTest, StoreFailuresPassThroughAndChangeNothing) {
    test::runTask(service.upsert(deviceA, "Office"));
    const std::optional<QString> before = document();
    // The read still works, so upsert gets as far as its write. The store's own error reaches the
    // caller, and the document keeps its former text.
    store->failOn("write:" + documentKey);
    EXPECT_EQ(resultOf(service.upsert(deviceB, "Laptop")),
              "state: " + test::FakeSecureStore::failureMessage());
    EXPECT_EQ(document(), before);
    // A failed read is reported as such and not taken for an empty address book.
    store->failOn("read:" + documentKey);
    EXPECT_EQ(resultOf(service.load()), "state: " + test::FakeSecureStore::failureMessage());
}

}  // namespace
}  // namespace norvu
