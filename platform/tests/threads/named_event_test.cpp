#include "platform/named_event.h"

#include <fcntl.h>
#include <semaphore.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>

#include "platform/events.h"
#include "platform/last_error.h"
#include "platform/waits.h"
#include "testing/blocked_call.h"
#include "testing/file_bytes.h"
#include "testing/process_runner.h"
#include "testing/running_process.h"
#include "testing/scoped_environment.h"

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
        ASSERT_TRUE(test_support::awaitBlockedIn(waiter->pid(), test_support::kFutexWaitCalls,
                                                 std::chrono::milliseconds(2000)))
            << "the waiter never blocked in its wait";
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
    // file would end the process at the first signal.
    const std::string file = "/dev/shm/sem." + systemName_.substr(1);
    const std::string other = file + "-other";
    // This user's, not writable by others: only what it holds is wrong.
    const auto plantFile = [&](size_t size) {
        test_support::writeBytes(file, std::string(size, '\0'));
    };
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

}  // namespace
}  // namespace platform
