// The real programs the launcher's tests run: pakbuild to make packages,
// pakrun inside them.
#pragma once

#include <filesystem>
#include <map>
#include <string>

#include <gtest/gtest.h>

#include "testing/temp_folder.h"

namespace pakbin::testing {

std::filesystem::path pakrunPath();

// The launcher asks for administrator rights, root's here, before anything
// else, and started by any other user only refuses: a test that runs it
// sees what it checks only as root.
bool launcherRunsForThisUser();

// Builds a package with pakbuild; fails the test when pakbuild fails.
// `resources` maps resource file names (CAPTION, SURROGATE, ...) to their
// bytes; nothing given means no --resources folder.
std::filesystem::path buildPackage(const test_support::TempFolder& folder,
                                   const std::filesystem::path& payload,
                                   const std::map<std::string, std::string>& resources = {},
                                   const std::string& packageName = "Pkg",
                                   const std::filesystem::path& launcher = pakrunPath());

std::filesystem::path pakbuildPath();
// The launcher with hooks for tests (see tests/programs/test_launcher.cpp).
std::filesystem::path testLauncherPath();
std::filesystem::path sourceDir();

}  // namespace pakbin::testing

// Skips a test that runs the launcher where it would only refuse.
#define PAK_SKIP_UNLESS_THE_LAUNCHER_RUNS()                                                        \
    do {                                                                                           \
        if (!::pakbin::testing::launcherRunsForThisUser()) {                                       \
            GTEST_SKIP() << "the launcher runs only as root: it asks for administrator rights";    \
        }                                                                                          \
    } while (false)
