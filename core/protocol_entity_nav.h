// The walk over an entity's layout, bit by bit, through its compiled tree
// (pdb_nav_tree.h): fields in order, optional parts, arrays, strings sized
// by a field, paddings and offsets measured from the start of their struct,
// the bit-order switch, and the dotted names of fields and array elements
// ("A[1].F"). The walker owns the layout; what happens at each field, the
// position and the bit order belong to the subclasses: the data parser
// reads, the data packer writes, the field enumerator only lists.
//
// Every operation answers false on failure and the first false ends the
// walk, without a message. What a subclass produced until then stays.
//
// A walk produces at most GetElementLimit() elements: every field handed
// to ProcessField counts, and so does every struct array element that
// produced no field. A walk over outside data is thereby bounded by what
// the data can hold, whatever counts the data or the tables give.
#pragma once

#include <cstdint>
#include <string>

#include "core/pdb_entity_key.h"
#include "core/pdb_nav_tree.h"
#include "core/pdb_table_formats.h"

namespace core {

class cCoreDatabase;

class cProtocolEntityNav {
public:
    explicit cProtocolEntityNav(cCoreDatabase& database);
    virtual ~cProtocolEntityNav() = default;
    cProtocolEntityNav(const cProtocolEntityNav&) = delete;
    cProtocolEntityNav& operator=(const cProtocolEntityNav&) = delete;

    // Entity name + "." + partial name; empty when the entity has no name.
    virtual std::wstring GetFullName(const std::wstring& partialName) const;
    // The text after the first "." of a full name that begins with the
    // entity name; the whole text when it begins with the entity name and
    // holds no "."; else empty.
    virtual std::wstring GetPartialName(const std::wstring& fullName) const;
    // Whether the fragment's condition holds; a field without a value makes
    // it absent. False only when the fragment has no condition.
    virtual bool EvaluateCondition(const sPDBFragment& fragment, bool& present);
    // An array fragment's element count and the number of its first element.
    virtual bool GetArrayBounds(const sPDBFragment& fragment, int64_t& count, int64_t& firstIndex);
    virtual bool GetFieldValue(uint32_t fieldID, int64_t& value) = 0;
    // The size in bits of a fixed string whose length a field gives, set in
    // the copy of its definition; 0 for an empty string.
    virtual bool GetStringLength(const sPDBFragment& fragment, sPDBField& field);
    virtual bool ProcessEntity(const sPDBEntityKey& key);
    // Asked once before the walk: false ends it, successfully, at once.
    virtual bool ContinueNavigation() { return true; }
    virtual bool ProcessStruct(const sPDBNavNode* first, const std::wstring& name,
                               int64_t elementIndex);
    // `extent` is the furthest bit, from the struct's start, that any of
    // the struct's fragments has reached.
    virtual bool ProcessFragment(const sPDBNavNode* node, uint32_t structStart, uint32_t& extent,
                                 const std::wstring& name);
    // elementIndex is -1 outside arrays, else the element's number from 0.
    virtual bool ProcessField(const sPDBField* field, const std::wstring& name,
                              int64_t elementIndex) = 0;
    virtual void EnterArray(const sPDBFragment& /*fragment*/, int64_t /*count*/) {}
    virtual void ExitArray(const sPDBFragment& /*fragment*/, int64_t /*count*/) {}
    virtual void EnterStruct(const std::wstring& /*name*/, int64_t /*elementIndex*/) {}
    virtual void ExitStruct(const std::wstring& /*name*/, int64_t /*elementIndex*/) {}
    virtual uint32_t GetOffset() const { return 0; }
    virtual bool SetOffset(uint32_t /*offset*/) { return true; }
    // True: least significant bit first.
    virtual bool GetLSB() const { return true; }
    virtual bool SetLSB(bool /*lsb*/) { return true; }
    // How many elements one walk may produce (see the file's comment).
    virtual uint64_t GetElementLimit() const = 0;

    const sPDBEntity& GetEntity() const { return mEntity; }

protected:
    // For walkers that keep a position: the order changes only on a byte
    // boundary, and the order in force is always accepted.
    static bool SwitchBitOrder(bool& lsb, bool wanted, uint32_t offset);

    bool mbTrackNames = true;
    sPDBEntity mEntity;
    cCoreDatabase& mDatabase;
    // Replaced by a fresh copy of the tree's referenced fields at the start
    // of every walk.
    PDBTrackedValues mTrackedValues;

private:
    bool CountElement();
    bool ProcessFieldFragment(const sPDBNavNode& node, int64_t count, int64_t firstIndex,
                              const std::wstring& name);
    bool ProcessStructFragment(const sPDBNavNode& node, int64_t count, int64_t firstIndex,
                               const std::wstring& name);
    std::wstring ElementName(const std::wstring& name, int64_t number) const;
    bool Pad(uint32_t structStart, uint32_t extent, uint64_t position);

    uint64_t mElementCount = 0;
};

}  // namespace core
