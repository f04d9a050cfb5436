// A text file or text resource held whole as one wide string and handed
// out line by line: the form in which the database tables and the
// device-image files arrive. UTF-16 behind a byte-order mark in either
// byte order is read as such; everything else is the ANSI code page, which
// is UTF-8 here.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "platform/loaded_module.h"

namespace core {

// Called with a file's name after its size was taken and before its bytes
// are read: the moment at which the file may change under the reader.
// Tests use it to change the file right then. Nothing is called by default.
using PDBTextFileReadPause = std::function<void(const std::wstring& fileName)>;
void SetPDBTextFileReadPause(PDBTextFileReadPause pause);

class cPDBTextFile {
public:
    // Statuses: 0 when the text is valid, else the reason it is not. They
    // are Windows's error numbers where the reason is not a system call's.
    static constexpr uint32_t kStatusValid = 0;
    static constexpr uint32_t kStatusNoName = 2;  // no file name given
    static constexpr uint32_t kStatusNoMemory = 8;
    static constexpr uint32_t kStatusBadSize = 31;           // size unreadable or too large
    static constexpr uint32_t kStatusEmptyFile = 1006;       // nothing to read, or nothing left
    static constexpr uint32_t kStatusNoResourceData = 1812;  // a resource of no bytes
    static constexpr uint32_t kStatusNoResource = 1814;

    // The largest file read: larger ones are refused by their whole 64-bit
    // size, not only by its low 32 bits.
    static constexpr uint64_t kLargestFile = 0x800000;

    // Reads a file; a failure leaves the system's error number of the step
    // that failed, or one of the statuses above.
    explicit cPDBTextFile(const std::wstring& fileName);
    // Reads a resource of a loaded module, found by number and type name.
    cPDBTextFile(const platform::LoadedModule& module, uint16_t resourceID,
                 const std::wstring& typeName);
    // Decodes bytes already in memory, as a file or resource is decoded.
    explicit cPDBTextFile(std::string_view bytes);
    virtual ~cPDBTextFile() = default;

    virtual bool IsValid() const;
    uint32_t GetStatus() const { return mStatus; }

    // The next line without its line feed and one carriage return before
    // it; false at the end or when the text is not valid (the string is
    // then left alone). A text ending in a line feed has no empty last line.
    bool ReadLine(std::wstring& line);

private:
    void Decode(std::string_view bytes);

    std::wstring mText;
    size_t mCursor = 0;
    uint32_t mStatus = kStatusNoName;
};

}  // namespace core
