// Values made from any bytes, packed for any entity of the library's tables
// and of the walk tables (the first byte picks the entity): whatever packs
// must parse, and the values parsed, packed again by their dotted names,
// must give the same bytes.
#include <fuzzer/FuzzedDataProvider.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/data_packer.h"
#include "core/data_parser.h"
#include "core/fuzz/fuzz_databases.h"

namespace {

using core::ePDBFieldType;

// Small and large numbers of either sign, and short texts of letters.
std::wstring valueText(FuzzedDataProvider& input)
{
    switch (input.ConsumeIntegralInRange<int>(0, 4)) {
    case 0:
        return std::to_wstring(input.ConsumeIntegralInRange<int>(0, 4));
    case 1:
        return std::to_wstring(input.ConsumeIntegralInRange<int>(-200, 300));
    case 2:
        return std::to_wstring(input.ConsumeIntegral<int64_t>());
    case 3:
        return std::to_wstring(input.ConsumeIntegral<uint64_t>());
    default: {
        std::wstring text = L"\"";
        const int length = input.ConsumeIntegralInRange<int>(0, 6);
        for (int i = 0; i < length; ++i) {
            text += static_cast<wchar_t>(L'a' + input.ConsumeIntegralInRange<int>(0, 25));
        }
        return text + L"\"";
    }
    }
}

std::wstring hexText(uint64_t bits)
{
    char digits[20];
    const auto end = std::to_chars(digits, digits + sizeof(digits), bits, 16).ptr;
    return L"0x" + std::wstring(digits, end);
}

// A floating value as exact text; false for a NaN, whose payload no text
// carries.
bool floatingText(double value, std::wstring& text)
{
    if (std::isnan(value)) {
        return false;
    }
    char digits[64];
    const auto end =
        std::to_chars(digits, digits + sizeof(digits), value, std::chars_format::general, 17).ptr;
    text.assign(digits, end);
    return true;
}

// The text that packs to the field's bits again: the raw bits as a pattern
// for signed types, the number for unsigned ones, the text for strings.
bool textOf(const core::sParsedField& field, std::wstring& text)
{
    const core::sPDBField& definition = field.definition;
    if (definition.kind == core::kPDBFieldEnum) {
        text = std::to_wstring(field.rawValue);
        return true;
    }
    if (definition.kind == core::kPDBFieldSignedEnum) {
        text = hexText(field.rawValue);
        return true;
    }
    switch (static_cast<ePDBFieldType>(definition.dataType)) {
    case ePDBFieldType::Boolean:
    case ePDBFieldType::UInt8:
    case ePDBFieldType::UInt16:
    case ePDBFieldType::UInt32:
    case ePDBFieldType::UInt64:
        text = std::to_wstring(field.rawValue);
        return true;
    case ePDBFieldType::Int8:
    case ePDBFieldType::Int16:
    case ePDBFieldType::Int32:
    case ePDBFieldType::Int64:
        text = hexText(field.rawValue);
        return true;
    case ePDBFieldType::Float:
        return floatingText(std::bit_cast<float>(static_cast<uint32_t>(field.rawValue)), text);
    case ePDBFieldType::Double:
        return floatingText(std::bit_cast<double>(field.rawValue), text);
    default:
        text = field.valueText;
        return true;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const auto& keys = fuzz_support::fuzzKeys();
    if (size == 0) {
        return 0;
    }
    const fuzz_support::FuzzKey& target = keys[data[0] % keys.size()];
    FuzzedDataProvider input(data + 1, size - 1);
    std::wstring values;
    while (input.remaining_bytes() > 0 && values.size() < 4096) {
        values += valueText(input) + L" ";
    }

    core::cDataPacker packer(*target.database, target.key, core::SplitValueText(values));
    if (!packer.Pack() || packer.GetHighestOffset() == 0) {
        return 0;
    }
    const std::vector<uint8_t> packed = packer.GetPackedBytes();

    const sProtocolBuffer block(new sSharedBuffer(fuzz_support::protocolTypeOf(target.key),
                                                  static_cast<uint32_t>(packed.size()),
                                                  packed.data()));
    core::cDataParser parser(*target.database, block, target.key, block.GetData(), block.GetSize());
    if (!parser.Parse(true, true)) {
        std::abort();
    }

    core::PDBPackValues named;
    for (const core::sParsedField& field : parser.GetParsedFields()) {
        std::wstring text;
        if (!textOf(field, text)) {
            return 0;
        }
        named.emplace_back(text, field.fieldName);
    }
    core::cDataPacker again(*target.database, target.key, named);
    if (!again.Pack() || again.GetPackedBytes() != packed) {
        std::abort();
    }
    return 0;
}
