// A module's built-in resources: ELF notes in its loaded image, found
// through the loader's list of program headers.
#include "platform/loaded_module.h"

#include <link.h>

#include <cstring>

namespace platform {

namespace {

struct Search {
    uintptr_t address = 0;
    const ResourceId* type = nullptr;
    const ResourceId* name = nullptr;
    std::optional<std::string_view> data;
};

uint32_t readWord(const unsigned char* at)
{
    uint32_t value = 0;
    std::memcpy(&value, at, sizeof value);
    return value;
}

uint64_t alignUp(uint64_t value, uint64_t alignment)
{
    return (value + alignment - 1) / alignment * alignment;
}

bool holdsAddress(const dl_phdr_info& info, uintptr_t address)
{
    for (ElfW(Half) i = 0; i < info.dlpi_phnum; ++i) {
        const ElfW(Phdr)& header = info.dlpi_phdr[i];
        const uintptr_t start = info.dlpi_addr + header.p_vaddr;
        if (header.p_type == PT_LOAD && address >= start && address - start < header.p_memsz) {
            return true;
        }
    }
    return false;
}

// Walks one note segment. Every size is checked against what is left of
// the segment before it is used, so a damaged note ends the walk.
void searchNotes(const unsigned char* notes, uint64_t size, uint64_t alignment, Search& search)
{
    constexpr uint64_t kHeaderSize = 12;
    constexpr uint64_t kNameSize = sizeof kResourceNoteName;
    uint64_t at = 0;
    while (!search.data && size - at >= kHeaderSize) {
        const uint64_t nameSize = readWord(notes + at);
        const uint64_t dataSize = readWord(notes + at + 4);
        const uint32_t type = readWord(notes + at + 8);
        const uint64_t dataAt = at + kHeaderSize + alignUp(nameSize, alignment);
        if (dataAt > size || dataSize > size - dataAt) {
            return;
        }
        if (type == kResourceNoteType && nameSize == kNameSize &&
            std::memcmp(notes + at + kHeaderSize, kResourceNoteName, kNameSize) == 0) {
            const std::string_view table(reinterpret_cast<const char*>(notes + dataAt),
                                         static_cast<size_t>(dataSize));
            search.data = ResourceTable::findData(table, *search.type, *search.name);
        }
        at = dataAt + alignUp(dataSize, alignment);
        if (at > size) {
            return;
        }
    }
}

int searchModule(dl_phdr_info* info, size_t, void* context)
{
    Search& search = *static_cast<Search*>(context);
    if (!holdsAddress(*info, search.address)) {
        return 0;
    }
    for (ElfW(Half) i = 0; i < info->dlpi_phnum && !search.data; ++i) {
        const ElfW(Phdr)& header = info->dlpi_phdr[i];
        if (header.p_type != PT_NOTE) {
            continue;
        }
        const uint64_t alignment = header.p_align == 8 ? 8 : 4;
        searchNotes(reinterpret_cast<const unsigned char*>(info->dlpi_addr + header.p_vaddr),
                    header.p_memsz, alignment, search);
    }
    return 1;  // the module is found: stop the loader's walk
}

}  // namespace

LoadedModule moduleContaining(const void* address)
{
    return LoadedModule{address};
}

LoadedModule thisModule()
{
    // Internal linkage: every module that links the layer has its own copy,
    // so the address always lies in the module asking.
    static const char anchor = 0;
    return LoadedModule{&anchor};
}

std::optional<std::string_view> findModuleResource(const LoadedModule& module,
                                                   const ResourceId& type, const ResourceId& name)
{
    if (module.address == nullptr) {
        return std::nullopt;
    }
    Search search;
    search.address = reinterpret_cast<uintptr_t>(module.address);
    search.type = &type;
    search.name = &name;
    dl_iterate_phdr(searchModule, &search);
    return search.data;
}

}  // namespace platform
