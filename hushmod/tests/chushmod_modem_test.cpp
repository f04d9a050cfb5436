// The noise-mitigation object against a real zepmodem, driven poll by poll
// on the test's thread (no worker), so that every case is exact: what the
// modem reports between two polls and what the object then publishes. The
// cases of the stop and of the named event start the worker.
//
// A report is in the server's log once a request sent after it on the same
// service has its response: the modem answers in order on each device.
#include <fcntl.h>
#include <semaphore.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "hushmod/chushmod.h"
#include "platform/named_event.h"
#include "testing/case_name.h"
#include "testing/scoped_environment.h"
#include "testing/semaphore_files.h"
#include "testing/temp_folder.h"
#include "testing/watchdog.h"
#include "testing/zepmodem_process.h"

// Found by argument-dependent lookup, so beside the type's own namespace.
void PrintTo(const sChannelFrequency& channel, std::ostream* out)
{
    *out << channel.mCenterFrequency << " Hz, " << channel.mBandwidth << " Hz wide";
}

namespace {

constexpr sChannelFrequency kNoChannel{0, 0};
constexpr sChannelFrequency kUmts10562{2112400000, 5000000};
constexpr sChannelFrequency kCdma0Channel1025{860069999, 1250000};

class ChushmodModemTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        environment_.set("HUSHMOD_DEVICE_DIR", devices_.path().string());
        environment_.set("ProgramFiles", HUSHMOD_EXAMPLE_PROGRAM_FILES);
        ASSERT_TRUE(modem_.ok());
        hvk_ = std::make_unique<chushmod>();
        // The database alone: no worker, this test polls.
        ASSERT_TRUE(hvk_->cZTWWANCore7v::Initialize());
    }
    void TearDown() override { hvk_.reset(); }

    // Sends the modem's commands and returns once the servers have logged
    // every report they made.
    void report(const std::vector<std::string>& commands)
    {
        for (const std::string& line : commands) {
            ASSERT_TRUE(modem_.command(line));
        }
        uint32_t status = 0;
        EXPECT_EQ(hvk_->GetPacketServiceStatus(&status), 0);
        core::sRFInfoInstance instances[2];
        uint8_t count = 2;
        EXPECT_EQ(hvk_->GetRFInfo(&count, instances), 0);
    }

    // Sends the modem's commands, then polls once they are all logged.
    void reportThenPoll(const std::vector<std::string>& commands)
    {
        report(commands);
        hvk_->Poll();
    }

    // Connects with the data session up on this RF report.
    void connectUp(const std::string& rf)
    {
        ASSERT_TRUE(modem_.command(rf));
        ASSERT_TRUE(modem_.command("status 2"));
        hvk_->Poll();
    }

    test_support::TempFolder devices_;
    test_support::ScopedEnvironment environment_;
    test_support::ZepModemProcess modem_{ZEPMODEM_PATH, devices_.path()};
    std::unique_ptr<chushmod> hvk_;
};

TEST_F(ChushmodModemTest, ConnectWithTheSessionUpPublishesTheQueriedChannel)
{
    connectUp("rf 5 80 10562");
    EXPECT_EQ(hvk_->GetRequestedChannel(), kUmts10562);
}

TEST_F(ChushmodModemTest, ConnectWithTheSessionDownPublishesNothing)
{
    ASSERT_TRUE(modem_.command("rf 5 80 10562"));
    hvk_->Poll();
    EXPECT_EQ(hvk_->GetRequestedChannel(), kNoChannel);
    reportThenPoll({"rf 1 0 1025"});
    EXPECT_EQ(hvk_->GetRequestedChannel(), kNoChannel);
}

TEST_F(ChushmodModemTest, EveryStatusButConnectedClears)
{
    connectUp("rf 5 80 10562");
    for (const char* status : {"status 1", "status 3", "status 4"}) {
        SCOPED_TRACE(status);
        reportThenPoll({"rf 5 80 10562", "status 2"});
        EXPECT_EQ(hvk_->GetRequestedChannel(), kUmts10562);
        reportThenPoll({status});
        EXPECT_EQ(hvk_->GetRequestedChannel(), kNoChannel);
        // The session is down: reports change nothing until it is up.
        reportThenPoll({"rf 1 0 1025"});
        EXPECT_EQ(hvk_->GetRequestedChannel(), kNoChannel);
    }
}

TEST_F(ChushmodModemTest, ConnectedAgainRequeriesTheChannel)
{
    connectUp("rf 5 80 10562");
    reportThenPoll({"status 1"});
    reportThenPoll({"rf 1 0 1025"});  // read while down: ignored
    EXPECT_EQ(hvk_->GetRequestedChannel(), kNoChannel);
    reportThenPoll({"status 2"});
    EXPECT_EQ(hvk_->GetRequestedChannel(), kCdma0Channel1025);
}

// One RF report while the session is up, and what it leaves published
// after kUmts10562.
struct ReportCase {
    const char* name;
    const char* rf;
    sChannelFrequency published;
};

void PrintTo(const ReportCase& c, std::ostream* out)
{
    *out << c.rf;
}

class RFReportTest : public ChushmodModemTest, public ::testing::WithParamInterface<ReportCase> {};

TEST_P(RFReportTest, PublishesByPriority)
{
    connectUp("rf 5 80 10562");
    reportThenPoll({GetParam().rf});
    EXPECT_EQ(hvk_->GetRequestedChannel(), GetParam().published)
        << "after \"" << GetParam().rf << '"';
}

INSTANTIATE_TEST_SUITE_P(
    Reports, RFReportTest,
    ::testing::Values(
        // HRPD before 1x before UMTS before no service.
        ReportCase{"HrpdOver1xListedAfterIt", "rf 1 0 1 2 0 1025", kCdma0Channel1025},
        ReportCase{"HrpdOver1xListedBeforeIt", "rf 2 0 1025 1 0 1", kCdma0Channel1025},
        ReportCase{"Cdma1xOverUmts", "rf 5 80 10838 1 0 1025", kCdma0Channel1025},
        ReportCase{"UmtsOverNoService", "rf 0 0 0 5 80 10838", {2167600000, 5000000}},
        // GSM or AMPS alone counts for nothing.
        ReportCase{"GsmAlone", "rf 4 40 100", kUmts10562},
        ReportCase{"AmpsAlone", "rf 3 0 300", kUmts10562},
        ReportCase{"GsmAndAmps", "rf 4 40 100 3 0 300", kUmts10562},
        // No service alone clears, whatever band and channel it names.
        ReportCase{"NoServiceAlone", "rf 0 80 10562", kNoChannel},
        // A channel outside its band's rules leaves the channel as it is.
        ReportCase{"ChannelOutsideItsBand", "rf 1 0 800", kUmts10562},
        ReportCase{"BandClassOutsideTheRules", "rf 1 3 100", kUmts10562},
        // The later instance of one radio interface counts.
        ReportCase{"TheLaterOfTwo1xInstances", "rf 1 0 1 1 0 1025", kCdma0Channel1025}),
    test_support::NamedBy<&ReportCase::name>());

TEST_F(ChushmodModemTest, AResponseIsNoReport)
{
    connectUp("rf 5 80 10562");
    // Responses (flags 0x02) to messages 34 and 2 that nobody asked for,
    // carrying a status and an RF info that would change the channel.
    reportThenPoll({"raw 1 020500220005000102000100", "raw 3 02060002000900110600010100000104"});
    EXPECT_EQ(hvk_->GetRequestedChannel(), kUmts10562);
    // The same bytes as indications are reports.
    reportThenPoll({"raw 3 04000002000900110600010100000104"});
    EXPECT_EQ(hvk_->GetRequestedChannel(), kCdma0Channel1025);
}

TEST_F(ChushmodModemTest, AShortRFReportChangesNothing)
{
    connectUp("rf 5 80 10562");
    // Two instances announced, one given: 4 values where 7 are needed.
    reportThenPoll({"raw 3 04000002000900110600020100000104"});
    EXPECT_EQ(hvk_->GetRequestedChannel(), kUmts10562);
}

TEST_F(ChushmodModemTest, MoreReportsThanTheLogHoldsLeaveTheLastOne)
{
    connectUp("rf 5 80 10562");
    // 701 reports between two polls, in rounds that the server has read
    // before the next begins: like a driver, the modem drops what its client
    // has not read once the device's queue is full (a few hundred), and a
    // server slowed by a busy machine must not lose any of these.
    constexpr int kReportsPerRound = 100;
    for (int round = 0; round < 7; ++round) {
        std::vector<std::string> reports;
        for (int k = 0; k < kReportsPerRound; ++k) {
            reports.push_back(k % 2 == 0 ? "rf 5 80 10838" : "rf 1 0 1");
        }
        report(reports);
    }
    reportThenPoll({"rf 1 0 1025"});
    EXPECT_EQ(hvk_->GetRequestedChannel(), kCdma0Channel1025);
    // The cursor follows the log: the next report is read, once.
    reportThenPoll({"rf 5 80 10562"});
    EXPECT_EQ(hvk_->GetRequestedChannel(), kUmts10562);
}

TEST_F(ChushmodModemTest, UnplugClearsAndReplugConnectsAgain)
{
    connectUp("rf 5 80 10562");
    // Reports read now take both cursors beyond what the logs hold after
    // the reconnect.
    std::vector<std::string> reports(5, "status 2");
    reports.insert(reports.end(), 10, "rf 5 80 10562");
    reportThenPoll(reports);
    EXPECT_EQ(hvk_->GetRequestedChannel(), kUmts10562);
    ASSERT_TRUE(modem_.command("unplug"));
    hvk_->Poll();  // the device check fails: disconnected
    EXPECT_EQ(hvk_->GetRequestedChannel(), kNoChannel);
    hvk_->Poll();  // nothing listed: nothing happens
    EXPECT_EQ(hvk_->GetRequestedChannel(), kNoChannel);
    ASSERT_TRUE(modem_.command("plug"));
    hvk_->Poll();  // connected again, the session still up
    EXPECT_EQ(hvk_->GetRequestedChannel(), kUmts10562);
    // The logs started again at 0, and so did the cursors.
    reportThenPoll({"rf 1 0 1025"});
    EXPECT_EQ(hvk_->GetRequestedChannel(), kCdma0Channel1025);
    reportThenPoll({"status 1"});
    EXPECT_EQ(hvk_->GetRequestedChannel(), kNoChannel);
}

// A signal of `event` within ten seconds, counted on the monotonic clock
// as the library's own waits are: a step of the wall clock neither ends the
// wait at once nor stretches it.
bool signalledWithin10s(sem_t* event)
{
    timespec deadline{};
    clock_gettime(CLOCK_MONOTONIC, &deadline);
    deadline.tv_sec += 10;
    while (sem_clockwait(event, CLOCK_MONOTONIC, &deadline) != 0) {
        if (errno != EINTR) {
            return false;
        }
    }
    return true;
}

// The file of the semaphore `name` ("/NAME") in /dev/shm.
std::string semaphoreFile(const std::string& name)
{
    return "/dev/shm/sem." + name.substr(1);
}

// Makes a semaphore with `mode` beside the one named `name`, then puts it
// under that name in one step, in place of whatever was there: the object
// looks at the name at every poll, and would make a semaphore of its own
// if it found the name missing in between. The semaphore, or SEM_FAILED.
sem_t* semaphoreRenamedOverName(const std::string& name, mode_t mode)
{
    const std::string beside = name + "-next";
    sem_unlink(beside.c_str());
    sem_t* made = sem_open(beside.c_str(), O_CREAT | O_EXCL, mode, 0);
    if (made == SEM_FAILED) {
        return SEM_FAILED;
    }
    // The umask may have taken bits off the mode, and the object must
    // never see the file with fewer.
    if (chmod(semaphoreFile(beside).c_str(), mode) != 0 ||
        rename(semaphoreFile(beside).c_str(), semaphoreFile(name).c_str()) != 0) {
        sem_close(made);
        sem_unlink(beside.c_str());
        return SEM_FAILED;
    }
    return made;
}

// The named event of the test's own tag, opened as a client opens it.
class ClientEvent {
public:
    ClientEvent() : name_(platform::namedEventSystemName(kChannelEventName).value_or(""))
    {
        if (!name_.empty()) {
            // One left by a run that was killed would bring its count along.
            sem_unlink(name_.c_str());
            event_ = sem_open(name_.c_str(), O_CREAT, 0600, 0);
        }
    }
    ~ClientEvent()
    {
        if (event_ != SEM_FAILED) {
            sem_close(event_);
            sem_unlink(name_.c_str());
        }
    }
    ClientEvent(const ClientEvent&) = delete;
    ClientEvent& operator=(const ClientEvent&) = delete;

    bool ok() const { return event_ != SEM_FAILED; }
    bool signalled() { return signalledWithin10s(event_); }
    bool pending() { return sem_trywait(event_) == 0; }
    const std::string& name() const { return name_; }
    // The file behind the name, in /dev/shm.
    std::string file() const { return semaphoreFile(name_); }
    // Takes the name from the semaphore, as a client's sem_unlink does.
    void unlinkName() { sem_unlink(name_.c_str()); }
    // A client makes it again under its name: another semaphore, which
    // takes the name from the one before in the same step.
    bool remake()
    {
        if (event_ != SEM_FAILED) {
            sem_close(event_);
        }
        event_ = semaphoreRenamedOverName(name_, 0600);
        return ok();
    }

private:
    std::string name_;
    sem_t* event_ = SEM_FAILED;
};

// Starts the object for real, reporting to `log` (null: the library's trace
// sink), with the data session up on UMTS, and takes the client's signal of
// the first channel published.
void startWorker(test_support::ZepModemProcess& modem, chushmod& hvk, ClientEvent& event,
                 core::cPDBStatusLog* log)
{
    hvk.SetStatusLog(log);
    ASSERT_TRUE(modem.command("rf 5 80 10562"));
    ASSERT_TRUE(modem.command("status 2"));
    ASSERT_TRUE(hvk.Initialize());
    ASSERT_TRUE(event.signalled());
}

TEST_F(ChushmodModemTest, CleanupClearsTheChannelWithoutASignal)
{
    environment_.set("HUSHMOD_EVENT_TAG", "chushmod-cleanup-" + std::to_string(getpid()));
    ClientEvent event;
    ASSERT_TRUE(event.ok());
    // The worker connects and publishes.
    ASSERT_NO_FATAL_FAILURE(startWorker(modem_, *hvk_, event, nullptr));
    EXPECT_EQ(hvk_->GetRequestedChannel(), kUmts10562);
    // The event is closed before the last disconnect clears the channel.
    EXPECT_TRUE(hvk_->Cleanup());
    EXPECT_EQ(hvk_->GetRequestedChannel(), kNoChannel);
    EXPECT_FALSE(event.pending());
}

// What the object reports, kept for the test; the worker reports while the
// test reads.
class RecordedTrace : public core::cPDBStatusLog {
public:
    using Entry = std::pair<int, std::wstring>;

    void Log(const std::wstring& text, int level) override
    {
        std::lock_guard guard(lock_);
        entries_.emplace_back(level, text);
    }
    void Write(const wchar_t* text, int level) override { Log(text, level); }

    std::vector<Entry> entries() const
    {
        std::lock_guard guard(lock_);
        return entries_;
    }
    // Waits, at most ten seconds, until there are `count` entries.
    bool awaitEntries(size_t count) const
    {
        for (const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
             entries().size() < count; std::this_thread::sleep_for(std::chrono::milliseconds(2))) {
            if (std::chrono::steady_clock::now() >= deadline) {
                return false;
            }
        }
        return true;
    }

private:
    mutable std::mutex lock_;
    std::vector<Entry> entries_;
};

// The object's words for the named event of the test's tag.
std::wstring eventTrace(const std::string& name, const std::wstring& what)
{
    return L"hushmod: the named event \"" + std::wstring(name.begin(), name.end()) + L"\" " + what;
}

const std::wstring kFolderFull =
    L"cannot be had for now: the folder of semaphores is full (error 28); it is tried again at the "
    L"next poll";
const std::wstring kLostToAnotherFile =
    L"lost its name: its name leads to another file (error 116); the name is opened again, and "
    L"the semaphore it left is still signalled for the clients that opened it before";
const std::wstring kOldestLetGo =
    L"is signalled through 8 semaphores at most: the oldest, whose name was lost first, is let "
    L"go, and a client that still waits on it hears no more changes";
const std::wstring kRefusedWhileWorking =
    L"; changes are published without it, and its name is tried again at the next poll";
const std::wstring kOpenToOthers =
    L"is refused: another user owns it, or others may write it (error 13)";
const std::wstring kNoSemaphore =
    L"is refused: its file holds no process-shared semaphore (error 22)";

// Puts a semaphore that others may write under the name, in place of
// whatever was there.
sem_t* plantSemaphoreOpenToOthers(const ClientEvent& event)
{
    return semaphoreRenamedOverName(event.name(), 0666);
}

// How many polls a test lets pass to see that a failure that lasts is not
// said again.
constexpr int kPollsWatched = 5;

// Returns once the connected worker has checked the modem `count` times
// from now on: each poll asks the driver for the modem's key once, after
// its look at the event's name.
bool pollsPass(test_support::ZepModemProcess& modem, int count)
{
    return modem.stampsOfNextLines("control 0x223444", count).size() ==
           static_cast<size_t>(count);
}

// Waits, at most ten seconds, until the object publishes `channel`.
bool publishes(chushmod& hvk, const sChannelFrequency& channel)
{
    for (const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
         !(hvk.GetRequestedChannel() == channel);
         std::this_thread::sleep_for(std::chrono::milliseconds(2))) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
    }
    return true;
}

TEST_F(ChushmodModemTest, TheEventFollowsItsNameAndEachRunOfRefusalsIsTracedOnceWhileChangesArePublished)
{
    environment_.set("HUSHMOD_EVENT_TAG", "chushmod-follow-" + std::to_string(getpid()));
    ClientEvent event;
    ASSERT_TRUE(event.ok());
    RecordedTrace trace;
    ASSERT_NO_FATAL_FAILURE(startWorker(modem_, *hvk_, event, &trace));
    const std::vector<RecordedTrace::Entry> lostThenRefused = {
        {core::kPDBLevelWarning, eventTrace(event.name(), kLostToAnotherFile)},
        {core::kPDBLevelError, eventTrace(event.name(), kOpenToOthers + kRefusedWhileWorking)},
    };
    std::vector<RecordedTrace::Entry> expected;

    // Twice: the name is taken and given to a semaphore that anybody could
    // signal, which every poll refuses; then a client makes it again as it
    // should be. The second refusal is the same failure as the first, come
    // back after the name was had in between: said again.
    for (const char* round : {"first", "second"}) {
        SCOPED_TRACE(std::string("the ") + round + " refusal");
        sem_t* planted = plantSemaphoreOpenToOthers(event);
        ASSERT_NE(planted, SEM_FAILED);
        ASSERT_TRUE(modem_.command("rf 1 0 1025"));
        EXPECT_TRUE(publishes(*hvk_, kCdma0Channel1025));
        expected.insert(expected.end(), lostThenRefused.begin(), lostThenRefused.end());
        ASSERT_TRUE(trace.awaitEntries(expected.size()));
        EXPECT_EQ(trace.entries(), expected);
        // Each poll tries the name again and is refused again, without a
        // word.
        ASSERT_TRUE(pollsPass(modem_, kPollsWatched));
        EXPECT_EQ(trace.entries(), expected) << "a refusal that lasts was said again";
        EXPECT_NE(sem_trywait(planted), 0) << "the refused semaphore was signalled";
        sem_close(planted);
        EXPECT_TRUE(event.signalled()) << "the client that opened the event before did not hear";

        // A client makes it again as it should be: the next change reaches
        // it, and the name had again is taken without a word.
        ASSERT_TRUE(event.remake());
        ASSERT_TRUE(modem_.command("rf 5 80 10562"));
        EXPECT_TRUE(event.signalled());
        EXPECT_EQ(hvk_->GetRequestedChannel(), kUmts10562);
        EXPECT_EQ(trace.entries(), expected) << "the event made again was taken with a word";
    }
    EXPECT_TRUE(hvk_->Cleanup());
}

// The file under the event's name now.
ino_t fileNumber(const ClientEvent& event)
{
    struct stat status {};
    return lstat(event.file().c_str(), &status) == 0 ? status.st_ino : 0;
}

// How many mappings this process has of each semaphore file in /dev/shm,
// by the file's number.
std::map<ino_t, int> semaphoreMappings()
{
    std::map<ino_t, int> mappings;
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line)) {
        // address perms offset device inode path
        std::istringstream fields(line);
        std::string address, perms, offset, device, path;
        ino_t inode = 0;
        if (fields >> address >> perms >> offset >> device >> inode >> path &&
            path.rfind("/dev/shm/sem.", 0) == 0) {
            ++mappings[inode];
        }
    }
    return mappings;
}

// Descriptors of this process open on files of /dev/shm.
int semaphoreFolderDescriptors()
{
    int count = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code error;
        const std::filesystem::path target = std::filesystem::read_symlink(entry.path(), error);
        count += !error && target.string().rfind("/dev/shm/", 0) == 0 ? 1 : 0;
    }
    return count;
}

TEST_F(ChushmodModemTest, ANameLostAgainAndAgainLeavesOnlyTheNewestSemaphoresHeld)
{
    // Each round a client takes the name from the semaphore and makes
    // another under it, and a change follows: the object signals the new
    // one and keeps those before it for the clients that opened them, up to
    // its bound, letting the oldest go with a word.
    constexpr size_t kRounds = 3 * kHeldChannelEvents;
    environment_.set("HUSHMOD_EVENT_TAG", "chushmod-bound-" + std::to_string(getpid()));
    ClientEvent event;
    ASSERT_TRUE(event.ok());
    RecordedTrace trace;
    ASSERT_NO_FATAL_FAILURE(startWorker(modem_, *hvk_, event, &trace));
    std::vector<ino_t> files{fileNumber(event)};
    std::vector<RecordedTrace::Entry> expected;
    const char* const changes[] = {"rf 1 0 1025", "rf 5 80 10562"};
    for (size_t round = 1; round <= kRounds; ++round) {
        SCOPED_TRACE(round);
        ASSERT_TRUE(event.remake());
        files.push_back(fileNumber(event));
        ASSERT_TRUE(modem_.command(changes[(round - 1) % 2]));
        ASSERT_TRUE(event.signalled());
        expected.emplace_back(core::kPDBLevelWarning, eventTrace(event.name(), kLostToAnotherFile));
        if (round >= kHeldChannelEvents) {
            expected.emplace_back(core::kPDBLevelWarning, eventTrace(event.name(), kOldestLetGo));
        }
        // The object's mapping of each file it holds, and the test's own of
        // the newest.
        std::map<ino_t, int> held;
        const size_t newest = files.size() - 1;
        for (size_t k = newest + 1 - std::min(files.size(), kHeldChannelEvents); k <= newest; ++k) {
            held[files[k]] = k == newest ? 2 : 1;
        }
        ASSERT_EQ(semaphoreMappings(), held);
    }
    EXPECT_EQ(semaphoreFolderDescriptors(), 0);
    EXPECT_EQ(trace.entries(), expected);
    EXPECT_TRUE(hvk_->Cleanup());
    EXPECT_EQ(semaphoreMappings(), (std::map<ino_t, int>{{files.back(), 1}}));
}

TEST_F(ChushmodModemTest, ANameLedBackToASemaphoreHeldAlreadyTakesNoSecondPlace)
{
    // The event's file is kept aside under another name while another
    // semaphore takes its name, then it is renamed back over that one:
    // the object holds each of the two once, and both clients hear the
    // changes.
    environment_.set("HUSHMOD_EVENT_TAG", "chushmod-back-" + std::to_string(getpid()));
    ClientEvent event;
    ASSERT_TRUE(event.ok());
    RecordedTrace trace;
    ASSERT_NO_FATAL_FAILURE(startWorker(modem_, *hvk_, event, &trace));
    const ino_t first = fileNumber(event);
    const std::string aside = event.file() + "-aside";
    const struct Leftover {
        const std::string& path;
        ~Leftover() { unlink(path.c_str()); }
    } leftover{aside};
    ASSERT_EQ(link(event.file().c_str(), aside.c_str()), 0);
    sem_t* other = semaphoreRenamedOverName(event.name(), 0600);
    ASSERT_NE(other, SEM_FAILED);
    const ino_t second = fileNumber(event);
    ASSERT_TRUE(modem_.command("rf 1 0 1025"));
    EXPECT_TRUE(signalledWithin10s(other));
    EXPECT_TRUE(event.signalled());

    ASSERT_EQ(rename(aside.c_str(), event.file().c_str()), 0);
    ASSERT_TRUE(modem_.command("rf 5 80 10562"));
    EXPECT_TRUE(signalledWithin10s(other));
    EXPECT_TRUE(event.signalled());
    // The object's mapping of each, and the test's own.
    EXPECT_EQ(semaphoreMappings(), (std::map<ino_t, int>{{first, 2}, {second, 2}}));
    const std::vector<RecordedTrace::Entry> expected(
        2, {core::kPDBLevelWarning, eventTrace(event.name(), kLostToAnotherFile)});
    EXPECT_EQ(trace.entries(), expected);
    EXPECT_TRUE(hvk_->Cleanup());
    sem_close(other);
}

// Waits, at most ten seconds, until the object maps the semaphore file
// numbered `file` beside the test's own mapping of it.
bool heldByTheObject(ino_t file)
{
    for (const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
         semaphoreMappings()[file] != 2; std::this_thread::sleep_for(std::chrono::milliseconds(2))) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
    }
    return true;
}

TEST_F(ChushmodModemTest, ASemaphoreMadeUnderTheNameIsHeldBeforeAnyChangeWithOrWithoutAModem)
{
    // A client takes the name and makes another semaphore under it while
    // nothing changes. The object looks at the name at every poll, a modem
    // there or not, and holds the new semaphore without waiting for a
    // change: by then a client that opened it may have lost its name again.
    struct Case {
        const char* name;
        // Sent to the modem before and after, each with the change it
        // makes; none with the modem left connected.
        const char* before;
        const char* after;
    };
    const Case cases[] = {
        {"the modem connected", nullptr, nullptr},
        {"no modem", "unplug", "plug"},
    };
    environment_.set("HUSHMOD_EVENT_TAG", "chushmod-poll-" + std::to_string(getpid()));
    ClientEvent event;
    ASSERT_TRUE(event.ok());
    RecordedTrace trace;
    ASSERT_NO_FATAL_FAILURE(startWorker(modem_, *hvk_, event, &trace));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.before != nullptr) {
            ASSERT_TRUE(modem_.command(c.before));
            ASSERT_TRUE(event.signalled());
        }
        ASSERT_TRUE(event.remake());
        EXPECT_TRUE(heldByTheObject(fileNumber(event)))
            << "the semaphore made under the name was not taken up while nothing changed";
        if (c.after != nullptr) {
            ASSERT_TRUE(modem_.command(c.after));
            ASSERT_TRUE(event.signalled());
        }
    }
    const std::vector<RecordedTrace::Entry> expected(
        std::size(cases), {core::kPDBLevelWarning, eventTrace(event.name(), kLostToAnotherFile)});
    EXPECT_EQ(trace.entries(), expected);
    EXPECT_TRUE(hvk_->Cleanup());
}

// What is put in the semaphore folder while it is full, before the start,
// what later lets the object open the event's name and find there a file
// it refuses, and what it says then.
struct FullFolderCase {
    const char* name;
    // Called with the event's names while the folder is full; leaves it
    // full.
    std::function<bool(const ClientEvent&)> atStart;
    // Called once the worker runs without its event.
    std::function<bool(const ClientEvent&)> later;
    std::wstring refusal;
};

void PrintTo(const FullFolderCase& c, std::ostream* out)
{
    *out << c.name;
}

class FullSemaphoreFolderTest : public ChushmodModemTest,
                                public ::testing::WithParamInterface<FullFolderCase> {};

TEST_P(FullSemaphoreFolderTest, TheStartGoesOnAndEachFailureThatLastsIsTracedOnce)
{
    // The test's own thread, and the worker and servers it starts, see a
    // /dev/shm of their own that has no room left (the rest of the process
    // keeps the machine's): the object cannot have its event at the start
    // and goes on without it, every poll tries it again, and once the name
    // leads to a file that can be opened, that file is refused. Each of the
    // two failures lasts over many polls and is said once.
    environment_.set("HUSHMOD_EVENT_TAG", "chushmod-full-" + std::to_string(getpid()));
    RecordedTrace trace;
    hvk_->SetStatusLog(&trace);
    ASSERT_TRUE(modem_.command("rf 5 80 10562"));
    ASSERT_TRUE(modem_.command("status 2"));
    bool ownFolder = false;
    std::string why;
    std::thread runner([&] {
        ownFolder = test_support::takeFullSemaphoreFolder(why);
        if (!ownFolder) {
            return;
        }
        // Whatever the sub-test leaves running, the object stops with the
        // thread whose folder it uses.
        struct Stop {
            chushmod& hvk;
            ~Stop() { hvk.Cleanup(); }
        } stop{*hvk_};
        const ClientEvent names;  // makes nothing: no room
        ASSERT_TRUE(GetParam().atStart(names));
        ASSERT_TRUE(hvk_->Initialize()) << "a full folder stopped the start";
        EXPECT_TRUE(publishes(*hvk_, kUmts10562));
        ASSERT_TRUE(trace.awaitEntries(1));
        ASSERT_TRUE(pollsPass(modem_, kPollsWatched));
        std::vector<RecordedTrace::Entry> expected = {
            {core::kPDBLevelWarning, eventTrace(names.name(), kFolderFull)}};
        EXPECT_EQ(trace.entries(), expected) << "a full folder was said again";

        ASSERT_TRUE(GetParam().later(names));
        ASSERT_TRUE(modem_.command("rf 1 0 1025"));
        EXPECT_TRUE(publishes(*hvk_, kCdma0Channel1025)) << "a refused event stopped the work";
        ASSERT_TRUE(trace.awaitEntries(2));
        ASSERT_TRUE(pollsPass(modem_, kPollsWatched));
        expected.emplace_back(core::kPDBLevelError,
                              eventTrace(names.name(), GetParam().refusal + kRefusedWhileWorking));
        EXPECT_EQ(trace.entries(), expected) << "a refusal that lasts was said again";
        // Nothing went through the file refused.
        sem_t* refused = sem_open(names.name().c_str(), 0);
        ASSERT_NE(refused, SEM_FAILED);
        EXPECT_NE(sem_trywait(refused), 0) << "the refused file was signalled";
        sem_close(refused);
    });
    test_support::joinWithin(runner, "the thread with a semaphore folder of its own");
    if (!ownFolder) {
        GTEST_SKIP() << "no semaphore folder of the test's own: " << why;
    }
}

// A semaphore that anybody could signal, made beside the event's name in
// the room of the folder's filler, so that the folder stays full.
bool makeSemaphoreOpenToOthersBeside(const ClientEvent& names)
{
    const std::string beside = names.name() + "-planted";
    if (!test_support::makeRoomInSemaphoreFolder()) {
        return false;
    }
    sem_t* planted = sem_open(beside.c_str(), O_CREAT | O_EXCL, 0666, 0);
    if (planted == SEM_FAILED) {
        return false;
    }
    sem_close(planted);
    return chmod(semaphoreFile(beside).c_str(), 0666) == 0;
}

INSTANTIATE_TEST_SUITE_P(
    Files, FullSemaphoreFolderTest,
    ::testing::Values(
        // Nothing under the name at the start; later, in one step, a
        // semaphore that anybody could signal.
        FullFolderCase{"NothingThenASemaphoreOpenToOthers", makeSemaphoreOpenToOthersBeside,
                       [](const ClientEvent& names) {
                           return rename(semaphoreFile(names.name() + "-planted").c_str(),
                                         names.file().c_str()) == 0;
                       },
                       kOpenToOthers},
        // A sparse file at the start, whose page cannot be had: a mapping
        // of it would end the process at the first signal. Later the folder
        // has room, and the page shows zeros.
        FullFolderCase{"ASparseFile",
                       [](const ClientEvent& names) {
                           return test_support::makeSparseFile(names.file(), sizeof(sem_t));
                       },
                       [](const ClientEvent&) { return test_support::makeRoomInSemaphoreFolder(); },
                       kNoSemaphore}),
    test_support::NamedBy<&FullFolderCase::name>());

TEST_F(ChushmodModemTest, WithoutADeviceThePollOnlyLists)
{
    ASSERT_TRUE(modem_.command("unplug"));
    for (int k = 0; k < 3; ++k) {
        hvk_->Poll();
    }
    EXPECT_TRUE(modem_.noRequestWithin(std::chrono::milliseconds(300)));
    EXPECT_EQ(hvk_->GetRequestedChannel(), kNoChannel);
}

// Holds the first report the worker makes until the stop has said that the
// worker outlived its bound: a worker the system did not let run in time.
class HeldWorkerTrace : public core::cPDBStatusLog {
public:
    void Log(const std::wstring& text, int level) override
    {
        std::unique_lock guard(lock_);
        entries_.emplace_back(level, text);
        if (text.find(L"did not end within") != std::wstring::npos) {
            let_go_ = true;
            changed_.notify_all();
        } else if (std::this_thread::get_id() != owner_ && !held_) {
            held_ = true;
            changed_.notify_all();
            // Bounded, so that a stop that does not wait cannot hold the
            // test for good: it fails on the entries instead.
            changed_.wait_for(guard, std::chrono::seconds(60), [this] { return let_go_; });
            entries_.emplace_back(core::kPDBLevelWarning, L"(the worker goes on)");
        }
    }
    void Write(const wchar_t* text, int level) override { Log(text, level); }

    bool awaitHeld()
    {
        std::unique_lock guard(lock_);
        return changed_.wait_for(guard, std::chrono::seconds(10), [this] { return held_; });
    }
    std::vector<std::wstring> texts() const
    {
        std::lock_guard guard(lock_);
        std::vector<std::wstring> texts;
        for (const auto& [level, text] : entries_) {
            texts.push_back(text);
        }
        return texts;
    }

private:
    const std::thread::id owner_ = std::this_thread::get_id();
    mutable std::mutex lock_;
    std::condition_variable changed_;
    bool held_ = false;
    bool let_go_ = false;
    std::vector<std::pair<int, std::wstring>> entries_;
};

TEST_F(ChushmodModemTest, AWorkerThatOutlivesTheStopsBoundIsWaitedForNotLeftBehind)
{
    // The library's code is unmapped when its unload ends; a stop that
    // returned while the worker ran would leave it to run code that is gone.
    environment_.set("HUSHMOD_EVENT_TAG", "chushmod-late-" + std::to_string(getpid()));
    ClientEvent event;
    ASSERT_TRUE(event.ok());
    HeldWorkerTrace trace;
    ASSERT_NO_FATAL_FAILURE(startWorker(modem_, *hvk_, event, &trace));
    // A refused semaphore under the name makes the worker report at its
    // next poll; the report holds it.
    sem_t* planted = plantSemaphoreOpenToOthers(event);
    ASSERT_NE(planted, SEM_FAILED);
    sem_close(planted);
    ASSERT_TRUE(trace.awaitHeld());
    {
        const test_support::Watchdog watchdog("the stop of a late worker");
        EXPECT_TRUE(hvk_->Cleanup());
    }
    // The held report, the stop's word, the worker let go to finish its
    // poll (and report the refusal), and only then the stop's end.
    const std::vector<std::wstring> texts = trace.texts();
    ASSERT_GE(texts.size(), 4u);
    EXPECT_EQ(texts[1],
              L"hushmod: the worker thread did not end within 12000 ms; the stop waits for it, as "
              L"its code goes with the library");
    EXPECT_EQ(texts[2], L"(the worker goes on)");
    EXPECT_EQ(texts.back(), L"hushmod: the worker thread has ended");
    EXPECT_TRUE(hvk_->IsUsable());
}

}  // namespace
