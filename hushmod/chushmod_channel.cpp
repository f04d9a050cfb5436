// The requested channel: the modem's RF info turned into the published
// centre frequency and bandwidth.
#include <array>
#include <mutex>

#include "hushmod/channel_frequency.h"
#include "hushmod/chushmod.h"
#include "hushmod/requested_channel_update.h"

namespace {

// A modem that reports more instances has only its first two used.
constexpr uint8_t kQueriedInstances = 2;

}  // namespace

void chushmod::QueryRFInfo()
{
    std::array<core::sRFInfoInstance, kQueriedInstances> instances{};
    uint8_t count = kQueriedInstances;
    if (GetRFInfo(&count, instances.data()) != core::eCoreErrorNone) {
        return;
    }
    sRadioInterfaceMap map;
    for (uint8_t k = 0; k < count; ++k) {
        AddRadioInterface(map, instances[k].radioInterface, instances[k].activeBandClass,
                          instances[k].activeChannel);
    }
    SelectRadioInterface(map);
}

void chushmod::SelectRadioInterface(const sRadioInterfaceMap& map)
{
    if (!mbDataSessionUp) {
        return;
    }
    const std::optional<sRadioChannel> picked = PickRadioInterface(map);
    if (picked) {
        UpdateRequestedChannel(picked->mChannel, picked->mBandClass, picked->mRadioInterface);
    }
}

void chushmod::UpdateRequestedChannel(uint32_t channel, uint32_t bandClass, uint32_t radioInterface)
{
    const sChannelFrequency next = ChannelToFrequency(channel, bandClass, radioInterface);
    if (!IsPublishable(next)) {
        return;
    }
    bool changed = false;
    {
        std::lock_guard guard(mChannelLock);
        changed = StoreRequestedChannel(next, mCenterFrequency, mBandwidth);
    }
    // Clients are woken only after the lock is left, so that one reading
    // at once never waits for this thread.
    if (changed) {
        SignalChannelEvent();
    }
}
