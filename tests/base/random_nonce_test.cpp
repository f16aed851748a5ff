#include "base/random_nonce.h"

#include <QRegularExpression>
#include <QSet>

#include <gtest/gtest.h>

namespace norvu {
namespace {

TEST(RandomNonce, IsUrlSafeUnpaddedAndFresh) {
    QSet<QString> seen;
    for (int i = 0; i < 200; ++i) {
        const QString nonce = randomNonce();
        EXPECT_EQ(nonce.size(), 32);
        EXPECT_TRUE(QRegularExpression("^[A-Za-z0-9_-]{32}$").match(nonce).hasMatch())
            << nonce.toStdString();
        seen.insert(nonce);
    }
    EXPECT_EQ(seen.size(), 200);
}

}  // namespace
}  // namespace norvu
