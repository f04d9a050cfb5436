// The library's two exported functions, with C linkage.
#include <cstring>

#include "hushmod/hushmod.h"
#include "hushmod/hushmod_dll.h"
#include "platform/forked_child.h"

static_assert(sizeof(sHVKRequestedChannel) == 36, "nine 32-bit words, as clients lay them out");

namespace {
constexpr uint32_t kCommApiVersion = 10;
}  // namespace

extern "C" __attribute__((visibility("default"))) int32_t HVKGetCommApiVersion(uint32_t* version)
{
    if (version == nullptr) {
        return 1;
    }
    *version = kCommApiVersion;
    return 0;
}

extern "C" __attribute__((visibility("default"))) int32_t
HVKGetRequestedChannel(sHVKRequestedChannel* channel)
{
    if (channel == nullptr) {
        return 1;
    }
    std::memset(channel, 0, sizeof *channel);
    // A forked child has no worker, hence no channel, and a thread of the
    // parent may have held the lock at the fork.
    if (platform::isForkedChild()) {
        return 0;
    }
    // Both values come from one hold of the channel lock: a frequency and a
    // bandwidth that were stored together.
    const ChushmodDLL::cCall call;
    if (chushmod* const hvk = call.HVK(); hvk != nullptr) {
        const sChannelFrequency current = hvk->GetRequestedChannel();
        channel->centerFrequencyHz = current.mCenterFrequency;
        channel->bandwidthHz = current.mBandwidth;
    }
    return 0;
}
