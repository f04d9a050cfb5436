// Stop requests: the signals that ask a program to end, recorded while it
// watches, and handed on to a child it runs on its behalf. A request stays
// recorded for the rest of a process, so every case runs in a process of
// its own, forked from the test, which reports what went wrong (or nothing)
// through a pipe.
#include "platform/stop_request.h"

#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <functional>
#include <optional>
#include <string>

#include "platform/files.h"
#include "platform/last_error.h"
#include "platform/process.h"
#include "platform/text_encoding.h"
#include "testing/child_exit.h"
#include "testing/poll_timeout.h"
#include "testing/temp_folder.h"

namespace platform {
namespace {

using test_support::TempFolder;

// How a forked case ended: what its body reported, or how it died.
struct CaseEnd {
    std::string report;
    int signal = 0;
};

// Far more than any case takes; a case that hangs is killed and fails.
constexpr std::chrono::milliseconds kCaseBound{60000};

CaseEnd inOwnProcess(const std::function<std::string()>& body)
{
    int report[2];
    if (pipe(report) != 0) {
        return {"no pipe", 0};
    }
    const pid_t child = fork();
    if (child == 0) {
        close(report[0]);
        const std::string text = body();
        if (write(report[1], text.data(), text.size()) < 0) {
            _exit(2);
        }
        _exit(0);
    }
    close(report[1]);
    const auto deadline = std::chrono::steady_clock::now() + kCaseBound;
    std::string text;
    char chunk[256];
    for (;;) {
        pollfd entry{report[0], POLLIN, 0};
        const int timeout = test_support::pollTimeoutUntil(deadline);
        ssize_t got = 0;
        if (timeout == 0 || poll(&entry, 1, timeout) <= 0 ||
            (got = read(report[0], chunk, sizeof chunk)) <= 0) {
            break;
        }
        text.append(chunk, static_cast<std::size_t>(got));
    }
    close(report[0]);
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    std::optional<int> code =
        test_support::awaitChildExit(child, std::max(left, std::chrono::milliseconds(0)));
    if (!code) {
        ADD_FAILURE() << "the case did not end within " << kCaseBound.count() << " ms; killed";
        code = test_support::endChild(child, SIGKILL, test_support::kKilledChildWait, "the case");
    }
    // The case's process ends with 0 or 2 itself: above 128 a signal ended it.
    return {text, *code > 128 ? *code - 128 : 0};
}

const int kStopSignals[] = {SIGTERM, SIGINT, SIGHUP};

TEST(StopRequestTest, EachSignalIsRecordedInsteadOfEndingTheProcess)
{
    for (int signalNumber : kStopSignals) {
        const CaseEnd end = inOwnProcess([signalNumber] {
            if (stopRequested()) {
                return std::string("requested before any signal");
            }
            if (!watchStopRequests()) {
                return std::string("no watch");
            }
            raise(signalNumber);
            raise(signalNumber);
            return std::string(stopRequested() ? "" : "not recorded");
        });
        EXPECT_EQ(end.signal, 0) << strsignal(signalNumber);
        EXPECT_EQ(end.report, "") << strsignal(signalNumber);
    }
}

TEST(StopRequestTest, ASignalIgnoredBeforeTheWatchStaysIgnored)
{
    const CaseEnd end = inOwnProcess([] {
        signal(SIGHUP, SIG_IGN);
        watchStopRequests();
        raise(SIGHUP);
        struct sigaction now {};
        sigaction(SIGHUP, nullptr, &now);
        if (now.sa_handler != SIG_IGN) {
            return std::string("no longer ignored");
        }
        return std::string(stopRequested() ? "recorded" : "");
    });
    EXPECT_EQ(end.signal, 0);
    EXPECT_EQ(end.report, "");
}

TEST(StopRequestTest, AfterTheWatchASignalEndsTheProcessAgainAndTheRequestStays)
{
    const CaseEnd end = inOwnProcess([] {
        watchStopRequests();
        raise(SIGINT);
        endStopRequestWatch();
        if (!stopRequested()) {
            return std::string("request forgotten");
        }
        raise(SIGTERM);
        return std::string("survived the signal");
    });
    EXPECT_EQ(end.signal, SIGTERM) << end.report;
}

class StopRequestChildTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(folder.ok()); }

    // A program that asks its parent to stop `times` times with `signalName`,
    // each time waiting until the request comes back to it, then ends with 7.
    // Every request it receives is a line in "record".
    std::string askingChild(const std::string& signalName, int times)
    {
        const std::string path = folder.child("asker");
        const std::string record = folder.child("record");
        // The trap ends the sleeper, so that the wait returns whether the
        // request came back before it began or during it; with SIGKILL,
        // which a sleeper that has not yet become "sleep" cannot lose.
        const std::string script = "#!/bin/sh\n"
                                   "n=0\n"
                                   "trap 'n=$((n+1)); echo " +
                                   signalName + " >>\"" + record +
                                   "\"; kill -KILL $sleeper 2>/dev/null' " + signalName +
                                   "\n"
                                   "while [ $n -lt " +
                                   std::to_string(times) +
                                   " ]; do\n"
                                   "  before=$n\n"
                                   "  sleep 20 & sleeper=$!\n"
                                   "  kill -" +
                                   signalName +
                                   " $PPID\n"
                                   "  wait $sleeper\n"
                                   "  [ $n -eq $before ] && exit 3\n"
                                   "done\n"
                                   "exit 7\n";
        EXPECT_TRUE(writeFile(fromUtf8(path), script));
        EXPECT_EQ(chmod(path.c_str(), 0755), 0);
        return path;
    }

    std::string recorded() { return readFile(folder.wideChild("record")).value_or(""); }

    TempFolder folder;
};

struct RelayCase {
    const char* signalName;
    int times;
};

TEST_F(StopRequestChildTest, EveryRequestIsPassedOnAndTheChildIsWaitedFor)
{
    for (const RelayCase c :
         {RelayCase{"TERM", 1}, RelayCase{"INT", 1}, RelayCase{"HUP", 1}, RelayCase{"TERM", 2}}) {
        const std::string asker = askingChild(c.signalName, c.times);
        const CaseEnd end = inOwnProcess([&] {
            watchStopRequests();
            std::optional<ProcessEnd> ended =
                startAndWait({fromUtf8(asker)}, L"", std::nullopt, true);
            if (!ended || ended->exitCode != 7u) {
                return std::string("the child did not end with 7");
            }
            return std::string(stopRequested() ? "" : "no request recorded");
        });
        EXPECT_EQ(end.signal, 0) << c.signalName;
        EXPECT_EQ(end.report, "") << c.signalName;
        std::string expected;
        for (int i = 0; i < c.times; ++i) {
            expected += std::string(c.signalName) + "\n";
        }
        EXPECT_EQ(recorded(), expected);
        ASSERT_TRUE(deleteFile(folder.wideChild("record")));
    }
}

// A system command the launcher runs for itself (the restart) is not asked
// to end with it.
TEST_F(StopRequestChildTest, AChildNotRunOnTheProcesssBehalfIsNotTold)
{
    const std::string path = folder.child("quiet");
    const std::string record = folder.child("record");
    ASSERT_TRUE(writeFile(fromUtf8(path), "#!/bin/sh\n"
                                          "trap 'echo TERM >>\"" +
                                              record +
                                              "\"' TERM\n"
                                              "kill -TERM $PPID\n"
                                              "sleep 0.2\n"
                                              "exit 5\n"));
    ASSERT_EQ(chmod(path.c_str(), 0755), 0);
    const CaseEnd end = inOwnProcess([&] {
        watchStopRequests();
        std::optional<ProcessEnd> ended = startAndWait({fromUtf8(path)}, L"", std::nullopt);
        if (!ended || ended->exitCode != 5u) {
            return std::string("the child did not end with 5");
        }
        return std::string(stopRequested() ? "" : "no request recorded");
    });
    EXPECT_EQ(end.signal, 0);
    EXPECT_EQ(end.report, "");
    EXPECT_EQ(recorded(), "");
}

// The id of the program's group names its group for as long as
// anything is sent to it: the program, ended after a request, stays
// unreaped until what it left has ended. What it left watches it: it
// waits until the program has ended, then notes when the program's entry
// stops being an unreaped one, until it is ended itself (after the grace
// for leftovers, as it ignores SIGTERM). A reap at any moment before that
// is seen, however soon after the end it comes.
TEST_F(StopRequestChildTest, TheProgramIsReapedOnlyOnceWhatItLeftHasEnded)
{
    const std::string path = folder.child("leaver");
    ASSERT_TRUE(writeFile(fromUtf8(path), R"SH(#!/bin/sh
program=$$
trap '' TERM
(
    state() {
        line=
        { read -r line </proc/$program/stat; } 2>/dev/null
        line=${line##*) }
        echo "${line%% *}"
    }
    n=0
    while :; do
        case $(state) in
            Z|'') break ;;
        esac
        [ $n -lt 2000 ] || { echo "never ended" >>"$1"; exit; }
        sleep 0.01
        n=$((n+1))
    done
    echo ended >>"$1"
    n=0
    while [ $n -lt 2000 ]; do
        [ "$(state)" = Z ] || { echo reaped >>"$1"; exit; }
        sleep 0.01
        n=$((n+1))
    done
    echo "never ended itself" >>"$1"
) &
trap - TERM
kill -TERM $PPID
sleep 20
)SH"));
    ASSERT_EQ(chmod(path.c_str(), 0755), 0);
    const CaseEnd end = inOwnProcess([&] {
        watchStopRequests();
        std::optional<ProcessEnd> ended =
            startAndWait({fromUtf8(path), folder.wideChild("record")}, L"", std::nullopt, true);
        if (!ended || ended->exitCode != 128u + SIGTERM) {
            return std::string("the program did not end by the request");
        }
        return std::string();
    });
    EXPECT_EQ(end.signal, 0);
    EXPECT_EQ(end.report, "");
    EXPECT_EQ(recorded(), "ended\n");
}

TEST_F(StopRequestChildTest, NoChildIsStartedOnTheProcesssBehalfOnceARequestArrived)
{
    const std::string path = folder.child("starter");
    const std::string record = folder.child("record");
    ASSERT_TRUE(writeFile(fromUtf8(path), "#!/bin/sh\necho started >>\"" + record + "\"\n"));
    ASSERT_EQ(chmod(path.c_str(), 0755), 0);
    const CaseEnd end = inOwnProcess([&] {
        watchStopRequests();
        raise(SIGTERM);
        ProcessRequest request;
        request.commandLine = fromUtf8(path);
        request.passStopRequests = true;
        setLastError(0);
        if (processRunner().run(request)) {
            return std::string("started");
        }
        if (lastError() != static_cast<uint32_t>(EINTR)) {
            return "failed with " + std::to_string(lastError());
        }
        // The system's own commands still run.
        std::optional<ProcessEnd> own = startAndWait({fromUtf8(path)}, L"", std::nullopt);
        return std::string(own && own->exitCode == 0u ? "" : "own command refused");
    });
    EXPECT_EQ(end.signal, 0);
    EXPECT_EQ(end.report, "");
    EXPECT_EQ(recorded(), "started\n");
}

}  // namespace
}  // namespace platform
