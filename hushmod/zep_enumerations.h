// The values of the modem's enumerations that the library acts on, as the
// protocol database names them: "ZEP Connection Status", "ZEP NET Radio
// Interfaces" and "ZEP NET Band Classes". The modem sends them as numbers;
// a value not listed here is passed on as it came and simply matches
// nothing.
#pragma once

#include <cstdint>

enum eZEPConnectionStatus : uint32_t {
    eZEPConnectionDisconnected = 1,
    eZEPConnectionConnected = 2,  // the only status that counts as up
    eZEPConnectionSuspended = 3,
    eZEPConnectionAuthenticating = 4,
};

enum eZEPRadioInterface : uint32_t {
    eZEPRadioNoService = 0,
    eZEPRadioCDMA1x = 1,
    eZEPRadioCDMAHRPD = 2,
    eZEPRadioAMPS = 3,
    eZEPRadioGSM = 4,
    eZEPRadioUMTS = 5,
};

// Only the band classes that have a frequency here. The database also
// defines CDMA band classes 3 to 16, GSM bands 40 to 48 and WCDMA 82, 83, 86
// and 88; none of them gives a frequency.
enum eZEPBandClass : uint32_t {
    eZEPBandCDMA0 = 0,
    eZEPBandCDMA1 = 1,
    eZEPBandWCDMA2100 = 80,
    eZEPBandWCDMAPCS1900 = 81,
    eZEPBandWCDMA850 = 84,
    eZEPBandWCDMA800 = 85,
    eZEPBandWCDMA900 = 87,
};
