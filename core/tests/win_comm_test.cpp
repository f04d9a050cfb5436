// The device channel against the running modem stand-in.
#include "core/win_comm.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/device_control.h"
#include "platform/last_error.h"
#include "platform/system_errors.h"
#include "platform/threads.h"
#include "platform/waits.h"
#include "testing/scoped_environment.h"
#include "testing/temp_folder.h"
#include "testing/zepmodem_process.h"

namespace {

using namespace std::string_literals;

// One record per OnComplete call: the error and byte count it was given, plus the thread it ran
// on, so tests can check that completions arrive on the test thread.
struct Completion {
    uint32_t error;
    uint32_t bytes;
    uint32_t thread;
};

// Records every completion, then runs `then` if one is set. A test can use `then` to act from
// inside the callback, for example to start the next read.
class RecordingCallback : public cWinCommCallback {
public:
    void OnComplete(uint32_t error, uint32_t bytes) override
    {
        completions.push_back(Completion{error, bytes, platform::currentThreadId()});
        // Calling an empty std::function throws, so `then` runs only when a test has set it.
        if (then) {
            then();
        }
    }

    std::vector<Completion> completions;
    std::function<void()> then;
};

class WinCommTest : public ::testing::Test {
protected:
    // SetUp runs after the members are built, so modem_ has already started with folder_.
    // HUSHMOD_DEVICE_DIR is then pointed at that same folder, and the channel's device names
    // resolve among the modem's devices there.
    void SetUp() override
    {
        environment_.set("HUSHMOD_DEVICE_DIR", folder_.path().string());
        // If the modem process did not come up, the fixture stops here and the test body is
        // skipped.
        ASSERT_TRUE(modem_.ok());
        // Both callbacks are registered up front. The test of a channel without callbacks uses its
        // own `bare` channel for that case.
        channel_.SetCallbacks(&rx_, &tx_);
        // Asking the driver for the PKT device makes it.
        const platform::ScopedHandle control(platform::openDevice(L"\\\\.\\hvkemu0_1", false));
        // The output buffer is zeroed, and one byte less than its size is offered, so the returned
        // name always keeps a terminator.
        char name[64] = {};
        uint32_t returned = 0;
        // Only success matters here: the tests then open hvkemu0_zep1, which this call makes
        // exist.
        ASSERT_TRUE(platform::deviceControl(control.get(), 0x223430, "\x01", name, 63, &returned));
    }

    void TearDown() override
    {
        // Disconnect first, then drain: zero-length alertable sleeps are repeated for as long as
        // they deliver an I/O completion, so nothing queued is left when the fixture ends.
        channel_.Disconnect();
        while (platform::sleepAlertable(0) == platform::WaitStatus::IoCompletion) {
        }
    }

    // Waits alertably until `callback` has seen `count` completions.
    void awaitCompletions(const RecordingCallback& callback, size_t count)
    {
        // At most 100 alertable sleeps of 100 ms, about 10 s in all. Completions are delivered to
        // this thread only during such alertable waits, so a plain sleep would never see them.
        for (int round = 0; round < 100 && callback.completions.size() < count; ++round) {
            platform::sleepAlertable(100);
        }
        // If the count is still short, the failure is recorded and only this helper returns.
        ASSERT_GE(callback.completions.size(), count);
    }

    test_support::TempFolder folder_;
    test_support::ScopedEnvironment environment_;
    // Declared after folder_, so the folder exists before the process starts with its path.
    test_support::ZepModemProcess modem_{ZEPMODEM_PATH, folder_.path()};
    RecordingCallback rx_;
    RecordingCallback tx_;
    cWinComm channel_;
    std::vector<uint8_t> buffer_ = std::vector<uint8_t>(8192);
};

// A channel with no callbacks refuses even a valid name. Null and empty names are refused too, and
// Disconnect with nothing open still reports success.
TEST_F(WinCommTest, ConnectNeedsBothCallbacksAndAName)
{
    cWinComm bare;
    EXPECT_FALSE(bare.HasCallbacks());
    EXPECT_FALSE(bare.Connect(L"hvkemu0_zep1", false));
    EXPECT_FALSE(channel_.Connect(nullptr, false));
    EXPECT_FALSE(channel_.Connect(L"", false));
    EXPECT_TRUE(channel_.Disconnect()) << "nothing open";
    EXPECT_FALSE(bare.RxData(buffer_.data(), 8));
}

// The bare name and the \\.\-prefixed form both connect, and GetName gives the bare name both
// times. The second Connect replaces the channel opened by the first.
TEST_F(WinCommTest, NamesWithoutADotAreDevices)
{
    ASSERT_TRUE(channel_.Connect(L"hvkemu0_zep1", false));
    EXPECT_EQ(channel_.GetName(), L"hvkemu0_zep1");
    ASSERT_TRUE(channel_.Connect(L"\\\\.\\hvkemu0_zep1", false));
    EXPECT_EQ(channel_.GetName(), L"hvkemu0_zep1");
}

// The symlink gives the modem's device a name containing a dot. Such a name is opened as a file
// path, and GetName keeps the full path unchanged.
TEST_F(WinCommTest, ANameWithADotIsOpenedAsItIs)
{
    std::filesystem::create_symlink(folder_ / "hvkemu0_zep1", folder_ / "pkt.dev");
    const std::wstring path = folder_.wideChild("pkt.dev");
    ASSERT_TRUE(channel_.Connect(path.c_str(), false));
    EXPECT_EQ(channel_.GetName(), path);
}

// After a failed connect to a device that does not exist, both the handle and the name are
// cleared: the channel that was open before is not kept.
TEST_F(WinCommTest, AFailedReconnectLeavesTheChannelClosed)
{
    ASSERT_TRUE(channel_.Connect(L"hvkemu0_zep1", false));
    EXPECT_FALSE(channel_.Connect(L"hvkemu0_zep9", false));
    EXPECT_FALSE(channel_.GetHandle());
    EXPECT_EQ(channel_.GetName(), L"");
}

// Writes and reads refused while closed must not stay queued. After Connect, the read posted here
// is the one that completes, with error 0.
TEST_F(WinCommTest, CallsRefusedWhileClosedLeaveTheNextDeviceIdle)
{
    const uint8_t request[] = {0x00, 0x09, 0x00, 0x22, 0x00, 0x00, 0x00};
    EXPECT_FALSE(channel_.TxData(request, sizeof request));
    EXPECT_FALSE(channel_.RxData(buffer_.data(), static_cast<uint32_t>(buffer_.size())));
    ASSERT_TRUE(channel_.Connect(L"hvkemu0_zep1", false));
    EXPECT_TRUE(channel_.RxData(buffer_.data(), static_cast<uint32_t>(buffer_.size())));
    EXPECT_TRUE(channel_.TxData(request, sizeof request));
    awaitCompletions(rx_, 1);
    EXPECT_EQ(rx_.completions[0].error, 0u);
}

// The read is posted before the write so the response has a buffer waiting. A second write or read
// while one is pending is refused.
TEST_F(WinCommTest, ARequestAndItsResponseReachTheCallbacksOnThisThread)
{
    ASSERT_TRUE(channel_.Connect(L"hvkemu0_zep1", false));
    const std::string request = "\x00\x09\x00\x22\x00\x00\x00"s;
    ASSERT_TRUE(channel_.RxData(buffer_.data(), static_cast<uint32_t>(buffer_.size())));
    ASSERT_TRUE(channel_.TxData(reinterpret_cast<const uint8_t*>(request.data()),
                                static_cast<uint32_t>(request.size())));
    EXPECT_FALSE(channel_.TxData(reinterpret_cast<const uint8_t*>(request.data()), 7))
        << "one write at a time";
    EXPECT_FALSE(channel_.RxData(buffer_.data(), 8)) << "one read at a time";
    awaitCompletions(tx_, 1);
    EXPECT_EQ(tx_.completions[0].error, 0u);
    EXPECT_EQ(tx_.completions[0].bytes, 7u);
    EXPECT_EQ(tx_.completions[0].thread, platform::currentThreadId());
    awaitCompletions(rx_, 1);
    EXPECT_EQ(rx_.completions[0].error, 0u);
    EXPECT_EQ(rx_.completions[0].thread, platform::currentThreadId());
    // Only the byte count reported by the completion is compared; the rest of the 8192-byte buffer
    // is ignored.
    EXPECT_EQ(std::string(buffer_.begin(), buffer_.begin() + rx_.completions[0].bytes),
              "\x02\x09\x00\x22\x00\x0b\x00\x02\x04\x00\x00\x00\x00\x00\x01\x01\x00\x01"s);
    // The modem process records what it received, and the transaction it saw must be 9.
    const auto received = modem_.nextRequest();
    ASSERT_TRUE(received);
    EXPECT_EQ(received->transaction, 9);
}

TEST_F(WinCommTest, ACallbackMayStartTheNextRead)
{
    ASSERT_TRUE(channel_.Connect(L"hvkemu0_zep1", false));
    // The read is restarted from inside the first callback only. The second indication therefore
    // lands in the same buffer, and no third read is started.
    rx_.then = [this] {
        if (rx_.completions.size() == 1) {
            EXPECT_TRUE(channel_.RxData(buffer_.data(), static_cast<uint32_t>(buffer_.size())));
        }
    };
    ASSERT_TRUE(channel_.RxData(buffer_.data(), static_cast<uint32_t>(buffer_.size())));
    ASSERT_TRUE(modem_.command("status 2"));
    ASSERT_TRUE(modem_.command("status 3"));
    awaitCompletions(rx_, 2);
    // Index 10 holds 3 only if the restarted read overwrote the buffer with the "status 3"
    // message.
    EXPECT_EQ(buffer_[10], 3) << "the second indication";
}

TEST_F(WinCommTest, AMessageLongerThanTheBufferIsCut)
{
    ASSERT_TRUE(channel_.Connect(L"hvkemu0_zep1", false));
    // A 4-byte read against a longer message: the completion reports kErrorMoreData with 4 bytes.
    // The channel is not marked failed, and a new read is accepted.
    ASSERT_TRUE(channel_.RxData(buffer_.data(), 4));
    ASSERT_TRUE(modem_.command("status 2"));
    awaitCompletions(rx_, 1);
    EXPECT_EQ(rx_.completions[0].error, platform::kErrorMoreData);
    EXPECT_EQ(rx_.completions[0].bytes, 4u);
    EXPECT_FALSE(channel_.HasFailed());
    EXPECT_TRUE(channel_.RxData(buffer_.data(), 4));
}

// The stand-in closes the channel from its side: its channels alone, or
// with the whole modem unplugged.
class WinCommPeerGoneTest : public WinCommTest,
                            public ::testing::WithParamInterface<const char*> {};

// When the modem side goes, the pending read completes with kErrorDeviceNotConnected and 0 bytes,
// and the channel is marked failed. Later reads are refused with the same last error, and only a
// new Connect after "plug" clears the failed state.
TEST_P(WinCommPeerGoneTest, FailsTheChannelInsteadOfReadingForEver)
{
    ASSERT_TRUE(channel_.Connect(L"hvkemu0_zep1", false));
    ASSERT_TRUE(channel_.RxData(buffer_.data(), static_cast<uint32_t>(buffer_.size())));
    ASSERT_TRUE(modem_.command(GetParam()));
    awaitCompletions(rx_, 1);
    EXPECT_EQ(rx_.completions[0].error, platform::kErrorDeviceNotConnected);
    EXPECT_EQ(rx_.completions[0].bytes, 0u);
    EXPECT_TRUE(channel_.HasFailed());
    EXPECT_FALSE(channel_.RxData(buffer_.data(), static_cast<uint32_t>(buffer_.size())));
    EXPECT_EQ(platform::lastError(), platform::kErrorDeviceNotConnected);
    ASSERT_TRUE(modem_.command("plug"));
    ASSERT_TRUE(channel_.Connect(L"hvkemu0_zep1", false));
    EXPECT_FALSE(channel_.HasFailed());
    EXPECT_TRUE(channel_.RxData(buffer_.data(), static_cast<uint32_t>(buffer_.size())));
}

// Test names must be identifiers, so each hyphenated parameter is mapped to a name in capitals.
INSTANTIATE_TEST_SUITE_P(Ways, WinCommPeerGoneTest, ::testing::Values("close-channels", "unplug"),
                         [](const auto& way) {
                             return std::string(way.param) == "unplug" ? "Unplug" : "CloseChannels";
                         });

// I/O is cancelled and the channel disconnected before the cancelled read's completion is
// delivered. The single alertable sleep then delivers it, yet rx_ records nothing.
TEST_F(WinCommTest, ACompletionAfterDisconnectReachesNobody)
{
    ASSERT_TRUE(channel_.Connect(L"hvkemu0_zep1", false));
    ASSERT_TRUE(channel_.RxData(buffer_.data(), static_cast<uint32_t>(buffer_.size())));
    platform::cancelDeviceIo(channel_.GetHandle());
    EXPECT_TRUE(channel_.Disconnect());
    EXPECT_EQ(platform::sleepAlertable(0), platform::WaitStatus::IoCompletion);
    EXPECT_TRUE(rx_.completions.empty());
    EXPECT_EQ(channel_.GetName(), L"");
}

}  // namespace
