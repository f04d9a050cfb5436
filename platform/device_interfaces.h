// The present device interfaces of a class, as Windows' setup API lists
// them: a snapshot taken once, then asked for by index.
//
// Only network adapters are known here: each file in
// "<device folder>/interfaces/" (devices.h) is one present interface and
// holds its interface path (UTF-8, one line; a line end after it is not
// part of it). They are listed in the order of their file names, by byte
// value. A missing folder means no adapter is present.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace platform {

inline constexpr wchar_t kNetworkAdapterInterfaceClass[] =
    L"{ad498944-762f-11d0-8dcb-00c04fc3358c}";

class DeviceInterfaceList {
public:
    // The interfaces present now of `interfaceClass` (compared without
    // regard to case; any other class has none).
    static DeviceInterfaceList present(const std::wstring& interfaceClass);

    // The path of interface `index`, as Windows gives it in a detail record
    // of `detailBytes` bytes: a 4-byte size field, then the path in UTF-16
    // with its terminator. Fails with kErrorNoMoreItems past the last
    // interface and with kErrorInsufficientBuffer when the path does not
    // fit the record.
    bool interfacePath(uint32_t index, uint32_t detailBytes, std::wstring& path) const;

    size_t size() const { return paths_.size(); }

private:
    std::vector<std::wstring> paths_;
};

}  // namespace platform
