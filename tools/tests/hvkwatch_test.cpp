// hvkwatch, the library's client, run as a real process against the real
// library: what it prints, when it ends, and how it fails. Each test has its
// own event (its own HUSHMOD_EVENT_TAG), signalled through the OS layer as
// the library signals it.
#include <fcntl.h>
#include <semaphore.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/events.h"
#include "platform/named_event.h"
#include "testing/file_bytes.h"
#include "testing/process_runner.h"
#include "testing/running_process.h"
#include "testing/scoped_environment.h"
#include "testing/temp_folder.h"

namespace {

using namespace std::chrono_literals;

// The name given to the OS layer; namedEventSystemName maps it to the semaphore name that TearDown
// unlinks and that the last tests plant files under.
const wchar_t kEventName[] = L"Local\\HVK_WWAN_CHANNEL_REQUEST_NOTIFICATION";
// Paths of the built program and library, given as macros.
const char* const kHvkwatch = HVKWATCH_PATH;
const char* const kLibrary = HUSHMOD_LIBRARY_PATH;

// What today's library answers: version 10 and no channel.
const char kFirstLines[] = "api-version 10\nchannel 0 0\n";

class HvkwatchTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        // The test name and the process id make the tag, so no two tests and no two concurrent
        // test runs share one event. Setting the tag in this process too makes signal() reach the
        // same event as the hvkwatch it starts.
        tag_ = std::string(info->name()) + "-" + std::to_string(getpid());
        environment_.set("HUSHMOD_EVENT_TAG", tag_);
        eventName_ = platform::namedEventSystemName(kEventName).value_or("");
        // An empty name means the OS layer could not map the event name, and the test stops here.
        ASSERT_FALSE(eventName_.empty());
    }
    // Removes the semaphore, so that a count left by a test's last signal does not outlive the
    // test.
    void TearDown() override { sem_unlink(eventName_.c_str()); }

    // The caller's entries come first. try_emplace adds the fixture's tag only where `extra` has
    // none, which lets a test pass its own tag; the two folder entries are set every time.
    test_support::ProcessOptions options(std::map<std::string, std::string> extra = {}) const
    {
        test_support::ProcessOptions result;
        result.environment = std::move(extra);
        result.environment.try_emplace("HUSHMOD_EVENT_TAG", tag_);
        // The library it loads looks for modems and device images only in
        // the test's own empty folder.
        result.environment["HUSHMOD_DEVICE_DIR"] = folder_.path().string();
        result.environment["ProgramFiles"] = folder_.path().string();
        return result;
    }

    test_support::ProcessResult run(const std::vector<std::string>& arguments)
    {
        return test_support::runProcess(kHvkwatch, arguments, options());
    }

    // Signals the event as the library does.
    void signal()
    {
        // Opened in this process under the fixture's tag. Setting it leaves one count for the next
        // wait to take, whether or not a watcher is waiting yet.
        const platform::ScopedHandle event(platform::createNamedEvent(kEventName));
        ASSERT_TRUE(event);
        ASSERT_TRUE(platform::setEvent(event.get()));
    }

    // Reads the first two lines of a started hvkwatch: it waits after them.
    static void expectFirstLines(test_support::RunningProcess& watch)
    {
        EXPECT_EQ(watch.nextLine(), "api-version 10");
        EXPECT_EQ(watch.nextLine(), "channel 0 0");
    }

    test_support::ScopedEnvironment environment_;
    test_support::TempFolder folder_;
    std::string tag_;
    std::string eventName_;
};

TEST_F(HvkwatchTest, PrintsTheVersionAndTheChannelOfTheLibraryFoundInTheBuildTree)
{
    // With no events to wait for, it prints the two first lines and exits 0.
    const auto result = run({"--events", "0"});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.out, kFirstLines);
    EXPECT_EQ(result.err, "");
}

TEST_F(HvkwatchTest, FindsTheLibraryBesideItselfAndThroughTheLoader)
{
    test_support::TempFolder folder;
    ASSERT_TRUE(folder.ok());
    std::filesystem::copy_file(kHvkwatch, folder / "hvkwatch");
    std::filesystem::copy_file(kLibrary, folder / "libhushmod.so");
    // The copy runs with the library copied beside it. The original then loads the library by its
    // bare file name, found through LD_LIBRARY_PATH.
    const auto beside = test_support::runProcess(folder / "hvkwatch", {"--events", "0"}, options());
    EXPECT_EQ(beside.exitCode, 0) << beside.err;
    EXPECT_EQ(beside.out, kFirstLines);

    const std::string libraryFolder = std::filesystem::path(kLibrary).parent_path().string();
    const auto byName =
        test_support::runProcess(kHvkwatch, {"--library", "libhushmod.so", "--events", "0"},
                                 options({{"LD_LIBRARY_PATH", libraryFolder}}));
    EXPECT_EQ(byName.exitCode, 0) << byName.err;
    EXPECT_EQ(byName.out, kFirstLines);
}

TEST_F(HvkwatchTest, PrintsTheChannelAgainAfterEverySignalAndEndsAfterTheLast)
{
    // Lines read with nextLine are consumed, so finish returns only the rest of the output: the
    // channel line printed after the second signal.
    test_support::RunningProcess watch(kHvkwatch, {"--library", kLibrary, "--events", "2"},
                                       options());
    ASSERT_TRUE(watch.ok());
    expectFirstLines(watch);
    signal();
    EXPECT_EQ(watch.nextLine(), "channel 0 0");
    signal();
    const auto result = watch.finish();
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.out, "channel 0 0\n");
}

TEST_F(HvkwatchTest, ASignalNobodyWaitedForIsTakenByTheFirstWait)
{
    // The signal comes before any hvkwatch runs, so its count waits in the semaphore.
    signal();
    const auto first = run({"--events", "1", "--timeout", "60"});
    EXPECT_EQ(first.exitCode, 0) << first.err;
    EXPECT_EQ(first.out, std::string(kFirstLines) + "channel 0 0\n");
    // It took the one signal there was.
    const auto second = run({"--events", "1", "--timeout", "0.2"});
    // With the count taken, the second run waits out its 0.2 seconds and exits 1 after printing
    // timeout.
    EXPECT_EQ(second.exitCode, 1) << second.err;
    EXPECT_EQ(second.out, std::string(kFirstLines) + "timeout\n");
}

TEST_F(HvkwatchTest, OneSignalReleasesOneOfTwoWatchers)
{
    // A timeout of 120 seconds leaves a signal as the only way either watcher ends within the
    // test.
    const std::vector<std::string> arguments{"--events", "1", "--timeout", "120"};
    test_support::RunningProcess one(kHvkwatch, arguments, options());
    test_support::RunningProcess two(kHvkwatch, arguments, options());
    ASSERT_TRUE(one.ok() && two.ok());
    expectFirstLines(one);
    expectFirstLines(two);
    signal();
    test_support::RunningProcess* released = nullptr;
    // Polls each watcher for 10 ms in turn until one has ended, giving up after 20 seconds.
    for (auto deadline = std::chrono::steady_clock::now() + 20s;
         released == nullptr && std::chrono::steady_clock::now() < deadline;) {
        released = one.endsWithin(10ms) ? &one : two.endsWithin(10ms) ? &two : nullptr;
    }
    ASSERT_NE(released, nullptr) << "neither watcher took the signal";
    test_support::RunningProcess& other = released == &one ? two : one;
    const auto releasedResult = released->finish();
    EXPECT_EQ(releasedResult.exitCode, 0) << releasedResult.err;
    EXPECT_EQ(releasedResult.out, "channel 0 0\n");
    // The watcher still running must not end within half a second of the single signal.
    EXPECT_FALSE(other.endsWithin(500ms)) << "one signal released both watchers";
    // A second signal then releases it.
    signal();
    const auto otherResult = other.finish();
    EXPECT_EQ(otherResult.exitCode, 0) << otherResult.err;
    EXPECT_EQ(otherResult.out, "channel 0 0\n");
}

TEST_F(HvkwatchTest, ATimeoutBoundsTheWholeWait)
{
    // A timeout of 0 ends the wait at once: timeout after the first lines, and exit 1.
    const auto noTime = run({"--timeout", "0"});
    EXPECT_EQ(noTime.exitCode, 1) << noTime.err;
    EXPECT_EQ(noTime.out, std::string(kFirstLines) + "timeout\n");

    // Signals keep coming, each well within the timeout of the one before,
    // yet the run ends once its time is up: no signal starts the time anew.
    test_support::RunningProcess watch(kHvkwatch, {"--events", "1000", "--timeout", "1.5"},
                                       options());
    ASSERT_TRUE(watch.ok());
    expectFirstLines(watch);
    // A signal comes every 300 ms or so while 1000 events are wanted, so only the 1.5-second
    // timeout can end the run; 20 seconds bound the loop.
    bool ended = false;
    for (auto deadline = std::chrono::steady_clock::now() + 20s;
         !ended && std::chrono::steady_clock::now() < deadline;) {
        signal();
        ended = watch.endsWithin(300ms);
    }
    EXPECT_TRUE(ended) << "the signals kept it waiting";
    const auto result = watch.finish();
    EXPECT_EQ(result.exitCode, 1) << result.err;
    // How many channel lines come first depends on how many signals arrived in time, so only the
    // end is checked.
    EXPECT_TRUE(result.out.ends_with("channel 0 0\ntimeout\n")) << result.out;
    EXPECT_EQ(result.err, "");
}

TEST_F(HvkwatchTest, ALibraryThatCannotBeUsedFailsCleanly)
{
    test_support::TempFolder folder;
    ASSERT_TRUE(folder.ok());
    std::filesystem::copy_file(kHvkwatch, folder / "hvkwatch");
    {
        std::FILE* text = std::fopen(folder.child("notalibrary.so").c_str(), "w");
        ASSERT_NE(text, nullptr);
        std::fputs("not a library\n", text);
        std::fclose(text);
    }
    struct Case {
        std::filesystem::path program;
        std::vector<std::string> arguments;
        std::string message;
    };
    // A path that does not exist, a text file, a real library without HVKGetCommApiVersion, and
    // the copy alone in its folder. Each must exit 3 with nothing on standard output.
    const Case cases[] = {
        {kHvkwatch, {"--library", folder.child("missing/libhushmod.so")}, "cannot load"},
        {kHvkwatch, {"--library", folder.child("notalibrary.so")}, "cannot load"},
        {kHvkwatch, {"--library", "libm.so.6"}, "does not export HVKGetCommApiVersion"},
        // Alone in a folder, with nothing on the loader's path.
        {folder / "hvkwatch", {}, "cannot load libhushmod.so"},
    };
    for (const Case& c : cases) {
        const auto result = test_support::runProcess(c.program, c.arguments, options());
        EXPECT_EQ(result.exitCode, 3) << c.program << " " << c.arguments.back();
        EXPECT_EQ(result.out, "") << c.arguments.back();
        EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
    }
}

TEST_F(HvkwatchTest, AnEventThatIsNotThisUsersOwnSemaphoreIsRefused)
{
    // With glibc a named semaphore "/name" is the file /dev/shm/sem.name, so dropping the leading
    // slash gives the file behind eventName_.
    const std::string file = "/dev/shm/sem." + eventName_.substr(1);
    // A file of this user's where the semaphore lives, not writable by
    // others, so that only what it holds is wrong.
    const auto plantFile = [&](size_t size) {
        test_support::writeBytes(file, std::string(size, '\0'));
        // Whatever the umask left open to the group.
        ASSERT_EQ(chmod(file.c_str(), 0600), 0);
    };
    // A real semaphore that only its mode makes wrong. chmod follows sem_open because the umask
    // can narrow the 0666 it asks for.
    const auto plantWritableSemaphore = [&] {
        sem_t* planted = sem_open(eventName_.c_str(), O_CREAT | O_EXCL, 0666, 0);
        ASSERT_NE(planted, SEM_FAILED);
        sem_close(planted);
        chmod(file.c_str(), 0666);
    };
    struct Case {
        const char* name;
        std::function<void()> plant;
        const char* message;
    };
    // Files of 0 bytes, and of one byte less or one byte more than sizeof(sem_t), check that any
    // size other than exactly one semaphore is refused.
    const Case cases[] = {
        {"others may write it", plantWritableSemaphore, "others may signal it"},
        {"empty", [&] { plantFile(0); }, "does not hold one semaphore"},
        {"cut short", [&] { plantFile(sizeof(sem_t) - 1); }, "does not hold one semaphore"},
        {"too long", [&] { plantFile(sizeof(sem_t) + 1); }, "does not hold one semaphore"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts with no semaphore, so the O_EXCL open and the planted file start from
        // nothing left over.
        sem_unlink(eventName_.c_str());
        c.plant();
        const auto result = run({"--events", "0"});
        EXPECT_EQ(result.exitCode, 3) << result.err;
        EXPECT_EQ(result.out, "");
        EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
    }
}

TEST_F(HvkwatchTest, AnUnusableTagIsRefused)
{
    // A tag with a path separator in it is refused with exit 3, and the message names the
    // variable.
    const auto result = test_support::runProcess(kHvkwatch, {"--events", "0"},
                                                 options({{"HUSHMOD_EVENT_TAG", "../x"}}));
    EXPECT_EQ(result.exitCode, 3);
    EXPECT_EQ(result.out, "");
    EXPECT_NE(result.err.find("HUSHMOD_EVENT_TAG"), std::string::npos) << result.err;
}

TEST_F(HvkwatchTest, ABadCommandLineIsRefusedWithTheUsage)
{
    // An option with no value or an unknown one, negative, non-numeric and trailing-character
    // counts, nan, inf, exponent and too large timeouts, and an empty library path. Each must exit
    // 2 with the usage on standard error and nothing on standard output.
    const std::vector<std::vector<std::string>> commandLines = {
        {"--frequency"},      {"--events"},
        {"--events", "-1"},   {"--events", "two"},
        {"--events", "1x"},   {"--timeout", "-1"},
        {"--timeout", "nan"}, {"--timeout", "inf"},
        {"--timeout", "1e3"}, {"--timeout", "2000000000"},
        {"--library", ""},
    };
    for (const auto& arguments : commandLines) {
        const auto result = run(arguments);
        EXPECT_EQ(result.exitCode, 2) << arguments.back();
        EXPECT_EQ(result.out, "") << arguments.back();
        EXPECT_NE(result.err.find("usage: hvkwatch"), std::string::npos) << result.err;
    }
}

}  // namespace
