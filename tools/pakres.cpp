// pakres: writes a C++ source that builds files into a module as its
// resources, found at run time through platform/loaded_module.h.
#include <cstdio>
#include <string>

#include "platform/files.h"
#include "platform/text_encoding.h"
#include "tools/resource_note_source.h"

namespace {

// 1 is for a file that cannot be read or written, 2 for a bad command line.
constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

const char kUsage[] =
    "Usage: pakres --out FILE.cpp [--text FORM] TYPE:NAME=FILE...\n"
    "\n"
    "Writes a source file holding every FILE as the resource TYPE:NAME (a number,\n"
    "or else a text). FORM says how the following files are stored: bytes (as\n"
    "they are, the default), crlf (lines ended by CR LF, none after the last),\n"
    "utf-16le or utf-16be (the crlf form in UTF-16 behind a byte-order mark).\n";

int fail(int code, const std::string& message)
{
    std::fprintf(stderr, "pakres: %s\n", message.c_str());
    return code;
}

// Text of one to nine digits becomes a number; anything else stays text. "16" gives 16, "0010"
// gives 10, "RCDATA" stays text, and ten digits such as "1234567890" stay text too. Nine digits
// stay below 2^32, so stoul neither throws nor overflows the cast.
platform::ResourceId resourceId(const std::string& text)
{
    if (!text.empty() && text.size() <= 9 &&
        text.find_first_not_of("0123456789") == std::string::npos) {
        return static_cast<uint32_t>(std::stoul(text));
    }
    return text;
}

}  // namespace

int main(int argc, char** argv)
{
    std::string outPath;
    pakimage::TextForm form = pakimage::TextForm::Bytes;
    platform::ResourceTable table;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "--help" || argument == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        }
        // --text changes the form only of the files named after it; files named before it keep
        // theirs.
        if (argument == "--out" || argument == "--text") {
            if (i + 1 == argc) {
                return fail(kExitUsage, "missing value of " + argument);
            }
            const std::string value = argv[++i];
            if (argument == "--out") {
                outPath = value;
            } else if (auto named = pakimage::textFormNamed(value)) {
                form = *named;
            } else {
                return fail(kExitUsage, "unknown text form " + value);
            }
            continue;
        }
        // The '=' is looked for from the colon on. So for "RCDATA:logo=img/a=b.png" the type is
        // RCDATA, the name is logo and the file is img/a=b.png, while a '=' before the colon stays
        // part of the type. An empty type, name or file fails.
        const size_t colon = argument.find(':');
        const size_t equals = argument.find('=', colon == std::string::npos ? 0 : colon);
        if (colon == 0 || colon == std::string::npos || equals == std::string::npos ||
            equals == colon + 1 || equals + 1 == argument.size()) {
            return fail(kExitUsage, "expected TYPE:NAME=FILE, not " + argument);
        }
        const std::string path = argument.substr(equals + 1);
        std::optional<std::string> bytes = platform::readFile(platform::fromUtf8(path));
        if (!bytes) {
            return fail(kExitFailure, "cannot read " + path);
        }
        // Each file is read and put into its stored form as soon as its argument is met, always
        // under the neutral language.
        table.set({resourceId(argument.substr(0, colon)),
                   resourceId(argument.substr(colon + 1, equals - colon - 1)),
                   platform::kNeutralLanguage, pakimage::storedForm(*bytes, form)});
    }
    // --out is checked only after every file has been read, so an unreadable file is reported
    // before a missing --out.
    if (outPath.empty()) {
        return fail(kExitUsage, "--out is required");
    }
    if (!platform::writeFile(platform::fromUtf8(outPath), pakimage::noteSource(table))) {
        return fail(kExitFailure, "cannot write " + outPath);
    }
    return 0;
}
