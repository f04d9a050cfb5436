/*
 * Drives the device control call against a modem process whose device files live in a temporary
 * folder named by HUSHMOD_DEVICE_DIR. The control device answers with the name of a service device
 * and with a device key. The driver's refusals reach the caller as the last error, with zero bytes
 * returned, and an unplugged driver is reported as disconnected. A stop event ends the wait for a
 * driver that never answers, whether it is set before the call or while the call waits.
 */
#include "platform/device_control.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "platform/devices.h"
#include "platform/events.h"
#include "platform/last_error.h"
#include "platform/system_errors.h"
#include "platform/waits.h"
#include "testing/blocked_call.h"
#include "testing/scoped_environment.h"
#include "testing/temp_folder.h"
#include "testing/zepmodem_process.h"

namespace platform {
namespace {

using namespace std::string_literals;

// The first code takes one input byte choosing the service, and the second takes no input.
constexpr uint32_t kServiceDeviceName = 0x223430;
constexpr uint32_t kDeviceKey = 0x223444;

class DeviceControlTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Points this process's device lookups at the same folder the modem process was given, so
        // openDevice finds its files there.
        environment_.set("HUSHMOD_DEVICE_DIR", folder_.path().string());
        ASSERT_TRUE(modem_.ok());
        control_.reset(openDevice(L"\\\\.\\hvkemu0_1", false));
        ASSERT_TRUE(control_);
    }

    // Members are built in declaration order, so the folder exists before the modem starts in it.
    // They are destroyed in reverse, so the control handle closes before the modem ends.
    test_support::TempFolder folder_;
    test_support::ScopedEnvironment environment_;
    test_support::ZepModemProcess modem_{ZEPMODEM_PATH, folder_.path()};
    ScopedHandle control_;
};

TEST_F(DeviceControlTest, TheDriverNamesAServiceDeviceAndItsKey)
{
    // Offering 2599 of the 2600 bytes keeps a spare zero after whatever the driver writes.
    std::string buffer(2600, '\0');
    uint32_t returned = 0;
    ASSERT_TRUE(
        deviceControl(control_.get(), kServiceDeviceName, "\x03", buffer.data(), 2599, &returned));
    // The returned count includes the name's terminating zero, so the expected value is an
    // s-literal that keeps the NUL.
    EXPECT_EQ(buffer.substr(0, returned), "hvkemu0_zep3\0"s);
    // The key is whatever the modem was told to report, set through its command channel before the
    // second request.
    ASSERT_TRUE(modem_.command("key vid_1a2b&pid_3c4d&mi_02"));
    ASSERT_TRUE(deviceControl(control_.get(), kDeviceKey, "", buffer.data(), 63, &returned));
    EXPECT_EQ(buffer.substr(0, returned), "vid_1a2b&pid_3c4d&mi_02\0"s);
    // The device it named can be opened now.
    EXPECT_TRUE(ScopedHandle(openDevice(L"\\\\.\\hvkemu0_zep3", false)));
}

TEST_F(DeviceControlTest, TheDriversRefusalsReachTheCaller)
{
    char buffer[64] = {};
    // Started at 7 so that the first refusal is seen to set the count to zero, not merely leave
    // it.
    uint32_t returned = 7;
    struct Refusal {
        uint32_t code;
        std::string input;
        uint32_t capacity;
        uint32_t error;
    };
    // A capacity of 4 is too small for the service device's name; the driver reports more data,
    // and returned stays zero.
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
    // The control handle opened in SetUp stays open across the unplug, but its requests now fail
    // as disconnected.
    ASSERT_TRUE(modem_.command("unplug"));
    char buffer[64];
    uint32_t returned = 0;
    EXPECT_FALSE(deviceControl(control_.get(), kDeviceKey, "", buffer, 63, &returned));
    EXPECT_EQ(lastError(), kErrorDeviceNotConnected);
}

TEST_F(DeviceControlTest, AStopEventEndsTheWaitForADriverThatDoesNotAnswer)
{
    // A stopped driver takes the request and answers nothing: without the
    // stop event the call would wait its whole five seconds.
    ASSERT_TRUE(modem_.pause());
    // An event set before the call must end it at once, and one set later must wake a call that is
    // already blocked.
    for (const bool setFirst : {true, false}) {
        SCOPED_TRACE(setFirst ? "set before the call" : "set while the call waits");
        const ScopedHandle stop(createEvent(true, setFirst));
        ASSERT_TRUE(stop);
        // The calling thread publishes its kernel thread id so the test can see it blocked in poll
        // before setting the event.
        std::atomic<pid_t> caller{0};
        bool answered = true;
        uint32_t error = 0;
        {
            const std::jthread call([&] {
                caller = static_cast<pid_t>(syscall(SYS_gettid));
                char buffer[64];
                uint32_t returned = 0;
                answered = deviceControl(control_.get(), kDeviceKey, "", buffer, 63, &returned,
                                         stop.get());
                error = lastError();
            });
            if (!setFirst) {
                while (caller == 0) {
                    std::this_thread::yield();
                }
                // Setting the event only once the call is seen blocked shows that the wakeup ends
                // the call, not an early check of the event.
                ASSERT_BLOCKED_IN(caller, test_support::kPollCalls, std::chrono::milliseconds(4000),
                                  "the call waits for the driver's answer");
                ASSERT_TRUE(setEvent(stop.get()));
            }
        }
        EXPECT_FALSE(answered);
        EXPECT_EQ(error, kErrorOperationAborted);
        // Looked at, not taken: the owner's other waits still see it.
        EXPECT_EQ(waitForObject(stop.get(), 0).status, WaitStatus::Signalled);
    }
    ASSERT_TRUE(modem_.resume());
}

TEST_F(DeviceControlTest, AStopEventThatIsNotSetChangesNothing)
{
    // An unset stop event must let the normal answer through unchanged.
    const ScopedHandle stop(createEvent(true, false));
    std::string buffer(2600, '\0');
    uint32_t returned = 0;
    ASSERT_TRUE(deviceControl(control_.get(), kServiceDeviceName, "\x03", buffer.data(), 2599,
                              &returned, stop.get()));
    EXPECT_EQ(buffer.substr(0, returned), "hvkemu0_zep3\0"s);
}

}  // namespace
}  // namespace platform
