// Process-wide objects of the layer and the core that are made on first use
// and never destroyed, so that no thread still running while the process
// ends finds them gone.
//
// In a library that is unloaded and loaded again, each load makes its own
// set and the unloaded one stays behind: a few hundred bytes per load (see
// README, The library). The sanitizer builds are told so, so that they
// report every other leak.
#pragma once

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace platform {

template <class T>
T* keptForTheProcess(T* object)
{
#if defined(__SANITIZE_ADDRESS__)
    __lsan_ignore_object(object);
#endif
    return object;
}

}  // namespace platform
