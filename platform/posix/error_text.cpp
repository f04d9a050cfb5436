#include "platform/error_text.h"

#include <cstring>
#include <limits>

#include "platform/text_encoding.h"

namespace platform {

std::optional<std::wstring> systemErrorText(uint32_t code)
{
    if (code > static_cast<uint32_t>(std::numeric_limits<int>::max())) {
        return std::nullopt;
    }
    // Unlike strerror, which makes up "Unknown error N", this one tells an
    // unknown number apart; the text is the same as strerror's in the C
    // locale, not translated.
    const char* text = strerrordesc_np(static_cast<int>(code));
    if (text == nullptr) {
        return std::nullopt;
    }
    return fromUtf8(text);
}

}  // namespace platform
