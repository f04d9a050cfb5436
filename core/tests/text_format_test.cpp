/*
 * Checks that FormatText applies printf-style conversions, with their Windows meanings, to a list
 * of mixed integer and wide-string arguments.
 */
#include "core/text_format.h"

#include <gtest/gtest.h>

namespace core {
namespace {

TEST(FormatText, ConversionsHaveTheirWindowsMeanings)
{
    EXPECT_EQ(FormatText(L"[0x%02X] %s\n", {2, L"DB [Field] x"}), L"[0x02] DB [Field] x\n");
    EXPECT_EQ(FormatText(L"ID %d, %u", {int32_t{-1}, uint32_t{4294967295u}}), L"ID -1, 4294967295");
    EXPECT_EQ(FormatText(L"0x%X", {int32_t{-1}}), L"0xFFFFFFFF");
    EXPECT_EQ(FormatText(L"%d", {uint32_t{4294967295u}}), L"-1");
    EXPECT_EQ(FormatText(L"%d", {INT32_MIN}), L"-2147483648");
    EXPECT_EQ(FormatText(L"%x|%5u|%05d|100%%", {255, 42u, -42}), L"ff|   42|-0042|100%");
    // A conversion left with no argument prints nothing.
    EXPECT_EQ(FormatText(L"'%s' %u", {L"only"}), L"'only' ");
}

}  // namespace
}  // namespace core
