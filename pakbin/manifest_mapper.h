// Option and exit-code mapping through the package's two manifests.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace pakbin {

class ManifestMapper {
public:
    // Parses both files; a file that is missing or not well-formed leaves
    // its document absent. Paths are narrow texts in the system code page.
    ManifestMapper(const std::string& zopPath, const std::string& kivPath);
    ~ManifestMapper();
    ManifestMapper(const ManifestMapper&) = delete;
    ManifestMapper& operator=(const ManifestMapper&) = delete;

    // Converts the pass-through options into `output` and sets the run's
    // installer executable; 1 when both succeed.
    int convertThroughManifests(const std::wstring& commandLine, std::wstring& output);
    int convertCommandLine(const std::wstring& commandLine, std::wstring& output, std::size_t size);

    int32_t mapReturnCode(int32_t installerCode);
    int findReturnCodeName(int32_t installerCode, std::string& name, std::size_t size);
    int readExecutable(std::string& executable, std::size_t size);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace pakbin
