// The protocol database: how every ZEP message item is laid out. It holds
// the five tables (pdb_tables.h), loads them in a fixed order from the
// library's resources or from a folder, checks their cross-references,
// builds two name indexes and four maps of parsed modifiers, and answers
// the look-ups of the navigator, the parser and the packer.
//
// Problems go to a status log as "DB [table] ..." texts (pdb_status_log.h).
// After start-up the database is only read, on one thread; it has no lock.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>

#include "core/pdb_conditions.h"
#include "core/pdb_status_log.h"
#include "core/pdb_tables.h"
#include "platform/loaded_module.h"

namespace core {

// Entity names compare with ASCII letters folded and every other character
// by its value: a library never chooses a locale for the process it is in.
struct PDBNameLessIgnoringCase {
    bool operator()(const std::wstring& left, const std::wstring& right) const;
};

// An enumeration by name: its ID and its entries, value to name.
struct sPDBEnumNameEntry {
    uint32_t enumID = 0;
    std::map<int32_t, std::wstring> entries;

    bool operator==(const sPDBEnumNameEntry&) const = default;
};

using PDBEnumNameIndex = std::map<std::wstring, sPDBEnumNameEntry>;
using PDBEntityNameIndex = std::map<std::wstring, sPDBEntityKey, PDBNameLessIgnoringCase>;
// The first and the last index of an index-range array: two field IDs.
using sPDBArrayRange = std::pair<uint32_t, uint32_t>;

class cPDBNavTree;

class cCoreDatabase {
public:
    // Nesting of structs below an entity's own (depth 0): depths 0 to 31.
    static constexpr uint32_t kMaxStructDepth = 32;
    // Fragments one entity's check may visit, and one whole load. A struct
    // shared by many parents is checked once per parent; without a bound a
    // table of 31 levels, each naming the next twice, takes 2^31 steps.
    // Real entities visit a few dozen fragments.
    static constexpr uint32_t kEntityVisitBudget = 16384;
    static constexpr uint64_t kLoadVisitBudget = uint64_t{1} << 20;

    cCoreDatabase();
    virtual ~cCoreDatabase();
    cCoreDatabase(const cCoreDatabase&) = delete;
    cCoreDatabase& operator=(const cCoreDatabase&) = delete;

    // Both run the same steps: Clear, then Enum, EnumEntry, the enum name
    // index, Field, Struct, Entity, the struct check, the entity name index
    // and the modifier maps, each step even when an earlier one failed.
    // True only when every step succeeded; a failed load keeps what it
    // loaded.
    virtual bool LoadFromResources(const platform::LoadedModule& module,
                                   const std::wstring& typeName);
    // The files "Field.txt" ... "EnumEntry.txt" in the folder, or in the
    // current folder when the name is empty. A name that is no folder (a
    // missing one, or a file) loads nothing and fails: the caller said
    // where its tables are, and whatever tables lie in the folder the host
    // process happens to run in would be another database.
    virtual bool LoadFromFolder(const std::wstring& folder);
    virtual void Clear();

    // Reports go to the log given here (not owned), or with null to
    // gPDBTraceLog.
    void SetStatusLog(cPDBStatusLog* log);

    // The entity of exactly this key, copied out; false and the record
    // untouched when there is none.
    bool FindEntity(const sPDBEntityKey& key, sPDBEntity& entity) const;
    // The compiled layout of the key's entity, built on first use and kept
    // until the next Clear. Null when the key names no entity or its tree
    // cannot be built; only trees that build are kept, so a failed one is
    // tried again on the next call.
    cPDBNavTree* GetNavTree(const sPDBEntityKey& key);
    size_t GetNavTreeCount() const { return mNavTrees.size(); }
    // The entry's name, or the value as "0x%X" with the hex flag and as
    // "%d" without it when it has none.
    std::wstring GetEnumValueText(uint32_t enumID, int32_t value, bool hex) const;

    // For the navigation tree and the walkers: a struct's rows are those of
    // GetFragments() from (struct ID, 0) on while the struct ID stays.
    const sPDBFragment* FindFragment(uint32_t structID, uint32_t sequence) const;
    const sPDBField* FindField(uint32_t fieldID) const;
    // The parsed modifier of a fragment; null when it has none of the kind.
    const sPDBCondition* FindOptionalCondition(const sPDBFragment& fragment) const;
    const sPDBExpression* FindArrayExpression(const sPDBFragment& fragment) const;
    const uint32_t* FindModifierValue(const sPDBFragment& fragment) const;
    const sPDBArrayRange* FindArrayRange(const sPDBFragment& fragment) const;

    const PDBFieldTable& GetFields() const { return mFields; }
    const PDBFragmentTable& GetFragments() const { return mFragments; }
    const PDBEntityTable& GetEntities() const { return mEntities; }
    const PDBEnumTable& GetEnums() const { return mEnums; }
    const PDBEnumEntryTable& GetEnumEntries() const { return mEnumEntries; }
    const PDBEnumNameIndex& GetEnumNames() const { return mEnumNames; }
    const PDBEntityNameIndex& GetEntityNames() const { return mEntityNames; }
    const std::map<sPDBFragmentKey, sPDBCondition>& GetOptionalConditions() const
    {
        return mOptionalConditions;
    }
    const std::map<sPDBFragmentKey, sPDBExpression>& GetArrayExpressions() const
    {
        return mArrayExpressions;
    }
    const std::map<sPDBFragmentKey, uint32_t>& GetModifierValues() const { return mModifierValues; }
    const std::map<sPDBFragmentKey, sPDBArrayRange>& GetArrayRanges() const { return mArrayRanges; }

private:
    // What one entity's struct check may still spend.
    struct VisitBudget {
        uint32_t entity = 0;
        uint64_t load = 0;
    };
    using FieldSet = std::set<uint32_t>;

    template <typename LoadTables>
    bool Load(LoadTables loadTables);
    void Report(int level, const std::wstring& text);

    bool BuildEnumNameIndex();
    bool ValidateEntityStructs();
    bool ValidateStruct(uint32_t structID, FieldSet& known, uint32_t depth, VisitBudget& budget);
    bool ValidateModifier(uint32_t structID, const sPDBFragment& fragment, const FieldSet& known);
    bool ValidateFragmentType(uint32_t structID, const sPDBFragment& fragment, FieldSet& known,
                              uint32_t depth, VisitBudget& budget);
    bool ValidateFieldFragment(uint32_t structID, uint32_t fieldID, FieldSet& known);
    bool ValidateArraySpecifier(uint32_t structID, const sPDBFragment& fragment,
                                const FieldSet& known);
    bool ValidateOptionalSpecifier(uint32_t structID, const sPDBFragment& fragment,
                                   const FieldSet& known);
    bool ValidateArrayExpression(uint32_t structID, const sPDBFragment& fragment,
                                 const FieldSet& known);
    // The field of a condition or expression, and with the flag the field
    // whose ID is the low 32 bits of its value, must be known.
    bool ValidateFormulaFields(uint32_t structID, uint32_t fieldID, bool withField, int64_t value,
                               const std::wstring& text, const FieldSet& known,
                               const wchar_t* message);
    bool BuildEntityNameIndex();
    bool BuildModifierMaps();

    cPDBStatusLog* mStatusLog;
    PDBEntityTable mEntities;
    PDBEntityNameIndex mEntityNames;
    // The trees point into the tables below; Clear drops them first.
    std::map<sPDBEntityKey, std::unique_ptr<cPDBNavTree>> mNavTrees;
    PDBFragmentTable mFragments;
    PDBFieldTable mFields;
    PDBEnumTable mEnums;
    PDBEnumEntryTable mEnumEntries;
    PDBEnumNameIndex mEnumNames;
    std::map<sPDBFragmentKey, sPDBCondition> mOptionalConditions;
    std::map<sPDBFragmentKey, sPDBExpression> mArrayExpressions;
    std::map<sPDBFragmentKey, uint32_t> mModifierValues;
    std::map<sPDBFragmentKey, sPDBArrayRange> mArrayRanges;
};

}  // namespace core
