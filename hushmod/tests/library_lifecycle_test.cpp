// The real library loaded by the test against a real zepmodem: what it asks
// the modem when it connects, how often it checks the modem, the named event
// it signals (to clients that opened it before its name was lost as well as
// after), the pairs its export hands out while the worker changes them, a
// start that failed, loading and unloading it many times, some while a
// connect waits on a silent modem or a stopped driver, what it finds
// outside that it must not trust (a damaged event, interfaces listed before
// the modem), and a host that forks.
#include <dlfcn.h>
#include <sched.h>
#include <fcntl.h>
#include <semaphore.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <functional>
#include <iterator>
#include <list>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "hushmod/chushmod.h"
#include "hushmod/hushmod.h"
#include "platform/named_event.h"
#include "testing/child_exit.h"
#include "testing/file_bytes.h"
#include "testing/process_runner.h"
#include "testing/running_process.h"
#include "testing/scoped_environment.h"
#include "testing/semaphore_swapper.h"
#include "testing/temp_folder.h"
#include "testing/watchdog.h"
#include "testing/zepmodem_process.h"

// The sanitizers' run-times act at every process's exit, a forked child's
// included. LeakSanitizer checks for leaks: a forked child has only the
// thread that forked, so what the parent's other threads hold, the
// library's worker among them, would read as leaked in each child; the
// parent's own check at its exit covers that memory. ThreadSanitizer
// sleeps a second before the exit, all the time a child of the fork test
// has to end in.
namespace {
const pid_t gTestProcess = getpid();
}  // namespace

extern "C" [[gnu::used]] int __lsan_is_turned_off()
{
    return getpid() != gTestProcess ? 1 : 0;
}

extern "C" [[gnu::used]] const char* __tsan_default_options()
{
    return "atexit_sleep_ms=0";
}

namespace {

using namespace std::chrono_literals;

constexpr uint32_t kUmtsHz = 2112400000;
constexpr uint32_t kUmtsWidth = 5000000;
constexpr uint32_t kCdmaHz = 860069999;
constexpr uint32_t kCdmaWidth = 1250000;

// Below the 2000 ms a request waits for its response: an unload that waits
// for a silent modem's request would take longer.
constexpr auto kUnloadBound = 1900ms;

// True when `event` was signalled within `wait`, counted on the monotonic
// clock as the library's own waits are: a step of the wall clock neither
// ends the wait at once nor stretches it.
bool signalledWithin(sem_t* event, std::chrono::milliseconds wait = 10s)
{
    timespec deadline{};
    clock_gettime(CLOCK_MONOTONIC, &deadline);
    const auto total = deadline.tv_nsec + std::chrono::nanoseconds(wait).count();
    deadline.tv_sec += static_cast<time_t>(total / 1000000000);
    deadline.tv_nsec = static_cast<long>(total % 1000000000);
    while (sem_clockwait(event, CLOCK_MONOTONIC, &deadline) != 0) {
        if (errno != EINTR) {
            return false;
        }
    }
    return true;
}

// A change of channel sent to zepmodem, and the line hvkwatch prints for it.
struct WatchedChange {
    const char* rf;
    const char* line;
};
constexpr WatchedChange kToCdma{"rf 1 0 1025", "channel 860069999 1250000"};
constexpr WatchedChange kToUmts{"rf 5 80 10562", "channel 2112400000 5000000"};

// A client that opens the event and, as it ends, takes its name away with
// sem_unlink.
bool aClientOpensAndUnlinks(const std::string& name)
{
    sem_t* client = sem_open(name.c_str(), 0);
    if (client == SEM_FAILED) {
        return false;
    }
    sem_close(client);
    return sem_unlink(name.c_str()) == 0;
}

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
        // One left by a run that was killed would bring its count along.
        sem_unlink(eventName_.c_str());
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
        {
            const test_support::Watchdog watchdog("the library's unload");
            EXPECT_EQ(dlclose(handle_), 0);
        }
        handle_ = nullptr;
        return std::chrono::duration_cast<std::chrono::milliseconds>(
            std::chrono::steady_clock::now() - start);
    }

    // True when the named event was signalled within `wait`.
    bool signalled(std::chrono::milliseconds wait = 10s) { return signalledWithin(event_, wait); }

    sHVKRequestedChannel channel()
    {
        sHVKRequestedChannel result{};
        EXPECT_EQ(getChannel_(&result), 0);
        return result;
    }

    // Starts hvkwatch, hosting the library, to hear `changes` changes after
    // the data session has come up on UMTS, which it has heard once this
    // returns. The test's own client lets go of the event first: one signal
    // releases one waiter, and it would take signals meant for hvkwatch,
    // which waits on the same semaphore.
    void watchConnected(size_t changes, std::unique_ptr<test_support::RunningProcess>& watch)
    {
        sem_close(event_);
        event_ = SEM_FAILED;
        ASSERT_TRUE(modem_.command("rf 5 80 10562"));
        ASSERT_TRUE(modem_.command("status 1"));
        watch = std::make_unique<test_support::RunningProcess>(
            HVKWATCH_PATH,
            std::vector<std::string>{"--library", HUSHMOD_LIBRARY_PATH, "--events",
                                     std::to_string(1 + changes), "--timeout", "120"},
            test_support::withOwnEnvironment());
        ASSERT_TRUE(watch->ok());
        EXPECT_EQ(watch->nextLine(), "api-version 10");
        EXPECT_EQ(watch->nextLine(), "channel 0 0");
        ASSERT_TRUE(modem_.command("status 2"));
        ASSERT_EQ(watch->nextLine(), "channel 2112400000 5000000");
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
    // Each poll asks the driver for the modem's key (0x223444), once, and
    // the next poll begins when a wait of 100 ms after it has run out.
    // zepmodem stamps a query's line before it answers, and the worker's
    // wait begins only once the answer has come, so two consecutive
    // stamps lie at least the wait apart whatever thread runs late:
    // lateness only ever lengthens a gap. The stamps are the monotonic
    // clock's own nanoseconds, the clock the wait counts on, and the wait
    // ends only once that clock has reached its end, so nothing is rounded
    // and no gap may be shorter than 100 ms by even a nanosecond. A gap is
    // the wait, one poll's work and the time to wake: typically a few
    // milliseconds over the wait.
    constexpr auto kPollInterval = 100ms;
    constexpr auto kTypicalGapBound = 150ms;
    constexpr int kQueries = 11;
    loadConnected();
    const std::vector<std::chrono::nanoseconds> stamps =
        modem_.stampsOfNextLines("control 0x223444", kQueries);
    ASSERT_EQ(stamps.size(), static_cast<size_t>(kQueries));
    std::vector<std::chrono::nanoseconds> gaps;
    for (size_t k = 1; k < stamps.size(); ++k) {
        gaps.push_back(stamps[k] - stamps[k - 1]);
        EXPECT_GE(gaps.back(), kPollInterval) << "between queries " << k - 1 << " and " << k;
    }
    std::sort(gaps.begin(), gaps.end());
    EXPECT_LT(gaps[gaps.size() / 2], kTypicalGapBound)
        << "median gap; shortest " << gaps.front().count() << " ns, longest " << gaps.back().count()
        << " ns";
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
    // No assertion may leave while the reader runs.
    bool published = true;
    for (int k = 0; k < 10 && published; ++k) {
        published = modem_.command(k % 2 == 0 ? "rf 1 0 1025" : "rf 5 80 10562") && signalled();
    }
    stop = true;
    test_support::joinWithin(reader, "the channel reader");
    EXPECT_TRUE(published) << "a change of channel was not signalled";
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
            // comes. The earlier cycles' requests have all been said once
            // zepmodem has read their connections to the end; they go, so
            // that the request awaited below is this cycle's.
            ASSERT_TRUE(modem_.command("mute all"));
            ASSERT_TRUE(modem_.awaitNoClients());
            modem_.drain();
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

TEST_F(LoadedLibraryTest, AnUnloadAtAnyMomentOfAConnectToAStoppedDriverIsBoundedAndTheHostLivesOn)
{
    // A stopped driver takes every control code and answers none: one
    // connect attempt asks four in a row (the poll's listing, the connect's
    // listing, then the PKT and NET devices), five seconds each. Whichever
    // of them the worker waits in, the unload ends it at once, and nothing
    // of the library runs after its unload: the host goes on, and a second
    // load connects once the driver is let go on.
    ASSERT_TRUE(modem_.command("rf 5 80 10562"));
    ASSERT_TRUE(modem_.command("status 2"));
    for (const auto moment : {500ms, 5500ms, 10500ms, 15500ms}) {
        SCOPED_TRACE("unloaded " + std::to_string(moment.count()) + " ms after the load");
        ASSERT_TRUE(modem_.pause());
        load();
        std::this_thread::sleep_for(moment);
        EXPECT_LT(unload(), kUnloadBound);
        ASSERT_TRUE(modem_.resume());
        load();
        ASSERT_TRUE(signalled());
        EXPECT_EQ(channel().centerFrequencyHz, kUmtsHz);
        EXPECT_LT(unload(), kUnloadBound);
    }
}

TEST_F(LoadedLibraryTest, AnEventFileThatHoldsNoSemaphoreLeavesTheLibraryLoadedAnsweringZeros)
{
    // A leftover cut short where the named event lives, this user's and
    // private: the first signal through it would end this process.
    const std::string file = "/dev/shm/sem." + eventName_.substr(1);
    sem_unlink(eventName_.c_str());
    const int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
    ASSERT_GE(fd, 0);
    close(fd);
    ASSERT_TRUE(modem_.command("rf 5 80 10562"));
    ASSERT_TRUE(modem_.command("status 2"));

    load();
    // Its start ended at the event: it never looks for the modem.
    EXPECT_TRUE(modem_.noRequestWithin(1s));
    const sHVKRequestedChannel published = channel();
    EXPECT_EQ(published.centerFrequencyHz, 0u);
    EXPECT_EQ(published.bandwidthHz, 0u);
    EXPECT_LT(unload(), kUnloadBound);
    struct stat status {};
    ASSERT_EQ(stat(file.c_str(), &status), 0);
    EXPECT_EQ(status.st_size, 0);
}

TEST_F(LoadedLibraryTest, WhileTheEventFileIsSwappedEveryHostUsesAWholeEventOrRefusesItNoneDies)
{
    // Hosts load the library while a process of the same user renames a
    // good semaphore and an empty file over the event's name. Each library
    // uses the file it checked or refuses it (and then does not start); a
    // mapping of the empty file would end its host at the library's first
    // signal, that of the channel published. The hosts run a wave at a time,
    // one for each processor the test may use: each host's bound is for one
    // host's work, which all of them at once on one processor would share.
    constexpr int kHosts = 24;
    cpu_set_t processors;
    CPU_ZERO(&processors);
    ASSERT_EQ(sched_getaffinity(0, sizeof processors, &processors), 0);
    const int wave = std::max(1, CPU_COUNT(&processors));
    sem_close(event_);
    event_ = SEM_FAILED;
    sem_unlink(eventName_.c_str());
    ASSERT_TRUE(modem_.command("rf 5 80 10562"));
    ASSERT_TRUE(modem_.command("status 2"));
    test_support::SemaphoreSwapper swapper(eventName_);
    ASSERT_TRUE(swapper.ok());
    ASSERT_TRUE(swapper.swapped(1000));
    int used = 0;
    int refused = 0;
    for (int first = 0; first < kHosts; first += wave) {
        std::vector<std::unique_ptr<test_support::RunningProcess>> hosts;
        for (int k = first; k < std::min(kHosts, first + wave); ++k) {
            hosts.push_back(std::make_unique<test_support::RunningProcess>(
                LIBRARY_EVENT_HOST_PATH,
                std::vector<std::string>{HUSHMOD_LIBRARY_PATH, std::to_string(kUmtsHz)},
                test_support::withOwnEnvironment()));
        }
        for (const auto& host : hosts) {
            const test_support::ProcessResult result = host->finish();
            EXPECT_EQ(result.exitCode, 0) << "128 + 7: SIGBUS\n" << result.out << result.err;
            used += result.out == "loaded\npublished\n" ? 1 : 0;
            refused += result.out == "loaded\nnot started\n" ? 1 : 0;
        }
    }
    EXPECT_EQ(used + refused, kHosts);
    EXPECT_GT(used, 0);
    EXPECT_GT(refused, 0);
}

TEST_F(LoadedLibraryTest, AnEventThatCouldNotBeHadAtTheStartIsPickedUpOnceThereIsRoom)
{
    // The host's own event folder has no room: the library finds no event,
    // can make none, and starts without it. Once the host has made room and
    // opened the event (or found the one the library made at a poll in
    // between), the library's next change signals it.
    ASSERT_TRUE(modem_.command("rf 5 80 10562"));
    ASSERT_TRUE(modem_.command("status 1"));
    test_support::RunningProcess host(
        LIBRARY_EVENT_HOST_PATH,
        {HUSHMOD_LIBRARY_PATH, std::to_string(kUmtsHz), "--full-event-folder", eventName_},
        test_support::withOwnEnvironment());
    ASSERT_TRUE(host.ok());
    const std::optional<std::string> loaded = host.nextLine();
    // A mount namespace of its own is root's to take.
    if (loaded == "no event folder of its own: " + std::string(std::strerror(EPERM))) {
        GTEST_SKIP() << "the host cannot have an event folder of its own: " << *loaded;
    }
    EXPECT_EQ(loaded, "loaded");
    EXPECT_EQ(host.nextLine(), "event missing");
    ASSERT_EQ(host.nextLine(), "room made");
    ASSERT_TRUE(modem_.command("status 2"));
    EXPECT_EQ(host.nextLine(), "signalled");
    const test_support::ProcessResult result = host.finish();
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.out, "published\n");
}

TEST_F(LoadedLibraryTest, AClientHearsTheNextChangeAfterTheEventsNameWasTakenAway)
{
    // A client's sem_unlink at its end, or a clean-up of /dev/shm, takes
    // the name from the semaphore the library holds; the next client makes
    // it again, or the library does at its next poll, whichever comes
    // first.
    struct Case {
        const char* name;
        bool clientMakesItAgain;
        const char* rf;
        uint32_t hz;
    };
    const Case cases[] = {
        {"made again by a client", true, "rf 1 0 1025", kCdmaHz},
        {"left missing", false, "rf 5 80 10562", kUmtsHz},
        {"made again by a client once more", true, "rf 1 0 1025", kCdmaHz},
    };
    loadConnected();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sem_close(event_);
        event_ = SEM_FAILED;
        ASSERT_EQ(sem_unlink(eventName_.c_str()), 0);
        if (c.clientMakesItAgain) {
            event_ = sem_open(eventName_.c_str(), O_CREAT, 0600, 0);
            ASSERT_NE(event_, SEM_FAILED);
        }
        ASSERT_TRUE(modem_.command(c.rf));
        if (!c.clientMakesItAgain) {
            // The library makes it at its next poll.
            for (const auto deadline = std::chrono::steady_clock::now() + 10s;
                 (event_ = sem_open(eventName_.c_str(), 0)) == SEM_FAILED &&
                 std::chrono::steady_clock::now() < deadline;
                 std::this_thread::sleep_for(2ms)) {
            }
            ASSERT_NE(event_, SEM_FAILED) << "the library did not make its event again";
        }
        EXPECT_TRUE(signalled()) << "the change did not reach the event under the name";
        EXPECT_EQ(channel().centerFrequencyHz, c.hz);
    }
}

TEST_F(LoadedLibraryTest, ClientsThatOpenedTheEventBeforeItsNameWasLostAndAfterHearEveryChange)
{
    // hvkwatch hosts the library and opens the event once, at its start,
    // as a client does. Each time the name is taken, a client opens it
    // afresh and so makes another semaphore under it (or opens the one the
    // library made at its poll, if that came first); every change after
    // that reaches hvkwatch and each client, each on its own semaphore.
    const std::string file = "/dev/shm/sem." + eventName_.substr(1);
    struct Loss {
        const char* name;
        std::function<bool()> takeName;
    };
    const Loss losses[] = {
        {"its file removed by a clean-up of /dev/shm", [&] { return unlink(file.c_str()) == 0; }},
        {"another client's sem_unlink as it ends", [&] { return aClientOpensAndUnlinks(eventName_); }},
        {"its file removed once more", [&] { return unlink(file.c_str()) == 0; }},
    };
    const WatchedChange changes[] = {kToCdma, kToUmts};
    std::unique_ptr<test_support::RunningProcess> watch;
    ASSERT_NO_FATAL_FAILURE(watchConnected(std::size(losses) * std::size(changes), watch));
    std::vector<sem_t*> openedAfter;
    const struct Closer {
        std::vector<sem_t*>& events;
        ~Closer()
        {
            for (sem_t* event : events) {
                sem_close(event);
            }
        }
    } closer{openedAfter};
    for (const Loss& loss : losses) {
        SCOPED_TRACE(loss.name);
        ASSERT_TRUE(loss.takeName());
        sem_t* client = sem_open(eventName_.c_str(), O_CREAT, 0600, 0);
        ASSERT_NE(client, SEM_FAILED);
        openedAfter.push_back(client);
        for (const WatchedChange& change : changes) {
            SCOPED_TRACE(change.rf);
            ASSERT_TRUE(modem_.command(change.rf));
            ASSERT_EQ(watch->nextLine(10s), change.line) << "hvkwatch did not hear the change";
            for (size_t k = 0; k < openedAfter.size(); ++k) {
                EXPECT_TRUE(signalledWithin(openedAfter[k]))
                    << "the client that opened the name after loss " << k + 1
                    << " did not hear the change";
            }
        }
    }
    const test_support::ProcessResult result = watch->finish();
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.out, "");
}

TEST_F(LoadedLibraryTest, AClientThatOpenedTheEventBetweenTwoLossesOfItsNameHearsEveryLaterChange)
{
    // hvkwatch hosts the library. A first client opens the event and ends
    // with sem_unlink; client A opens the name, which makes it anew (or
    // finds the one the library made at a poll), and stays; nothing changes
    // for some polls; a second client opens the event and ends with
    // sem_unlink too; client F opens the name. The library looked at the
    // name at those polls and holds A's semaphore, whose name is lost again
    // before any change: A hears every change after that, as F does.
    constexpr int kPollsWithTheName = 5;
    const WatchedChange changes[] = {kToCdma, kToUmts, kToCdma, kToUmts, kToCdma};
    std::unique_ptr<test_support::RunningProcess> watch;
    ASSERT_NO_FATAL_FAILURE(watchConnected(std::size(changes), watch));

    ASSERT_TRUE(aClientOpensAndUnlinks(eventName_));
    sem_t* const a = sem_open(eventName_.c_str(), O_CREAT, 0600, 0);
    ASSERT_NE(a, SEM_FAILED);
    const struct Closer {
        sem_t* event;
        ~Closer() { sem_close(event); }
    } closeA{a};
    // The connected library asks the modem for its key once a poll, after
    // its look at the name; A keeps the name over these polls.
    ASSERT_EQ(modem_.stampsOfNextLines("control 0x223444", kPollsWithTheName).size(),
              static_cast<size_t>(kPollsWithTheName));
    ASSERT_TRUE(aClientOpensAndUnlinks(eventName_));
    sem_t* const f = sem_open(eventName_.c_str(), O_CREAT, 0600, 0);
    ASSERT_NE(f, SEM_FAILED);
    const Closer closeF{f};

    for (size_t k = 0; k < std::size(changes); ++k) {
        SCOPED_TRACE(changes[k].rf);
        ASSERT_TRUE(modem_.command(changes[k].rf));
        ASSERT_EQ(watch->nextLine(10s), changes[k].line) << "hvkwatch did not hear the change";
        EXPECT_TRUE(signalledWithin(f)) << "F, which opened the name last, did not hear it";
        // Once missed, every later change is missed too: the rest would
        // only wait out their bounds.
        ASSERT_TRUE(signalledWithin(a))
            << "A, which opened the name between its two losses, did not hear change " << k + 1;
    }
    const test_support::ProcessResult result = watch->finish();
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.out, "");
}

TEST_F(LoadedLibraryTest, AnInterfaceListedBeforeTheModemThatCannotBeUsedDoesNotHideIt)
{
    // Listed in name order: "a-..." comes before the modem's "hvkemu0".
    const std::filesystem::path planted = devices_.path() / "interfaces" / "a-planted";
    struct Case {
        const char* name;
        std::function<void()> plant;
    };
    const Case cases[] = {
        {"a link to the kernel log, whose read waits for the next message",
         [&] { std::filesystem::create_symlink("/proc/kmsg", planted); }},
        {"the interface of a modem of the same model whose control device is gone",
         [&] {
             test_support::writeBytes(planted, "\\\\?\\usb#vid_1a2b&pid_3c4d&mi_00#6&2f1e&0&0000#"
                                               "{ad498944-762f-11d0-8dcb-00c04fc3358c}\\stale0");
         }},
    };
    ASSERT_TRUE(modem_.command("rf 5 80 10562"));
    ASSERT_TRUE(modem_.command("status 2"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.plant();
        load();
        ASSERT_TRUE(signalled());
        EXPECT_EQ(channel().centerFrequencyHz, kUmtsHz);
        EXPECT_LT(unload(), kUnloadBound);
        std::filesystem::remove(planted);
    }
}

// A child forked by a host that has the library loaded, until it has ended.
struct ForkedChild {
    pid_t pid = -1;
    std::chrono::steady_clock::time_point deadline;
};

TEST_F(LoadedLibraryTest, ChildrenForkedDuringAStreamOfReportsEndAtOnce)
{
    // Each child ends at once through exit(), which runs the library's stop
    // as at any process's end; its parent's worker may hold any of the
    // library's locks at the fork, and the child has no worker to wait for.
    // Every other child first reads the channel, which it does not have.
    //
    // A child that waits for the library does not take a little longer: it
    // sits out the stop's whole wait for the worker it does not have, or
    // waits for ever on a lock held at the fork. So a child counts as hung
    // only when it has outlived half that wait. A shorter bound measured the
    // machine instead: under the sanitizers a fork and an exit (leak check
    // included) of this process take some 50 ms of processor time, and two
    // loaded cores let one take over a second now and then.
    //
    // Each report of the stream waits until the library has published it:
    // reports sent flat out kept two cores busy with the modem, the worker
    // and the servers. A child is forked only while few others are still
    // ending, and none after one hung, so that a fault fails the test in
    // one bound rather than in three hundred.
    constexpr int kChildren = 300;
    constexpr size_t kChildrenAtOnce = 2;
    constexpr auto kChildBound = std::chrono::milliseconds(kWorkerStopWait) / 2;
    loadConnected();
    std::atomic<bool> streaming{true};
    std::atomic<bool> streamFailed{false};
    std::thread stream([&] {
        for (int k = 0; streaming.load(); ++k) {
            if (!modem_.command(k % 2 == 0 ? "rf 1 0 1025" : "rf 5 80 10562") || !signalled()) {
                streamFailed = true;
                return;
            }
        }
    });
    // Nothing buffered that each child's exit would write once more.
    std::fflush(stdout);
    std::fflush(stderr);

    std::list<ForkedChild> running;
    int hung = 0;
    int failed = 0;
    const auto reap = [&] {
        for (auto child = running.begin(); child != running.end();) {
            int status = 0;
            pid_t ended = waitpid(child->pid, &status, WNOHANG);
            if (ended == 0 && std::chrono::steady_clock::now() >= child->deadline) {
                ++hung;
                kill(child->pid, SIGKILL);
                ended = test_support::awaitChildExit(child->pid, test_support::kKilledChildWait)
                            ? child->pid
                            : -1;
                status = 0;
            } else if (ended == child->pid && !(WIFEXITED(status) && WEXITSTATUS(status) == 0)) {
                ++failed;
            }
            child = ended == 0 ? std::next(child) : running.erase(child);
        }
    };
    bool forked = true;
    for (int k = 0; k < kChildren && forked && hung == 0; ++k) {
        const auto forkedAt = std::chrono::steady_clock::now();
        const pid_t pid = fork();
        if (pid == 0) {
            sHVKRequestedChannel record{};
            const bool none =
                k % 2 == 0 || (getChannel_(&record) == 0 && record.centerFrequencyHz == 0 &&
                               record.bandwidthHz == 0);
            std::exit(none ? 0 : 1);
        }
        // No assertion may leave while the stream runs.
        forked = pid > 0;
        if (forked) {
            running.push_back(ForkedChild{pid, forkedAt + kChildBound});
        }
        do {
            std::this_thread::sleep_for(1ms);
            reap();
        } while (running.size() >= kChildrenAtOnce);
    }
    while (!running.empty()) {
        std::this_thread::sleep_for(1ms);
        reap();
    }
    streaming = false;
    test_support::joinWithin(stream, "the stream of reports");
    ASSERT_TRUE(forked) << "fork failed";
    EXPECT_FALSE(streamFailed.load()) << "a report of the stream was not published";
    EXPECT_EQ(hung, 0) << "a child still running half the worker's stop wait after its fork, "
                          "killed";
    EXPECT_EQ(failed, 0) << "children that did not end with 0 (1: a channel read in the child)";

    // The parent's library goes on.
    ASSERT_TRUE(modem_.command("status 1"));
    while (channel().centerFrequencyHz != 0 && signalled()) {
    }
    EXPECT_EQ(channel().centerFrequencyHz, 0u);
}

}  // namespace
