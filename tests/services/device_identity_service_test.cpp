#include "services/device_identity_service.h"

#include <gtest/gtest.h>

namespace norvu {
namespace {

TEST(DeviceIdentityService, Base32WorkedValues) {
    EXPECT_EQ(DeviceIdentityService::_base32(QByteArray::fromHex("0001020304050607")),
              "AAASEA2EAWDAQ");
    EXPECT_EQ(DeviceIdentityService::_base32(QByteArray(8, '\xff')), "9999999999998");
}

TEST(DeviceIdentityService, DeviceIdIsFixedByTheDerivationLabel) {
    EXPECT_EQ(DeviceIdentityService::deviceIdFor({"bios-serial", "abc"}), "NC-26TMP-XWF5B-AB2");
    // Case and surrounding blanks of the identifier do not matter; the source does.
    EXPECT_EQ(DeviceIdentityService::deviceIdFor({"bios-serial", "  ABC \t"}),
              "NC-26TMP-XWF5B-AB2");
    EXPECT_NE(DeviceIdentityService::deviceIdFor({"windows-machine-guid", "abc"}),
              "NC-26TMP-XWF5B-AB2");
    const QString longValue(100000, u'x');
    EXPECT_TRUE(_deviceIdPattern()
                    .match(DeviceIdentityService::deviceIdFor({"bios-serial", longValue}))
                    .hasMatch());
}

TEST(DeviceIdentityService, UsefulSerials) {
    struct Case {
        QString serial;
        bool useful;
    };
    const Case cases[] = {
        {"", false},
        {"   ", false},
        {"Default String", false},
        {"  TO BE FILLED BY O.E.M.  ", false},
        {"unknown", false},
        {"None", false},
        {"0", false},
        {" 000000 ", false},
        {"000A000", true},
        {"none-1", true},
        {"PF2ABCDE", true},
        {"to be filled by o.e.m", true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(DeviceIdentityService::_isUsefulSerial(c.serial), c.useful)
            << c.serial.toStdString();
    }
}

TEST(DeviceIdentityService, GeneratedPasswordsUseOnlyTheUnambiguousAlphabet) {
    const QString alphabet = QString::fromLatin1(DeviceIdentityService::passwordAlphabet);
    EXPECT_EQ(alphabet.size(), 57);
    QSet<QChar> seen;
    for (int i = 0; i < 500; ++i) {
        const QString password = DeviceIdentityService::_generatePassword();
        ASSERT_EQ(password.size(), 14);
        for (const QChar c : password) {
            ASSERT_TRUE(alphabet.contains(c)) << password.toStdString();
            seen.insert(c);
        }
    }
    // 7000 draws leave no symbol out unless the draw is broken.
    EXPECT_EQ(seen.size(), 57);
}

}  // namespace
}  // namespace norvu
