/*
 * Turns an RTF document into runs of text, each run sharing the same bold, italic, underline,
 * size, font name and colour. Anything that does not start with "{\rtf" is read as plain code page
 * 1252 text instead. Reader walks the bytes once: braces push and pop a copy of the group state,
 * backslashes start control symbols or words that change that state or its destination, and every
 * other byte becomes a character. Each character goes to the font table, the colour table,
 * nowhere, or the output, depending on the current group's destination. appendText starts a new
 * run whenever the attributes differ from those of the last run.
 */
#include "pakbin/rtf_reader.h"

#include <algorithm>
#include <array>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace pakbin {

namespace {

using platform::FormattedText;
using platform::TextAttributes;
using platform::TextColor;

// A control word longer than this is no word RTF defines; the rest of it is
// read as text.
constexpr std::size_t kMaxControlWordLength = 32;
// Parameters are signed 16- or 32-bit numbers; more digits than this are
// read but do not count.
constexpr std::size_t kMaxParameterDigits = 10;

// 0x80 to 0x9F are the characters where code page 1252 differs from
// Latin-1; the five holes map to the control characters of the same value,
// as Windows maps them.
constexpr std::array<wchar_t, 32> kCp1252High = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// Where characters of the current group go: to the output, nowhere, the font name being built, or
// the colour entry being built.
enum class Destination { Text, Skip, FontTable, ColorTable };

// Everything a group can change. Opening a group copies the enclosing group's state, and closing
// it returns to that state, so formatting set inside braces ends with them.
struct GroupState {
    Destination destination = Destination::Text;
    bool bold = false;
    bool italic = false;
    bool underline = false;
    // The font size in half points, as \fs gives it; 0 means unset.
    int halfPoints = 0;
    // The font number from \f; when empty, the document's default from \deff applies.
    std::optional<int> font;
    // An index into the colour table from \cf; 0 means no colour.
    int color = 0;
    // Characters that stand in for a "\uN" character in readers without
    // Unicode, skipped here.
    int unicodeSkip = 1;
};

// Destinations whose content is not text of the document.
bool isSkippedDestination(std::string_view word)
{
    static const char* const kSkipped[] = {
        "stylesheet",
        "info",
        "pict",
        "header",
        "headerl",
        "headerr",
        "headerf",
        "footer",
        "footerl",
        "footerr",
        "footerf",
        "footnote",
        "object",
        "fldinst",
        "filetbl",
        "listtable",
        "listoverridetable",
        "revtbl",
        "rsidtbl",
        "generator",
        "xmlnstbl",
        "themedata",
        "colorschememapping",
        "latentstyles",
        "datastore",
        "pntxta",
        "pntxtb",
        "template",
        "userprops",
        "bkmkstart",
        "bkmkend",
        "annotation",
        "atnid",
        "atnauthor",
        "comment",
        "nonshppict",
        "shp",
        "shpinst",
        "objdata",
        "fontemb",
        "fontfile",
    };
    // A linear, exact and case-sensitive match, run for every control word read outside the font
    // and colour tables.
    for (const char* skipped : kSkipped) {
        if (word == skipped) {
            return true;
        }
    }
    return false;
}

class Reader {
public:
    explicit Reader(std::string_view document) : input_(document) {}

    FormattedText read()
    {
        // Bare line ends in the source are layout and produce nothing.
        while (position_ < input_.size()) {
            const unsigned char byte = static_cast<unsigned char>(input_[position_++]);
            switch (byte) {
            case '{':
                openGroup();
                break;
            case '}':
                closeGroup();
                break;
            case '\\':
                readControl();
                break;
            case '\r':
            case '\n':
                break;
            default:
                character(cp1252ToUnicode(byte), true);
                break;
            }
        }
        // output_ is moved out, so each Reader yields its text once.
        return std::move(output_);
    }

private:
    GroupState& current() { return states_.back(); }

    void openGroup()
    {
        // Beyond the depth limit a group only counts, so that its closing
        // brace does not pop a group that is really open.
        if (states_.size() >= kMaxRtfGroupDepth) {
            ++uncountedDepth_;
        } else {
            states_.push_back(current());
        }
        skipCount_ = 0;
    }

    void closeGroup()
    {
        skipCount_ = 0;
        if (uncountedDepth_ > 0) {
            --uncountedDepth_;
            return;
        }
        // The outermost group, or a brace too many, leaves the document's
        // own state in place.
        if (states_.size() <= 1) {
            return;
        }
        // The destination is read before popping. When a font table group ends, the entry still
        // being built, which may lack its ";", is committed.
        const Destination ending = current().destination;
        states_.pop_back();
        if (ending == Destination::FontTable && current().destination != Destination::FontTable) {
            commitFont();
        }
    }

    void readControl()
    {
        // A backslash as the last byte of the input is dropped.
        if (position_ >= input_.size()) {
            return;
        }
        const char first = input_[position_];
        if (isLetter(first)) {
            readControlWord();
            return;
        }
        ++position_;
        switch (first) {
        case '\'':
            readHexCharacter();
            break;
        case '\\':
        case '{':
        case '}':
            character(static_cast<wchar_t>(first), true);
            break;
        case '~':
            character(L'\u00A0', true);
            break;
        case '_':
            character(L'\u2011', true);
            break;
        case '-':
            countSkipped();
            break;
        case '*':
            // An optional destination: a reader that does not know it skips
            // it, and this one knows none of them.
            current().destination = Destination::Skip;
            break;
        case '\r':
        case '\n':
            // A backslash directly before a line end acts as a paragraph break.
            character(L'\n', false);
            break;
        default:
            break;
        }
    }

    void readHexCharacter()
    {
        // When a digit is missing or not hex, nothing is emitted and the position stays on that
        // byte. For example, "\'4g" consumes "4", and "g" is then read as text.
        int value = 0;
        for (int digit = 0; digit < 2; ++digit) {
            if (position_ >= input_.size()) {
                return;
            }
            const int nibble = hexValue(input_[position_]);
            if (nibble < 0) {
                return;
            }
            value = value * 16 + nibble;
            ++position_;
        }
        character(cp1252ToUnicode(static_cast<unsigned char>(value)), true);
    }

    void readControlWord()
    {
        const std::size_t start = position_;
        while (position_ < input_.size() && isLetter(input_[position_]) &&
               position_ - start < kMaxControlWordLength) {
            ++position_;
        }
        const std::string_view word = input_.substr(start, position_ - start);

        std::optional<long> parameter;
        bool negative = false;
        // A "-" is a sign only when a digit follows it; otherwise it stays in the input and is
        // read as text.
        if (position_ < input_.size() && input_[position_] == '-' &&
            position_ + 1 < input_.size() && isDigit(input_[position_ + 1])) {
            negative = true;
            ++position_;
        }
        std::size_t digits = 0;
        long value = 0;
        while (position_ < input_.size() && isDigit(input_[position_])) {
            // Digits past the tenth are consumed but not added to the value.
            if (digits < kMaxParameterDigits) {
                value = value * 10 + (input_[position_] - '0');
            }
            ++digits;
            ++position_;
        }
        if (digits > 0) {
            parameter = negative ? -value : value;
        }
        // One blank ends a control word and belongs to it.
        if (position_ < input_.size() && input_[position_] == ' ') {
            ++position_;
        }
        controlWord(word, parameter);
    }

    void controlWord(std::string_view word, std::optional<long> parameter)
    {
        GroupState& state = current();
        // Without a parameter a word counts as 1, so "\b" turns bold on and "\b0" turns it off.
        const long number = parameter.value_or(1);
        const bool on = !parameter || *parameter != 0;

        // \bin comes before the Skip test because its bytes must be passed over in any
        // destination. A count larger than the input that remains stops at the end of the input.
        if (word == "bin") {
            // Binary data: its bytes are not RTF.
            const std::size_t count = number > 0 ? static_cast<std::size_t>(number) : 0;
            position_ += std::min(count, input_.size() - position_);
            return;
        }
        // Inside a skipped group every other word is ignored, including words that would open a
        // table.
        if (state.destination == Destination::Skip) {
            return;
        }
        if (word == "fonttbl") {
            state.destination = Destination::FontTable;
            return;
        }
        if (word == "colortbl") {
            state.destination = Destination::ColorTable;
            colorPending_ = {};
            return;
        }
        if (isSkippedDestination(word)) {
            state.destination = Destination::Skip;
            return;
        }
        if (state.destination == Destination::FontTable) {
            // \fN closes the previous entry and starts entry N; its name then arrives as
            // characters up to ";".
            if (word == "f" && parameter) {
                commitFont();
                fontIndex_ = static_cast<int>(*parameter);
            }
            return;
        }
        if (state.destination == Destination::ColorTable) {
            // Components are clamped to the range 0 to 255, so \red300 stores 255.
            const int component = static_cast<int>(number < 0 ? 0 : number > 255 ? 255 : number);
            if (word == "red") {
                colorPending_.red = static_cast<uint8_t>(component);
                colorHasValue_ = true;
            } else if (word == "green") {
                colorPending_.green = static_cast<uint8_t>(component);
                colorHasValue_ = true;
            } else if (word == "blue") {
                colorPending_.blue = static_cast<uint8_t>(component);
                colorHasValue_ = true;
            }
            return;
        }

        if (word == "par" || word == "line" || word == "sect" || word == "page") {
            character(L'\n', false);
        } else if (word == "tab") {
            character(L'\t', false);
        } else if (word == "b") {
            state.bold = on;
        } else if (word == "i") {
            state.italic = on;
        } else if (word == "ul") {
            state.underline = on;
        } else if (word == "ulnone") {
            state.underline = false;
        } else if (word == "fs") {
            // No parameter, or a size outside 1 to 3276 half points, resets the size to 0 (unset).
            state.halfPoints =
                parameter && *parameter > 0 && *parameter < 3277 ? static_cast<int>(*parameter) : 0;
        } else if (word == "f") {
            if (parameter) {
                state.font = static_cast<int>(*parameter);
            }
        } else if (word == "cf") {
            state.color = parameter ? static_cast<int>(*parameter) : 0;
        } else if (word == "plain") {
            state.bold = false;
            state.italic = false;
            state.underline = false;
            state.halfPoints = 0;
            state.font.reset();
            state.color = 0;
        } else if (word == "deff") {
            if (parameter) {
                defaultFont_ = static_cast<int>(*parameter);
            }
        } else if (word == "uc") {
            state.unicodeSkip =
                parameter && *parameter >= 0 ? static_cast<int>(std::min(*parameter, 16L)) : 1;
        } else if (word == "u") {
            if (parameter) {
                long code = *parameter;
                // Values above 32767 are written as negative 16-bit numbers.
                if (code < 0) {
                    code += 65536;
                }
                unicodeCharacter(code);
            }
            skipCount_ = state.unicodeSkip;
        } else if (word == "emdash") {
            character(L'\u2014', true);
        } else if (word == "endash") {
            character(L'\u2013', true);
        } else if (word == "bullet") {
            character(L'\u2022', true);
        } else if (word == "lquote") {
            character(L'\u2018', true);
        } else if (word == "rquote") {
            character(L'\u2019', true);
        } else if (word == "ldblquote") {
            character(L'\u201C', true);
        } else if (word == "rdblquote") {
            character(L'\u201D', true);
        }
    }

    // `skippable`: the character may be one that stands in for the last
    // "\uN".
    void character(wchar_t value, bool skippable)
    {
        if (skippable && skipCount_ > 0) {
            --skipCount_;
            return;
        }
        if (!skippable) {
            skipCount_ = 0;
        }
        switch (current().destination) {
        case Destination::Skip:
            return;
        case Destination::FontTable:
            if (value == L';') {
                commitFont();
            } else {
                fontName_ += value;
            }
            return;
        case Destination::ColorTable:
            if (value == L';') {
                // Each ";" adds one entry, even when no component came before it; such an entry
                // holds no colour. \cfN indexes this list directly.
                colors_.push_back(colorHasValue_ ? std::optional<TextColor>(colorPending_)
                                                 : std::nullopt);
                colorPending_ = {};
                colorHasValue_ = false;
            }
            return;
        case Destination::Text:
            break;
        }
        appendText(value);
    }

    // Characters beyond the first 65536 come as two "\uN", a surrogate pair.
    void unicodeCharacter(long code)
    {
        if (code >= 0xD800 && code <= 0xDBFF) {
            highSurrogate_ = code;
            return;
        }
        if (code >= 0xDC00 && code <= 0xDFFF && highSurrogate_) {
            // For example, 0xD83D followed by 0xDE00 gives 0x10000 + (0x3D << 10) + 0x200 =
            // 0x1F600.
            code = 0x10000 + ((*highSurrogate_ - 0xD800) << 10) + (code - 0xDC00);
        }
        highSurrogate_.reset();
        // A lone low surrogate is dropped. A high surrogate followed by anything other than a low
        // one is lost as well, since the reset above clears it.
        if (code >= 0 && code <= 0x10FFFF && !(code >= 0xD800 && code <= 0xDFFF)) {
            character(static_cast<wchar_t>(code), false);
        }
    }

    void countSkipped()
    {
        if (skipCount_ > 0) {
            --skipCount_;
        }
    }

    void commitFont()
    {
        // Only an entry with both a number and a name is stored. A later entry with the same
        // number replaces the earlier one, and a name made only of blanks stores nothing.
        if (fontIndex_ && !fontName_.empty()) {
            // Names may carry blanks around them.
            const std::size_t first = fontName_.find_first_not_of(L' ');
            const std::size_t last = fontName_.find_last_not_of(L' ');
            if (first != std::wstring::npos) {
                fonts_[*fontIndex_] = fontName_.substr(first, last - first + 1);
            }
        }
        fontIndex_.reset();
        fontName_.clear();
    }

    TextAttributes attributes()
    {
        const GroupState& state = current();
        TextAttributes result;
        result.bold = state.bold;
        result.italic = state.italic;
        result.underline = state.underline;
        result.halfPoints = state.halfPoints;
        // The group's own \f wins over \deff. A number with no font table entry leaves the name
        // unset.
        const std::optional<int> font = state.font ? state.font : defaultFont_;
        if (font) {
            auto found = fonts_.find(*font);
            if (found != fonts_.end()) {
                result.fontName = found->second;
            }
        }
        // Colour 0, or any number past the end of the table, leaves the colour unset.
        if (state.color > 0 && static_cast<std::size_t>(state.color) < colors_.size()) {
            result.color = colors_[static_cast<std::size_t>(state.color)];
        }
        return result;
    }

    void appendText(wchar_t value)
    {
        TextAttributes now = attributes();
        // Attributes are rebuilt for every character, and consecutive characters whose attributes
        // compare equal share one run.
        if (output_.runs.empty() || output_.runs.back().attributes != now) {
            output_.runs.push_back({std::wstring(), std::move(now)});
        }
        output_.runs.back().text += value;
    }

    static bool isLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
    static bool isDigit(char c) { return c >= '0' && c <= '9'; }
    static int hexValue(char c)
    {
        if (c >= '0' && c <= '9') {
            return c - '0';
        }
        if (c >= 'a' && c <= 'f') {
            return c - 'a' + 10;
        }
        if (c >= 'A' && c <= 'F') {
            return c - 'A' + 10;
        }
        return -1;
    }

    std::string_view input_;
    std::size_t position_ = 0;
    // This list is never empty: it starts with the document's own state, and closeGroup never pops
    // the last entry, so current() is always valid.
    std::vector<GroupState> states_{GroupState{}};
    std::size_t uncountedDepth_ = 0;
    int skipCount_ = 0;
    std::optional<long> highSurrogate_;
    std::optional<int> defaultFont_;
    std::map<int, std::wstring> fonts_;
    std::optional<int> fontIndex_;
    std::wstring fontName_;
    std::vector<std::optional<TextColor>> colors_;
    // The colour being assembled until the next ";"; colorHasValue_ tells whether any component
    // was set.
    TextColor colorPending_;
    bool colorHasValue_ = false;
    FormattedText output_;
};

FormattedText plainText(std::string_view document)
{
    FormattedText result;
    std::wstring text;
    for (std::size_t i = 0; i < document.size(); ++i) {
        const unsigned char byte = static_cast<unsigned char>(document[i]);
        // CR and CRLF each become a single '\n', and a bare LF passes through as '\n'. All text
        // forms one run with default attributes, and an empty document gives no runs.
        if (byte == '\r') {
            text += L'\n';
            if (i + 1 < document.size() && document[i + 1] == '\n') {
                ++i;
            }
        } else {
            text += cp1252ToUnicode(byte);
        }
    }
    if (!text.empty()) {
        result.runs.push_back({std::move(text), {}});
    }
    return result;
}

}  // namespace

wchar_t cp1252ToUnicode(unsigned char byte)
{
    // Only bytes 0x80 to 0x9F go through the table, at index byte - 0x80; every other byte keeps
    // its value as its code point.
    if (byte >= 0x80 && byte <= 0x9F) {
        return kCp1252High[byte - 0x80];
    }
    return static_cast<wchar_t>(byte);
}

platform::FormattedText readRtf(std::string_view document)
{
    // Only the exact prefix "{\rtf" selects the RTF reader. Anything else, including an empty
    // document, is read as plain text.
    if (document.substr(0, 5) != "{\\rtf") {
        return plainText(document);
    }
    return Reader(document).read();
}

}  // namespace pakbin
