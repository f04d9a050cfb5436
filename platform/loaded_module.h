// Modules as the system loaded them into this process (the program and its
// shared libraries), and the resources built into a module's loaded image:
// Windows's module handle with FindResource, LoadResource and LockResource.
//
// A module's resources are resource tables (see resources.h) that the build
// compiles into the module as ELF notes: the notes lie in a loaded segment,
// so they are found in memory without reading any file, survive `strip`,
// and cannot get out of step with the module they came with.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "platform/resources.h"

namespace platform {

// A loaded module, known by any address inside its image.
struct LoadedModule {
    const void* address = nullptr;
};

// The module whose image holds the address (code or data).
LoadedModule moduleContaining(const void* address);

// The module that this layer's code is linked into: for code of a shared
// library, that library; for a program, the program.
LoadedModule thisModule();

// A resource of the module's image, found by type and name as
// ResourceTable::find does; the bytes stay valid while the module is
// loaded. Nothing when the address is in no loaded module or the module
// has no such resource. When several tables are built in, the first that
// holds the resource answers.
std::optional<std::string_view> findModuleResource(const LoadedModule& module,
                                                   const ResourceId& type, const ResourceId& name);

// How a resource table is carried as a note: the note's name (with its
// terminating zero) and type. The build tool writes them, the layer reads
// them.
inline constexpr char kResourceNoteName[] = "PAKRSRC";
inline constexpr uint32_t kResourceNoteType = 1;

}  // namespace platform
