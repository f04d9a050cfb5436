#include "pakbin/package_check.h"

#include <cstdlib>
#include <optional>

#include "pakbin/launcher_resources.h"
#include "pakbin/log_files.h"
#include "pakbin/message_text.h"
#include "platform/code_signature.h"
#include "platform/files.h"
#include "platform/message_box.h"
#include "platform/resources.h"

namespace pakbin {

namespace {

// BIN_LEN's text up to its terminator; nothing when the module has none.
std::optional<std::string> recordedLengthText(const platform::Module& instance)
{
    std::optional<std::string> bytes = platform::loadResource(
        instance, platform::resource_type::kRcdata, std::string(rcdata::kBinLen));
    if (!bytes) {
        return std::nullopt;
    }
    const std::size_t end = bytes->find('\0');
    if (end != std::string::npos) {
        bytes->resize(end);
    }
    return bytes;
}

// The run-time's decimal reading: leading white space and a sign, then
// digits up to the first other character; out of range clamps.
int64_t readRecordedLength(const std::string& text)
{
    return static_cast<int64_t>(std::strtoll(text.c_str(), nullptr, 10));
}

// A size is never negative, and an unreadable file (all bits set) is
// never equal to a recorded length, which is at most 2^63 - 1.
bool sizeMatches(uint64_t size, int64_t recorded)
{
    return recorded >= 0 && size == static_cast<uint64_t>(recorded);
}

int checkLength(const platform::Module& instance, platform::WindowHandle window, bool silent)
{
    const std::optional<std::string> text = recordedLengthText(instance);
    if (!text) {
        return 0;
    }
    const int64_t recorded = readRecordedLength(*text);
    if (instance.path.empty() || instance.path.size() >= kModulePathCapacity) {
        return 0;
    }
    if (sizeMatches(packageFileSize(instance.path), recorded)) {
        logMessage(msg::kPackageAuthenticated);
        return 1;
    }
    logMessage(msg::kAuthenticationFailure);
    if (!silent) {
        platform::showMessageBox(
            {window, messageText(msg::kPackageChanged), L"", platform::BoxIcon::Error});
    }
    logMessage(msg::kUpdateCancelled);
    return 0;
}

}  // namespace

uint64_t packageFileSize(const std::wstring& path)
{
    const std::optional<platform::FileAttributes> attributes = platform::fileAttributes(path);
    return attributes ? attributes->size : kUnreadableFileSize;
}

int hasEmbeddedSignature(const std::wstring& path)
{
    try {
        return platform::hasTrustedCodeSignature(path) ? 1 : 0;
    } catch (...) {
        return 0;
    }
}

int checkPackageLength(const platform::Module& instance, platform::WindowHandle window, bool silent)
{
    try {
        return checkLength(instance, window, silent);
    } catch (...) {
        return 0;
    }
}

int checkPackageLength(platform::WindowHandle window, bool silent)
{
    return checkPackageLength(platform::currentModule(), window, silent);
}

int checkPackage(const platform::Module& instance, platform::WindowHandle window, bool silent)
{
    if (!instance.path.empty() && hasEmbeddedSignature(instance.path) == 1) {
        return 1;
    }
    return checkPackageLength(instance, window, silent);
}

int checkPackage(platform::WindowHandle window, bool silent)
{
    return checkPackage(platform::currentModule(), window, silent);
}

}  // namespace pakbin
