// Helpers for driving the launcher's dialogs on the test host.
#pragma once

#include <cstdint>
#include <string>

namespace pakbin::testing {

// A 24-bit Windows bitmap of the given size, every pixel one colour: the
// smallest picture file that every picture loader reads.
std::string makeBitmap(int width, int height);

// Sets (or with nullptr removes) an environment variable for the rest of
// the test and puts the old value back when the object goes.
class ScopedVariable {
public:
    ScopedVariable(const char* name, const char* value);
    ~ScopedVariable();
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;

private:
    std::string name_;
    bool hadValue_ = false;
    std::string oldValue_;
};

}  // namespace pakbin::testing
