#include "platform/linux/platform_hardware_identity_provider.h"

#include "base/failures.h"
#include "support/event_loop.h"
#include "support/test_helpers.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace norvu {
namespace {

const QString machineId = "3d1219c7c4c5404aaa1f6d2a48adfda4";

class PlatformHardwareIdentityProviderTest : public testing::Test {
  protected:
    // A file under the temporary directory with the given content, or none for nullopt.
    QString file(const QString& name, const std::optional<QByteArray>& content) {
        const QString path = directory.filePath(name);
        if (content) {
            EXPECT_TRUE(test::writeFile(path, *content));
        }
        return path;
    }

    HardwareIdentity read(const std::optional<QByteArray>& serial,
                          const std::optional<QByteArray>& etcMachineId,
                          const std::optional<QByteArray>& dbusMachineId) {
        PlatformHardwareIdentityProvider provider(
            {file("product_serial", serial),
             {file("etc-machine-id", etcMachineId), file("dbus-machine-id", dbusMachineId)}});
        return test::runTask(provider.read());
    }

    QTemporaryDir directory;
};

TEST_F(PlatformHardwareIdentityProviderTest, PrefersAUsefulFirmwareSerial) {
    EXPECT_EQ(read(" PF3XK2LM\n", machineId.toUtf8(), std::nullopt),
              (HardwareIdentity{"bios-serial", "PF3XK2LM"}));
    EXPECT_EQ(read("0000a000", machineId.toUtf8(), std::nullopt),
              (HardwareIdentity{"bios-serial", "0000a000"}));
}

TEST_F(PlatformHardwareIdentityProviderTest, FallsBackToTheMachineId) {
    const HardwareIdentity expected{"linux-machine-id", machineId};
    EXPECT_EQ(read(std::nullopt, machineId.toUtf8() + "\n", std::nullopt), expected);
    EXPECT_EQ(read("  To Be Filled By O.E.M. \n", machineId.toUtf8(), std::nullopt), expected);
    EXPECT_EQ(read("0000000\n", machineId.toUtf8(), std::nullopt), expected);
    EXPECT_EQ(read("", std::nullopt, machineId.toUtf8()), expected);
    EXPECT_EQ(read(std::nullopt, "uninitialized\n", machineId.toUtf8()), expected);
}

TEST_F(PlatformHardwareIdentityProviderTest, FailsWhenNothingIsReadable) {
    for (const std::optional<QByteArray>& etc :
         {std::optional<QByteArray>(), std::optional<QByteArray>(""),
          std::optional<QByteArray>("uninitialized"),
          std::optional<QByteArray>(machineId.left(31).toUtf8())}) {
        try {
            read("Default string", etc, std::nullopt);
            ADD_FAILURE() << "read succeeded";
        } catch (const UnsupportedError& error) {
            EXPECT_EQ(error.message(),
                      "Norvu Zedezar could not identify this computer: it has no "
                      "readable firmware serial or machine ID.");
        }
    }
}

TEST(PlatformHardwareIdentityProvider, ReadsThisComputer) {
    // Whatever the machine offers, the identity is stable from one read to the next.
    PlatformHardwareIdentityProvider provider;
    const HardwareIdentity first = test::runTask(provider.read());
    EXPECT_FALSE(first.value.isEmpty());
    EXPECT_EQ(test::runTask(provider.read()), first);
}

}  // namespace
}  // namespace norvu
