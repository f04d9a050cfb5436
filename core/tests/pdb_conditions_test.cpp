/*
 * Tests the readers and evaluators for conditions and expressions. ParseCondition and
 * ParseExpression read "field operator value" into a field, an operator code, a value and a flag
 * that an F prefix sets. TestCondition and EvaluateExpression apply an operator code to two signed
 * 64-bit values. A failed parse or evaluation leaves its output untouched, which each test checks
 * by seeding the output with a marker.
 */
#include "core/pdb_conditions.h"

#include <gtest/gtest.h>

#include <optional>

namespace core {
namespace {

TEST(ParseCondition, ReadsFieldOperatorAndValue)
{
    // Blanks of any count are needed on both sides of the operator, and values may be hex with 0x
    // or octal with a leading 0. Trailing text after the field, as in 7x, is accepted, but after
    // the value it fails, as does a third token.
    const struct {
        const wchar_t* text;
        std::optional<sPDBCondition> condition;
    } cases[] = {
        {L"52035 = 1", sPDBCondition{52035, 2, 1, false}},
        {L"  52035   =   1 ", sPDBCondition{52035, 2, 1, false}},
        {L"52035 F!= 52036", sPDBCondition{52035, 3, 52036, true}},
        {L"7 !% 0x10", sPDBCondition{7, 7, 16, false}},
        {L"7 <= 010", sPDBCondition{7, 1, 8, false}},
        {L"7 f>= -9223372036854775808", sPDBCondition{7, 4, INT64_MIN, true}},
        {L"7x = 1", sPDBCondition{7, 2, 1, false}},
        {L"52035 == 1", std::nullopt},
        {L"52035 = 1x", std::nullopt},
        {L"52035 =1", std::nullopt},
        {L"52035=1", std::nullopt},
        {L"52035 = 1 2", std::nullopt},
        {L"52035 min 1", std::nullopt},
        {L"", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "text \"" << c.text << "\"");
        // Seeded with 9, 9, 9, true so that a failed parse is seen to leave it as it was.
        sPDBCondition condition{9, 9, 9, true};
        EXPECT_EQ(ParseCondition(c.text, condition), c.condition.has_value());
        EXPECT_EQ(condition, c.condition.value_or(sPDBCondition{9, 9, 9, true}));
    }
}

TEST(ParseExpression, ReadsFieldOperatorAndValue)
{
    // Operator names read in any letter case, as MIN and fmax show, and 0xFFFFFFFFFFFFFFFF wraps
    // to -1.
    const struct {
        const wchar_t* text;
        std::optional<sPDBExpression> expression;
    } cases[] = {
        {L"50152 MIN 4", sPDBExpression{50152, 5, 4, false}},
        {L"50152 fmax 50153", sPDBExpression{50152, 6, 50153, true}},
        {L"1 * 0xFFFFFFFFFFFFFFFF", sPDBExpression{1, 2, -1, false}},
        {L"1 % 2", sPDBExpression{1, 4, 2, false}},
        {L"1 = 2", std::nullopt},
        {L"1 +", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "text \"" << c.text << "\"");
        sPDBExpression expression{9, 9, 9, true};
        EXPECT_EQ(ParseExpression(c.text, expression), c.expression.has_value());
        EXPECT_EQ(expression, c.expression.value_or(sPDBExpression{9, 9, 9, true}));
    }
}

TEST(TestCondition, ComparesSigned64BitValues)
{
    // In these cases 0 is less, 1 less or equal, 2 equal, 3 not equal, 4 greater or equal and 5
    // greater. Code 6 holds when the right value divides the left and 7 when it does not; both are
    // false for a zero divisor. INT64_MIN by -1 counts as divisible, and codes 8 and -1 give
    // false.
    const struct {
        int32_t comparison;
        int64_t left;
        int64_t right;
        bool holds;
    } cases[] = {
        {0, -1, 0, true},         {0, 0, 0, false},         {1, 0, 0, true},
        {2, 5, 5, true},          {3, 5, 5, false},         {4, INT64_MIN, INT64_MAX, false},
        {5, INT64_MAX, -1, true}, {6, -7, 2, false},        {7, -7, 2, true},
        {6, 0, 5, true},          {6, 0, -3, true},         {6, 0, 0, false},
        {7, 5, 0, false},         {6, INT64_MIN, -1, true}, {7, INT64_MIN, -1, false},
        {8, 1, 1, false},         {-1, 1, 1, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message()
                     << "comparison " << c.comparison << " of " << c.left << " and " << c.right);
        EXPECT_EQ(TestCondition(c.comparison, c.left, c.right), c.holds);
    }
}

TEST(EvaluateExpression, ArithmeticWrapsAndNeverTraps)
{
    // Codes 0 to 6 are add, subtract, multiply, divide, remainder, min and max. Overflow wraps,
    // and division truncates toward zero, so -7 / 2 = -3 with remainder -1. INT64_MIN / -1 gives
    // INT64_MIN with remainder 0, while a zero divisor or unknown code returns false and keeps 42.
    const struct {
        int32_t op;
        int64_t left;
        int64_t right;
        std::optional<int64_t> result;
    } cases[] = {
        {0, INT64_MAX, 1, INT64_MIN},
        {1, INT64_MIN, 1, INT64_MAX},
        {2, INT64_MAX, 2, -2},
        {2, INT64_MIN, -1, INT64_MIN},
        {3, -7, 2, -3},
        {4, -7, 2, -1},
        {3, INT64_MIN, -1, INT64_MIN},
        {4, INT64_MIN, -1, 0},
        {3, 5, -1, -5},
        {3, 5, 0, std::nullopt},
        {4, 5, 0, std::nullopt},
        {5, 9, 4, 4},
        {5, -9, 4, -9},
        {6, 9, 4, 9},
        {6, -9, 4, 4},
        {7, 1, 1, std::nullopt},
        {-1, 1, 1, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message()
                     << "operator " << c.op << " on " << c.left << " and " << c.right);
        int64_t result = 42;
        EXPECT_EQ(EvaluateExpression(c.op, result, c.left, c.right), c.result.has_value());
        EXPECT_EQ(result, c.result.value_or(42));
    }
}

}  // namespace
}  // namespace core
