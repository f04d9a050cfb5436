#include "platform/named_event.h"

#include <fcntl.h>
#include <semaphore.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <optional>
#include <thread>
#include <vector>

#include "platform/events.h"
#include "platform/last_error.h"
#include "platform/waits.h"
#include "testing/blocked_call.h"
#include "testing/child_exit.h"
#include "testing/file_bytes.h"
#include "testing/poll_timeout.h"
#include "testing/process_runner.h"
#include "testing/running_process.h"
#include "testing/scoped_environment.h"
#include "testing/semaphore_files.h"
#include "testing/semaphore_swapper.h"

namespace platform {
namespace {

const wchar_t kEventName[] = L"Local\\HVK_WWAN_CHANNEL_REQUEST_NOTIFICATION";

// Every test its own event, removed afterwards.
class NamedEventTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        environment_.set("HUSHMOD_EVENT_TAG",
                         std::string(info->name()) + "-" + std::to_string(getpid()));
        systemName_ = namedEventSystemName(kEventName).value_or("");
        ASSERT_FALSE(systemName_.empty());
    }
    void TearDown() override { sem_unlink(systemName_.c_str()); }

    // Runs a waiter process, which waits up to `timeout` milliseconds; what
    // it said after "waiting".
    std::string waitInOtherProcess(int timeout)
    {
        const auto result = test_support::runProcess(NAMED_EVENT_WAITER_PATH,
                                                     {systemName_, std::to_string(timeout)});
        const std::string began = "waiting\n";
        EXPECT_EQ(result.out.substr(0, began.size()), began) << result.out << result.err;
        return result.out.substr(std::min(began.size(), result.out.size()));
    }

    test_support::ScopedEnvironment environment_;
    std::string systemName_;
};

TEST_F(NamedEventTest, TheNameHoldsTheEventTheUserAndTheTag)
{
    EXPECT_EQ(systemName_, "/HVK_WWAN_CHANNEL_REQUEST_NOTIFICATION." + std::to_string(geteuid()) +
                               ".TheNameHoldsTheEventTheUserAndTheTag-" + std::to_string(getpid()));
    environment_.set("HUSHMOD_EVENT_TAG", std::nullopt);
    EXPECT_EQ(namedEventSystemName(kEventName),
              "/HVK_WWAN_CHANNEL_REQUEST_NOTIFICATION." + std::to_string(geteuid()));
    environment_.set("HUSHMOD_EVENT_TAG", "../x");
    EXPECT_FALSE(namedEventSystemName(kEventName));
    EXPECT_FALSE(namedEventSystemName(L"Local\\a/b"));
}

TEST_F(NamedEventTest, OneSignalReleasesOneOfTwoWaitingProcesses)
{
    const ScopedHandle event(createNamedEvent(kEventName));
    ASSERT_TRUE(event);
    // Both are blocked in their wait before the signal: a waiter that came
    // later would take a signal left pending, and prove nothing.
    test_support::RunningProcess one(NAMED_EVENT_WAITER_PATH, {systemName_, "3000"});
    test_support::RunningProcess two(NAMED_EVENT_WAITER_PATH, {systemName_, "3000"});
    for (test_support::RunningProcess* waiter : {&one, &two}) {
        ASSERT_EQ(waiter->nextLine(), "waiting");
        ASSERT_BLOCKED_IN(waiter->pid(), test_support::kFutexWaitCalls,
                          std::chrono::milliseconds(2000), "the waiter blocks in its wait");
    }
    ASSERT_TRUE(setEvent(event.get()));
    const std::string first = one.finish().out;
    const std::string second = two.finish().out;
    EXPECT_EQ(first + second, first < second ? "signalled\ntimeout\n" : "timeout\nsignalled\n")
        << first << second;
}

TEST_F(NamedEventTest, ASignalNobodyWaitedForIsTakenByTheNextWaitAndSetsCollapse)
{
    const ScopedHandle event(createNamedEvent(kEventName));
    ASSERT_TRUE(event);
    ASSERT_TRUE(setEvent(event.get()));
    ASSERT_TRUE(setEvent(event.get()));
    EXPECT_EQ(waitInOtherProcess(0), "signalled\n");
    EXPECT_EQ(waitInOtherProcess(0), "timeout\n");
}

TEST_F(NamedEventTest, IsCreatedForItsOwnerOnlyAndOpenedWhenItExists)
{
    const ScopedHandle event(createNamedEvent(kEventName));
    ASSERT_TRUE(event);
    struct stat status {};
    ASSERT_EQ(stat(("/dev/shm/sem." + systemName_.substr(1)).c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0600u);
    const ScopedHandle again(createNamedEvent(kEventName));
    ASSERT_TRUE(again);
    setEvent(again.get());
    EXPECT_EQ(waitForObject(event.get(), 0).status, WaitStatus::Signalled);
    EXPECT_EQ(waitForObject(event.get(), 0).status, WaitStatus::Timeout);
    EXPECT_EQ(waitForObject(event.get(), 0, true).status, WaitStatus::Failed);
}

TEST_F(NamedEventTest, ASemaphoreOthersMayWriteIsRefused)
{
    sem_unlink(systemName_.c_str());
    sem_t* planted = sem_open(systemName_.c_str(), O_CREAT | O_EXCL, 0666, 0);
    ASSERT_NE(planted, SEM_FAILED);
    chmod(("/dev/shm/sem." + systemName_.substr(1)).c_str(), 0666);
    EXPECT_FALSE(createNamedEvent(kEventName));
    EXPECT_EQ(lastError(), static_cast<uint32_t>(EACCES));
    sem_close(planted);
}

TEST_F(NamedEventTest, AFileWhereTheSemaphoreLivesThatHoldsNoSemaphoreIsRefused)
{
    // A semaphore is signalled through a mapping of its file: a shorter
    // file would end the process at the first signal, and one that holds
    // anything but a process-shared semaphore would take signals that no
    // other process sees.
    const std::string file = "/dev/shm/sem." + systemName_.substr(1);
    const std::string other = file + "-other";
    // This user's, not writable by others: only what it holds is wrong.
    const auto plantBytes = [&](const std::string& bytes) {
        test_support::writeBytes(file, bytes);
        ASSERT_EQ(chmod(file.c_str(), 0600), 0);
    };
    const auto plantFile = [&](size_t size) { plantBytes(std::string(size, '\0')); };
    const auto plantLinkToASemaphore = [&] {
        sem_t* real = sem_open((systemName_ + "-other").c_str(), O_CREAT | O_EXCL, 0600, 0);
        ASSERT_NE(real, SEM_FAILED);
        sem_close(real);
        ASSERT_EQ(symlink(other.c_str(), file.c_str()), 0);
    };
    struct Case {
        const char* name;
        std::function<void()> plant;
        uint32_t reason;
    };
    const Case cases[] = {
        {"empty", [&] { plantFile(0); }, EINVAL},
        {"cut short", [&] { plantFile(sizeof(sem_t) - 1); }, EINVAL},
        {"too long", [&] { plantFile(sizeof(sem_t) + 1); }, EINVAL},
        {"a named pipe", [&] { ASSERT_EQ(mkfifo(file.c_str(), 0600), 0); }, EINVAL},
        {"a link to a semaphore", plantLinkToASemaphore, ELOOP},
        {"a semaphore's size of zeros", [&] { plantFile(sizeof(sem_t)); }, EINVAL},
        {"a sparse file of a semaphore's size",
         [&] { ASSERT_TRUE(test_support::makeSparseFile(file, sizeof(sem_t))); }, EINVAL},
        {"a private semaphore's image", [&] { plantBytes(test_support::semaphoreImage(false, 1)); },
         EINVAL},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        unlink(file.c_str());
        unlink(other.c_str());
        c.plant();
        setLastError(0);
        EXPECT_FALSE(createNamedEvent(kEventName));
        EXPECT_EQ(lastError(), c.reason);
    }
    unlink(other.c_str());
}

TEST_F(NamedEventTest, IsTheSemaphoreThatSemOpenFindsWhicheverMadeIt)
{
    struct Case {
        const char* name;
        bool madeHere;
    };
    for (const Case c : {Case{"made here", true}, Case{"made by sem_open", false}}) {
        SCOPED_TRACE(c.name);
        sem_unlink(systemName_.c_str());
        sem_t* theirs = SEM_FAILED;
        ScopedHandle ours;
        if (c.madeHere) {
            ours.reset(createNamedEvent(kEventName));
            theirs = sem_open(systemName_.c_str(), 0);
        } else {
            theirs = sem_open(systemName_.c_str(), O_CREAT | O_EXCL, 0600, 0);
            ours.reset(createNamedEvent(kEventName));
        }
        ASSERT_TRUE(ours);
        ASSERT_NE(theirs, SEM_FAILED);
        ASSERT_TRUE(setEvent(ours.get()));
        EXPECT_EQ(sem_trywait(theirs), 0);
        EXPECT_NE(sem_trywait(theirs), 0);
        ASSERT_EQ(sem_post(theirs), 0);
        EXPECT_EQ(waitForObject(ours.get(), 0).status, WaitStatus::Signalled);
        EXPECT_EQ(waitForObject(ours.get(), 0).status, WaitStatus::Timeout);
        sem_close(theirs);
    }
}

TEST_F(NamedEventTest, ASemaphoreInUseIsUsedWhateverItsValueAndItsWaiters)
{
    // A semaphore's file changes while it is used: its value, and what the
    // C library keeps of the processes waiting on it.
    sem_unlink(systemName_.c_str());
    sem_t* full = sem_open(systemName_.c_str(), O_CREAT | O_EXCL, 0600, SEM_VALUE_MAX);
    ASSERT_NE(full, SEM_FAILED);
    sem_close(full);
    {
        const ScopedHandle event(createNamedEvent(kEventName));
        EXPECT_TRUE(event) << "at the largest value: error " << lastError();
    }
    sem_unlink(systemName_.c_str());
    sem_t* waitedOn = sem_open(systemName_.c_str(), O_CREAT | O_EXCL, 0600, 0);
    ASSERT_NE(waitedOn, SEM_FAILED);
    sem_close(waitedOn);
    test_support::RunningProcess waiter(NAMED_EVENT_WAITER_PATH, {systemName_, "5000"});
    ASSERT_EQ(waiter.nextLine(), "waiting");
    ASSERT_BLOCKED_IN(waiter.pid(), test_support::kFutexWaitCalls, std::chrono::milliseconds(2000),
                      "the waiter blocks in its wait");
    const ScopedHandle event(createNamedEvent(kEventName));
    ASSERT_TRUE(event) << "with a process waiting: error " << lastError();
    ASSERT_TRUE(setEvent(event.get()));
    EXPECT_EQ(waiter.finish().out, "signalled\n");
}

TEST_F(NamedEventTest, KeepsItsNameUntilTheNameIsTakenFromIt)
{
    const ScopedHandle event(createNamedEvent(kEventName));
    ASSERT_TRUE(event);
    EXPECT_TRUE(namedEventKeepsItsName(event.get()));
    // A client's sem_unlink at its end.
    ASSERT_EQ(sem_unlink(systemName_.c_str()), 0);
    setLastError(0);
    EXPECT_FALSE(namedEventKeepsItsName(event.get()));
    EXPECT_EQ(lastError(), static_cast<uint32_t>(ENOENT));
    // The next client makes it again: another semaphore under the name.
    sem_t* again = sem_open(systemName_.c_str(), O_CREAT | O_EXCL, 0600, 0);
    ASSERT_NE(again, SEM_FAILED);
    setLastError(0);
    EXPECT_FALSE(namedEventKeepsItsName(event.get()));
    EXPECT_EQ(lastError(), static_cast<uint32_t>(ESTALE));
    const ScopedHandle reopened(createNamedEvent(kEventName));
    ASSERT_TRUE(reopened);
    EXPECT_TRUE(namedEventKeepsItsName(reopened.get()));
    ASSERT_TRUE(setEvent(reopened.get()));
    EXPECT_EQ(sem_trywait(again), 0);
    sem_close(again);
    const ScopedHandle notNamed(createEvent(false, false));
    EXPECT_FALSE(namedEventKeepsItsName(notNamed.get()));
}

TEST_F(NamedEventTest, TwoOpensShareASemaphoreOnlyWhileTheNameLeadsBothToOneFile)
{
    const ScopedHandle first(createNamedEvent(kEventName));
    const ScopedHandle second(createNamedEvent(kEventName));
    ASSERT_TRUE(first && second);
    EXPECT_TRUE(namedEventsShareASemaphore(first.get(), second.get()));
    // Renamed away and made again: the name leads to another file.
    const std::string file = "/dev/shm/sem." + systemName_.substr(1);
    const std::string aside = file + "-aside";
    const struct Leftover {
        const std::string& path;
        ~Leftover() { unlink(path.c_str()); }
    } leftover{aside};
    ASSERT_EQ(rename(file.c_str(), aside.c_str()), 0);
    const ScopedHandle made(createNamedEvent(kEventName));
    ASSERT_TRUE(made);
    EXPECT_FALSE(namedEventsShareASemaphore(first.get(), made.get()));
    // Renamed back over it: the first file again.
    ASSERT_EQ(rename(aside.c_str(), file.c_str()), 0);
    const ScopedHandle back(createNamedEvent(kEventName));
    ASSERT_TRUE(back);
    EXPECT_TRUE(namedEventsShareASemaphore(first.get(), back.get()));
    EXPECT_FALSE(namedEventsShareASemaphore(made.get(), back.get()));
    const ScopedHandle notNamed(createEvent(false, false));
    EXPECT_FALSE(namedEventsShareASemaphore(first.get(), notNamed.get()));
}

// Forked children, each with what its exit code says; a child a signal
// ended shows as such. Their bodies return codes below 128, which is
// where the codes of the ends by a signal begin.
class Children {
public:
    // Healthy children end in moments; this is for one that hangs.
    static constexpr std::chrono::milliseconds kEndWait{60000};

    Children() = default;
    Children(const Children&) = delete;
    Children& operator=(const Children&) = delete;
    // Those left running when a test stopped early are killed and reaped.
    ~Children()
    {
        for (const pid_t pid : running_) {
            test_support::endChild(pid, SIGKILL, test_support::kKilledChildWait,
                                   "a child left by a test that stopped early");
        }
    }

    template <class Body>
    void start(Body body)
    {
        const pid_t pid = fork();
        if (pid == 0) {
            _exit(body());
        }
        ASSERT_GT(pid, 0) << "fork failed";
        running_.push_back(pid);
    }
    // Waits, within kEndWait for them all, for each to end: the exit
    // codes, and how many a signal ended. One still running then fails the
    // test and is killed.
    void finish(std::vector<int>& codes, int& killed)
    {
        const auto deadline = std::chrono::steady_clock::now() + kEndWait;
        std::vector<pid_t> running;
        running.swap(running_);
        for (size_t k = 0; k < running.size(); ++k) {
            std::optional<int> code = test_support::awaitChildExit(
                running[k], std::chrono::milliseconds(test_support::pollTimeoutUntil(deadline)));
            if (!code) {
                ADD_FAILURE() << "child " << k + 1 << " of " << running.size()
                              << " did not end within " << kEndWait.count() << " ms";
                code = test_support::endChild(running[k], SIGKILL, test_support::kKilledChildWait,
                                              "a child that did not end");
            }
            if (*code >= 128 || *code < 0) {
                ++killed;
            } else {
                codes.push_back(*code);
            }
        }
    }

private:
    std::vector<pid_t> running_;
};

TEST_F(NamedEventTest, WhileItsFileIsSwappedEachOpenUsesAWholeSemaphoreOrRefusesNoneDies)
{
    // What a child saw, as bits of its exit code.
    constexpr int kUsed = 1;
    constexpr int kRefused = 2;
    constexpr int kOtherFailure = 4;
    constexpr int kChildren = 200;
    constexpr int kAtOnce = 10;
    constexpr int kOpensPerChild = 20;

    test_support::SemaphoreSwapper swapper(systemName_);
    ASSERT_TRUE(swapper.ok());
    ASSERT_TRUE(swapper.swapped(1000));
    int killed = 0;
    int used = 0;
    int refused = 0;
    int other = 0;
    for (int wave = 0; wave < kChildren / kAtOnce; ++wave) {
        Children children;
        for (int k = 0; k < kAtOnce; ++k) {
            children.start([] {
                int seen = 0;
                for (int open = 0; open < kOpensPerChild; ++open) {
                    const ScopedHandle event(createNamedEvent(kEventName));
                    if (!event) {
                        seen |=
                            lastError() == static_cast<uint32_t>(EINVAL) ? kRefused : kOtherFailure;
                        continue;
                    }
                    // The signal and its wait are where a mapping of the
                    // empty file would end the process.
                    const bool signalled =
                        setEvent(event.get()) &&
                        waitForObject(event.get(), 0).status != WaitStatus::Failed;
                    seen |= signalled ? kUsed : kOtherFailure;
                }
                return seen;
            });
        }
        std::vector<int> codes;
        children.finish(codes, killed);
        for (const int code : codes) {
            used += (code & kUsed) != 0 ? 1 : 0;
            refused += (code & kRefused) != 0 ? 1 : 0;
            other += (code & kOtherFailure) != 0 ? 1 : 0;
        }
    }
    EXPECT_EQ(killed, 0);
    EXPECT_EQ(other, 0);
    // Both files were met, or the swap did not happen while they opened.
    EXPECT_GT(used, 0);
    EXPECT_GT(refused, 0);
}

TEST_F(NamedEventTest, ManyMakingItAtOnceAllGetOneWholeSemaphoreForItsOwnerWhateverTheUmask)
{
    constexpr int kChildren = 16;
    const std::string file = "/dev/shm/sem." + systemName_.substr(1);
    for (const mode_t mask : {mode_t{0}, mode_t{0277}}) {
        SCOPED_TRACE(mask);
        sem_unlink(systemName_.c_str());
        int go[2];
        ASSERT_EQ(pipe(go), 0);
        Children children;
        for (int k = 0; k < kChildren; ++k) {
            children.start([&] {
                umask(mask);
                close(go[1]);
                char byte = 0;
                // Released together when the test closes its end.
                [[maybe_unused]] const ssize_t got = read(go[0], &byte, 1);
                const ScopedHandle event(createNamedEvent(kEventName));
                return event && setEvent(event.get()) ? 0 : 1;
            });
        }
        close(go[0]);
        close(go[1]);
        std::vector<int> codes;
        int killed = 0;
        children.finish(codes, killed);
        EXPECT_EQ(killed, 0);
        EXPECT_EQ(codes, std::vector<int>(kChildren, 0));
        struct stat status {};
        ASSERT_EQ(lstat(file.c_str(), &status), 0);
        EXPECT_EQ(status.st_mode & 07777, 0600u);
        EXPECT_EQ(status.st_size, static_cast<off_t>(sizeof(sem_t)));
        EXPECT_EQ(status.st_uid, geteuid());
        EXPECT_EQ(waitInOtherProcess(0), "signalled\n");
    }
}

TEST_F(NamedEventTest, ASparseFileInAFullFolderKillsNobodyAndIsRefusedOnceThereIsRoom)
{
    // Only a child may take a folder of its own: it gets a mount namespace
    // in which /dev/shm is a small tmpfs without room, and finds a sparse
    // file of a semaphore's size under the event's name. A mapping of it
    // would fault at the first signal, for want of a page.
    constexpr int kAllocationFailed = 1;
    constexpr int kUsed = 2;
    constexpr int kOtherFailure = 3;
    constexpr int kNoFolderOfItsOwn = 4;
    int go[2];
    ASSERT_EQ(pipe(go), 0);
    Children children;
    children.start([&] {
        close(go[0]);
        std::string why;
        const std::string file = "/dev/shm/sem." + systemName_.substr(1);
        if (!test_support::takeFullSemaphoreFolder(why)) {
            [[maybe_unused]] const ssize_t told = write(go[1], why.data(), why.size());
            return kNoFolderOfItsOwn;
        }
        if (!test_support::makeSparseFile(file, sizeof(sem_t))) {
            return kOtherFailure;
        }
        {
            const ScopedHandle event(createNamedEvent(kEventName));
            if (event) {
                setEvent(event.get());
                return kUsed;
            }
            if (lastError() != static_cast<uint32_t>(ENOSPC) ||
                !isPassingNamedEventFailure(lastError())) {
                return kOtherFailure;
            }
        }
        // With room, the page can be had, and the file holds no semaphore.
        if (!test_support::makeRoomInSemaphoreFolder()) {
            return kOtherFailure;
        }
        const ScopedHandle event(createNamedEvent(kEventName));
        return !event && lastError() == static_cast<uint32_t>(EINVAL) ? kAllocationFailed
                                                                      : kOtherFailure;
    });
    close(go[1]);
    std::vector<int> codes;
    int killed = 0;
    children.finish(codes, killed);
    std::string why(512, '\0');
    const ssize_t got = read(go[0], why.data(), why.size());
    close(go[0]);
    if (codes == std::vector<int>{kNoFolderOfItsOwn}) {
        GTEST_SKIP() << "no semaphore folder of its own: "
                     << why.substr(0, std::max<ssize_t>(got, 0));
    }
    EXPECT_EQ(killed, 0) << "SIGBUS: the file was mapped without its page";
    EXPECT_EQ(codes, std::vector<int>{kAllocationFailed});
}

}  // namespace
}  // namespace platform
