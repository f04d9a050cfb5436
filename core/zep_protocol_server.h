// The protocol server of one ZEP service: it accepts only requests of its
// service, stamps a fresh transaction ID into each request as it goes out,
// logs every valid message read from the service's device, recognises the
// response to the request in flight, and finds its device by asking the
// modem driver's control device.
#pragma once

#include <cstdint>
#include <string>

#include "core/protocol_server.h"
#include "core/zep_service_message.h"
#include "platform/handles.h"

class cZEPProtocolServer : public cProtocolServer {
public:
    explicit cZEPProtocolServer(int32_t service);
    // Ends the worker, waiting for one that Stop had to give up on, while
    // this object's hooks are still there.
    ~cZEPProtocolServer() override;

    // Asks the driver on the control device for the service's device and
    // connects to it. The driver's answer is taken as a device name, to be
    // found in the device folder and nowhere else. Once `stopEvent` (a
    // manual-reset event; null for none) is set, the driver is no longer
    // waited for and the connect fails.
    bool ConnectZEPService(const std::wstring& controlName,
                           platform::Handle stopEvent = platform::kNullHandle);

    int32_t GetService() const { return mService; }

protected:
    bool ValidateRequest(const sProtocolRequest& request) override;
    bool InitComm() override { return true; }
    bool CleanupComm() override { return true; }
    sSharedBuffer* EncodeTx(sSharedBuffer* block, int32_t& mode) override;
    bool DecodeRx(uint32_t bytes, int32_t& index, bool& abort) override;
    // The received message answers the active request: it awaits a
    // response, and flags, transaction ID and message ID agree.
    virtual bool IsResponse(const sProtocolBuffer& received);

    // The last transaction ID stamped; 0 at construction.
    uint16_t mTransactionID = 0;
    const int32_t mService;
};
