/*
 * Builds requests that each own a notifier clone. Each copy a server keeps can then report and be
 * destroyed on its own, while clones of a queue notifier still share that notifier's queue and
 * binding.
 */
#include "core/protocol_request.h"

sProtocolRequest::sProtocolRequest(const cProtocolNotification* notifier, sSharedBuffer* message)
    : sProtocolBuffer(message), mpNotifier(notifier != nullptr ? notifier->Clone() : nullptr)
{}

sProtocolRequest::sProtocolRequest(const sProtocolRequest& other)
    : sProtocolBuffer(other), mDelay(other.mDelay), mTimeout(other.mTimeout),
      mTransmissions(other.mTransmissions), mInterval(other.mInterval),
      mpNotifier(other.mpNotifier ? other.mpNotifier->Clone() : nullptr),
      mpAuxData(other.mpAuxData), mAuxSize(other.mAuxSize), mbTransmitOnly(other.mbTransmitOnly)
{
    Validate();
}

sProtocolRequest::~sProtocolRequest()
{
    mpNotifier.reset();
}
