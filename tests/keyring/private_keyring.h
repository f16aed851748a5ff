// What the keyring tests share: the check that they run inside the private keyring that
// with_private_keyring.sh sets up (never the developer's own); norvu_cli runs through
// support/test_helpers.h.
#pragma once

#include "support/test_helpers.h"

#include <QDir>

#include <gtest/gtest.h>

namespace norvu::test {

// Fails the test unless it runs inside with_private_keyring.sh.
inline void expectPrivateKeyring() {
    const QString home = qEnvironmentVariable("NORVU_TEST_HOME");
    ASSERT_FALSE(home.isEmpty()) << "run the keyring tests through with_private_keyring.sh";
    ASSERT_EQ(home, QDir::homePath());
    QDir root(home);
    ASSERT_TRUE(root.cdUp());
    ASSERT_TRUE(qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS").contains(root.path()))
        << "the session bus is not the private one";
}

class PrivateKeyringTest : public testing::Test {
  protected:
    void SetUp() override { expectPrivateKeyring(); }
};

}  // namespace norvu::test
