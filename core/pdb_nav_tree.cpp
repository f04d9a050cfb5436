/*
 * Compiles an entity's layout into linked nodes. Build finds the entity, then AddStructAt walks a
 * struct's fragment rows in key order from its sequence-0 row. It appends one node per fragment,
 * chains siblings through next, and hangs a nested struct's nodes below its own node through
 * child, recursing depth first. Along the way, RecordModifierFields and the pad cases enter every
 * field that a modifier or pad reads into the referenced-field map, still without a value. The
 * nodes point into the database's rows, so the tree is only usable while the database and those
 * rows are unchanged.
 */
#include "core/pdb_nav_tree.h"

#include "core/core_database.h"

namespace core {

cPDBNavTree::cPDBNavTree(const cCoreDatabase& database) : mDatabase(database) {}

bool cPDBNavTree::Build(const sPDBEntityKey& key)
{
    if (!mDatabase.FindEntity(key, mEntity)) {
        return false;
    }
    // Struct ID -1 means no layout; the load's validation sets it for a struct that fails. The
    // tree then stays empty and Build succeeds.
    if (mEntity.structID == -1) {
        return true;
    }
    const sPDBFragment* first = mDatabase.FindFragment(static_cast<uint32_t>(mEntity.structID), 0);
    // An empty name fails only when the entity has a struct, because a struct-less entity returned
    // above.
    if (first == nullptr || mEntity.name.empty()) {
        return false;
    }
    return AddStruct(*first, nullptr);
}

bool cPDBNavTree::AddStruct(const sPDBFragment& first, sPDBNavNode* parent)
{
    return AddStructAt(first, parent, 0);
}

void cPDBNavTree::Reference(uint32_t fieldID)
{
    // try_emplace adds the field once as invalid with value 0 and leaves an existing entry
    // untouched, so a field referenced by several modifiers is harmless.
    mReferencedFields.try_emplace(fieldID);
}

// False when the fragment's modifier has no parsed entry in its map.
bool cPDBNavTree::RecordModifierFields(const sPDBFragment& fragment)
{
    switch (fragment.modifierType) {
    case ePDBModifierType::FixedArray:
        // A fixed array references no field here; only the presence of its entry is checked.
        return mDatabase.FindModifierValue(fragment) != nullptr;
    case ePDBModifierType::VariableArray:
    case ePDBModifierType::StringBits:
    case ePDBModifierType::StringBytes:
    case ePDBModifierType::StringCharacters: {
        const uint32_t* fieldID = mDatabase.FindModifierValue(fragment);
        if (fieldID == nullptr) {
            return false;
        }
        Reference(*fieldID);
        return true;
    }
    case ePDBModifierType::Optional: {
        const sPDBCondition* condition = mDatabase.FindOptionalCondition(fragment);
        if (condition == nullptr) {
            return false;
        }
        Reference(condition->fieldID);
        if (condition->compareWithField) {
            // A comparison against a second field keeps that field's ID in the low 32 bits of
            // value, which is all the cast keeps.
            Reference(static_cast<uint32_t>(condition->value));
        }
        return true;
    }
    case ePDBModifierType::IndexRangeArray: {
        const sPDBArrayRange* range = mDatabase.FindArrayRange(fragment);
        if (range == nullptr) {
            return false;
        }
        // Both field IDs of the range are referenced.
        Reference(range->first);
        Reference(range->second);
        return true;
    }
    case ePDBModifierType::ExpressionArray: {
        const sPDBExpression* expression = mDatabase.FindArrayExpression(fragment);
        if (expression == nullptr) {
            return false;
        }
        Reference(expression->fieldID);
        if (expression->operandIsField) {
            Reference(static_cast<uint32_t>(expression->value));
        }
        return true;
    }
    default:
        return true;
    }
}

bool cPDBNavTree::AddStructAt(const sPDBFragment& first, sPDBNavNode* parent, uint32_t depth)
{
    // The database refuses deeper nesting when it loads; the tree does not
    // rely on that to keep its recursion bounded.
    if (depth >= cCoreDatabase::kMaxStructDepth) {
        return false;
    }
    const PDBFragmentTable& fragments = mDatabase.GetFragments();
    auto row = fragments.find(FragmentKeyOf(first));
    if (row == fragments.end()) {
        return false;
    }
    const uint32_t structID = first.structID;
    bool result = true;
    sPDBNavNode* previous = nullptr;
    // The map orders keys by struct ID first, so the rows of one struct are adjacent, and the loop
    // stops at the first row of another struct.
    for (; row != fragments.end() && row->first.first == structID; ++row) {
        const sPDBFragment& fragment = row->second;
        // The deque keeps earlier nodes at their addresses while it grows, so the next and child
        // pointers set below stay valid.
        sPDBNavNode& node = mNodes.emplace_back();
        node.fragment = &fragment;
        if (previous != nullptr) {
            previous->next = &node;
        }
        // Only the struct's first node becomes the parent's child; its later nodes are reached
        // from it through next.
        if (parent != nullptr && parent->child == nullptr) {
            parent->child = &node;
        }
        previous = &node;

        // A missing modifier entry fails the build only for a field fragment; for the other types
        // the switch either returns or overwrites result.
        result = RecordModifierFields(fragment);
        switch (fragment.fragmentType) {
        case ePDBFragmentType::Field:
            node.field = mDatabase.FindField(fragment.value);
            if (node.field == nullptr || !result) {
                return false;
            }
            break;
        case ePDBFragmentType::Struct: {
            const sPDBFragment* nested = mDatabase.FindFragment(fragment.value, 0);
            if (nested == nullptr) {
                return false;
            }
            result = AddStructAt(*nested, &node, depth + 1);
            if (!result) {
                return false;
            }
            break;
        }
        case ePDBFragmentType::PadByFieldBits:
        case ePDBFragmentType::PadByFieldBytes:
            // The pad's length comes from a field, so that field is referenced.
            Reference(fragment.value);
            result = true;
            break;
        case ePDBFragmentType::Pad:
        case ePDBFragmentType::PadToByte:
        case ePDBFragmentType::MsbFirst:
        case ePDBFragmentType::LsbFirst:
            result = true;
            break;
        }
    }
    return result;
}

}  // namespace core
