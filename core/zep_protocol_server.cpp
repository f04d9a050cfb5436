/*
 * Moves one ZEP service's messages between requests and the service's device through the
 * cProtocolServer hooks. The base is given the service's receive and transmit types. Each outgoing
 * block gets a transaction ID from a per-server counter. Every valid block read is logged, then
 * matched against the active request by transaction and message ID, so a response is matched only
 * to a request stamped by EncodeTx. ConnectZEPService finds the device by asking the driver
 * queries for its name.
 */
#include "core/zep_protocol_server.h"

#include <new>

#include "core/zep_driver_queries.h"

namespace {

const std::wstring kDevicePrefix = L"\\\\.\\";

void writeTransactionID(uint8_t* message, uint16_t value)
{
    message[1] = static_cast<uint8_t>(value & 0xFF);
    message[2] = static_cast<uint8_t>(value >> 8);
}

}  // namespace

// Service 3, for example, gives receive type 14 and transmit type 15; a number that is no service
// gives -1 for both.
cZEPProtocolServer::cZEPProtocolServer(int32_t service)
    : cProtocolServer(GetServiceProtocolType(service, false),
                      GetServiceProtocolType(service, true)),
      mService(service)
{}

cZEPProtocolServer::~cZEPProtocolServer()
{
    EndWorker();
}

bool cZEPProtocolServer::ValidateRequest(const sProtocolRequest& request)
{
    return request.IsValid() && sZEPServiceBuffer(request.GetSharedBuffer()).IsValid();
}

sSharedBuffer* cZEPProtocolServer::EncodeTx(sSharedBuffer* block, int32_t& mode)
{
    // After 0xFFFF the counter stays at 0 for one turn, so 1 goes out twice.
    ++mTransactionID;
    const uint16_t stamp = mTransactionID != 0 ? mTransactionID : 1;
    // Only a block that parses as a service message is stamped, in place at bytes 1 and 2; the
    // counter moves on even when nothing is stamped.
    if (block != nullptr && sZEPServiceBuffer(block).IsValid()) {
        writeTransactionID(block->Data(), stamp);
    }
    mode = 0;
    return nullptr;
}

bool cZEPProtocolServer::DecodeRx(uint32_t bytes, int32_t& index, bool& abort)
{
    index = -1;
    abort = false;
    // A zero read, a server with no receive type, or a byte count beyond the receive buffer yields
    // no index.
    if (bytes == 0 || mRxType == -1 || bytes > mRxBuffer.size()) {
        return false;
    }
    auto* const block = new (std::nothrow) sSharedBuffer(mRxType, bytes, mRxBuffer.data());
    if (block == nullptr) {
        return false;
    }
    const sZEPServiceBuffer message(block);
    if (message.GetSharedBuffer() != block) {
        block->Release();  // empty: nobody shares it
        return false;
    }
    if (!message.IsValid()) {
        return false;
    }
    // Every valid message goes to the log, indications and unmatched responses included; only a
    // response to the active request hands its log position back through `index`.
    const int32_t logged = mLog.AddBuffer(message);
    if (!IsResponse(message)) {
        return false;
    }
    index = logged;
    return true;
}

bool cZEPProtocolServer::IsResponse(const sProtocolBuffer& received)
{
    if (!mActive || !mActive->mRequest.IsValid() || !mActive->mbAwaiting || !received.IsValid()) {
        return false;
    }
    const sZEPServiceBuffer request(mActive->mRequest.GetSharedBuffer());
    const sZEPServiceBuffer response(received.GetSharedBuffer());
    return request.IsValid() && response.IsValid() && response.IsResponse() &&
           request.GetTransactionID() != 0 &&
           request.GetTransactionID() == response.GetTransactionID() &&
           request.GetMessageID() == response.GetMessageID();
}

bool cZEPProtocolServer::ConnectZEPService(const std::wstring& controlName,
                                           platform::Handle stopEvent)
{
    if (!IsDriverService(mService)) {
        return false;
    }
    const std::wstring name = QueryServiceDeviceName(controlName, mService, stopEvent);
    if (name.empty()) {
        return false;
    }
    // A name holding a '.' would otherwise be opened as a path of the
    // driver's choosing.
    const bool prefixed = name.compare(0, kDevicePrefix.size(), kDevicePrefix) == 0;
    // For example "hvk0" is opened as "\\.\hvk0", while a name already starting with "\\.\" is
    // used unchanged.
    return Connect((prefixed ? name : kDevicePrefix + name).c_str());
}
