/*
 * Checks how the switch and password of unattended access are loaded, enabled and disabled, with
 * the service running on a SecureUnattendedAccessStore over a fake key-value store. The tests fill
 * that fake directly or read its log of operations, so stored text and the order of writes are
 * both pinned. Each service call returns a task, which runTask drives to its result or its
 * exception.
 */
#include "services/unattended_access_service.h"

#include "base/failures.h"
#include "platform/secure_unattended_access_store.h"
#include "support/event_loop.h"
#include "support/fake_secure_store.h"

#include <gtest/gtest.h>

namespace norvu {
namespace {

using test::FakeSecureStore;
using test::runTask;

const QString enabledKey = QString::fromLatin1(SecureUnattendedAccessStore::enabledKey);
const QString passwordKey = QString::fromLatin1(SecureUnattendedAccessStore::passwordKey);
// Thirteen UTF-16 units, the emoji taking two, so it passes the minimum of ten while carrying
// quotes, a backslash, control characters and non-Latin text.
const QString awkward = QStringLiteral("\"q'\\\n\tÄ€中😀 x");

class UnattendedAccessServiceTest : public testing::Test {
  protected:
    // Must stay declared before the service, whose initializer reads it.
    std::shared_ptr<FakeSecureStore> store = std::make_shared<FakeSecureStore>();
    UnattendedAccessService service{std::make_shared<SecureUnattendedAccessStore>(store)};
};

TEST_F(UnattendedAccessServiceTest, LoadReadsTheSwitchAndAValidPassword) {
    struct Case {
        std::optional<QString> enabled;
        std::optional<QString> password;
        bool expectEnabled;
        bool expectPassword;
    };
    // Only the exact text "true" switches access on, and only beside a password of 10 to 128
    // characters. A valid password still counts as configured when the switch is off, as "TRUE"
    // with 12 characters shows.
    const Case cases[] = {
        {std::nullopt, std::nullopt, false, false},
        {"true", std::nullopt, false, false},
        {"true", QString(9, u'p'), false, false},
        {"true", QString(10, u'p'), true, true},
        {"true", QString(128, u'p'), true, true},
        {"true", QString(129, u'p'), false, false},
        {"true", "", false, false},
        {"TRUE", QString(12, u'p'), false, true},
        {" true", QString(12, u'p'), false, true},
        {"false", QString(12, u'p'), false, true},
        {std::nullopt, QString(12, u'p'), false, true},
        {"true", awkward, true, true},
    };
    for (const Case& c : cases) {
        // The fixture's service still holds the first store, so each case also needs the fresh
        // service below.
        store = std::make_shared<FakeSecureStore>();
        // An absent value leaves the key unwritten, which differs from the row that stores an
        // empty password.
        if (c.enabled) {
            store->setValue(enabledKey, *c.enabled);
        }
        if (c.password) {
            store->setValue(passwordKey, *c.password);
        }
        UnattendedAccessService fresh(std::make_shared<SecureUnattendedAccessStore>(store));
        const UnattendedAccessSettings settings = runTask(fresh.load());
        const auto label = c.enabled.value_or("(none)") + " / " + c.password.value_or("(none)");
        EXPECT_EQ(settings.enabled(), c.expectEnabled) << label.toStdString();
        EXPECT_EQ(settings.canAuthenticate(), c.expectEnabled) << label.toStdString();
        EXPECT_EQ(settings.isConfigured(), c.expectPassword) << label.toStdString();
        EXPECT_EQ(settings.password(), c.expectPassword ? c.password : std::nullopt)
            << label.toStdString();
    }
}

TEST_F(UnattendedAccessServiceTest, EnableStoresThePasswordBeforeTheSwitch) {
    runTask(service.enable(awkward));
    // If the second write failed, a password without a switch would remain, and that loads as
    // disabled.
    EXPECT_EQ(store->operations(), (QStringList{"write:" + passwordKey, "write:" + enabledKey}));
    EXPECT_EQ(store->value(enabledKey), "true");
    const UnattendedAccessSettings settings = runTask(service.load());
    EXPECT_TRUE(settings.canAuthenticate());
    EXPECT_EQ(settings.password(), awkward);
}

TEST_F(UnattendedAccessServiceTest, EnableRefusesAPasswordOfTheWrongLengthWithoutWriting) {
    // One below the minimum, one above the maximum, and a null string of size 0.
    for (const QString& password : {QString(9, u'p'), QString(129, u'p'), QString()}) {
        try {
            runTask(service.enable(password));
            ADD_FAILURE() << "accepted " << password.size() << " characters";
        } catch (const ArgumentError& error) {
            EXPECT_EQ(error.name(), "password");
            EXPECT_EQ(error.message(),
                      "Unattended-access passwords must be 10 to 128 characters long.");
            EXPECT_FALSE(error.value().has_value());  // never the password itself
        }
    }
    EXPECT_TRUE(store->operations().isEmpty());
}

TEST_F(UnattendedAccessServiceTest, DisableRemovesTheSwitchFirstThenThePassword) {
    runTask(service.enable(QString(12, u'p')));
    // Drops the two writes of enable(), leaving only what disable() does.
    store->clearOperations();
    runTask(service.disable());
    // Stopping between the two removals leaves a password without a switch, which still loads as
    // off.
    EXPECT_EQ(store->operations(), (QStringList{"remove:" + enabledKey, "remove:" + passwordKey}));
    EXPECT_EQ(runTask(service.load()), UnattendedAccessSettings());
    // Disabling what is already off succeeds.
    runTask(service.disable());
}

TEST_F(UnattendedAccessServiceTest, AFailingStoreFailsTheLoad) {
    // A failed read must surface as an error, not pass for settings that say "off".
    store->failOn("read:" + passwordKey);
    try {
        runTask(service.load());
        ADD_FAILURE() << "load succeeded";
    } catch (const StateError& error) {
        EXPECT_EQ(error.message(), FakeSecureStore::failureMessage());
    }
}

}  // namespace
}  // namespace norvu
