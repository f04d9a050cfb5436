// A fresh folder with a package that runs the recording test installer,
// and the launcher run in it with an environment of the test's own: the
// log below SYSTEMDRIVE, the temporary folder below TEMP, system-log
// records sent nowhere.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "test_installer.h"
#include "test_programs.h"
#include "testing/process_runner.h"
#include "testing/temp_folder.h"

namespace pakbin::testing {

class SilentUpdateFixture : public ::testing::Test {
protected:
    SilentUpdateFixture();

    // A package "Pkg" whose payload carries the sample package's manifests
    // and the test installer as "Setup".
    void buildMappingPackage();

    // Runs the package (or another program) with `environment_`.
    test_support::ProcessResult run(const std::vector<std::string>& args);
    test_support::ProcessResult runProgram(const std::filesystem::path& program,
                                           const std::vector<std::string>& args);

    InstallerRecord installer() const;
    // The default log of the package `name`, read back as text, below the
    // system drive in `environment_`.
    std::string defaultLog(const std::string& name = "Pkg") const;

    test_support::TempFolder temp_;
    std::map<std::string, std::string> environment_;
    std::filesystem::path package_;
};

}  // namespace pakbin::testing
