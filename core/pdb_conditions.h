// The small formulas in modifier texts: the condition of an optional
// fragment ("52035 = 1": present when field 52035 holds 1) and the
// expression that gives an expression array its element count. Both are
// three parts separated by spaces: a field ID, an operator, and a value;
// an operator written with a leading "f" ("f=") takes the value as the ID
// of a second field instead. All arithmetic is on signed 64-bit numbers.
#pragma once

#include <cstdint>
#include <string_view>

namespace core {

// Comparisons, in the order their texts are matched: "<" "<=" "=" "!="
// ">=" ">" "%" (right divides left) "!%" (right does not divide left).
inline constexpr int32_t kPDBComparisonCount = 8;
// Operators: "+" "-" "*" "/" "%" "min" "max".
inline constexpr int32_t kPDBOperatorCount = 7;

struct sPDBCondition {
    uint32_t fieldID = 0;
    int32_t comparison = 0;
    int64_t value = 0;
    // The low 32 bits of the value are the ID of the field to compare with.
    bool compareWithField = false;

    bool operator==(const sPDBCondition&) const = default;
};

struct sPDBExpression {
    uint32_t fieldID = 0;
    int32_t op = 0;
    int64_t value = 0;
    // The low 32 bits of the value are the ID of the field giving the right
    // operand.
    bool operandIsField = false;

    bool operator==(const sPDBExpression&) const = default;
};

// Reading: false for anything but exactly three parts, a value that is not
// a whole number (TextToInt64), or an operator not in the table; the
// output is written only on success.
bool ParseCondition(std::wstring_view text, sPDBCondition& condition);
bool ParseExpression(std::wstring_view text, sPDBExpression& expression);

// Whether left stands in the relation to right. A comparison outside the
// table does not hold, and neither "%" nor "!%" holds for a right value of
// 0: no number divides by it.
bool TestCondition(int32_t comparison, int64_t left, int64_t right);

// The operator applied to left and right; sums, differences, products and
// the quotient of the most negative number by -1 wrap around as two's
// complement does. Division and remainder by 0, and an operator outside
// the table, fail and leave the result alone.
bool EvaluateExpression(int32_t op, int64_t& result, int64_t left, int64_t right);

}  // namespace core
