/*
 * Builds the dump as one wide string, with a bracketed heading before each section and one line
 * per entry, walking each of the database's maps in its own key order. Table rows go through the
 * row-text functions of pdb_row_text.h. The name indexes and modifier maps have no row form, so
 * the helpers here give them short notations of their own. The four modifier maps share the single
 * [Modifiers] heading and are told apart by the word after the fragment key: value, range,
 * condition or expression.
 */
#include "core/pdb_database_dump.h"

#include "core/pdb_row_text.h"
#include "core/text_format.h"

namespace core {

namespace {

std::wstring keyText(const sPDBEntityKey& key)
{
    // Writes a key as comma-separated decimals in brackets: {12,1,3} gives "[12,1,3]" and an empty
    // key gives "[]".
    std::wstring text = L"[";
    for (size_t i = 0; i < key.size(); ++i) {
        text += (i > 0 ? L"," : L"") + std::to_wstring(key[i]);
    }
    return text + L"]";
}

std::wstring fragmentText(const sPDBFragmentKey& key)
{
    // Writes the pair as "(first,second)"; for example, the first row of struct 7 would read
    // "(7,0)".
    return FormatText(L"(%u,%u)", {key.first, key.second});
}

std::wstring formulaText(uint32_t fieldID, int32_t code, int64_t value, bool withField)
{
    // The code is the numeric comparison or operator index, not its symbol, and " field" marks a
    // value that is a field ID; "52035 = 1" dumps as "52035 2 1".
    return FormatText(L"%u %d %s%s",
                      {fieldID, code, std::to_wstring(value), withField ? L" field" : L""});
}

}  // namespace

std::wstring DumpDatabase(const cCoreDatabase& database)
{
    std::wstring out;
    auto line = [&out](const std::wstring& text) { out += text + L"\n"; };
    line(L"[Field]");
    for (const auto& [id, row] : database.GetFields()) {
        line(FieldRowText(row));
    }
    line(L"[Struct]");
    for (const auto& [key, row] : database.GetFragments()) {
        line(FragmentRowText(row));
    }
    line(L"[Entity]");
    for (const auto& [key, row] : database.GetEntities()) {
        line(EntityRowText(row));
    }
    line(L"[Enum]");
    for (const auto& [id, row] : database.GetEnums()) {
        line(EnumRowText(row));
    }
    line(L"[Enum Entry]");
    for (const auto& [key, row] : database.GetEnumEntries()) {
        line(EnumEntryRowText(row));
    }
    line(L"[Enum names]");
    for (const auto& [name, index] : database.GetEnumNames()) {
        // Each enum name lists its enum ID, then every value=name pair of its entries in the
        // index's order.
        std::wstring text = FormatText(L"%s = %u:", {name, index.enumID});
        for (const auto& [value, entry] : index.entries) {
            text += FormatText(L" %d=%s", {value, entry});
        }
        line(text);
    }
    line(L"[Entity names]");
    for (const auto& [name, key] : database.GetEntityNames()) {
        line(name + L" = " + keyText(key));
    }
    line(L"[Modifiers]");
    for (const auto& [key, value] : database.GetModifierValues()) {
        line(fragmentText(key) + L" value " + std::to_wstring(value));
    }
    for (const auto& [key, range] : database.GetArrayRanges()) {
        line(fragmentText(key) + FormatText(L" range %u %u", {range.first, range.second}));
    }
    for (const auto& [key, condition] : database.GetOptionalConditions()) {
        line(fragmentText(key) + L" condition " +
             formulaText(condition.fieldID, condition.comparison, condition.value,
                         condition.compareWithField));
    }
    for (const auto& [key, expression] : database.GetArrayExpressions()) {
        line(fragmentText(key) + L" expression " +
             formulaText(expression.fieldID, expression.op, expression.value,
                         expression.operandIsField));
    }
    return out;
}

}  // namespace core
