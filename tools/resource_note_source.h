// Resources built into a module at compile time: pakres turns files into a
// C++ source that holds them as one resource table in an ELF note, which
// the OS layer finds in the loaded image (platform/loaded_module.h).
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/resources.h"

namespace pakimage {

// How a text file is stored as a resource.
enum class TextForm {
    Bytes,    // as the file holds it
    Crlf,     // lines ended by CR LF, the last line without a line end
    Utf16Le,  // the Crlf form in UTF-16 little-endian behind its byte-order mark
    Utf16Be,  // the same in big-endian
};

std::optional<TextForm> textFormNamed(std::string_view name);

// The stored bytes of a file of UTF-8 text (or any bytes, for Bytes).
std::string storedForm(std::string_view bytes, TextForm form);

// A C++ source file that defines the note holding the table.
std::string noteSource(const platform::ResourceTable& table);

}  // namespace pakimage
