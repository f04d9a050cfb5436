// The process-wide objects of the layer and the core (the handle table, the
// registries of live devices and thread states, their locks) are made on
// first use. In a program they live until the process ends, reachable from
// their static pointers, since threads may still use them while the process
// runs its exit handlers. A shared library that is unloaded and loaded again
// cannot leave them behind: each load makes its own set, so its unload frees
// them as its very last step (releaseModuleObjects), once every thread of
// its own has ended and been joined. A library whose stop failed keeps them,
// since its surviving thread may still use them.
#pragma once

#include <cstddef>

namespace platform {

// The order of release: every object of a rank is freed before those of the
// next, so a rank's destructors may still use the objects of later ranks.
enum class ModuleObjectRank {
    // Owns objects of its own (the handle table) whose destructors take the
    // locks and update the registries below.
    Owners,
    // Maps and sets of live objects, and the thread-state key.
    Registries,
    Locks,
};

using ModuleObjectDeleter = void (*)(void*);

// How many objects the layer records; there are fewer than ten. One more is
// kept for the process, as in a program.
constexpr size_t kModuleObjectLimit = 16;

// Records `object` for releaseModuleObjects, which frees it with `deleter`.
void keepForTheModule(void* object, ModuleObjectDeleter deleter, ModuleObjectRank rank);

template <class T>
T* madeForTheModule(T* object, ModuleObjectRank rank)
{
    keepForTheModule(
        object, [](void* kept) { delete static_cast<T*>(kept); }, rank);
    return object;
}

// The last step of a shared library's unload, after releaseHostThreads (see
// threads.h) and only when none of its threads can still run: frees every
// recorded object, rank by rank, the later made first within a rank.
// Nothing of the layer or the core may be used afterwards. A program never
// calls it.
void releaseModuleObjects();

}  // namespace platform
