// The load's check of every entity's struct: each fragment an entity
// reaches, nested structs included, must name rows that exist, and a
// modifier or pad may refer only to fields that come before it in the
// entity's walk.
#include <vector>

#include "core/core_database.h"
#include "core/text_format.h"
#include "core/text_utilities.h"

namespace core {

namespace {

// The table name that every struct report carries after "DB".
const wchar_t kStructWord[] = L"Struct";

bool holds(const std::set<uint32_t>& known, uint32_t fieldID)
{
    return known.count(fieldID) != 0;
}

bool isStringField(const sPDBField& field, ePDBModifierType modifier)
{
    // Only a plain field can carry a string modifier; an enum kind fails whatever its data type.
    if (field.kind != kPDBFieldPlain) {
        return false;
    }
    const auto type = static_cast<ePDBFieldType>(field.dataType);
    // ANSI and UCS-2 strings take any of the three string modifiers, while a UTF-8 string takes
    // only bits or bytes, not characters.
    return type == ePDBFieldType::FixedAnsiString || type == ePDBFieldType::FixedUcs2String ||
           (type == ePDBFieldType::FixedUtf8String && (modifier == ePDBModifierType::StringBits ||
                                                       modifier == ePDBModifierType::StringBytes));
}

}  // namespace

bool cCoreDatabase::ValidateEntityStructs()
{
    bool result = true;
    // One budget shared by the whole load limits the total work across all entities that reach the
    // same deep structs; each entity also gets its own budget, set afresh below.
    uint64_t loadVisits = kLoadVisitBudget;
    for (auto& [key, entity] : mEntities) {
        if (entity.structID == -1) {
            continue;
        }
        // known starts empty for each entity, so a field counts as known only once this entity's
        // own walk has passed it.
        FieldSet known;
        VisitBudget budget{kEntityVisitBudget, loadVisits};
        const bool valid = ValidateStruct(static_cast<uint32_t>(entity.structID), known, 0, budget);
        // What is left of the load budget carries over to the next entity, whether or not this one
        // passed.
        loadVisits = budget.load;
        if (!valid) {
            Report(kPDBLevelError,
                   FormatText(L"DB [%s] Invalid struct, ID %d", {kStructWord, entity.structID}));
            // A failing struct is detached by setting -1, which the nav tree's Build treats as an
            // entity without layout; the load still reports failure through result.
            entity.structID = -1;
            result = false;
        }
    }
    return result;
}

bool cCoreDatabase::ValidateStruct(uint32_t structID, FieldSet& known, uint32_t depth,
                                   VisitBudget& budget)
{
    // The depth cap also stops a struct that names itself, directly or through others, which would
    // otherwise recurse without end.
    if (depth >= kMaxStructDepth) {
        Report(kPDBLevelError,
               FormatText(L"DB [%s] Max depth exceeded, possible loop, struct ID %u",
                          {kStructWord, structID}));
        return false;
    }
    // A struct whose rows do not include sequence 0 has no starting row and fails here, even if
    // other rows of it exist.
    auto fragment = mFragments.find({structID, 0});
    if (fragment == mFragments.end()) {
        Report(kPDBLevelError, FormatText(L"DB [%s] Missing initial fragment, struct ID %u",
                                          {kStructWord, structID}));
        return false;
    }
    for (; fragment != mFragments.end() && fragment->first.first == structID; ++fragment) {
        // Every fragment visited, nested ones included, costs one unit from both budgets; when
        // either reaches zero, this entity fails.
        if (budget.entity == 0 || budget.load == 0) {
            Report(kPDBLevelError, FormatText(L"DB [%s] Validation budget exceeded, struct ID %u",
                                              {kStructWord, structID}));
            return false;
        }
        --budget.entity;
        --budget.load;
        // The modifier is checked before the fragment type, so a fragment's own field cannot
        // satisfy its modifier: for an array of field 5 counted by field 5, field 5 is not yet
        // known.
        if (!ValidateModifier(structID, fragment->second, known) ||
            !ValidateFragmentType(structID, fragment->second, known, depth, budget)) {
            return false;
        }
    }
    return true;
}

bool cCoreDatabase::ValidateModifier(uint32_t structID, const sPDBFragment& fragment,
                                     const FieldSet& known)
{
    switch (fragment.modifierType) {
    case ePDBModifierType::VariableArray:
    case ePDBModifierType::IndexRangeArray:
        return ValidateArraySpecifier(structID, fragment, known);
    case ePDBModifierType::Optional:
        return ValidateOptionalSpecifier(structID, fragment, known);
    case ePDBModifierType::ExpressionArray:
        return ValidateArrayExpression(structID, fragment, known);
    case ePDBModifierType::StringBits:
    case ePDBModifierType::StringBytes:
    case ePDBModifierType::StringCharacters: {
        // A string's length field must already be known, as for a variable array.
        if (!ValidateArraySpecifier(structID, fragment, known)) {
            return false;
        }
        // A value that names no field is the fragment-type check's to report.
        const sPDBField* field = FindField(fragment.value);
        if (field != nullptr && !isStringField(*field, fragment.modifierType)) {
            Report(kPDBLevelError,
                   FormatText(L"DB [%s] Invalid string modifier, struct ID %u, ID %u",
                              {kStructWord, structID, fragment.value}));
            return false;
        }
        return true;
    }
    default:
        return true;
    }
}

bool cCoreDatabase::ValidateFragmentType(uint32_t structID, const sPDBFragment& fragment,
                                         FieldSet& known, uint32_t depth, VisitBudget& budget)
{
    switch (fragment.fragmentType) {
    case ePDBFragmentType::Field:
        // Only this case makes a field known to the fragments after it.
        return ValidateFieldFragment(structID, fragment.value, known);
    case ePDBFragmentType::Struct:
        // A nested struct shares known and the budgets, so fields it declares count for the outer
        // struct's later fragments, and the depth grows by one.
        return ValidateStruct(fragment.value, known, depth + 1, budget);
    case ePDBFragmentType::PadByFieldBits:
    case ePDBFragmentType::PadByFieldBytes:
        // The pad's length field must appear earlier in the walk.
        if (!holds(known, fragment.value)) {
            Report(kPDBLevelError, FormatText(L"DB [%s] Invalid pad, struct ID %u, field ID %u",
                                              {kStructWord, structID, fragment.value}));
            return false;
        }
        return true;
    default:
        return true;
    }
}

bool cCoreDatabase::ValidateFieldFragment(uint32_t structID, uint32_t fieldID, FieldSet& known)
{
    const sPDBField* field = FindField(fieldID);
    if (field == nullptr) {
        Report(kPDBLevelError, FormatText(L"DB [%s] Invalid field, struct ID %u, ID %u",
                                          {kStructWord, structID, fieldID}));
        return false;
    }
    // The field becomes known before the enum check, so a field with a missing enum still counts;
    // that case only warns, and the load goes on.
    known.insert(fieldID);
    if ((field->kind == kPDBFieldEnum || field->kind == kPDBFieldSignedEnum) &&
        mEnums.count(field->dataType) == 0) {
        Report(kPDBLevelWarning,
               FormatText(L"DB [%s] Invalid enumeration ID, field ID %u, enum ID %u",
                          {L"Field", fieldID, field->dataType}));
    }
    return true;
}

bool cCoreDatabase::ValidateArraySpecifier(uint32_t structID, const sPDBFragment& fragment,
                                           const FieldSet& known)
{
    const std::wstring& text = fragment.modifierText;
    if (text.empty()) {
        Report(kPDBLevelError, FormatText(L"DB [%s] Missing array specifier, struct ID %u",
                                          {kStructWord, structID}));
        return false;
    }
    if (fragment.modifierType != ePDBModifierType::IndexRangeArray) {
        // A variable array's or string's modifier text is a single field ID, read as one number.
        const uint32_t fieldID = ReadBasePrefixedUInt32(text);
        if (!holds(known, fieldID)) {
            Report(kPDBLevelError,
                   FormatText(L"DB [%s] Invalid modifier specifier, struct ID %u, ID %u",
                              {kStructWord, structID, fieldID}));
            return false;
        }
        return true;
    }
    std::vector<uint32_t> range;
    // An index range needs exactly two space-separated numbers: "10 11" passes this count and "10"
    // does not.
    ParseNumberList(text, L" ", range, true);
    if (range.size() != 2) {
        Report(kPDBLevelError, FormatText(L"DB [%s] Invalid array specifier, struct ID %u, %s",
                                          {kStructWord, structID, text}));
        return false;
    }
    // Both field IDs must be known, and the report names both of them whichever one is missing.
    if (!holds(known, range[0]) || !holds(known, range[1])) {
        Report(kPDBLevelError,
               FormatText(L"DB [%s] Invalid array specifier, struct ID %u, IDs %u %u",
                          {kStructWord, structID, range[0], range[1]}));
        return false;
    }
    return true;
}

bool cCoreDatabase::ValidateOptionalSpecifier(uint32_t structID, const sPDBFragment& fragment,
                                              const FieldSet& known)
{
    const std::wstring& text = fragment.modifierText;
    if (text.empty()) {
        Report(kPDBLevelError, FormatText(L"DB [%s] Missing optional specifier, struct ID %u",
                                          {kStructWord, structID}));
        return false;
    }
    sPDBCondition condition;
    if (!ParseCondition(text, condition)) {
        Report(kPDBLevelError, FormatText(L"DB [%s] Invalid optional specifier, struct ID %u, %s",
                                          {kStructWord, structID, text}));
        return false;
    }
    // Checks the compared field and, for an "f" comparison, the second field taken from the low 32
    // bits of the value.
    return ValidateFormulaFields(
        structID, condition.fieldID, condition.compareWithField, condition.value, text, known,
        L"DB [%s] Invalid optional specifier, struct ID %u, unknown field ID %u/%s");
}

bool cCoreDatabase::ValidateArrayExpression(uint32_t structID, const sPDBFragment& fragment,
                                            const FieldSet& known)
{
    const std::wstring& text = fragment.modifierText;
    if (text.empty()) {
        // An empty expression gets the same report as a missing array specifier.
        Report(kPDBLevelError, FormatText(L"DB [%s] Missing array specifier, struct ID %u",
                                          {kStructWord, structID}));
        return false;
    }
    sPDBExpression expression;
    if (!ParseExpression(text, expression)) {
        Report(kPDBLevelError, FormatText(L"DB [%s] Invalid array specifier, struct ID %u, %s",
                                          {kStructWord, structID, text}));
        return false;
    }
    // Checks the expression's field and, when the right operand is a field, that field from the
    // low 32 bits of the value.
    return ValidateFormulaFields(
        structID, expression.fieldID, expression.operandIsField, expression.value, text, known,
        L"DB [%s] Invalid array specifier, struct ID %u, unknown field ID %u/%s");
}

bool cCoreDatabase::ValidateFormulaFields(uint32_t structID, uint32_t fieldID, bool withField,
                                          int64_t value, const std::wstring& text,
                                          const FieldSet& known, const wchar_t* message)
{
    std::vector<uint32_t> fields = {fieldID};
    if (withField) {
        // With a value of 52036 and withField set, field 52036 is checked as well as fieldID.
        fields.push_back(static_cast<uint32_t>(value));
    }
    // Both fields are checked, so that a report names every one missing.
    bool result = true;
    for (const uint32_t field : fields) {
        if (!holds(known, field)) {
            // message takes the struct word, the struct ID, the missing field and the whole
            // formula text, in that order.
            Report(kPDBLevelError, FormatText(message, {kStructWord, structID, field, text}));
            result = false;
        }
    }
    return result;
}

}  // namespace core
