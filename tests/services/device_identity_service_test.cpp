#include "services/device_identity_service.h"

#include "base/device_id.h"
#include "base/failures.h"
#include "support/event_loop.h"
#include "support/fake_hardware_identity_provider.h"
#include "support/fake_secure_store.h"

#include <gtest/gtest.h>

namespace norvu {
namespace {

TEST(DeviceIdentityService, Base32WorkedValues) {
    EXPECT_EQ(DeviceIdentityService::base32(QByteArray::fromHex("0001020304050607")),
              "AAASEA2EAWDAQ");
    EXPECT_EQ(DeviceIdentityService::base32(QByteArray(8, '\xff')), "9999999999998");
}

TEST(DeviceIdentityService, DeviceIdIsFixedByTheDerivationLabel) {
    EXPECT_EQ(DeviceIdentityService::deviceIdFor({"bios-serial", "abc"}), "NC-26TMP-XWF5B-AB2");
    // Case and surrounding blanks of the identifier do not matter; the source does.
    EXPECT_EQ(DeviceIdentityService::deviceIdFor({"bios-serial", "  ABC \t"}),
              "NC-26TMP-XWF5B-AB2");
    EXPECT_NE(DeviceIdentityService::deviceIdFor({"windows-machine-guid", "abc"}),
              "NC-26TMP-XWF5B-AB2");
    const QString longValue(100000, u'x');
    EXPECT_TRUE(DeviceId::pattern()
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
        {"System Serial Number", false},
        {" Not Specified ", false},
        {"To Be Filled By OEM", false},
        {"Chassis Serial Number", false},
        {"N/A", false},
        {"0123456789", false},
        {"FFFFFFFF", false},
        {"xxxxxxxx", false},
        {"........", false},
        {"A", false},
        {"000A000", true},
        {"AB", true},
        {"none-1", true},
        {"PF2ABCDE", true},
        {"to be filled by o.e.m", true},
        {"System Serial Number 2", true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(isUsefulSerial(c.serial), c.useful) << c.serial.toStdString();
    }
}

TEST(DeviceIdentityService, GeneratedPasswordsUseOnlyTheUnambiguousAlphabet) {
    const QString alphabet = QString::fromLatin1(DeviceIdentityService::passwordAlphabet);
    EXPECT_EQ(alphabet.size(), 57);
    QSet<QChar> seen;
    for (int i = 0; i < 500; ++i) {
        const QString password = DeviceIdentityService::randomPassword();
        ASSERT_EQ(password.size(), 14);
        for (const QChar c : password) {
            ASSERT_TRUE(alphabet.contains(c)) << password.toStdString();
            seen.insert(c);
        }
    }
    // 7000 draws leave no symbol out unless the draw is broken.
    EXPECT_EQ(seen.size(), 57);
}

const HardwareIdentity hardware{"linux-machine-id", "3d1219c7c4c5404aaa1f6d2a48adfda4"};
const QString passwordKey = QString::fromLatin1(SecureSecretStore::key);

// Draws that walk through the alphabet from the given index, so passwords are predictable.
DeviceIdentityService::RandomIndex countingFrom(int start) {
    // The counter sits behind a shared pointer, so copies of the callable go on from one another
    // instead of starting again. From 0, the first password takes indices 0 to 13 and the second
    // 14 to 27.
    return [next = std::make_shared<int>(start)](int bound) { return (*next)++ % bound; };
}

class DeviceIdentityServiceTest : public testing::Test {
  protected:
    // Services made by one test share the fixture's store but have counters of their own, so a
    // second service stands for a restart or another process.
    DeviceIdentityService makeService(std::optional<HardwareIdentity> identity = hardware,
                                      int randomStart = 0) {
        return DeviceIdentityService(
            SecureSecretStore(store),
            std::make_shared<test::FakeHardwareIdentityProvider>(std::move(identity)),
            countingFrom(randomStart));
    }

    std::shared_ptr<test::FakeSecureStore> store = std::make_shared<test::FakeSecureStore>();
};

TEST_F(DeviceIdentityServiceTest, LoadCreatesThePasswordOnceAndKeepsIt) {
    DeviceIdentityService service = makeService();
    const DeviceIdentity first = test::runTask(service.load());
    EXPECT_EQ(first, DeviceIdentity(DeviceIdentityService::deviceIdFor(hardware), "ABCDEFGHJKLMNP",
                                    "linux-machine-id"));
    EXPECT_EQ(store->value(passwordKey), "ABCDEFGHJKLMNP");
    EXPECT_EQ(store->operations(), (QStringList{"read:" + passwordKey, "write:" + passwordKey}));

    // Another process of the program finds the stored password and writes nothing.
    store->clearOperations();
    // Starting at 20 would give a different password if this service drew one, so the comparison
    // with the first identity would fail.
    DeviceIdentityService other = makeService(hardware, 20);
    EXPECT_EQ(test::runTask(other.load()), first);
    EXPECT_EQ(store->operations(), QStringList{"read:" + passwordKey});
}

TEST_F(DeviceIdentityServiceTest, LoadReplacesOnlyAStoredPasswordShorterThanTen) {
    const QString generated = "ABCDEFGHJKLMNP";
    struct Case {
        QString stored;
        QString expected;
    };
    // Nine characters are replaced and ten are kept. Quotes, control characters, emoji and great
    // length must come back unchanged.
    const Case cases[] = {
        {"", generated},
        {"123456789", generated},
        {"1234567890", "1234567890"},  // used as it is, without any other test
        {"\"'\n\t ÄÖ€中😀 l0O1I", "\"'\n\t ÄÖ€中😀 l0O1I"},
        {QString(5000, u'x'), QString(5000, u'x')},
    };
    for (const Case& c : cases) {
        store->setValue(passwordKey, c.stored);
        // A new service for each case starts the counter at 0 again, so a replacement is the same
        // text each time.
        DeviceIdentityService service = makeService();
        EXPECT_EQ(test::runTask(service.load()).password(), c.expected) << c.stored.size();
        EXPECT_EQ(store->value(passwordKey), c.expected);
    }
}

TEST_F(DeviceIdentityServiceTest, LoadFailsWithoutAHardwareIdentityBeforeTouchingTheStore) {
    DeviceIdentityService service = makeService(std::nullopt);
    // A try block instead of EXPECT_THROW, because the message is compared too. Without
    // ADD_FAILURE a load that succeeds would pass unnoticed.
    try {
        test::runTask(service.load());
        ADD_FAILURE() << "load succeeded";
    } catch (const UnsupportedError& error) {
        EXPECT_EQ(error.message(), "Norvu Zedezar currently supports Windows and Android.");
    }
    // The identity has to be looked up first, so that an unsupported device leaves no password
    // behind.
    EXPECT_TRUE(store->operations().isEmpty());
}

TEST_F(DeviceIdentityServiceTest, AStoreFailureFailsTheLoad) {
    for (const QString& operation : {"read:" + passwordKey, "write:" + passwordKey}) {
        // A fresh store for each round drops the failure set up in the round before and any
        // password already written.
        store = std::make_shared<test::FakeSecureStore>();
        store->failOn(operation);
        DeviceIdentityService service = makeService();
        EXPECT_THROW(test::runTask(service.load()), StateError) << operation.toStdString();
    }
}

TEST_F(DeviceIdentityServiceTest, RotatePasswordStoresANewPasswordAndKeepsTheId) {
    DeviceIdentityService service = makeService();
    const DeviceIdentity loaded = test::runTask(service.load());
    const DeviceIdentity rotated = test::runTask(service.rotatePassword(loaded));
    // Loading used up the first 14 draws, so the rotation gets the next 14 symbols of the
    // alphabet.
    EXPECT_EQ(rotated, loaded.copyWith("QRSTUVWXYZabcd"));
    EXPECT_EQ(store->value(passwordKey), "QRSTUVWXYZabcd");
    // A later load has to give the rotated password, not the one from before.
    EXPECT_EQ(test::runTask(service.load()), rotated);
}

TEST_F(DeviceIdentityServiceTest, AFailedRotationLeavesTheOldPasswordInForce) {
    DeviceIdentityService service = makeService();
    const DeviceIdentity loaded = test::runTask(service.load());
    // Set up after the load, whose own write of the first password would otherwise fail.
    store->failOn("write:" + passwordKey);
    EXPECT_THROW(test::runTask(service.rotatePassword(loaded)), StateError);
    EXPECT_EQ(store->value(passwordKey), loaded.password());
}

}  // namespace
}  // namespace norvu
