// Environment variables set for one test and put back after it.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace test_support {

class ScopedEnvironment {
public:
    ScopedEnvironment() = default;
    ~ScopedEnvironment();
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

    // Sets the variable, or with nothing removes it; the old value comes
    // back when the object goes.
    void set(const std::string& name, const std::optional<std::string>& value);

private:
    struct Saved {
        std::string name;
        std::optional<std::string> value;
    };
    std::vector<Saved> saved_;
};

}  // namespace test_support
