// The real launcher asked to end while its installer, a shell script, runs
// with children of its own: in the foreground, in the background, in a
// session of their own with the installer as parent, and orphaned at once
// in a session of their own. The request reaches all of them, and when the
// launcher ends none of them runs. Without a request the launcher does not
// wait for what the installer left running.
#include <signal.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/process.h"
#include "support/recorded_processes.h"
#include "support/update_run_fixture.h"
#include "testing/running_process.h"

namespace fs = std::filesystem;

namespace pakbin {
namespace {

using test_support::ProcessResult;
using test_support::RunningProcess;
using testing::RecordedProcesses;
using Clock = std::chrono::steady_clock;

constexpr auto kWait = std::chrono::seconds(20);

// Each child records its process id under its name. PAKTEST_BACKGROUND is
// handed to the background child ("ignore-term": it ignores SIGTERM);
// with PAKTEST_NORMAL_END the installer ends with 0 once it has started
// them, without a foreground child.
constexpr const char* kInstaller = R"SH(#!/bin/sh
s=$PAKTEST_SLEEPER
d=$PAKTEST_PIDS
echo $$ >"$d/installer.tmp" && mv "$d/installer.tmp" "$d/installer"
"$s" "$d/background" $PAKTEST_BACKGROUND &
setsid "$s" "$d/detached" &
sh -c 'setsid "$0" "$1" &' "$s" "$d/orphaned"
[ -n "$PAKTEST_NORMAL_END" ] && exit 0
"$s" "$d/foreground"
exit 5
)SH";

const std::vector<std::string> kChildren = {"background", "detached", "orphaned", "foreground"};

class StopRequestDescendantsTest : public testing::UpdateRunFixture {
protected:
    void SetUp() override
    {
        UpdateRunFixture::SetUp();
        if (IsSkipped()) {
            return;
        }
        useInstallerScript(kInstaller);
        buildMappingPackage();
    }

    // A fresh folder of process-id files for one run.
    fs::path pidFolder(const std::string& run)
    {
        const fs::path folder = temp_ / ("pids " + run);
        environment_["PAKTEST_PIDS"] = folder.string();
        return folder;
    }
};

TEST_F(StopRequestDescendantsTest, EveryRequestEndsAllThatTheInstallerStarted)
{
    for (int signalNumber : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(strsignal(signalNumber));
        RecordedProcesses processes(pidFolder(strsignal(signalNumber)));
        RunningProcess launcher(package_, {"/s"}, processOptions());
        ASSERT_TRUE(launcher.ok());
        ASSERT_TRUE(processes.await("installer", kWait));
        for (const std::string& child : kChildren) {
            ASSERT_TRUE(processes.await(child, kWait)) << child;
        }
        ASSERT_EQ(kill(launcher.pid(), signalNumber), 0);
        const ProcessResult result = launcher.finish(kWait);

        EXPECT_EQ(result.exitCode, 128 + signalNumber);
        for (const std::string& child : kChildren) {
            EXPECT_FALSE(processes.running(child)) << child;
        }
        EXPECT_NE(defaultLog().find("Exit code = " + std::to_string(128 + signalNumber)),
                  std::string::npos);
        EXPECT_TRUE(tempEntries().empty());
    }
}

TEST_F(StopRequestDescendantsTest, AfterANormalEndNothingIsWaitedForOrTold)
{
    environment_["PAKTEST_NORMAL_END"] = "1";
    RecordedProcesses processes(pidFolder("normal end"));
    const ProcessResult result = run({"/s"});

    EXPECT_EQ(result.exitCode, 0);
    for (const char* child : {"background", "detached", "orphaned"}) {
        ASSERT_TRUE(processes.await(child, kWait)) << child;
        EXPECT_TRUE(processes.running(child)) << child;
    }
    EXPECT_NE(defaultLog().find("Exit code = 0 (Success)"), std::string::npos);
}

// What ignores the request to end is killed once the grace has passed, or
// at once at a further request.
TEST_F(StopRequestDescendantsTest, WhatIgnoresTheRequestIsKilledAfterTheGraceOrAtTheNextRequest)
{
    environment_["PAKTEST_BACKGROUND"] = "ignore-term";
    for (const bool askAgain : {true, false}) {
        SCOPED_TRACE(askAgain ? "asked again" : "grace");
        RecordedProcesses processes(pidFolder(askAgain ? "asked again" : "grace"));
        RunningProcess launcher(package_, {"/s"}, processOptions());
        ASSERT_TRUE(launcher.ok());
        ASSERT_TRUE(processes.await("installer", kWait));
        for (const std::string& child : kChildren) {
            ASSERT_TRUE(processes.await(child, kWait)) << child;
        }
        const Clock::time_point asked = Clock::now();
        ASSERT_EQ(kill(launcher.pid(), SIGTERM), 0);
        ASSERT_TRUE(processes.awaitEnd("installer", kWait));
        ASSERT_TRUE(processes.running("background"));
        const Clock::time_point askedAgain = Clock::now();
        if (askAgain) {
            ASSERT_EQ(kill(launcher.pid(), SIGTERM), 0);
        }
        const ProcessResult result = launcher.finish(kWait);
        const Clock::time_point ended = Clock::now();

        EXPECT_EQ(result.exitCode, 128 + SIGTERM);
        EXPECT_FALSE(processes.running("background"));
        if (askAgain) {
            EXPECT_LT(ended - askedAgain, platform::kLeftoverGrace);
        } else {
            EXPECT_GE(ended - asked, platform::kLeftoverGrace);
        }
    }
}

}  // namespace
}  // namespace pakbin
