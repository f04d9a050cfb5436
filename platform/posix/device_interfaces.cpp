/*
 * Lists interface paths for the network adapter class only. Each regular file in the device
 * folder's interfaces folder holds one UTF-8 path and is read when the list is made. A file that
 * cannot be read keeps its error in its own entry, and interfacePath reports that error only when
 * the entry is asked for, so one bad file does not hide the others. Any other class yields an
 * empty list.
 */
#include "platform/device_interfaces.h"

#include <cerrno>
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

// Compares case-insensitively, each character lowered with towlower.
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

// The reason of the failure just met, never 0: a 0 would read as a path.
uint32_t failureReason()
{
    const uint32_t reason = lastError();
    return reason != 0 ? reason : EIO;
}

// Counts the UTF-16 units the path would take: a character above 0xFFFF needs a surrogate pair, so
// L"a" followed by U+1F600 counts 3.
size_t utf16Units(const std::wstring& text)
{
    size_t units = 0;
    for (wchar_t character : text) {
        units += static_cast<uint32_t>(character) > 0xFFFF ? 2 : 1;
    }
    return units;
}

}  // namespace

DeviceInterfaceList::Entry DeviceInterfaceList::readEntry(const std::wstring& file)
{
    Entry entry;
    InputFile input;
    // Never a named pipe: opening one would wait for a writer.
    if (!input.openRegular(file)) {
        entry.error = failureReason();
        return entry;
    }
    // One byte more than the limit tells a file at the limit from a longer one.
    std::string bytes(kInterfaceFileLimit + 1, '\0');
    const std::optional<size_t> count = input.readAt(0, bytes.data(), bytes.size());
    if (!count) {
        entry.error = failureReason();
        return entry;
    }
    if (*count > kInterfaceFileLimit) {
        entry.error = EFBIG;
        return entry;
    }
    bytes.resize(*count);
    // Trailing line ends are dropped, so a file holding "/dev/x\r\n" yields "/dev/x".
    while (!bytes.empty() && (bytes.back() == '\n' || bytes.back() == '\r')) {
        bytes.pop_back();
    }
    // An embedded zero byte or invalid UTF-8 fails the entry with EILSEQ.
    if (bytes.find('\0') != std::string::npos || !fromUtf8Strictly(bytes, entry.path)) {
        entry.error = EILSEQ;
    }
    return entry;
}

DeviceInterfaceList DeviceInterfaceList::present(const std::wstring& interfaceClass)
{
    DeviceInterfaceList list;
    if (!sameClass(interfaceClass, kNetworkAdapterInterfaceClass)) {
        return list;
    }
    const std::wstring folder = deviceFolder() + L"/interfaces";
    // Saved so the errors met while listing and reading, which are kept per entry, do not leak
    // into lastError().
    const uint32_t savedError = lastError();
    const auto entries = listFolder(folder);
    if (entries) {
        for (const FolderEntry& entry : *entries) {
            if (!entry.isFolder) {
                list.entries_.push_back(readEntry(folder + L"/" + entry.name));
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
    if (index >= entries_.size()) {
        setLastError(kErrorNoMoreItems);
        return false;
    }
    if (entries_[index].error != 0) {
        setLastError(entries_[index].error);
        return false;
    }
    const std::wstring& found = entries_[index].path;
    // Room for the size field plus the path in two-byte units with its terminator: a 6-unit path
    // needs 4 + 2 * 7 = 18 bytes.
    const uint64_t needed = kDetailHeaderBytes + 2 * (static_cast<uint64_t>(utf16Units(found)) + 1);
    if (needed > detailBytes) {
        setLastError(kErrorInsufficientBuffer);
        return false;
    }
    path = found;
    return true;
}

}  // namespace platform
