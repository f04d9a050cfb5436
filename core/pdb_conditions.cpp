/*
 * Parses and evaluates the small formulas of the tables: conditions that compare a field with a
 * number and expressions that combine them. Both parsers share readFormula, which expects exactly
 * three space-separated parts: a field ID, an operator and a 64-bit integer. An operator may carry
 * an "f" prefix, which sets withField. The operator's index in its text table is the code that
 * TestCondition and EvaluateExpression switch on, so the order of the tables and of the switch
 * cases must stay in step. Evaluation never overflows or traps: wrap-around arithmetic is done in
 * unsigned form and the -1 divisor is handled apart.
 */
#include "core/pdb_conditions.h"

#include <string>
#include <vector>

#include "core/text_utilities.h"

namespace core {

namespace {

// The index of each text is the comparison code of TestCondition's cases.
const wchar_t* const kComparisonTexts[kPDBComparisonCount] = {L"<",  L"<=", L"=", L"!=",
                                                              L">=", L">",  L"%", L"!%"};
// The index of each text is the operator code of EvaluateExpression's cases.
const wchar_t* const kOperatorTexts[kPDBOperatorCount] = {L"+", L"-",   L"*",  L"/",
                                                          L"%", L"min", L"max"};

struct Formula {
    uint32_t fieldID = 0;
    int32_t code = 0;
    int64_t value = 0;
    // Set when the operator had the "f" prefix.
    bool withField = false;
};

// Trimmed and lower-cased; only ASCII letters fold, whatever the locale.
std::wstring operatorText(std::wstring_view part)
{
    while (!part.empty() && IsWhiteSpace(part.front())) {
        part.remove_prefix(1);
    }
    while (!part.empty() && IsWhiteSpace(part.back())) {
        part.remove_suffix(1);
    }
    std::wstring text(part);
    for (wchar_t& ch : text) {
        if (ch >= L'A' && ch <= L'Z') {
            ch = static_cast<wchar_t>(ch - L'A' + L'a');
        }
    }
    return text;
}

template <size_t N>
bool readFormula(std::wstring_view text, const wchar_t* const (&operators)[N], Formula& formula)
{
    std::vector<std::wstring_view> parts;
    SplitText(text, parts, L" ");
    // Exactly three parts, as in "12 <= 40"; anything with more or fewer fails.
    if (parts.size() != 3) {
        return false;
    }
    Formula read;
    read.fieldID = ReadLenientUInt32(parts[0]);
    // The value must parse as a full 64-bit integer; the field ID is read leniently and never
    // fails the parse.
    if (!TextToInt64(parts[2], read.value)) {
        return false;
    }
    const std::wstring op = operatorText(parts[1]);
    for (const bool withField : {false, true}) {
        for (size_t i = 0; i < N; ++i) {
            // For example "12 FMAX 3" folds to "fmax", matches "f" + "max" on the second pass, and
            // gives code 6 with withField set.
            if (op == (withField ? L"f" : L"") + std::wstring(operators[i])) {
                read.code = static_cast<int32_t>(i);
                read.withField = withField;
                formula = read;
                return true;
            }
        }
    }
    return false;
}

// The remainder with the sign of left. A right value of -1 always leaves 0;
// asking the processor would trap for the most negative left.
int64_t remainderOf(int64_t left, int64_t right)
{
    return right == -1 ? 0 : left % right;
}

}  // namespace

bool ParseCondition(std::wstring_view text, sPDBCondition& condition)
{
    Formula formula;
    if (!readFormula(text, kComparisonTexts, formula)) {
        return false;
    }
    condition = {formula.fieldID, formula.code, formula.value, formula.withField};
    return true;
}

bool ParseExpression(std::wstring_view text, sPDBExpression& expression)
{
    Formula formula;
    if (!readFormula(text, kOperatorTexts, formula)) {
        return false;
    }
    expression = {formula.fieldID, formula.code, formula.value, formula.withField};
    return true;
}

bool TestCondition(int32_t comparison, int64_t left, int64_t right)
{
    switch (comparison) {
    case 0:
        return left < right;
    case 1:
        return left <= right;
    case 2:
        return left == right;
    case 3:
        return left != right;
    case 4:
        return left >= right;
    case 5:
        return left > right;
    case 6:
        return right != 0 && remainderOf(left, right) == 0;
    case 7:
        return right != 0 && remainderOf(left, right) != 0;
    default:
        return false;
    }
}

bool EvaluateExpression(int32_t op, int64_t& result, int64_t left, int64_t right)
{
    // Wrap-around arithmetic is done on the unsigned bit patterns, where it
    // is defined.
    const auto a = static_cast<uint64_t>(left);
    const auto b = static_cast<uint64_t>(right);
    switch (op) {
    case 0:
        result = static_cast<int64_t>(a + b);
        return true;
    case 1:
        result = static_cast<int64_t>(a - b);
        return true;
    case 2:
        result = static_cast<int64_t>(a * b);
        return true;
    case 3:
        if (right == 0) {
            return false;
        }
        // Dividing by -1 is negation done on the bits: INT64_MIN / -1 gives INT64_MIN, the low 64
        // bits of 2^63, where the signed division would trap.
        result = right == -1 ? static_cast<int64_t>(0 - a) : left / right;
        return true;
    case 4:
        if (right == 0) {
            return false;
        }
        result = remainderOf(left, right);
        return true;
    case 5:
        // On ties left is returned, which holds the same value.
        result = right < left ? right : left;
        return true;
    case 6:
        result = right > left ? right : left;
        return true;
    default:
        return false;
    }
}

}  // namespace core
