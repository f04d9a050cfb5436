// Lists the field IDs of an entity in the order of its walk, as if every
// optional part were present and every field whose value the layout needs
// held 1: an array counted by a field has one element, and a string whose
// length a field gives in bits is shorter than a character, which fails
// the walk.
#pragma once

#include <cstdint>
#include <limits>
#include <vector>

#include "core/protocol_entity_nav.h"

namespace core {

class cProtocolEntityFieldEnumerator : public cProtocolEntityNav {
public:
    static constexpr uint32_t kAllFields = std::numeric_limits<uint32_t>::max();

    // With a limit the walk stops, unsuccessfully, as soon as it finds one
    // field more than the limit, which is then the last one listed: a
    // caller that asks whether an entity is one field needs two at most,
    // not the 2^32 elements of a constant array.
    cProtocolEntityFieldEnumerator(cCoreDatabase& database, const sPDBEntityKey& key,
                                   uint32_t limit = kAllFields);

    bool EvaluateCondition(const sPDBFragment& fragment, bool& present) override;
    bool GetFieldValue(uint32_t fieldID, int64_t& value) override;
    bool ProcessField(const sPDBField* field, const std::wstring& name,
                      int64_t elementIndex) override;
    uint64_t GetElementLimit() const override;

    // Runs the walk over the key; afterwards GetFieldIDs() holds the IDs.
    virtual bool Enumerate();
    const std::vector<uint32_t>& GetFieldIDs() const { return mFieldIDs; }

private:
    sPDBEntityKey mKey;
    uint32_t mLimit;
    std::vector<uint32_t> mFieldIDs;
};

}  // namespace core
