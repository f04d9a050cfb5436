// Conditions and expressions on any pair of 64-bit values, checked against
// 128-bit arithmetic, which neither overflows nor traps on these values;
// the rest of the input is read as a condition and as an expression.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "core/pdb_conditions.h"
#include "platform/text_encoding.h"

namespace {

using Wide = __int128;

// The reference for TestCondition: codes 0 to 7 follow kComparisonTexts ("<", "<=", "=", "!=",
// ">=", ">", "%", "!%"), and any other code is false, as the tested function answers for
// out-of-range codes.
bool referenceCondition(int32_t comparison, Wide left, Wide right)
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
        // In 128 bits, INT64_MIN % -1 is simply 0, so the reference needs no special case for the
        // pair that traps in 64 bits.
        return right != 0 && left % right == 0;
    case 7:
        return right != 0 && left % right != 0;
    }
    return false;
}

// The low 64 bits of the exact result, as two's complement keeps them.
int64_t low64(Wide value)
{
    // For example INT64_MAX + 1 is exactly 2^63 in 128 bits; its low 64 bits are
    // 0x8000000000000000, which reads as INT64_MIN, the value wrap-around addition must give.
    return static_cast<int64_t>(static_cast<uint64_t>(static_cast<unsigned __int128>(value)));
}

bool referenceExpression(int32_t op, int64_t& result, Wide left, Wide right)
{
    switch (op) {
    case 0:
        result = low64(left + right);
        return true;
    case 1:
        result = low64(left - right);
        return true;
    case 2:
        result = low64(left * right);
        return true;
    case 3:
        if (right == 0) {
            return false;
        }
        result = low64(left / right);
        return true;
    case 4:
        if (right == 0) {
            return false;
        }
        result = low64(left % right);
        return true;
    case 5:
        result = low64(right < left ? right : left);
        return true;
    case 6:
        result = low64(right > left ? right : left);
        return true;
    }
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The first 16 bytes are the two operands in host byte order; shorter inputs are skipped.
    if (size < 16) {
        return 0;
    }
    int64_t left = 0;
    int64_t right = 0;
    std::memcpy(&left, data, 8);
    std::memcpy(&right, data + 8, 8);
    // The loop also covers -1 and the count itself, so both implementations must reject codes just
    // outside the valid range.
    for (int32_t comparison = -1; comparison <= core::kPDBComparisonCount; ++comparison) {
        if (core::TestCondition(comparison, left, right) !=
            referenceCondition(comparison, left, right)) {
            std::abort();
        }
    }
    for (int32_t op = -1; op <= core::kPDBOperatorCount; ++op) {
        // Both results start from the same number, so an operation that fails and writes nothing
        // still compares equal, while one that writes on only one side is caught.
        int64_t result = 12345;
        int64_t expected = 12345;
        const bool evaluated = core::EvaluateExpression(op, result, left, right);
        if (evaluated != referenceExpression(op, expected, left, right) || result != expected) {
            std::abort();
        }
    }

    // Whatever follows the operands is decoded and offered as text to both parsers; a parse that
    // succeeds must yield a code inside its table.
    const std::wstring text =
        platform::fromUtf8(std::string_view(reinterpret_cast<const char*>(data + 16), size - 16));
    core::sPDBCondition condition;
    core::sPDBExpression expression;
    if (core::ParseCondition(text, condition) &&
        (condition.comparison < 0 || condition.comparison >= core::kPDBComparisonCount)) {
        std::abort();
    }
    if (core::ParseExpression(text, expression) &&
        (expression.op < 0 || expression.op >= core::kPDBOperatorCount)) {
        std::abort();
    }
    return 0;
}
