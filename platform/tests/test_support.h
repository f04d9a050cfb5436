// Helpers shared by the platform tests: a fresh folder per test and
// environment variables set for one test and put back after it.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/text_encoding.h"

namespace platform::test_support {

// Owns a fresh folder made by mkdtemp, which fills in the X's in place. If creation fails the path
// stays empty and ok() is false. The destructor removes the whole tree and ignores errors.
class TempFolder {
public:
    TempFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "platform-test-XXXXXX").string();
        if (mkdtemp(pattern.data()) != nullptr) path_ = pattern;
    }
    ~TempFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    // Not copyable, so no second owner deletes the same folder.
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    bool ok() const { return !path_.empty(); }
    const std::string& path() const { return path_; }
    // Only joins the path with a slash; nothing is created.
    std::string child(const std::string& name) const { return path_ + "/" + name; }
    std::wstring widePath() const { return fromUtf8(path_); }
    std::wstring wideChild(const std::string& name) const { return fromUtf8(child(name)); }

private:
    std::string path_;
};

// Sets (or, with nothing, unsets) variables and restores their old values.
class ScopedEnvironment {
public:
    ScopedEnvironment() = default;
    // Restoring in reverse means a name set twice ends at its value from before the first set.
    // Setting A to 1 and then 2 saves the original and then 1; undoing applies 1, then the
    // original.
    ~ScopedEnvironment() {
        for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) apply(it->name, it->value);
    }
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

    void set(const std::string& name, const std::optional<std::string>& value) {
        const char* old = getenv(name.c_str());
        // A variable that was unset is saved as nullopt, so restoring unsets it again.
        saved_.push_back({name, old != nullptr ? std::optional<std::string>(old) : std::nullopt});
        apply(name, value);
    }

private:
    struct Saved {
        std::string name;
        std::optional<std::string> value;
    };
    static void apply(const std::string& name, const std::optional<std::string>& value) {
        if (value) {
            setenv(name.c_str(), value->c_str(), 1);
        } else {
            unsetenv(name.c_str());
        }
    }
    std::vector<Saved> saved_;
};

}  // namespace platform::test_support
