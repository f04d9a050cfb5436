// The protocol databases the field fuzz targets walk: the library's own
// tables and a set made to use every fragment type, modifier and field
// type (walk_tables/), both built into the target. Loaded once; every
// entity key of both is a target.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "core/core_database.h"
#include "platform/loaded_module.h"

namespace fuzz_support {

struct FuzzKey {
    core::cCoreDatabase* database;
    core::sPDBEntityKey key;
};

inline const std::vector<FuzzKey>& fuzzKeys()
{
    static core::cCoreDatabase databases[2];
    static const std::vector<FuzzKey> keys = [] {
        std::vector<FuzzKey> all;
        const wchar_t* const types[] = {L"ZEPDB", L"WALKDB"};
        for (size_t i = 0; i < 2; ++i) {
            if (!databases[i].LoadFromResources(platform::thisModule(), types[i])) {
                std::abort();
            }
            for (const auto& [key, entity] : databases[i].GetEntities()) {
                all.push_back({&databases[i], key});
            }
        }
        return all;
    }();
    return keys;
}

// The protocol type a message of the key's entity travels with: the
// service's transmit type for a request, its receive type otherwise.
inline int32_t protocolTypeOf(const core::sPDBEntityKey& key)
{
    const int32_t entityType = static_cast<int32_t>(key.front());
    const int32_t receiveType = 10 + 2 * ((entityType - 12) / 3);
    return (entityType - 12) % 3 == 0 ? receiveType + 1 : receiveType;
}

}  // namespace fuzz_support

// The tables load before the first input, so that the leak check of the
// first run does not count them. (Each target is one source that includes
// this header once.)
extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/)
{
    fuzz_support::fuzzKeys();
    return 0;
}
