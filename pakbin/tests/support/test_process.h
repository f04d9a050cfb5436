// Running the real programs from tests: pakbuild to make packages, pakrun
// to run them, each in a fresh temporary folder with an explicit
// environment.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace pakbin::testing {

struct ProcessResult {
    int exitCode = -1;
    std::string out;
    std::string err;
};

struct ProcessOptions {
    std::filesystem::path workingDirectory;
    // The child's whole environment; PATH is taken from the test's own when
    // not given here.
    std::map<std::string, std::string> environment;
};

ProcessResult runProcess(const std::filesystem::path& program, const std::vector<std::string>& args,
                         const ProcessOptions& options = {});

// A fresh folder below the system's temporary folder, removed with all its
// contents when the object goes.
class TempFolder {
public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

void writeTextFile(const std::filesystem::path& path, const std::string& bytes);
std::string readBinaryFile(const std::filesystem::path& path);

// Builds a package with pakbuild; fails the test when pakbuild fails.
// `resources` maps resource file names (CAPTION, SURROGATE, ...) to their
// bytes; nothing given means no --resources folder.
std::filesystem::path buildPackage(const TempFolder& folder, const std::filesystem::path& payload,
                                   const std::map<std::string, std::string>& resources = {},
                                   const std::string& packageName = "Pkg");

std::filesystem::path pakrunPath();
std::filesystem::path pakbuildPath();
std::filesystem::path sourceDir();

// The bytes of a wide text as the launcher's Unicode logs hold it.
std::string utf16le(const std::string& ascii);

}  // namespace pakbin::testing
