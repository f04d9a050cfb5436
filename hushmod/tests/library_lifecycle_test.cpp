// The real library loaded by the test against a real zepmodem: what it asks
// the modem when it connects, how often it checks the modem, the named event
// it signals, the pairs its export hands out while the worker changes them,
// a start that failed, and loading and unloading it many times, some while a
// connect waits on a silent modem.
#include <dlfcn.h>
#include <fcntl.h>
#include <semaphore.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "hushmod/hushmod.h"
#include "platform/named_event.h"
#include "testing/scoped_environment.h"
#include "testing/temp_folder.h"
#include "testing/zepmodem_process.h"

namespace {

using namespace std::chrono_literals;

constexpr uint32_t kUmtsHz = 2112400000;
constexpr uint32_t kUmtsWidth = 5000000;
constexpr uint32_t kCdmaHz = 860069999;
constexpr uint32_t kCdmaWidth = 1250000;

// Below the 2000 ms a request waits for its response: an unload that waits
// for a silent modem's request would take longer.
constexpr auto kUnloadBound = 1900ms;

class LoadedLibraryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        const std::string tag = std::string(info->name()) + "-" + std::to_string(getpid());
        environment_.set("HUSHMOD_EVENT_TAG", tag);
        environment_.set("HUSHMOD_DEVICE_DIR", devices_.path().string());
        environment_.set("ProgramFiles", HUSHMOD_EXAMPLE_PROGRAM_FILES);
        eventName_ = platform::namedEventSystemName(L"Local\\HVK_WWAN_CHANNEL_REQUEST_NOTIFICATION")
                         .value_or("");
        ASSERT_FALSE(eventName_.empty());
        event_ = sem_open(eventName_.c_str(), O_CREAT, 0600, 0);
        ASSERT_NE(event_, SEM_FAILED);
        ASSERT_TRUE(modem_.ok());
    }
    void TearDown() override
    {
        unload();
        if (event_ != SEM_FAILED) {
            sem_close(event_);
        }
        sem_unlink(eventName_.c_str());
    }

    void load()
    {
        handle_ = dlopen(HUSHMOD_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(handle_, nullptr) << dlerror();
        getChannel_ =
            reinterpret_cast<decltype(getChannel_)>(dlsym(handle_, "HVKGetRequestedChannel"));
        ASSERT_NE(getChannel_, nullptr);
    }
    // How long the unload took.
    std::chrono::milliseconds unload()
    {
        if (handle_ == nullptr) {
            return 0ms;
        }
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(dlclose(handle_), 0);
        handle_ = nullptr;
        return std::chrono::duration_cast<std::chrono::milliseconds>(
            std::chrono::steady_clock::now() - start);
    }

    // True when the named event was signalled within `wait`.
    bool signalled(std::chrono::milliseconds wait = 10s)
    {
        timespec deadline{};
        clock_gettime(CLOCK_REALTIME, &deadline);
        const auto total = deadline.tv_nsec + std::chrono::nanoseconds(wait).count();
        deadline.tv_sec += static_cast<time_t>(total / 1000000000);
        deadline.tv_nsec = static_cast<long>(total % 1000000000);
        while (sem_timedwait(event_, &deadline) != 0) {
            if (errno != EINTR) {
                return false;
            }
        }
        return true;
    }

    sHVKRequestedChannel channel()
    {
        sHVKRequestedChannel result{};
        EXPECT_EQ(getChannel_(&result), 0);
        return result;
    }

    // Loads the library with the data session up on UMTS and takes the
    // signal of the first published channel.
    void loadConnected()
    {
        ASSERT_TRUE(modem_.command("rf 5 80 10562"));
        ASSERT_TRUE(modem_.command("status 2"));
        load();
        ASSERT_TRUE(signalled());
        EXPECT_EQ(channel().centerFrequencyHz, kUmtsHz);
    }

    test_support::TempFolder devices_;
    test_support::ScopedEnvironment environment_;
    test_support::ZepModemProcess modem_{ZEPMODEM_PATH, devices_.path()};
    std::string eventName_;
    sem_t* event_ = SEM_FAILED;
    void* handle_ = nullptr;
    int32_t (*getChannel_)(sHVKRequestedChannel*) = nullptr;
};

TEST_F(LoadedLibraryTest, ConnectEnablesRFReportsThenAsksStatusAndRFInfoAndSignalsOnce)
{
    ASSERT_TRUE(modem_.command("rf 5 80 10562"));
    ASSERT_TRUE(modem_.command("status 2"));
    load();
    // Flags 0, transaction, message ID, TLV length; then the RF indicator
    // TLV 0x11 holding "Report RF Info" = 1.
    const auto enable = modem_.nextRequest();
    ASSERT_TRUE(enable);
    EXPECT_EQ(enable->service, 3);
    EXPECT_EQ(enable->hex, "0001000200040011010001");
    const auto status = modem_.nextRequest();
    ASSERT_TRUE(status);
    EXPECT_EQ(status->service, 1);
    EXPECT_EQ(status->hex, "00010022000000");
    const auto rf = modem_.nextRequest();
    ASSERT_TRUE(rf);
    EXPECT_EQ(rf->service, 3);
    EXPECT_EQ(rf->hex, "00020031000000");

    ASSERT_TRUE(signalled());
    const sHVKRequestedChannel published = channel();
    EXPECT_EQ(published.centerFrequencyHz, kUmtsHz);
    EXPECT_EQ(published.bandwidthHz, kUmtsWidth);
    EXPECT_FALSE(signalled(500ms));
}

TEST_F(LoadedLibraryTest, TheConnectedWorkerChecksTheModemEveryHundredMilliseconds)
{
    loadConnected();
    // Each poll asks the driver for the modem's key (0x223444), and the
    // next poll comes 100 ms after one ends: about ten in a second. The
    // margins allow for a slow machine, not for another pace.
    const int checks = modem_.countLinesDuring("control 0x223444", 1000ms);
    EXPECT_GE(checks, 7);
    EXPECT_LE(checks, 12);
}

TEST_F(LoadedLibraryTest, AStartThatFailedAnswersZeros)
{
    // An event that others may write is refused, and the start ends there,
    // before the worker.
    const std::string eventFile = "/dev/shm/sem." + eventName_.substr(1);
    ASSERT_EQ(chmod(eventFile.c_str(), 0622), 0) << eventFile;
    ASSERT_TRUE(modem_.command("rf 5 80 10562"));
    ASSERT_TRUE(modem_.command("status 2"));
    load();
    EXPECT_TRUE(modem_.noRequestWithin(1000ms)) << "a worker started";

    sHVKRequestedChannel record;
    std::memset(&record, 0xFF, sizeof record);
    EXPECT_EQ(getChannel_(&record), 0);
    const sHVKRequestedChannel zeros{};
    EXPECT_EQ(std::memcmp(&record, &zeros, sizeof record), 0);
    const auto getVersion =
        reinterpret_cast<int32_t (*)(uint32_t*)>(dlsym(handle_, "HVKGetCommApiVersion"));
    ASSERT_NE(getVersion, nullptr);
    uint32_t version = 0;
    EXPECT_EQ(getVersion(&version), 0);
    EXPECT_EQ(version, 10u);
}

TEST_F(LoadedLibraryTest, AStatusOtherThanConnectedClearsWithOneSignal)
{
    loadConnected();
    ASSERT_TRUE(modem_.command("status 3"));
    ASSERT_TRUE(signalled());
    EXPECT_EQ(channel().centerFrequencyHz, 0u);
    EXPECT_EQ(channel().bandwidthHz, 0u);
    ASSERT_TRUE(modem_.command("status 1"));
    EXPECT_FALSE(signalled(500ms));
}

TEST_F(LoadedLibraryTest, ConnectedAgainOnTheSameChannelDoesNotSignal)
{
    loadConnected();
    ASSERT_TRUE(modem_.command("status 2"));
    EXPECT_FALSE(signalled(500ms));
    ASSERT_TRUE(modem_.command("rf 1 0 1025"));
    ASSERT_TRUE(signalled());
    EXPECT_EQ(channel().centerFrequencyHz, kCdmaHz);
}

TEST_F(LoadedLibraryTest, UnplugClearsWithASignalAndReplugPublishesAgain)
{
    loadConnected();
    ASSERT_TRUE(modem_.command("unplug"));
    ASSERT_TRUE(signalled());
    EXPECT_EQ(channel().centerFrequencyHz, 0u);
    ASSERT_TRUE(modem_.command("plug"));
    ASSERT_TRUE(signalled());
    EXPECT_EQ(channel().centerFrequencyHz, kUmtsHz);
}

TEST_F(LoadedLibraryTest, AReaderSeesOnlyPairsStoredTogether)
{
    loadConnected();
    std::atomic<bool> stop{false};
    std::atomic<int> mixed{0};
    std::atomic<long> reads{0};
    std::thread reader([&] {
        while (!stop.load()) {
            sHVKRequestedChannel record{};
            getChannel_(&record);
            const bool known =
                (record.centerFrequencyHz == kUmtsHz && record.bandwidthHz == kUmtsWidth) ||
                (record.centerFrequencyHz == kCdmaHz && record.bandwidthHz == kCdmaWidth) ||
                (record.centerFrequencyHz == 0 && record.bandwidthHz == 0);
            if (!known) {
                ++mixed;
            }
            ++reads;
        }
    });
    for (int k = 0; k < 10; ++k) {
        ASSERT_TRUE(modem_.command(k % 2 == 0 ? "rf 1 0 1025" : "rf 5 80 10562"));
        ASSERT_TRUE(signalled());
    }
    stop = true;
    reader.join();
    EXPECT_EQ(mixed.load(), 0);
    EXPECT_GT(reads.load(), 0);
}

TEST_F(LoadedLibraryTest, LoadsAndUnloadsAHundredTimesEachUnloadBounded)
{
    for (int cycle = 0; cycle < 100; ++cycle) {
        SCOPED_TRACE(cycle);
        const bool silent = cycle % 10 == 9;
        if (silent) {
            // The connect then waits on its first request when the unload
            // comes.
            ASSERT_TRUE(modem_.command("mute all"));
            while (!modem_.noRequestWithin(0ms)) {
                modem_.nextRequest();  // the earlier cycles' requests
            }
        }
        load();
        if (silent) {
            ASSERT_TRUE(modem_.nextRequest());
        }
        EXPECT_LT(unload(), kUnloadBound);
        if (silent) {
            ASSERT_TRUE(modem_.command("unmute all"));
        }
    }
}

}  // namespace
