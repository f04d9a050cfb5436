#include "platform/module_objects.h"

#include <pthread.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <optional>

namespace platform {

namespace {

struct ModuleObject {
    void* object;
    ModuleObjectDeleter deleter;
    ModuleObjectRank rank;
};

// Trivially destructible, so the run-time never destroys it: whatever order
// it destroys the library's statics in, the record is still whole when the
// unload's last step frees what it lists.
constinit pthread_mutex_t gLock = PTHREAD_MUTEX_INITIALIZER;
constinit std::array<ModuleObject, kModuleObjectLimit> gObjects{};
constinit size_t gCount = 0;

constexpr ModuleObjectRank kRanks[] = {ModuleObjectRank::Owners, ModuleObjectRank::Registries,
                                       ModuleObjectRank::Locks};

std::optional<ModuleObject> takeLastOf(ModuleObjectRank rank)
{
    std::optional<ModuleObject> taken;
    pthread_mutex_lock(&gLock);
    for (size_t index = gCount; index-- > 0;) {
        if (gObjects[index].rank == rank) {
            taken = gObjects[index];
            std::copy(gObjects.begin() + static_cast<ptrdiff_t>(index) + 1,
                      gObjects.begin() + static_cast<ptrdiff_t>(gCount),
                      gObjects.begin() + static_cast<ptrdiff_t>(index));
            --gCount;
            break;
        }
    }
    pthread_mutex_unlock(&gLock);
    return taken;
}

}  // namespace

void keepForTheModule(void* object, ModuleObjectDeleter deleter, ModuleObjectRank rank)
{
    pthread_mutex_lock(&gLock);
    if (gCount < gObjects.size()) {
        gObjects[gCount++] = ModuleObject{object, deleter, rank};
    }
    pthread_mutex_unlock(&gLock);
}

void releaseModuleObjects()
{
    // Each object is taken out under the lock and freed without it: freeing
    // one may be the first use of another (a destructor taking a lock never
    // taken before), which records it, to be freed in its own rank's turn.
    for (const ModuleObjectRank rank : kRanks) {
        while (const std::optional<ModuleObject> kept = takeLastOf(rank)) {
            kept->deleter(kept->object);
        }
    }
}

}  // namespace platform
