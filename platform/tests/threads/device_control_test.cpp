#include "platform/device_control.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/devices.h"
#include "platform/last_error.h"
#include "platform/system_errors.h"
#include "testing/scoped_environment.h"
#include "testing/temp_folder.h"
#include "testing/zepmodem_process.h"

namespace platform {
namespace {

using namespace std::string_literals;

constexpr uint32_t kServiceDeviceName = 0x223430;
constexpr uint32_t kDeviceKey = 0x223444;

class DeviceControlTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        environment_.set("HUSHMOD_DEVICE_DIR", folder_.path().string());
        ASSERT_TRUE(modem_.ok());
        control_.reset(openDevice(L"\\\\.\\hvkemu0_1", false));
        ASSERT_TRUE(control_);
    }

    test_support::TempFolder folder_;
    test_support::ScopedEnvironment environment_;
    test_support::ZepModemProcess modem_{ZEPMODEM_PATH, folder_.path()};
    ScopedHandle control_;
};

TEST_F(DeviceControlTest, TheDriverNamesAServiceDeviceAndItsKey)
{
    std::string buffer(2600, '\0');
    uint32_t returned = 0;
    ASSERT_TRUE(
        deviceControl(control_.get(), kServiceDeviceName, "\x03", buffer.data(), 2599, &returned));
    EXPECT_EQ(buffer.substr(0, returned), "hvkemu0_zep3\0"s);
    ASSERT_TRUE(modem_.command("key vid_1a2b&pid_3c4d&mi_02"));
    ASSERT_TRUE(deviceControl(control_.get(), kDeviceKey, "", buffer.data(), 63, &returned));
    EXPECT_EQ(buffer.substr(0, returned), "vid_1a2b&pid_3c4d&mi_02\0"s);
    // The device it named can be opened now.
    EXPECT_TRUE(ScopedHandle(openDevice(L"\\\\.\\hvkemu0_zep3", false)));
}

TEST_F(DeviceControlTest, TheDriversRefusalsReachTheCaller)
{
    char buffer[64] = {};
    uint32_t returned = 7;
    struct Refusal {
        uint32_t code;
        std::string input;
        uint32_t capacity;
        uint32_t error;
    };
    const Refusal refusals[] = {
        {kServiceDeviceName, "\x08", 63, 87},             // no such service
        {kServiceDeviceName, "", 63, 87},                 // no service byte
        {0x223448, "", 63, 1},                            // no such code
        {kServiceDeviceName, "\x01", 4, kErrorMoreData},  // name does not fit
    };
    for (const Refusal& refusal : refusals) {
        EXPECT_FALSE(deviceControl(control_.get(), refusal.code, refusal.input, buffer,
                                   refusal.capacity, &returned));
        EXPECT_EQ(lastError(), refusal.error);
        EXPECT_EQ(returned, 0u);
    }
}

TEST_F(DeviceControlTest, AClosedDriverIsReportedAsDisconnected)
{
    ASSERT_TRUE(modem_.command("unplug"));
    char buffer[64];
    uint32_t returned = 0;
    EXPECT_FALSE(deviceControl(control_.get(), kDeviceKey, "", buffer, 63, &returned));
    EXPECT_EQ(lastError(), kErrorDeviceNotConnected);
}

}  // namespace
}  // namespace platform
