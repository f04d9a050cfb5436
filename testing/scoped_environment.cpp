#include "testing/scoped_environment.h"

#include <stdlib.h>

namespace test_support {

namespace {

void apply(const std::string& name, const std::optional<std::string>& value)
{
    if (value) {
        setenv(name.c_str(), value->c_str(), 1);
    } else {
        unsetenv(name.c_str());
    }
}

}  // namespace

ScopedEnvironment::~ScopedEnvironment()
{
    // Newest first, so that a variable set twice ends with its first old value.
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
        apply(it->name, it->value);
    }
}

void ScopedEnvironment::set(const std::string& name, const std::optional<std::string>& value)
{
    const char* old = getenv(name.c_str());
    saved_.push_back({name, old != nullptr ? std::optional<std::string>(old) : std::nullopt});
    apply(name, value);
}

}  // namespace test_support
