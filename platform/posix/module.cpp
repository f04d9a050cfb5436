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

bool needsQuotes(std::wstring_view argument)
{
    return argument.empty() || argument.find_first_of(L" \t,\"") != std::wstring_view::npos;
}

// The run-time's reading rules: 2n backslashes before a quote give n
// backslashes and end or begin a quoted part, 2n+1 give n and a literal
// quote, and backslashes before anything else are taken as they are.
void appendQuoted(std::wstring& out, std::wstring_view argument)
{
    out += L'"';
    size_t backslashes = 0;
    for (wchar_t ch : argument) {
        if (ch == L'\\') {
            ++backslashes;
            continue;
        }
        if (ch == L'"') {
            out.append(backslashes * 2 + 1, L'\\');
        } else {
            out.append(backslashes, L'\\');
        }
        backslashes = 0;
        out += ch;
    }
    // The closing quote follows these, so they must be doubled too.
    out.append(backslashes * 2, L'\\');
    out += L'"';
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
            appendQuoted(tail, argument);
        } else {
            tail += argument;
        }
    }
    return tail;
}

}  // namespace platform
