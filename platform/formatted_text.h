// Text with character formatting, as a rich-text control shows it: runs of
// characters that share their attributes. A paragraph ends with '\n'; '\t'
// is a tab.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace platform {

struct TextColor {
    uint8_t red = 0;
    uint8_t green = 0;
    uint8_t blue = 0;
    bool operator==(const TextColor&) const = default;
};

struct TextAttributes {
    bool bold = false;
    bool italic = false;
    bool underline = false;
    // Font size in half points; 0 keeps the control's own size.
    int halfPoints = 0;
    // Empty keeps the control's own font.
    std::wstring fontName;
    // Nothing keeps the control's own colour.
    std::optional<TextColor> color;
    bool operator==(const TextAttributes&) const = default;
};

struct TextRun {
    std::wstring text;
    TextAttributes attributes;
    bool operator==(const TextRun&) const = default;
};

struct FormattedText {
    std::vector<TextRun> runs;
    bool operator==(const FormattedText&) const = default;
};

}  // namespace platform
