#include "platform/module.h"

#include <unistd.h>

#include <cerrno>
#include <string>
#include <string_view>

#include "platform/last_error.h"
#include "platform/text_encoding.h"

namespace platform {

namespace {

// readlink does not say whether it cut the name short; a result that fills
// the buffer is read again with a larger one, up to this size.
constexpr size_t kLongestLinkTarget = 1 << 16;

// A shell has already taken away the quotes that held an argument with
// blanks together; enclosing it again keeps it one token for the launcher.
// An argument that still holds a quote character carries quotes the user
// meant for the launcher's tokenizer, as typed at a Windows prompt, and
// passes as it is, commas included.
bool needsQuotes(std::wstring_view argument)
{
    return argument.find_first_of(L" \t") != std::wstring_view::npos &&
           argument.find_first_of(L"\"'") == std::wstring_view::npos;
}

}  // namespace

std::optional<std::wstring> ownModulePath()
{
    std::string buffer(256, '\0');
    for (;;) {
        const ssize_t length = readlink("/proc/self/exe", buffer.data(), buffer.size());
        if (length < 0) {
            setLastError(static_cast<uint32_t>(errno));
            return std::nullopt;
        }
        if (static_cast<size_t>(length) < buffer.size()) {
            buffer.resize(static_cast<size_t>(length));
            if (!isUtf8Text(buffer)) {
                setLastError(EILSEQ);
                return std::nullopt;
            }
            return fromUtf8(buffer);
        }
        if (buffer.size() >= kLongestLinkTarget) {
            setLastError(ENAMETOOLONG);
            return std::nullopt;
        }
        buffer.resize(buffer.size() * 2);
    }
}

bool ownModulePathIsText()
{
    return ownModulePath() || lastError() != EILSEQ;
}

const Module& currentModule()
{
    static const Module module{ownModulePath().value_or(std::wstring())};
    return module;
}

std::wstring commandLineTail(int argc, const char* const* argv)
{
    std::wstring tail;
    if (argv == nullptr) {
        return tail;
    }
    for (int i = 1; i < argc && argv[i] != nullptr; ++i) {
        if (i > 1) {
            tail += L' ';
        }
        const std::wstring argument = fromUtf8(argv[i]);
        if (needsQuotes(argument)) {
            tail += L'"' + argument + L'"';
        } else {
            tail += argument;
        }
    }
    return tail;
}

}  // namespace platform
