// A fresh folder below the system's temporary folder for one test, removed
// with all its contents when the object goes.
#pragma once

#include <filesystem>
#include <string>

namespace test_support {

class TempFolder {
public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    // False when no folder could be made; path() is empty then.
    bool ok() const { return !path_.empty(); }
    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }
    std::string child(const std::string& name) const { return (path_ / name).string(); }
    std::wstring widePath() const;
    std::wstring wideChild(const std::string& name) const;

private:
    std::filesystem::path path_;
};

}  // namespace test_support
