// The core object's requests: a server's asynchronous request turned into
// a blocking call, and the two value queries built on it.
#include <algorithm>
#include <memory>
#include <new>
#include <vector>

#include "core/message_field_adapters.h"
#include "core/protocol_notification.h"
#include "core/protocol_request.h"
#include "core/request_response_wait.h"
#include "core/wwan_core.h"
#include "core/zep_service_message.h"

namespace core {

namespace {

constexpr uint16_t kPacketServiceStatusMessage = 34;
constexpr uint16_t kRFInfoMessage = 49;
const sPDBEntityKey kPacketServiceStatusKey{13, kPacketServiceStatusMessage, 1};
const sPDBEntityKey kRFInfoKey{19, kRFInfoMessage, 1};
// An RF info instance is three values after the count.
constexpr size_t kValuesPerRFInstance = 3;

// What the response's result TLV says: 0 for success, 1000 + the modem's
// error for a failure (1003 when it gives none), 16 when the response is
// no service message or has no result TLV.
int32_t ResultCode(const sProtocolBuffer& response)
{
    const sZEPServiceBuffer message(response.GetSharedBuffer());
    uint32_t result = 0;
    uint32_t error = 0;
    if (!message.IsValid() || !message.GetResult(result, error)) {
        return eCoreErrorMalformedResponse;
    }
    if (result == 0) {
        return eCoreErrorNone;
    }
    return error == 0 ? eCoreErrorModemWithoutError : eCoreErrorModem + static_cast<int32_t>(error);
}

// What a request that brought no response answers: its reason, or a
// general failure when there is none (a response the log no longer held).
int32_t NoResponseCode(int32_t lastError)
{
    return lastError != eCoreErrorNone ? lastError : eCoreErrorGeneral;
}

}  // namespace

sProtocolBuffer cZTWWANCore7v::SendRequest(int32_t service, sSharedBuffer* message)
{
    mLastError = eCoreErrorNone;
    sProtocolBuffer response;
    if (message == nullptr) {
        mLastError = eCoreErrorNoMemory;
        return response;
    }
    // The request shares the message from here on; a block that cannot be
    // sent is never shared, so nothing else would free it.
    const sProtocolBuffer held(message);
    if (!held.IsValid() && message->RefCount() == 0) {
        message->Release();
    }
    std::shared_ptr<cRequestNotificationQueue> queue;
    try {
        queue = std::make_shared<cRequestNotificationQueue>(kRequestNotificationCapacity, true);
    } catch (const std::bad_alloc&) {
        mLastError = eCoreErrorNoMemory;
        return response;
    }
    cProtocolQueueNotification notifier(queue);
    const sProtocolRequest request(&notifier, held.GetSharedBuffer());

    cZEPProtocolServer* const server = GetServer(service);
    uint32_t requestID = 0;
    if (server == nullptr || IsStopping()) {
        mLastError = eCoreErrorGeneral;
    } else if (mDeviceID.empty() || !server->IsConnected()) {
        mLastError = eCoreErrorNotConnected;
    } else if ((requestID = server->AddRequest(request)) == 0) {
        mLastError = eCoreErrorRequestNotScheduled;
    } else {
        notifier.BindRequest(requestID);
        mLastError = AwaitRequestResponse(*queue, server->GetLog(), response, mStopEvents);
    }

    if (requestID != 0 &&
        (mLastError == eCoreErrorGeneral || mLastError == eCoreErrorRequestTimedOut ||
         mLastError == eCoreErrorResponseTimedOut)) {
        // Withdrawn, so that the server neither sends it later nor keeps
        // waiting for its response.
        server->RemoveRequest(requestID);
    }
    if (mLastError >= eCoreErrorRequestFailed && mLastError <= eCoreErrorResponseTimedOut) {
        // A device that went tells the caller more than one failed request.
        const int32_t requestError = mLastError;
        std::wstring deviceID;
        std::wstring deviceKey;
        if (GetCurrentDevice(deviceID, deviceKey)) {
            mLastError = requestError;
        }
    }
    return response;
}

int32_t cZTWWANCore7v::SendSimpleRequest(int32_t service, sSharedBuffer* message)
{
    const sProtocolBuffer response = SendRequest(service, message);
    if (!response.IsValid()) {
        return NoResponseCode(mLastError);
    }
    const int32_t code = ResultCode(response);
    if (code == eCoreErrorMalformedResponse) {
        mLastError = code;
    }
    return code;
}

sProtocolBuffer cZTWWANCore7v::SendEmptyRequest(int32_t service, uint16_t messageID)
{
    mLastError = eCoreErrorNone;
    sSharedBuffer* const message = MakeServiceMessage(0, service, messageID, false, false, nullptr);
    if (message == nullptr) {
        mLastError = eCoreErrorNoMemory;
        return sProtocolBuffer();
    }
    return SendRequest(service, message);
}

int32_t cZTWWANCore7v::QueryValues(int32_t service, uint16_t messageID, const sPDBEntityKey& key,
                                   std::vector<uint64_t>& values)
{
    const sProtocolBuffer response = SendEmptyRequest(service, messageID);
    if (!response.IsValid()) {
        return NoResponseCode(mLastError);
    }
    const int32_t code = ResultCode(response);
    if (code != eCoreErrorNone) {
        return code;
    }
    for (const sParsedField& field :
         ParseTLVFields(key, SplitServiceMessage(response), mDatabase, response)) {
        values.push_back(field.rawValue);
    }
    return values.empty() ? eCoreErrorValueMissing : eCoreErrorNone;
}

int32_t cZTWWANCore7v::GetPacketServiceStatus(uint32_t* status)
{
    if (status == nullptr) {
        return eCoreErrorBadArgument;
    }
    std::vector<uint64_t> values;
    const int32_t code =
        QueryValues(eZEPServicePKT, kPacketServiceStatusMessage, kPacketServiceStatusKey, values);
    if (code == eCoreErrorNone) {
        *status = static_cast<uint32_t>(values[0]);
    }
    return code;
}

int32_t cZTWWANCore7v::GetRFInfo(uint8_t* count, sRFInfoInstance* instances)
{
    if (count == nullptr || *count == 0 || instances == nullptr) {
        return eCoreErrorBadArgument;
    }
    const uint8_t room = *count;
    *count = 0;
    std::vector<uint64_t> values;
    const int32_t code = QueryValues(eZEPServiceNET, kRFInfoMessage, kRFInfoKey, values);
    if (code != eCoreErrorNone) {
        return code;
    }
    const auto reported = static_cast<uint8_t>(values[0]);
    if (values.size() < kValuesPerRFInstance * reported + 1) {
        return eCoreErrorValueMissing;
    }
    const uint8_t returned = std::min(reported, room);
    for (size_t k = 0; k < returned; ++k) {
        const size_t first = 1 + kValuesPerRFInstance * k;
        instances[k].radioInterface = static_cast<uint32_t>(values[first]);
        instances[k].activeBandClass = static_cast<uint32_t>(values[first + 1]);
        instances[k].activeChannel = static_cast<uint32_t>(values[first + 2] & 0xFFFF);
    }
    *count = returned;
    return eCoreErrorNone;
}

}  // namespace core
