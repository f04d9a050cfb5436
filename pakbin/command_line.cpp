/*
 * Splits the command-line tail into tokens and pulls the launcher's own options out of them.
 * tokenize breaks text on separators outside quotes. OptionParser matches options by prefix on its
 * own copy of the tokens, can remove the token it matched, and can read a value after "=".
 * parseCommandLine stores the flags, the extract folder and the log path, then writes the tokens
 * that were not removed back into runState().optionText.
 */
#include "pakbin/command_line.h"

#include <algorithm>

#include "pakbin/log_files.h"
#include "pakbin/run_state.h"

namespace pakbin {

namespace {

bool isMember(std::wstring_view set, wchar_t c)
{
    return set.find(c) != std::wstring_view::npos;
}

void endToken(std::wstring& current, TokenList& tokens)
{
    if (!current.empty()) {
        tokens.push_back(current);
        current.clear();
    }
}

// Separators of the command-line tail and of an option's value.
constexpr std::wstring_view kTailSeparators = L", \t";
constexpr std::wstring_view kTailQuotes = L"\"'";
constexpr std::wstring_view kValueSeparators = L"=";

// Options that take no value are looked up with this placeholder, so that
// no split is made.
const std::wstring kNoValue = L"0";

// Looks for each form and combines the results by OR.
bool findAny(OptionParser& parser, std::initializer_list<std::wstring_view> forms)
{
    bool found = false;
    for (std::wstring_view form : forms) {
        std::wstring value = kNoValue;
        found = parser.findOption(form, value) != 0 || found;
    }
    return found;
}

// Looks for each form, removing the first token that matches it, and
// combines the results by OR.
bool findAnyAndRemove(OptionParser& parser, std::initializer_list<std::wstring_view> forms)
{
    bool found = false;
    for (std::wstring_view form : forms) {
        std::wstring value = kNoValue;
        // Each form is still looked up after a match, so every form that is found removes its own
        // first matching token.
        found = parser.findAndRemoveOption(form, value) != 0 || found;
    }
    return found;
}

// Looks for the forms in order until one is found, removing it.
bool findFirstAndRemove(OptionParser& parser, std::initializer_list<std::wstring_view> forms,
                        std::wstring& value)
{
    for (std::wstring_view form : forms) {
        if (parser.findAndRemoveOption(form, value) != 0) {
            return true;
        }
    }
    return false;
}

bool findFirst(OptionParser& parser, std::initializer_list<std::wstring_view> forms,
               std::wstring& value)
{
    for (std::wstring_view form : forms) {
        if (parser.findOption(form, value) != 0) {
            return true;
        }
    }
    return false;
}

}  // namespace

void tokenize(std::wstring_view input, TokenList& tokens, std::wstring_view separators,
              std::wstring_view keptSeparators, std::wstring_view quotes, std::wstring_view escapes)
{
    tokens.clear();
    std::wstring current;
    bool inQuote = false;
    wchar_t openingQuote = 0;
    for (std::size_t i = 0; i < input.size(); ++i) {
        wchar_t c = input[i];
        // An escape takes the next character literally, even a quote or a separator; an escape as
        // the last character is dropped.
        if (isMember(escapes, c)) {
            if (i + 1 < input.size()) {
                current.push_back(input[++i]);
            }
        } else if (isMember(quotes, c) && (!inQuote || c == openingQuote)) {
            inQuote = !inQuote;
            openingQuote = c;
        } else if (!inQuote && isMember(separators, c)) {
            // endToken skips empty tokens, so runs of separators and an empty quoted pair add
            // nothing. Example with the tail's separators: /l="C:\my log.txt", /s gives the tokens
            // /l=C:\my log.txt and /s.
            endToken(current, tokens);
        } else if (!inQuote && isMember(keptSeparators, c)) {
            endToken(current, tokens);
            tokens.emplace_back(1, c);
        } else {
            current.push_back(c);
        }
    }
    endToken(current, tokens);
}

OptionParser::OptionParser(const TokenList& tokens) : tokens_(tokens) {}

int OptionParser::findOption(std::wstring_view option, std::wstring& value)
{
    auto match = std::find_if(tokens_.begin(), tokens_.end(), [option](const std::wstring& token) {
        // A token matches when it begins with the form, so "/e" also matches "/extract=C:\out";
        // only the first matching token counts.
        return std::wstring_view(token).substr(0, option.size()) == option;
    });
    if (match == tokens_.end()) {
        return 0;
    }
    // A value is read only into an empty string. "/e=C:\out" splits into two pieces and gives
    // C:\out, while "/e" alone or "/e=a=b" leaves the value empty.
    if (value.empty()) {
        TokenList pieces;
        tokenize(*match, pieces, kValueSeparators, L"", L"", L"");
        if (pieces.size() == 2) {
            value = pieces[1];
        }
    }
    if (removeOnMatch_) {
        tokens_.erase(match);
    }
    return 1;
}

int OptionParser::findAndRemoveOption(std::wstring_view option, std::wstring& value)
{
    // The flag is on for this one call only, so a plain findOption afterwards never removes a
    // token.
    removeOnMatch_ = true;
    int found = findOption(option, value);
    removeOnMatch_ = false;
    return found;
}

std::wstring OptionParser::joinTokens() const
{
    std::wstring joined;
    for (const std::wstring& token : tokens_) {
        if (!joined.empty()) {
            joined += L' ';
        }
        joined += token;
    }
    return joined;
}

ParseResult parseCommandLine()
{
    RunState& state = runState();
    TokenList tokens;
    tokenize(state.optionText, tokens, kTailSeparators, L"", kTailQuotes, L"");
    OptionParser parser(tokens);

    // The help, silent and extract forms are found but not removed, so they stay in the
    // pass-through text.
    state.usageRequested = findAny(parser, {L"/?", L"/help", L"/h", L"-?", L"-help", L"-h"});
    state.silentMode = findAny(parser, {L"/silent", L"/s", L"-silent", L"-s"});

    std::wstring unused = kNoValue;
    state.noConvert = findFirstAndRemove(parser, {L"/noconvert", L"-noconvert"}, unused);

    std::wstring extractValue;
    state.extractMode = findFirst(parser, {L"/extract", L"/e", L"-extract", L"-e"}, extractValue);
    if (state.extractMode) {
        // A value of kExtractFolderCapacity characters or more fails the whole parse, and the
        // later options are left unread.
        if (extractValue.size() >= kExtractFolderCapacity) {
            return ParseResult::ValueTooLong;
        }
        state.extractFolder = extractValue;
    }

    // "/l" and "/u" share one value: the first form found supplies it.
    std::wstring logValue;
    state.ansiLogRequested = findFirstAndRemove(parser, {L"/l", L"-l"}, logValue);
    state.unicodeLogRequested = findFirstAndRemove(parser, {L"/u", L"-u"}, logValue);
    if (state.ansiLogRequested || state.unicodeLogRequested) {
        if (logValue.size() >= kLogPathCapacity) {
            return ParseResult::ValueTooLong;
        }
        logState().userLogPath = logValue;
    }

    state.noCheck = findAnyAndRemove(parser, {L"/nocrc", L"-nocrc"});

    // The remaining tokens are joined with single blanks; the tail's quotes and commas are not put
    // back.
    std::wstring joined = parser.joinTokens();
    if (joined.size() >= kOptionTextCapacity) {
        return ParseResult::ValueTooLong;
    }
    state.optionText = joined;

    // This runs before /noconvert forces silent mode, so /noconvert with /l but without /s still
    // asks for usage.
    if (!state.silentMode && (state.ansiLogRequested || state.unicodeLogRequested)) {
        state.usageRequested = true;
    }
    if (state.noConvert) {
        state.silentMode = true;
    }
    return ParseResult::Ok;
}

}  // namespace pakbin
