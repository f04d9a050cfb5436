// An entity's layout compiled once: one node per fragment of its struct,
// nested structs expanded below the fragment that names them, and the table
// of the fields whose values its modifiers and paddings need. The database
// caches one per entity (cCoreDatabase::GetNavTree); the walkers of
// protocol_entity_nav.h follow its links.
#pragma once

#include <cstdint>
#include <deque>
#include <map>

#include "core/pdb_entity_key.h"
#include "core/pdb_table_formats.h"

namespace core {

class cCoreDatabase;

// One compiled fragment. The rows belong to the database.
struct sPDBNavNode {
    const sPDBFragment* fragment = nullptr;
    const sPDBField* field = nullptr;  // for a field fragment
    sPDBNavNode* next = nullptr;       // the next fragment of the same struct
    sPDBNavNode* child = nullptr;      // for a nested struct: its first fragment
};

// A field's value as a walk has seen it.
struct sPDBTrackedValue {
    bool valid = false;
    int64_t value = 0;

    bool operator==(const sPDBTrackedValue&) const = default;
};

using PDBTrackedValues = std::map<uint32_t, sPDBTrackedValue>;

class cPDBNavTree {
public:
    explicit cPDBNavTree(const cCoreDatabase& database);
    virtual ~cPDBNavTree() = default;
    cPDBNavTree(const cPDBNavTree&) = delete;
    cPDBNavTree& operator=(const cPDBNavTree&) = delete;

    // Compiles the entity of the key. False for a key without an entity, an
    // empty entity name, a struct without its fragment of sequence 0, a
    // field or nested struct that a fragment names and that is missing, and
    // a field fragment whose modifier has no parsed entry. An entity with
    // struct ID -1 compiles to a tree without nodes.
    bool Build(const sPDBEntityKey& key);
    // Appends the nodes of the struct that begins with `first`, linking the
    // first of them to the parent as its child.
    bool AddStruct(const sPDBFragment& first, sPDBNavNode* parent);

    const sPDBEntity& GetEntity() const { return mEntity; }
    // The first fragment of the entity's struct; null for a tree without
    // nodes.
    const sPDBNavNode* GetFirstNode() const { return mNodes.empty() ? nullptr : &mNodes.front(); }
    size_t GetNodeCount() const { return mNodes.size(); }
    // Every field a modifier or a padding refers to, each invalid.
    const PDBTrackedValues& GetReferencedFields() const { return mReferencedFields; }

private:
    bool AddStructAt(const sPDBFragment& first, sPDBNavNode* parent, uint32_t depth);
    bool RecordModifierFields(const sPDBFragment& fragment);
    void Reference(uint32_t fieldID);

    sPDBEntity mEntity;
    const cCoreDatabase& mDatabase;
    // Depth first, in creation order; a deque keeps the nodes where they
    // are as it grows.
    std::deque<sPDBNavNode> mNodes;
    PDBTrackedValues mReferencedFields;
};

}  // namespace core
