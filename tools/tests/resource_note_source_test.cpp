/*
 * Checks storedForm, which turns a resource text file into a TextForm's stored bytes: Bytes keeps
 * them, and Crlf makes each LF a CRLF without doubling an existing CR and drops the final line
 * end. The UTF-16 forms add a byte-order mark to the same line changes; textFormNamed takes the
 * command-line names.
 */
#include "tools/resource_note_source.h"

#include <gtest/gtest.h>

#include <string>

namespace pakimage {
namespace {

TEST(ResourceNoteSource, TextFormsStoreTheBytesATableLoaderReads)
{
    // Expected strings that hold NULs are built with explicit lengths, because a bare literal
    // would end at the first NUL.
    const struct {
        const char* name;
        TextForm form;
        std::string file;
        std::string stored;
    } cases[] = {
        {"bytesUnchanged", TextForm::Bytes, "a\nb\n", "a\nb\n"},
        {"crlfLastLineWithoutEnd", TextForm::Crlf, "a\nb\n", "a\r\nb"},
        {"crlfKeepsEmptyLines", TextForm::Crlf, "a\n\nb", "a\r\n\r\nb"},
        {"crlfFromCrlf", TextForm::Crlf, "a\r\nb\r\n", "a\r\nb"},
        {"utf16le", TextForm::Utf16Le, "a\n\xC3\xA9\n",
         std::string("\xFF\xFE"
                     "a\0\r\0\n\0\xE9\0",
                     10)},
        {"utf16be", TextForm::Utf16Be, "a\n\xF0\x9F\x98\x80",
         std::string("\xFE\xFF\0a\0\r\0\n\xD8\x3D\xDE\x00", 12)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(storedForm(c.file, c.form), c.stored);
    }
}

TEST(ResourceNoteSource, FormNamesAreThoseOfTheCommandLine)
{
    EXPECT_EQ(textFormNamed("crlf"), TextForm::Crlf);
    EXPECT_EQ(textFormNamed("utf-16be"), TextForm::Utf16Be);
    EXPECT_FALSE(textFormNamed("utf16").has_value());
}

}  // namespace
}  // namespace pakimage
