// The box an interactive update run (or a shown installer launch) shows
// when a system call fails.
#pragma once

#include <cstdint>

namespace pakbin {

// Shows the system's text for the error, owned by the main dialog, with
// the default caption and the error icon; nothing when not interactive,
// once the launcher has been asked to end, or when the system has no text
// for the error.
void showErrorBox(bool interactive, uint32_t error);

}  // namespace pakbin
