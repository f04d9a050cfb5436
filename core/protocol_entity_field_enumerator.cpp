/*
 * Lists an entity's field IDs by running the shared layout walk with no data behind it. Every
 * condition counts as present, and every field value the layout asks for is 1. Each field handed
 * over is appended in walk order until the list holds one more than the limit. The element limit
 * is one more than the bit count of the largest shared buffer. Enumerate turns an allocation
 * failure during the walk into false.
 */
#include "core/protocol_entity_field_enumerator.h"

#include <new>

#include "core/shared_buffer.h"

namespace core {

namespace {

// No data bounds this walk; the largest message's bits do.
constexpr uint64_t kEnumeratorElementLimit = uint64_t{kMaxSharedBufferSize} * 8 + 1;

}  // namespace

cProtocolEntityFieldEnumerator::cProtocolEntityFieldEnumerator(cCoreDatabase& database,
                                                               const sPDBEntityKey& key,
                                                               uint32_t limit)
    : cProtocolEntityNav(database), mKey(key), mLimit(limit)
{}

bool cProtocolEntityFieldEnumerator::EvaluateCondition(const sPDBFragment& /*fragment*/,
                                                       bool& present)
{
    present = true;
    return true;
}

bool cProtocolEntityFieldEnumerator::GetFieldValue(uint32_t /*fieldID*/, int64_t& value)
{
    value = 1;
    return true;
}

bool cProtocolEntityFieldEnumerator::ProcessField(const sPDBField* field,
                                                  const std::wstring& /*name*/,
                                                  int64_t /*elementIndex*/)
{
    // A null field is skipped without being listed, and the walk goes on.
    if (field == nullptr) {
        return true;
    }
    mFieldIDs.push_back(field->fieldID);
    // Checked after appending. With limit 1, the first field gives size 1 (go on) and the second
    // gives size 2 (stop), so two IDs are kept and the result is false.
    return mFieldIDs.size() <= mLimit;
}

uint64_t cProtocolEntityFieldEnumerator::GetElementLimit() const
{
    return kEnumeratorElementLimit;
}

bool cProtocolEntityFieldEnumerator::Enumerate()
{
    try {
        return ProcessEntity(mKey);
    } catch (const std::bad_alloc&) {
        return false;
    }
}

}  // namespace core
