// Any bytes as a table file's content: decoding and line reading must end
// and hand out lines without line feeds.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/pdb_text_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    core::cPDBTextFile file(std::string_view(reinterpret_cast<const char*>(data), size));
    if (!file.IsValid()) {
        std::abort();
    }
    std::wstring line;
    size_t lines = 0;
    while (file.ReadLine(line)) {
        if (line.find(L'\n') != std::wstring::npos || ++lines > size) {
            std::abort();
        }
    }
    return 0;
}
