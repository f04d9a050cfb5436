// The modem stand-in's contract, as the library's tests rely on it.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/device_control.h"
#include "platform/devices.h"
#include "platform/waits.h"
#include "testing/scoped_environment.h"
#include "testing/temp_folder.h"
#include "testing/zepmodem_process.h"

namespace {

using namespace std::string_literals;

// Alertable waits of 100 ms for completions that are due: ten seconds.
constexpr int kCompletionRounds = 100;

// Outcome of one asynchronous read or write. recordExchange fills it in when that operation's
// completion runs.
struct Exchange {
    bool done = false;
    uint32_t error = 0;
    uint32_t bytes = 0;
};

// Completion callback: the record's context points at the Exchange to fill, and done is set
// whatever the error is.
void recordExchange(uint32_t error, uint32_t bytes, platform::Overlapped* overlapped)
{
    *static_cast<Exchange*>(overlapped->context) = Exchange{true, error, bytes};
}

class ZepModemTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        environment_.set("HUSHMOD_DEVICE_DIR", folder_.path().string());
        ASSERT_TRUE(modem_.ok());
    }

    void TearDown() override
    {
        // sleepAlertable(0) returns IoCompletion while it still ran a queued completion. Looping
        // until it does not means no callback touches the fixture after the test.
        while (platform::sleepAlertable(0) == platform::WaitStatus::IoCompletion) {
        }
    }

    // The device of a service, made by asking the driver for it.
    platform::Handle openService(char service)
    {
        // Asks the control device, through an I/O control whose input is the service number as one
        // byte, for that service's device name. The name arrives with a terminator.
        const platform::ScopedHandle control(platform::openDevice(L"\\\\.\\hvkemu0_1", false));
        char name[64] = {};
        uint32_t returned = 0;
        // At most 63 bytes are accepted into the zeroed 64-byte buffer, so name always stays
        // terminated.
        EXPECT_TRUE(platform::deviceControl(control.get(), 0x223430, std::string(1, service), name,
                                            63, &returned));
        // returned - 1 drops the reply's terminating byte before the name is used as a device
        // path.
        return platform::openDevice(L"\\\\.\\" + std::wstring(name, name + returned - 1), false);
    }

    // Starts a read, optionally writes `request`, and gives what was read;
    // empty when nothing came within `wait` milliseconds.
    std::string exchange(platform::Handle device, const std::string& request, int wait = 10000)
    {
        std::string buffer(8192, '\0');
        platform::Overlapped readRecord{&read_};
        platform::Overlapped writeRecord{&written_};
        read_ = Exchange{};
        written_ = Exchange{};
        EXPECT_TRUE(platform::readDevice(device, buffer.data(), 8192, &readRecord, recordExchange));
        if (!request.empty()) {
            EXPECT_TRUE(platform::writeDevice(device, request.data(),
                                              static_cast<uint32_t>(request.size()), &writeRecord,
                                              recordExchange));
        }
        // Completions run only during alertable sleeps, so this waits in 50 ms steps. wait counts
        // milliseconds; the default of 10000 allows about ten seconds.
        for (int waited = 0; waited < wait && !read_.done; waited += 50) {
            platform::sleepAlertable(50);
        }
        const bool read = read_.done;
        if (!read) {
            // Cancelling makes the pending read complete as aborted, so its callback still runs in
            // the loop below.
            platform::cancelDeviceIo(device);
        }
        // The completions still due, the aborted read's among them, run
        // here: never later in a test that has ended.
        for (int round = 0;
             round < kCompletionRounds && (!read_.done || (!request.empty() && !written_.done));
             ++round) {
            platform::sleepAlertable(100);
        }
        EXPECT_TRUE(read_.done && (request.empty() || written_.done)) << "a completion never came";
        // Only the first read_.bytes of the buffer were filled. A read that had to be cancelled
        // gives an empty string whatever its aborted completion reported.
        return read ? buffer.substr(0, read_.bytes) : std::string();
    }

    test_support::TempFolder folder_;
    test_support::ScopedEnvironment environment_;
    // Declared after folder_ and environment_, so it is constructed after them and destroyed
    // before the folder is removed.
    test_support::ZepModemProcess modem_{ZEPMODEM_PATH, folder_.path()};
    Exchange read_;
    Exchange written_;
};

TEST_F(ZepModemTest, AnswersTheRequestsItKnows)
{
    // Before the devices open: its indication reaches nobody then.
    ASSERT_TRUE(modem_.command("rf 5 1 283 8 4 1013"));
    const platform::ScopedHandle pkt(openService(1));
    const platform::ScopedHandle net(openService(3));
    struct Case {
        platform::Handle device;
        std::string request;
        std::string response;
    };
    // Each request with the exact bytes of its expected answer; answers are compared whole.
    const Case cases[] = {
        {pkt.get(), "\x00\x07\x00\x22\x00\x00\x00"s,
         "\x02\x07\x00\x22\x00\x0b\x00\x02\x04\x00\x00\x00\x00\x00\x01\x01\x00\x01"s},
        {net.get(), "\x00\x08\x00\x02\x00\x04\x00\x11\x01\x00\x01"s,
         "\x02\x08\x00\x02\x00\x07\x00\x02\x04\x00\x00\x00\x00\x00"s},
        {net.get(), "\x00\x09\x00\x31\x00\x00\x00"s,
         "\x02\x09\x00\x31\x00\x15\x00\x02\x04\x00\x00\x00\x00\x00"
         "\x01\x0b\x00\x02\x05\x01\x00\x1b\x01\x08\x04\x00\xf5\x03"s},
        {pkt.get(), "\x00\x0a\x00\x99\x00\x00\x00"s,
         "\x02\x0a\x00\x99\x00\x07\x00\x02\x04\x00\x01\x00\x47\x00"s},
    };
    for (const Case& test : cases) {
        // Each exchange writes one request and reads one answer on that device.
        EXPECT_EQ(exchange(test.device, test.request), test.response);
    }
    const auto request = modem_.nextRequest();
    ASSERT_TRUE(request);
    EXPECT_EQ(request->service, 1);
    EXPECT_EQ(request->messageId, 34);
    EXPECT_EQ(request->transaction, 7);
    EXPECT_EQ(request->hex, "00070022000000");
}

TEST_F(ZepModemTest, IndicatesStatusAndRfInfo)
{
    const platform::ScopedHandle pkt(openService(1));
    const platform::ScopedHandle net(openService(3));
    // The stand-in applies a command only after it has accepted earlier
    // clients, so both are connected when the command runs.
    ASSERT_TRUE(modem_.command("status 2"));
    // An empty request makes exchange only read, which picks up the indication the command caused.
    EXPECT_EQ(exchange(pkt.get(), ""), "\x04\x00\x00\x22\x00\x05\x00\x01\x02\x00\x02\x00"s);
    ASSERT_TRUE(modem_.command("rf 5 1 283"));
    EXPECT_EQ(exchange(net.get(), ""),
              "\x04\x00\x00\x02\x00\x09\x00\x11\x06\x00\x01\x05\x01\x00\x1b\x01"s);
    ASSERT_TRUE(modem_.command("raw 3 0102"));
    // The raw command's hex bytes are expected back unchanged on service 3's device.
    EXPECT_EQ(exchange(net.get(), ""), "\x01\x02"s);
}

TEST_F(ZepModemTest, MuteDelayAndResultChangeTheAnswers)
{
    const platform::ScopedHandle pkt(openService(1));
    const std::string request = "\x00\x01\x00\x22\x00\x00\x00"s;
    ASSERT_TRUE(modem_.command("mute 34"));
    // With message 34 muted no answer comes, so a 300 ms wait keeps the test short; exchange then
    // cancels the read and returns empty.
    EXPECT_EQ(exchange(pkt.get(), request, 300), "");
    ASSERT_TRUE(modem_.command("unmute all"));
    ASSERT_TRUE(modem_.command("result 34 26"));
    EXPECT_EQ(exchange(pkt.get(), request),
              "\x02\x01\x00\x22\x00\x07\x00\x02\x04\x00\x01\x00\x1a\x00"s);
    // A failure without an error, and a success without the status TLV.
    ASSERT_TRUE(modem_.command("result 34 0 1"));
    EXPECT_EQ(exchange(pkt.get(), request),
              "\x02\x01\x00\x22\x00\x07\x00\x02\x04\x00\x01\x00\x00\x00"s);
    ASSERT_TRUE(modem_.command("result 34 0 0"));
    EXPECT_EQ(exchange(pkt.get(), request),
              "\x02\x01\x00\x22\x00\x07\x00\x02\x04\x00\x00\x00\x00\x00"s);
    ASSERT_TRUE(modem_.command("result 34 0"));
    ASSERT_TRUE(modem_.command("delay 34 100"));
    // With the result set back, a 100 ms delay still gives an answer within the wait, 18 bytes
    // long like the first answer of the earlier test.
    EXPECT_EQ(exchange(pkt.get(), request).size(), 18u);
    ASSERT_TRUE(modem_.command("key other-key"));
    ASSERT_TRUE(modem_.command("mute all"));
    // With every message muted, nothing comes whatever the key command changed.
    EXPECT_EQ(exchange(pkt.get(), request, 300), "");
}

class ZepModemEndTest : public ::testing::TestWithParam<const char*> {};

TEST_P(ZepModemEndTest, RemovesWhatItMade)
{
    const test_support::TempFolder folder;
    test_support::ScopedEnvironment environment;
    environment.set("HUSHMOD_DEVICE_DIR", folder.path().string());
    {
        test_support::ZepModemProcess modem(ZEPMODEM_PATH, folder.path(), "modem-a");
        ASSERT_TRUE(modem.ok());
        const platform::ScopedHandle control(platform::openDevice(L"\\\\.\\modem-a_1", false));
        char name[64];
        uint32_t returned = 0;
        ASSERT_TRUE(platform::deviceControl(control.get(), 0x223430, "\x03", name, 63, &returned));
        EXPECT_TRUE(std::filesystem::exists(folder / "modem-a_zep3"));
        EXPECT_TRUE(std::filesystem::exists(folder / "interfaces" / "modem-a"));
        const std::string how = GetParam();
        const int exitCode = how == "quit"      ? modem.quit()
                             : how == "sigterm" ? modem.terminate()
                                                : modem.endInput();
        EXPECT_EQ(exitCode, 0);
    }
    // Checked after the inner block has destroyed modem, and before folder itself is removed.
    EXPECT_TRUE(std::filesystem::is_empty(folder.path()));
}

// Names each instance after its parameter, for example
// Ends/ZepModemEndTest.RemovesWhatItMade/sigterm.
INSTANTIATE_TEST_SUITE_P(Ends, ZepModemEndTest, ::testing::Values("quit", "sigterm", "eof"),
                         [](const auto& how) { return std::string(how.param); });

}  // namespace
