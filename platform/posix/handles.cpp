#include "platform/handles.h"
#include "platform/module_objects.h"

#include <cerrno>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "platform/last_error.h"
#include "platform/posix/kernel_objects.h"

namespace platform {

namespace detail {

namespace {

struct HandleTable {
    std::mutex lock;
    std::unordered_map<uint64_t, std::shared_ptr<Object>> objects;
    // Counts on from 1 for the process's life: a value is never handed out
    // twice, so a stale handle can never reach a newer object.
    uint64_t lastValue = 0;
};

// Handles the library never closed are destroyed with it. Their objects'
// destructors may close further handles, so each round takes the objects
// out of the table first and destroys them outside its lock.
void freeTable(void* kept)
{
    std::unique_ptr<HandleTable> handles(static_cast<HandleTable*>(kept));
    for (;;) {
        std::unordered_map<uint64_t, std::shared_ptr<Object>> left;
        {
            std::lock_guard guard(handles->lock);
            left.swap(handles->objects);
        }
        if (left.empty()) {
            return;
        }
    }
}

HandleTable& table()
{
    // Not destroyed with the other statics: threads may still close handles
    // while the process runs its exit handlers.
    static HandleTable* const instance = [] {
        auto* made = new HandleTable;
        keepForTheModule(made, &freeTable, ModuleObjectRank::Owners);
        return made;
    }();
    return *instance;
}

}  // namespace

void setInvalidArgument()
{
    setLastError(EINVAL);
}

Handle insertHandle(std::shared_ptr<Object> object)
{
    HandleTable& handles = table();
    std::lock_guard guard(handles.lock);
    const Handle handle{++handles.lastValue};
    handles.objects.emplace(handle.value, std::move(object));
    return handle;
}

std::shared_ptr<Object> lookupHandle(Handle handle)
{
    HandleTable& handles = table();
    {
        std::lock_guard guard(handles.lock);
        const auto found = handles.objects.find(handle.value);
        if (found != handles.objects.end()) {
            return found->second;
        }
    }
    setLastError(EBADF);
    return nullptr;
}

}  // namespace detail

bool closeHandle(Handle handle)
{
    std::shared_ptr<detail::Object> object;
    {
        auto& handles = detail::table();
        std::lock_guard guard(handles.lock);
        const auto found = handles.objects.find(handle.value);
        if (found != handles.objects.end()) {
            object = std::move(found->second);
            handles.objects.erase(found);
        }
    }
    if (!object) {
        setLastError(EBADF);
        return false;
    }
    object->closed();
    return true;
}

}  // namespace platform
