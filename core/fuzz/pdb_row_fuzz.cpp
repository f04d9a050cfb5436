// Every line of the input through the five row parsers: whatever a parser
// accepts must read back as the same record from its canonical line.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/pdb_row_text.h"
#include "core/pdb_table_formats.h"
#include "platform/text_encoding.h"

namespace {

// Parses a line; if it is accepted, the record's canonical text must parse again into an equal
// record, otherwise the run aborts.
template <typename Row>
void checkRoundTrip(const std::wstring& line, bool (*parse)(std::wstring_view, Row&),
                    std::wstring (*text)(const Row&))
{
    Row row;
    if (!parse(line, row)) {
        return;
    }
    Row again;
    if (!parse(text(row), again) || !(again == row)) {
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::wstring text =
        platform::fromUtf8(std::string_view(reinterpret_cast<const char*>(data), size));
    size_t start = 0;
    // Using <= also visits the empty piece after a final line feed and the empty input; after the
    // last piece, start becomes size + 1 and the loop ends.
    while (start <= text.size()) {
        size_t end = text.find(L'\n', start);
        if (end == std::wstring::npos) {
            end = text.size();
        }
        const std::wstring line = text.substr(start, end - start);
        // The same line is offered to all five parsers; a line none accepts just passes through.
        checkRoundTrip<core::sPDBField>(line, core::ParseFieldRow, core::FieldRowText);
        checkRoundTrip<core::sPDBFragment>(line, core::ParseFragmentRow, core::FragmentRowText);
        checkRoundTrip<core::sPDBEntity>(line, core::ParseEntityRow, core::EntityRowText);
        checkRoundTrip<core::sPDBEnum>(line, core::ParseEnumRow, core::EnumRowText);
        checkRoundTrip<core::sPDBEnumEntry>(line, core::ParseEnumEntryRow, core::EnumEntryRowText);
        start = end + 1;
    }
    return 0;
}
