#include "platform/device_interfaces.h"

#include <cwctype>

#include "platform/devices.h"
#include "platform/files.h"
#include "platform/last_error.h"
#include "platform/system_errors.h"
#include "platform/text_encoding.h"

namespace platform {

namespace {

// The detail record's size field before the path.
constexpr uint32_t kDetailHeaderBytes = 4;
// An interface file longer than this cannot hold a path that any detail
// record takes; it is listed, but its path fits no record.
constexpr size_t kInterfaceFileLimit = 65536;

bool sameClass(const std::wstring& left, const std::wstring& right)
{
    if (left.size() != right.size()) {
        return false;
    }
    for (size_t i = 0; i < left.size(); ++i) {
        if (std::towlower(static_cast<wint_t>(left[i])) !=
            std::towlower(static_cast<wint_t>(right[i]))) {
            return false;
        }
    }
    return true;
}

std::wstring readInterfacePath(const std::wstring& file)
{
    InputFile input;
    if (!input.open(file)) {
        return {};
    }
    std::string bytes(kInterfaceFileLimit + 1, '\0');
    const std::optional<size_t> count = input.readAt(0, bytes.data(), bytes.size());
    bytes.resize(count.value_or(0));
    while (!bytes.empty() && (bytes.back() == '\n' || bytes.back() == '\r')) {
        bytes.pop_back();
    }
    return fromUtf8(bytes);
}

size_t utf16Units(const std::wstring& text)
{
    size_t units = 0;
    for (wchar_t character : text) {
        units += static_cast<uint32_t>(character) > 0xFFFF ? 2 : 1;
    }
    return units;
}

}  // namespace

DeviceInterfaceList DeviceInterfaceList::present(const std::wstring& interfaceClass)
{
    DeviceInterfaceList list;
    if (!sameClass(interfaceClass, kNetworkAdapterInterfaceClass)) {
        return list;
    }
    const std::wstring folder = deviceFolder() + L"/interfaces";
    const uint32_t savedError = lastError();
    const auto entries = listFolder(folder);
    if (entries) {
        for (const FolderEntry& entry : *entries) {
            if (!entry.isFolder) {
                list.paths_.push_back(readInterfacePath(folder + L"/" + entry.name));
            }
        }
    }
    // An absent folder is no adapter, not a failure.
    setLastError(savedError);
    return list;
}

bool DeviceInterfaceList::interfacePath(uint32_t index, uint32_t detailBytes,
                                        std::wstring& path) const
{
    if (index >= paths_.size()) {
        setLastError(kErrorNoMoreItems);
        return false;
    }
    const std::wstring& found = paths_[index];
    const uint64_t needed = kDetailHeaderBytes + 2 * (static_cast<uint64_t>(utf16Units(found)) + 1);
    if (needed > detailBytes) {
        setLastError(kErrorInsufficientBuffer);
        return false;
    }
    path = found;
    return true;
}

}  // namespace platform
