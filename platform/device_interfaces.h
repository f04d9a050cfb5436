// The present device interfaces of a class, as Windows' setup API lists
// them: a snapshot taken once, then asked for by index.
//
// Only network adapters are known here: each file in
// "<device folder>/interfaces/" (devices.h) is one present interface and
// holds its interface path (UTF-8, one line; a line end after it is not
// part of it). They are listed in the order of their file names, by byte
// value. A missing folder means no adapter is present.
//
// A path is outside input: a file that cannot be read, holds more than
// kInterfaceFileLimit bytes, is not UTF-8 or holds a zero byte gives no
// path at all, rather than a path cut short or read with replacement
// characters, either of which could name another device.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace platform {

inline constexpr wchar_t kNetworkAdapterInterfaceClass[] =
    L"{ad498944-762f-11d0-8dcb-00c04fc3358c}";

// Far beyond any path a detail record takes.
inline constexpr size_t kInterfaceFileLimit = 65536;

class DeviceInterfaceList {
public:
    // The interfaces present now of `interfaceClass` (compared without
    // regard to case; any other class has none).
    static DeviceInterfaceList present(const std::wstring& interfaceClass);

    // The path of interface `index`, as Windows gives it in a detail record
    // of `detailBytes` bytes: a 4-byte size field, then the path in UTF-16
    // with its terminator. Fails with kErrorNoMoreItems past the last
    // interface, with kErrorInsufficientBuffer when the path does not fit
    // the record, and for an interface whose file gives no path with the
    // reason: the read's error, EFBIG (too long) or EILSEQ (not UTF-8 text,
    // or a zero byte in it). Only kErrorNoMoreItems means the list is over.
    bool interfacePath(uint32_t index, uint32_t detailBytes, std::wstring& path) const;

    size_t size() const { return entries_.size(); }

private:
    // A path, or the reason its file gives none.
    struct Entry {
        std::wstring path;
        uint32_t error = 0;
    };
    static Entry readEntry(const std::wstring& file);

    std::vector<Entry> entries_;
};

}  // namespace platform
