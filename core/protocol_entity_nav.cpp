/*
 * Walks an entity's compiled layout tree. ProcessEntity looks up the tree, resets the tracked
 * values and the element count, and hands the first node to ProcessStruct. ProcessStruct applies a
 * leading bit-order switch and sends every other node to ProcessFragment. ProcessFragment skips
 * absent optional parts, works out array bounds, moves to explicit offsets, and then hands off to
 * the field, struct or padding handlers; it also widens the struct's extent. Subclasses supply
 * field values, the position and the bit order, and receive each field. Each field handed over,
 * and each struct array element that handed over none, is counted against GetElementLimit.
 */
#include "core/protocol_entity_nav.h"

#include <limits>

#include "core/core_database.h"
#include "core/pdb_conditions.h"

namespace core {

namespace {

// The last position a 32-bit offset can hold; positions are clamped to it, and string sizes are
// kept at or below it.
constexpr uint64_t kMaxOffset = std::numeric_limits<uint32_t>::max();

bool isArray(ePDBModifierType modifier)
{
    return modifier == ePDBModifierType::FixedArray ||
           modifier == ePDBModifierType::VariableArray ||
           modifier == ePDBModifierType::IndexRangeArray ||
           modifier == ePDBModifierType::ExpressionArray;
}

bool isStringLength(ePDBModifierType modifier)
{
    return modifier == ePDBModifierType::StringBits || modifier == ePDBModifierType::StringBytes ||
           modifier == ePDBModifierType::StringCharacters;
}

// A position measured from a struct's start: the sum cannot wrap, and a
// position past the last one a walker can hold becomes that last one (the
// walkers stop at their size anyway).
uint32_t positionFrom(uint32_t structStart, int64_t distance)
{
    const int64_t position = int64_t{structStart} + distance;
    // With structStart 100 and distance -150 the sum is -50, giving 0. With structStart
    // 4,294,967,000 and distance 1,000 the sum is clamped to 4,294,967,295.
    if (position < 0) {
        return 0;
    }
    return static_cast<uint64_t>(position) > kMaxOffset ? static_cast<uint32_t>(kMaxOffset)
                                                        : static_cast<uint32_t>(position);
}

std::wstring joinName(const std::wstring& name, const std::wstring& part)
{
    // An empty part keeps the path; an empty path takes the part alone. So "A" and "F" give "A.F",
    // and "" and "F" give "F".
    if (part.empty()) {
        return name;
    }
    return name.empty() ? part : name + L"." + part;
}

}  // namespace

cProtocolEntityNav::cProtocolEntityNav(cCoreDatabase& database) : mDatabase(database) {}

std::wstring cProtocolEntityNav::GetFullName(const std::wstring& partialName) const
{
    if (mEntity.name.empty()) {
        return {};
    }
    return mEntity.name + L"." + partialName;
}

std::wstring cProtocolEntityNav::GetPartialName(const std::wstring& fullName) const
{
    if (mEntity.name.empty() || fullName.compare(0, mEntity.name.size(), mEntity.name) != 0) {
        return {};
    }
    // The split is at the first dot of the whole text: with entity "Msg", "Msg.A.B" gives "A.B".
    const size_t dot = fullName.find(L'.');
    return dot == std::wstring::npos ? fullName : fullName.substr(dot + 1);
}

bool cProtocolEntityNav::EvaluateCondition(const sPDBFragment& fragment, bool& present)
{
    const sPDBCondition* condition = mDatabase.FindOptionalCondition(fragment);
    if (condition == nullptr) {
        return false;
    }
    int64_t left = 0;
    // Starts as the table's constant; it is replaced only when the condition compares against
    // another field.
    int64_t right = condition->value;
    const bool haveLeft = GetFieldValue(condition->fieldID, left);
    // When compareWithField is set, the condition's value is a field ID. Short-circuiting means
    // that second lookup happens only then.
    const bool haveRight = !condition->compareWithField ||
                           GetFieldValue(static_cast<uint32_t>(condition->value), right);
    // A field without a value makes the part absent rather than failing the walk.
    present = haveLeft && haveRight && TestCondition(condition->comparison, left, right);
    return true;
}

bool cProtocolEntityNav::GetArrayBounds(const sPDBFragment& fragment, int64_t& count,
                                        int64_t& firstIndex)
{
    // Cleared first, so every failing case leaves count 0 and first index 0.
    count = 0;
    firstIndex = 0;
    switch (fragment.modifierType) {
    case ePDBModifierType::FixedArray: {
        const uint32_t* constant = mDatabase.FindModifierValue(fragment);
        if (constant == nullptr) {
            return false;
        }
        // A table constant of up to 2^32-1 elements; only the element limit bounds how many are
        // walked.
        count = *constant;
        return true;
    }
    case ePDBModifierType::VariableArray: {
        const uint32_t* fieldID = mDatabase.FindModifierValue(fragment);
        // The modifier value is the ID of the field holding the count; a missing value or a
        // negative count fails.
        return fieldID != nullptr && GetFieldValue(*fieldID, count) && count >= 0;
    }
    case ePDBModifierType::IndexRangeArray: {
        const sPDBArrayRange* range = mDatabase.FindArrayRange(fragment);
        int64_t start = 0;
        int64_t stop = 0;
        if (range == nullptr || !GetFieldValue(range->first, start) ||
            !GetFieldValue(range->second, stop) || stop < start) {
            return false;
        }
        // stop >= start, so the unsigned difference is exact; a count
        // beyond the signed range cannot be walked.
        const uint64_t span = static_cast<uint64_t>(stop) - static_cast<uint64_t>(start);
        if (span >= static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) {
            return false;
        }
        // Elements are numbered from start in names but from 0 in elementIndex. With start 3 and
        // stop 5 the count is 3, giving the names [3], [4] and [5].
        firstIndex = start;
        count = static_cast<int64_t>(span + 1);
        return true;
    }
    case ePDBModifierType::ExpressionArray: {
        const sPDBExpression* expression = mDatabase.FindArrayExpression(fragment);
        if (expression == nullptr) {
            return false;
        }
        int64_t left = 0;
        // The right operand is a constant, or the value of the field it names when operandIsField
        // is set. A missing value or a negative result fails.
        int64_t right = expression->value;
        if (!GetFieldValue(expression->fieldID, left) ||
            (expression->operandIsField &&
             !GetFieldValue(static_cast<uint32_t>(expression->value), right))) {
            return false;
        }
        return EvaluateExpression(expression->op, count, left, right) && count >= 0;
    }
    default:
        return false;
    }
}

bool cProtocolEntityNav::GetStringLength(const sPDBFragment& fragment, sPDBField& field)
{
    const auto type = static_cast<ePDBFieldType>(field.dataType);
    // Only plain fields of the three fixed string types can take a length from a field.
    if (field.kind != kPDBFieldPlain ||
        (type != ePDBFieldType::FixedAnsiString && type != ePDBFieldType::FixedUcs2String &&
         type != ePDBFieldType::FixedUtf8String)) {
        return false;
    }
    // The width of one character, used both as the minimum non-empty size and as the unit the size
    // must divide into.
    const uint32_t characterBits = type == ePDBFieldType::FixedUcs2String ? 16 : 8;
    uint32_t unitBits = 0;
    switch (fragment.modifierType) {
    case ePDBModifierType::StringBits:
        unitBits = 1;
        break;
    case ePDBModifierType::StringBytes:
        unitBits = 8;
        break;
    case ePDBModifierType::StringCharacters:
        // UTF-8 has no fixed character width, so a character count cannot be turned into bits.
        if (type == ePDBFieldType::FixedUtf8String) {
            return false;
        }
        unitBits = characterBits;
        break;
    default:
        return false;
    }
    const uint32_t* fieldID = mDatabase.FindModifierValue(fragment);
    int64_t length = 0;
    if (fieldID == nullptr || !GetFieldValue(*fieldID, length) || length < 0) {
        return false;
    }
    // A length from the data is checked before it is multiplied: the size
    // must stay below 2^32 bits.
    if (static_cast<uint64_t>(length) > kMaxOffset / unitBits) {
        // With StringBytes, a length of 536,870,912 exceeds 4,294,967,295 / 8 = 536,870,911 and
        // fails.
        return false;
    }
    const uint64_t bits = static_cast<uint64_t>(length) * unitBits;
    // A non-empty size must be whole characters. A UCS-2 string of 24 bits fails (24 % 16 = 8). A
    // length of 1 in bits fails because it is less than 8. A size of 0 passes and means an empty
    // string.
    if (bits != 0 && (bits < characterBits || bits % characterBits != 0)) {
        return false;
    }
    // Only the caller's copy changes; the table's definition keeps its own size.
    field.size = static_cast<uint32_t>(bits);
    return true;
}

bool cProtocolEntityNav::ProcessEntity(const sPDBEntityKey& key)
{
    const cPDBNavTree* tree = mDatabase.GetNavTree(key);
    if (tree == nullptr) {
        return false;
    }
    // Stored before validation, so the name functions see the new entity even when the walk is
    // then refused.
    mEntity = tree->GetEntity();
    if (!ValidateEntity(mEntity)) {
        return false;
    }
    // An entity whose struct ID is -1 has no layout to walk, and a subclass declining the walk
    // also ends it; both count as success.
    if (!ContinueNavigation() || mEntity.structID == -1) {
        return true;
    }
    if (tree->GetFirstNode() == nullptr || mEntity.name.empty()) {
        return false;
    }
    // A fresh copy and a zeroed count per walk, so values and the element limit never carry over
    // from an earlier walk.
    mTrackedValues = tree->GetReferencedFields();
    mElementCount = 0;
    // The root struct is bracketed even when its walk fails, so subclasses see a matching
    // ExitStruct.
    EnterStruct(mEntity.name, -1);
    const bool result = ProcessStruct(tree->GetFirstNode(), std::wstring(), -1);
    ExitStruct(mEntity.name, -1);
    return result;
}

bool cProtocolEntityNav::ProcessStruct(const sPDBNavNode* first, const std::wstring& name,
                                       int64_t /*elementIndex*/)
{
    // Each struct keeps its own extent; a nested struct starts again at 0 from its own start.
    uint32_t extent = 0;
    const uint32_t structStart = GetOffset();
    const bool savedLSB = GetLSB();
    bool lsb = savedLSB;
    if (first == nullptr) {
        return true;
    }
    const sPDBNavNode* node = first;
    // Only the first node may switch the bit order; the same fragment anywhere else falls to
    // ProcessFragment's default and fails.
    if (node->fragment != nullptr && (node->fragment->fragmentType == ePDBFragmentType::MsbFirst ||
                                      node->fragment->fragmentType == ePDBFragmentType::LsbFirst)) {
        const bool wanted = node->fragment->fragmentType == ePDBFragmentType::LsbFirst;
        if (wanted != lsb) {
            // A subclass may refuse the switch, for example one using SwitchBitOrder off a byte
            // boundary, and that ends the walk.
            if (!SetLSB(wanted)) {
                return false;
            }
            lsb = wanted;
        }
        node = node->next;
    }
    for (; node != nullptr; node = node->next) {
        if (!ProcessFragment(node, structStart, extent, name)) {
            return false;
        }
    }
    // The caller's order comes back after the struct's last fragment; a failing fragment returns
    // before this point.
    return lsb == savedLSB || SetLSB(savedLSB);
}

bool cProtocolEntityNav::ProcessFragment(const sPDBNavNode* node, uint32_t structStart,
                                         uint32_t& extent, const std::wstring& name)
{
    if (node == nullptr || node->fragment == nullptr) {
        return false;
    }
    const sPDBFragment& fragment = *node->fragment;
    // An absent optional part is passed over successfully and takes no position.
    if (fragment.modifierType == ePDBModifierType::Optional) {
        bool present = false;
        if (!EvaluateCondition(fragment, present)) {
            return false;
        }
        if (!present) {
            return true;
        }
    }
    // -1 marks a fragment that is not an array; the handlers walk it as a single element.
    int64_t count = -1;
    int64_t firstIndex = 0;
    if (isArray(fragment.modifierType)) {
        if (!GetArrayBounds(fragment, count, firstIndex)) {
            return false;
        }
        // An empty array is passed over without EnterArray or ExitArray.
        if (count == 0) {
            return true;
        }
    }
    const std::wstring localName = mbTrackNames ? joinName(name, fragment.name) : std::wstring();
    // A bit offset of -1 means the fragment follows on from wherever the position is; any other
    // value is measured from the struct's start.
    if (fragment.bitOffset != -1) {
        SetOffset(positionFrom(structStart, fragment.bitOffset));
    }

    bool result = false;
    switch (fragment.fragmentType) {
    case ePDBFragmentType::Field:
        result = ProcessFieldFragment(*node, count, firstIndex, localName);
        break;
    case ePDBFragmentType::Struct:
        result = ProcessStructFragment(*node, count, firstIndex, localName);
        break;
    case ePDBFragmentType::Pad:
        result = Pad(structStart, extent, fragment.value);
        break;
    case ePDBFragmentType::PadByFieldBits:
    case ePDBFragmentType::PadByFieldBytes: {
        int64_t value = 0;
        // The padding position comes from a field; with PadByFieldBytes, a value of 3 gives
        // position 24.
        if (!GetFieldValue(fragment.value, value)) {
            return false;
        }
        // Unsigned arithmetic: the low 32 bits of the product, as a signed
        // product would give them, without its overflow.
        uint64_t position = static_cast<uint64_t>(value);
        if (fragment.fragmentType == ePDBFragmentType::PadByFieldBytes) {
            position *= 8;
        }
        result = Pad(structStart, extent, static_cast<uint32_t>(position));
        break;
    }
    case ePDBFragmentType::PadToByte: {
        // Rounds the struct's extent, not the current position. An extent of 13 moves to start+16;
        // an extent of 16 leaves the position where it is.
        const uint64_t rounded = (uint64_t{extent} + 7) / 8 * 8;
        if (rounded > extent) {
            SetOffset(positionFrom(structStart, static_cast<int64_t>(rounded)));
        }
        result = true;
        break;
    }
    default:
        // A bit-order switch anywhere but first in its struct.
        return false;
    }
    if (result) {
        const uint32_t offset = GetOffset();
        // The extent only grows. If a field ends 40 bits in, a later fragment placed back at bit 8
        // and ending at 16 leaves the extent at 40.
        if (offset > structStart && offset - structStart > extent) {
            extent = offset - structStart;
        }
    }
    return result;
}

// Paddings never move back over what the struct has already reached.
bool cProtocolEntityNav::Pad(uint32_t structStart, uint32_t extent, uint64_t position)
{
    // With extent 40, padding to 32 leaves the position alone, while padding to 64 moves it to
    // structStart + 64.
    if (position >= extent) {
        SetOffset(positionFrom(structStart, static_cast<int64_t>(position)));
    }
    return true;
}

bool cProtocolEntityNav::SwitchBitOrder(bool& lsb, bool wanted, uint32_t offset)
{
    if (wanted != lsb) {
        // Switching at bit 12 fails and at bit 16 succeeds; asking for the order already in force
        // always succeeds, whatever the offset.
        if (offset % 8 != 0) {
            return false;
        }
        lsb = wanted;
    }
    return true;
}

bool cProtocolEntityNav::CountElement()
{
    // Checked before counting: a limit of L lets exactly L elements through, and the L+1th fails.
    if (mElementCount >= GetElementLimit()) {
        return false;
    }
    ++mElementCount;
    return true;
}

std::wstring cProtocolEntityNav::ElementName(const std::wstring& name, int64_t number) const
{
    // Without name tracking the bare name passes through; with it, "A.F" and 2 give "A.F[2]".
    if (!mbTrackNames) {
        return name;
    }
    return name + L"[" + std::to_wstring(number) + L"]";
}

bool cProtocolEntityNav::ProcessFieldFragment(const sPDBNavNode& node, int64_t count,
                                              int64_t firstIndex, const std::wstring& name)
{
    if (node.field == nullptr) {
        return false;
    }
    const sPDBFragment& fragment = *node.fragment;
    const std::wstring fieldName = mbTrackNames ? joinName(name, node.field->name) : name;
    const sPDBField* field = node.field;
    sPDBField sized;
    // A field sized by another field gets a local copy carrying the computed size, which is what
    // ProcessField receives.
    if (isStringLength(fragment.modifierType)) {
        sized = *node.field;
        if (!GetStringLength(fragment, sized)) {
            return false;
        }
        // An empty string hands over no field and counts no element.
        if (sized.size == 0) {
            return true;
        }
        field = &sized;
    }
    if (count == -1) {
        return CountElement() && ProcessField(field, fieldName, -1);
    }
    // The bracket closes even after a failed element; the loop stops at the first false.
    EnterArray(fragment, count);
    bool result = true;
    for (int64_t i = 0; result && i < count; ++i) {
        result = CountElement() && ProcessField(field, ElementName(fieldName, firstIndex + i), i);
    }
    ExitArray(fragment, count);
    return result;
}

bool cProtocolEntityNav::ProcessStructFragment(const sPDBNavNode& node, int64_t count,
                                               int64_t firstIndex, const std::wstring& name)
{
    if (node.child == nullptr) {
        return false;
    }
    const sPDBFragment& fragment = *node.fragment;
    // A single struct is entered under its fragment name, while its fields are named from the path
    // built so far.
    if (count == -1) {
        EnterStruct(fragment.name, -1);
        const bool result = ProcessStruct(node.child, name, -1);
        ExitStruct(fragment.name, -1);
        return result;
    }
    EnterArray(fragment, count);
    bool result = true;
    for (int64_t i = 0; result && i < count; ++i) {
        // The element count before this element, to tell whether the element produced any field.
        const uint64_t producedBefore = mElementCount;
        EnterStruct(fragment.name, i);
        result = ProcessStruct(node.child, ElementName(name, firstIndex + i), i);
        ExitStruct(fragment.name, i);
        // An element that produced no field still counts, or an array of
        // empty elements could run for 2^63 rounds.
        if (result && mElementCount == producedBefore) {
            result = CountElement();
        }
    }
    ExitArray(fragment, count);
    return result;
}

}  // namespace core
