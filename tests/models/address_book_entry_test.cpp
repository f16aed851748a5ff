/*
 * Checks the JSON form of an address-book entry in both directions. The written text is compared
 * byte for byte, so the order of the keys counts, and members that are not texts must end in a
 * FormatError.
 */
#include "models/address_book_entry.h"

#include "base/failures.h"
#include "base/json_codec.h"

#include <gtest/gtest.h>

namespace norvu {
namespace {

TEST(AddressBookEntry, WritesItsKeysInOrderAndReadsThemBack) {
    const AddressBookEntry entry("device-1", QString::fromUtf8("Büro \"PC\""),
                                 "NC-ABCDE-FGHJK-LMN");
    EXPECT_EQ(
        encodeJson(entry.toJson()),
        QByteArray(R"({"id":"device-1","name":"Büro \"PC\"","deviceId":"NC-ABCDE-FGHJK-LMN"})"));
    EXPECT_EQ(AddressBookEntry::fromJson(entry.toJson()), entry);
    EXPECT_EQ(entry.copyWith("Laptop"),
              AddressBookEntry("device-1", "Laptop", "NC-ABCDE-FGHJK-LMN"));
    // Equal entries must have equal hashes, or a QSet or QHash could not find them.
    EXPECT_EQ(qHash(entry), qHash(AddressBookEntry(entry)));
}

TEST(AddressBookEntry, RejectsMembersThatAreNotTexts) {
    // Every document is a valid JSON object, so the decoder accepts it and the refusal comes from
    // fromJson: a missing member, a number, null, a list, nothing at all.
    const char* documents[] = {
        R"({"name":"a","deviceId":"b"})",
        R"({"id":1,"name":"a","deviceId":"b"})",
        R"({"id":"x","name":null,"deviceId":"b"})",
        R"({"id":"x","name":"a","deviceId":["b"]})",
        R"({})",
    };
    for (const char* document : documents) {
        try {
            AddressBookEntry::fromJson(*decodeJsonObject(document));
            ADD_FAILURE() << "accepted " << document;
        } catch (const FormatError& error) {
            EXPECT_EQ(error.message(), "Invalid address-book entry.");
        }
    }
}

}  // namespace
}  // namespace norvu
