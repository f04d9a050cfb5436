// The command-line tail: its tokenizer, the option parser and the launcher's
// own options.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace pakbin {

using TokenList = std::vector<std::wstring>;

void tokenize(std::wstring_view input, TokenList& tokens, std::wstring_view separators,
              std::wstring_view keptSeparators, std::wstring_view quotes,
              std::wstring_view escapes);

class OptionParser {
public:
    explicit OptionParser(const TokenList& tokens);

    int findOption(std::wstring_view option, std::wstring& value);
    int findAndRemoveOption(std::wstring_view option, std::wstring& value);
    std::wstring joinTokens() const;

private:
    TokenList tokens_;
    bool removeOnMatch_ = false;
};

enum class ParseResult { Ok, ValueTooLong };

// Parses runState().optionText and sets the option flags, the extract
// folder, the user log path and the remaining pass-through options.
ParseResult parseCommandLine();

}  // namespace pakbin
