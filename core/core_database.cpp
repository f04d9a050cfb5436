/*
 * Holds the protocol database tables (enums, enum entries, fields, struct fragments, entities) and
 * the indexes built from them. Load clears everything and runs a loading step that reads from
 * module resources or from text files in a folder. It then validates entity structs and builds the
 * entity-name index and the modifier maps. Every step runs, and the result is the AND of them all.
 * Nav trees are built per entity key when first asked for and are cached until Clear. Status
 * messages go to mStatusLog.
 */
#include "core/core_database.h"

#include <new>
#include <vector>

#include "core/pdb_nav_tree.h"
#include "core/pdb_table_loading.h"
#include "core/text_format.h"
#include "core/text_utilities.h"

namespace core {

namespace {

// Only A to Z fold. Every other character compares by its code.
wchar_t foldAscii(wchar_t ch)
{
    return ch >= L'A' && ch <= L'Z' ? static_cast<wchar_t>(ch - L'A' + L'a') : ch;
}

template <typename Map>
const typename Map::mapped_type* findIn(const Map& map, const typename Map::key_type& key)
{
    const auto found = map.find(key);
    return found == map.end() ? nullptr : &found->second;
}

}  // namespace

// "abc" sorts before "ABD", because c is below d once case is folded. "Ab" sorts before "abc",
// because after equal characters the shorter name comes first. The cast to uint32_t keeps the
// order the same whether wchar_t is signed or not.
bool PDBNameLessIgnoringCase::operator()(const std::wstring& left, const std::wstring& right) const
{
    const size_t common = std::min(left.size(), right.size());
    for (size_t i = 0; i < common; ++i) {
        const auto a = static_cast<uint32_t>(foldAscii(left[i]));
        const auto b = static_cast<uint32_t>(foldAscii(right[i]));
        if (a != b) {
            return a < b;
        }
    }
    return left.size() < right.size();
}

cCoreDatabase::cCoreDatabase() : mStatusLog(&gPDBTraceLog) {}

cCoreDatabase::~cCoreDatabase()
{
    Clear();
}

void cCoreDatabase::SetStatusLog(cPDBStatusLog* log)
{
    // A null argument restores the default, so Report and the loaders always have a log to use.
    mStatusLog = log != nullptr ? log : &gPDBTraceLog;
}

void cCoreDatabase::Report(int level, const std::wstring& text)
{
    mStatusLog->Log(text, level);
}

template <typename LoadTables>
bool cCoreDatabase::Load(LoadTables loadTables)
{
    try {
        // Clearing first keeps a reload from mixing with tables from an earlier load.
        Clear();
        bool result = loadTables();
        // &= always evaluates its right side, unlike &&. The indexes are therefore built, and
        // their errors reported, even after a failed table load.
        result &= ValidateEntityStructs();
        result &= BuildEntityNameIndex();
        result &= BuildModifierMaps();
        return result;
    } catch (const std::bad_alloc&) {
        // A library must not let an exception out into its host; what was
        // loaded stays, as after any failed load.
        return false;
    }
}

bool cCoreDatabase::LoadFromResources(const platform::LoadedModule& module,
                                      const std::wstring& typeName)
{
    return Load([&] {
        // Every step runs, whatever the earlier ones gave.
        bool result = LoadEnumTableFromResource(module, typeName, mEnums, *mStatusLog);
        result &= LoadEnumEntryTableFromResource(module, typeName, mEnumEntries, *mStatusLog);
        // It reads mEnums and mEnumEntries, so it must come after both are loaded.
        result &= BuildEnumNameIndex();
        result &= LoadFieldTableFromResource(module, typeName, mFields, *mStatusLog);
        result &= LoadStructTableFromResource(module, typeName, mFragments, *mStatusLog);
        result &= LoadEntityTableFromResource(module, typeName, mEntities, *mStatusLog);
        return result;
    });
}

bool cCoreDatabase::LoadFromFolder(const std::wstring& folder)
{
    // An empty folder means the current one: "" gives "./Enum.txt" and "data" gives
    // "data/Enum.txt".
    const std::wstring base = (folder.empty() ? std::wstring(L".") : folder) + L"/";
    return Load([&] {
        bool result = LoadEnumTableFromFile(base + L"Enum.txt", mEnums, *mStatusLog);
        result &= LoadEnumEntryTableFromFile(base + L"EnumEntry.txt", mEnumEntries, *mStatusLog);
        result &= BuildEnumNameIndex();
        result &= LoadFieldTableFromFile(base + L"Field.txt", mFields, *mStatusLog);
        result &= LoadStructTableFromFile(base + L"Struct.txt", mFragments, *mStatusLog);
        result &= LoadEntityTableFromFile(base + L"Entity.txt", mEntities, *mStatusLog);
        return result;
    });
}

void cCoreDatabase::Clear()
{
    // Trees are dropped first, since each one was built against this database's tables.
    mNavTrees.clear();
    FreeFieldTable(mFields);
    FreeFragmentTable(mFragments);
    FreeEntityTable(mEntities);
    FreeEnumTable(mEnums);
    FreeEnumEntryTable(mEnumEntries);
    mEntityNames.clear();
    mEnumNames.clear();
    mOptionalConditions.clear();
    mArrayExpressions.clear();
    mModifierValues.clear();
    mArrayRanges.clear();
}

bool cCoreDatabase::BuildEnumNameIndex()
{
    mEnumNames.clear();
    bool result = true;
    // An ID with no enum row is reported and its group dropped. When two enums share a name, the
    // first one stays and the later one is reported.
    auto closeGroup = [&](uint32_t enumID, std::map<int32_t, std::wstring>& entries) {
        const sPDBEnum* row = findIn(mEnums, enumID);
        if (row == nullptr) {
            Report(kPDBLevelError,
                   FormatText(L"DB [%s] Missing enum ID detected %u", {L"Enum", enumID}));
            result = false;
            return;
        }
        if (!mEnumNames.try_emplace(row->name, sPDBEnumNameEntry{enumID, std::move(entries)})
                 .second) {
            Report(kPDBLevelError, FormatText(L"DB [%s] Duplicate enum (by name) detected '%s'",
                                              {L"Enum", row->name}));
            result = false;
        }
    };
    // Each run of consecutive entries that share an enum ID becomes one group. Keys (5,0), (5,1)
    // and (7,0) give group 5 with two values and group 7 with one.
    auto entry = mEnumEntries.begin();
    while (entry != mEnumEntries.end()) {
        const uint32_t enumID = entry->first.first;
        std::map<int32_t, std::wstring> entries;
        for (; entry != mEnumEntries.end() && entry->first.first == enumID; ++entry) {
            // emplace keeps the first name when a value repeats within a group.
            entries.emplace(entry->first.second, entry->second.name);
        }
        closeGroup(enumID, entries);
    }
    return result;
}

bool cCoreDatabase::BuildEntityNameIndex()
{
    mEntityNames.clear();
    bool result = true;
    for (const auto& [key, entity] : mEntities) {
        // try_emplace keeps the first entity with a given name, and each later one is reported.
        if (!mEntityNames.try_emplace(entity.name, key).second) {
            Report(kPDBLevelError,
                   FormatText(L"DB [%s] Duplicate protocol entity (by name) detected '%s'",
                              {L"Entity", entity.name}));
            result = false;
        }
    }
    return result;
}

bool cCoreDatabase::BuildModifierMaps()
{
    for (const auto& [key, fragment] : mFragments) {
        if (fragment.modifierText.empty()) {
            continue;
        }
        switch (fragment.modifierType) {
        case ePDBModifierType::FixedArray:
        case ePDBModifierType::VariableArray:
        case ePDBModifierType::StringBits:
        case ePDBModifierType::StringBytes:
        case ePDBModifierType::StringCharacters:
            // Array sizes and string lengths are read as one number that may carry a base prefix.
            mModifierValues[key] = ReadBasePrefixedUInt32(fragment.modifierText);
            break;
        case ePDBModifierType::Optional: {
            sPDBCondition condition;
            // A failed parse adds no entry and reports nothing, so FindOptionalCondition later
            // returns null for that fragment.
            if (ParseCondition(fragment.modifierText, condition)) {
                mOptionalConditions[key] = condition;
            }
            break;
        }
        case ePDBModifierType::IndexRangeArray: {
            std::vector<uint32_t> numbers;
            ParseNumberList(fragment.modifierText, L" ", numbers, true);
            // Only exactly two numbers make a range: "2 9" gives {2, 9}, and anything else is
            // skipped.
            if (numbers.size() == 2) {
                mArrayRanges[key] = {numbers[0], numbers[1]};
            }
            break;
        }
        case ePDBModifierType::ExpressionArray: {
            sPDBExpression expression;
            if (ParseExpression(fragment.modifierText, expression)) {
                mArrayExpressions[key] = expression;
            }
            break;
        }
        default:
            break;
        }
    }
    // Parse failures above never fail the load.
    return true;
}

bool cCoreDatabase::FindEntity(const sPDBEntityKey& key, sPDBEntity& entity) const
{
    const sPDBEntity* found = findIn(mEntities, key);
    if (found == nullptr) {
        return false;
    }
    entity = *found;
    return true;
}

cPDBNavTree* cCoreDatabase::GetNavTree(const sPDBEntityKey& key)
{
    // Unknown keys are never cached and always give null.
    if (mEntities.find(key) == mEntities.end()) {
        return nullptr;
    }
    if (const auto cached = mNavTrees.find(key); cached != mNavTrees.end()) {
        return cached->second.get();
    }
    try {
        auto tree = std::make_unique<cPDBNavTree>(*this);
        // A failed build is not cached, so the next call tries again.
        if (!tree->Build(key)) {
            return nullptr;
        }
        // mNavTrees owns the tree, and the returned pointer lasts until the next Clear.
        return mNavTrees.emplace(key, std::move(tree)).first->second.get();
    } catch (const std::bad_alloc&) {
        // Out of memory the walk fails like any other; the host lives on.
        return nullptr;
    }
}

std::wstring cCoreDatabase::GetEnumValueText(uint32_t enumID, int32_t value, bool hex) const
{
    std::wstring text;
    // A value with no entry, or one whose name is empty, falls back to its number in hex or
    // decimal.
    if (const sPDBEnumEntry* entry = findIn(mEnumEntries, {enumID, value})) {
        text = entry->name;
    }
    if (text.empty()) {
        text = FormatText(hex ? L"0x%X" : L"%d", {value});
    }
    return text;
}

const sPDBFragment* cCoreDatabase::FindFragment(uint32_t structID, uint32_t sequence) const
{
    return findIn(mFragments, {structID, sequence});
}

const sPDBField* cCoreDatabase::FindField(uint32_t fieldID) const
{
    return findIn(mFields, fieldID);
}

const sPDBCondition* cCoreDatabase::FindOptionalCondition(const sPDBFragment& fragment) const
{
    // All four modifier lookups use the key that BuildModifierMaps stored under, taken from
    // FragmentKeyOf.
    return findIn(mOptionalConditions, FragmentKeyOf(fragment));
}

const sPDBExpression* cCoreDatabase::FindArrayExpression(const sPDBFragment& fragment) const
{
    return findIn(mArrayExpressions, FragmentKeyOf(fragment));
}

const uint32_t* cCoreDatabase::FindModifierValue(const sPDBFragment& fragment) const
{
    return findIn(mModifierValues, FragmentKeyOf(fragment));
}

const sPDBArrayRange* cCoreDatabase::FindArrayRange(const sPDBFragment& fragment) const
{
    return findIn(mArrayRanges, FragmentKeyOf(fragment));
}

}  // namespace core
