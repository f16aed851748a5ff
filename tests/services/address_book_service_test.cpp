#include "services/address_book_service.h"

#include "models/failures.h"

#include <gtest/gtest.h>

namespace norvu {
namespace {

// The message of the ArgumentError that normalizing throws, or "ok:" and the result.
template <typename Normalize>
QString outcome(Normalize normalize, const QString& text) {
    try {
        return QStringLiteral("ok:") + normalize(text);
    } catch (const ArgumentError& error) {
        return error.name() + QStringLiteral(": ") + error.message();
    }
}

TEST(AddressBookService, NormalizeDeviceId) {
    const QString typeHint = "deviceId: Enter a Norvu device ID such as NC-ABCDE-FGHJK-LMN.";
    const QString badChar = "deviceId: The Norvu device ID contains an invalid character.";
    struct Case {
        QString text;
        QString expected;
    };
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
    for (const Case& c : cases) {
        EXPECT_EQ(outcome(AddressBookService::normalizeDeviceId, c.text), c.expected)
            << c.text.left(40).toStdString();
    }
}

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
    EXPECT_EQ(AddressBookService::_entryIdFor("NC-ZECHM-N745S-XF4"), "device-9876d96edd7a86b752cb");
    EXPECT_EQ(AddressBookService::_entryIdFor("NC-ABCDE-FGHJK-LMN").size(), 27);
}

TEST(AddressBookService, NormalizeEntryId) {
    EXPECT_EQ(AddressBookService::_normalizeEntryId("  device-1 "), "device-1");
    EXPECT_EQ(AddressBookService::_normalizeEntryId(QString(128, u'e')), QString(128, u'e'));
    for (const QString& bad : {QString(), QString(" "), QString(129, u'e')}) {
        try {
            AddressBookService::_normalizeEntryId(bad);
            ADD_FAILURE() << "accepted " << bad.toStdString();
        } catch (const FormatError& error) {
            EXPECT_EQ(error.message(), "Invalid address-book entry ID.");
        }
    }
}

}  // namespace
}  // namespace norvu
