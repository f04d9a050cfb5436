/*
 * Formats each table row as its columns joined by '^' through FormatText. The helper quoted()
 * wraps texts in double quotes, flag() writes booleans as 1 or 0, and enum-typed columns are cast
 * to their integer codes, so every column appears even when it is empty or zero.
 */
#include "core/pdb_row_text.h"

#include "core/text_format.h"

namespace core {

namespace {

std::wstring quoted(const std::wstring& text)
{
    return L"\"" + text + L"\"";
}

uint32_t flag(bool value)
{
    return value ? 1u : 0u;
}

}  // namespace

std::wstring FieldRowText(const sPDBField& row)
{
    return FormatText(L"%u^%s^%u^%d^%u^%u^%d^%u",
                      {row.fieldID, quoted(row.name), row.size, row.kind, row.dataType,
                       flag(row.hexDisplay), row.auxID, flag(row.auxFlag)});
}

std::wstring FragmentRowText(const sPDBFragment& row)
{
    return FormatText(L"%u^%u^%d^%u^%s^%d^%d^%s",
                      {row.structID, row.sequence, static_cast<int32_t>(row.fragmentType),
                       row.value, quoted(row.name), row.bitOffset,
                       static_cast<int32_t>(row.modifierType), quoted(row.modifierText)});
}

std::wstring EntityRowText(const sPDBEntity& row)
{
    // The key column leaves out element 0, the entity type, which has a column of its own; the key
    // [12,1,3] writes "1,3".
    std::wstring key;
    for (size_t i = 1; i < row.key.size(); ++i) {
        key += (i > 1 ? L"," : L"") + std::to_wstring(row.key[i]);
    }
    return FormatText(L"%d^%s^%s^%d^%d^%u^%d",
                      {row.entityType, quoted(key), quoted(row.name), row.structID, row.auxID,
                       flag(row.auxFlag), row.auxValue});
}

std::wstring EnumRowText(const sPDBEnum& row)
{
    return FormatText(L"%u^%s^%d^%u", {row.enumID, quoted(row.name), row.auxID, flag(row.auxFlag)});
}

std::wstring EnumEntryRowText(const sPDBEnumEntry& row)
{
    // hexForm chooses the value's notation, so a value of 255 writes as 0xFF or as 255.
    return FormatText(row.hexForm ? L"%u^0x%X^%s^%d" : L"%u^%d^%s^%d",
                      {row.enumID, row.value, quoted(row.name), row.auxID});
}

}  // namespace core
