#include "platform/linux/qt_keychain_secure_store.h"

#include "base/failures.h"
#include "keyring/private_keyring.h"
#include "support/event_loop.h"

namespace norvu {
namespace {

using test::runTask;

class QtKeychainSecureStoreTest : public test::PrivateKeyringTest {
  protected:
    std::shared_ptr<SecureStore> store = systemSecureStore();
};

TEST_F(QtKeychainSecureStoreTest, KeepsEveryTextAsWritten) {
    // Quotes, backslashes, line breaks and characters of two, three and four UTF-8 bytes, then
    // 3000 more characters for length.
    const QString awkward = QStringLiteral("\"q'\\\\ \n\r\t ÄÖ€中😀 {\"}") + QString(3000, u'x');
    EXPECT_EQ(runTask(store->read("test-awkward")), std::nullopt);
    runTask(store->write("test-awkward", awkward));
    EXPECT_EQ(runTask(store->read("test-awkward")), awkward);
    runTask(store->write("test-awkward", "replaced"));
    EXPECT_EQ(runTask(store->read("test-awkward")), "replaced");
    EXPECT_EQ(runTask(store->read("test-other")), std::nullopt);

    runTask(store->remove("test-awkward"));
    EXPECT_EQ(runTask(store->read("test-awkward")), std::nullopt);
    runTask(store->remove("test-awkward"));  // removing a missing key succeeds
}

TEST_F(QtKeychainSecureStoreTest, RunsOperationsInTheOrderIssued) {
    // Nothing waits before the next operation is issued.
    auto write1 = store->write("test-order", "1");
    auto read1 = store->read("test-order");
    auto write2 = store->write("test-order", "2");
    auto read2 = store->read("test-order");
    auto remove = store->remove("test-order");
    auto read3 = store->read("test-order");
    // The last read is awaited first, so the expected values cannot come from the order of the
    // waits.
    EXPECT_EQ(runTask(std::move(read3)), std::nullopt);
    EXPECT_EQ(runTask(std::move(read1)), "1");
    EXPECT_EQ(runTask(std::move(read2)), "2");
    runTask(std::move(write1));
    runTask(std::move(write2));
    runTask(std::move(remove));
}

TEST_F(QtKeychainSecureStoreTest, RefusesATextItCannotKeepWhole) {
    runTask(store->write("test-nul", "before"));
    try {
        // The NUL stands after "abc", so a store that cut the text there would keep three of 13
        // characters.
        runTask(store->write("test-nul", QStringLiteral("abc") + QChar(u'\0') + "defghijkl"));
        ADD_FAILURE() << "write succeeded";
    } catch (const ArgumentError& error) {
        EXPECT_EQ(error.message(), "Secrets cannot contain the NUL character.");
        EXPECT_FALSE(error.value().has_value());
    }
    EXPECT_EQ(runTask(store->read("test-nul")), "before");
}

TEST_F(QtKeychainSecureStoreTest, OneStoreServesTheWholeProcess) {
    // Compares the pointers: a second call must return the same object.
    EXPECT_EQ(systemSecureStore(), store);
}

}  // namespace
}  // namespace norvu
