// Why an operation of the core object failed: the values its last error
// takes, and the codes its requests return.
#pragma once

#include <cstdint>

namespace core {

enum eCoreError : int32_t {
    eCoreErrorNone = 0,
    // No server for the service, a notification lost before it was read,
    // or a request that ended without a response and without another reason.
    eCoreErrorGeneral = 2,
    // No message given, or none could be made.
    eCoreErrorNoMemory = 3,
    eCoreErrorBadArgument = 4,
    eCoreErrorNoDevice = 6,
    eCoreErrorBadDeviceName = 7,
    eCoreErrorNotConnected = 8,
    eCoreErrorConnectFailed = 10,
    eCoreErrorRequestNotScheduled = 11,
    eCoreErrorRequestFailed = 12,
    eCoreErrorNoResponse = 13,
    // No news for one wait, before and after the request went out.
    eCoreErrorRequestTimedOut = 14,
    eCoreErrorResponseTimedOut = 15,
    // Not a service message, or no result TLV in it.
    eCoreErrorMalformedResponse = 16,
    eCoreErrorValueMissing = 17,
    // Plus the error the modem's result TLV reports.
    eCoreErrorModem = 1000,
    // The modem reported a failure with error 0.
    eCoreErrorModemWithoutError = 1003,
};

}  // namespace core
