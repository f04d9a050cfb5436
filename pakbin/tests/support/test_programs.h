// The real programs the launcher's tests run: pakbuild to make packages,
// pakrun inside them.
#pragma once

#include <filesystem>
#include <map>
#include <string>

#include "testing/temp_folder.h"

namespace pakbin::testing {

std::filesystem::path pakrunPath();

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
