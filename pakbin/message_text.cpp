#include "pakbin/message_text.h"

#include <vector>

#include "platform/error_text.h"
#include "platform/language.h"
#include "platform/message_table.h"
#include "platform/module.h"

namespace pakbin {

namespace {

constexpr uint16_t kUsEnglish = 1033;
constexpr uint16_t kCarriedLanguages[] = {1033, 1031, 3082, 1036, 1041, 2052};

bool isLineEnd(wchar_t c)
{
    return c == L'\r' || c == L'\n';
}

}  // namespace

uint16_t messageLanguage()
{
    uint16_t language = platform::systemDefaultLanguage();
    for (uint16_t carried : kCarriedLanguages) {
        if (language == carried) {
            return language;
        }
    }
    return kUsEnglish;
}

int loadMessageText(uint32_t id, std::wstring& text, std::initializer_list<std::wstring> inserts)
{
    text.clear();
    std::optional<std::wstring> formatted = platform::formatMessage(
        platform::currentModule(), id, messageLanguage(), std::vector<std::wstring>(inserts));
    if (!formatted) {
        return 0;
    }
    // Every stored entry ends with a line end; the first character stays
    // even when it is one.
    std::size_t end = formatted->size();
    while (end > 1 && isLineEnd((*formatted)[end - 1])) {
        --end;
    }
    formatted->resize(end);
    // A text longer than the callers' buffers (a run header with a very long
    // command line) is cut to fit rather than lost.
    if (formatted->size() >= kMessageCapacity) {
        formatted->resize(kMessageCapacity - 1);
    }
    text = std::move(*formatted);
    return 1;
}

std::wstring messageText(uint32_t id, std::initializer_list<std::wstring> inserts)
{
    std::wstring text;
    loadMessageText(id, text, inserts);
    return text;
}

bool systemErrorText(uint32_t code, std::wstring& text, ErrorTextLookup lookup)
{
    std::optional<std::wstring> system = lookup(code);
    if (!system) {
        return false;
    }
    std::size_t end = system->find_last_not_of(L" \t\r\n");
    system->resize(end == std::wstring::npos ? 0 : end + 1);
    text = std::move(*system);
    return true;
}

}  // namespace pakbin
