// Helpers for driving the launcher's dialogs on the test host.
#pragma once

#include <cstdint>
#include <string>

namespace pakbin::testing {

// A 24-bit Windows bitmap of the given size, every pixel one colour: the
// smallest picture file that every picture loader reads.
std::string makeBitmap(int width, int height);

}  // namespace pakbin::testing
