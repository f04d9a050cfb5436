#include "hushmod/channel_frequency.h"

#include <algorithm>
#include <array>

#include "hushmod/zep_enumerations.h"

// The truncation to whole hertz makes the last bit of every step visible:
// a fused multiply-add, a reassociated sum or a wider intermediate would
// move published frequencies by 1 Hz. The build gives this code
// -ffp-contract=off and -fno-fast-math; these checks catch a build that
// lost them where the compiler lets us see it.
#if defined(__FAST_MATH__)
#error "the channel conversion must not be built with fast-math"
#endif
#if !defined(__FLT_EVAL_METHOD__) || __FLT_EVAL_METHOD__ != 0
#error "the channel conversion needs every double operation rounded to double"
#endif

namespace {

constexpr uint32_t kCDMABandwidth = 1250000;
constexpr uint32_t kUMTSBandwidth = 5000000;
constexpr double kHzPerMHz = 1000000.0;

// The WCDMA bands' additional channels, which sit off the band's regular
// raster.
constexpr std::array<uint32_t, 12> kPCS1900AdditionalChannels = {412, 437, 462, 487, 512, 537,
                                                                 562, 587, 612, 637, 662, 687};
constexpr std::array<uint32_t, 6> k850AdditionalChannels = {1007, 1012, 1032, 1037, 1062, 1087};
constexpr std::array<uint32_t, 2> k800AdditionalChannels = {1037, 1062};

bool isWithin(uint32_t channel, uint32_t first, uint32_t last)
{
    return channel >= first && channel <= last;
}

template <size_t Size>
bool isListed(uint32_t channel, const std::array<uint32_t, Size>& channels)
{
    return std::find(channels.begin(), channels.end(), channel) != channels.end();
}

// Each formula is written in the order of the rules, operation by
// operation; the channel number converts to double exactly.
double cdmaMegahertz(uint32_t channel, uint32_t bandClass)
{
    const double n = static_cast<double>(channel);
    if (bandClass == eZEPBandCDMA0) {
        if (isWithin(channel, 1, 799)) {
            return n * 0.03 + 870.0;
        }
        if (isWithin(channel, 991, 1023)) {
            return (n - 1023.0) * 0.03 + 870.0;
        }
        if (isWithin(channel, 1024, 1323)) {
            return (n - 1024.0) * 0.03 + 860.04;
        }
    } else if (bandClass == eZEPBandCDMA1) {
        if (isWithin(channel, 0, 1199)) {
            return n * 0.05 + 1930.0;
        }
    }
    return 0.0;
}

double umtsMegahertz(uint32_t channel, uint32_t bandClass)
{
    const double n = static_cast<double>(channel);
    switch (bandClass) {
    case eZEPBandWCDMA2100:
        if (isWithin(channel, 10562, 10838)) {
            return n / 5.0;
        }
        break;
    case eZEPBandWCDMAPCS1900:
        if (isWithin(channel, 9662, 9938)) {
            return n / 5.0;
        }
        if (isListed(channel, kPCS1900AdditionalChannels)) {
            return n / 5.0 + 1850.1;
        }
        break;
    case eZEPBandWCDMA850:
        if (isWithin(channel, 4357, 4458)) {
            return n / 5.0;
        }
        if (isListed(channel, k850AdditionalChannels)) {
            return n / 5.0 + 670.1;
        }
        break;
    case eZEPBandWCDMA800:
        if (isWithin(channel, 4387, 4413)) {
            return n / 5.0;
        }
        if (isListed(channel, k800AdditionalChannels)) {
            return n / 5.0 + 670.1;
        }
        break;
    case eZEPBandWCDMA900:
        if (isWithin(channel, 2937, 3088)) {
            return n / 5.0 + 340.0;
        }
        break;
    default:
        break;
    }
    return 0.0;
}

// Every frequency above lies between 0 and 2,200 MHz, so the product fits
// an unsigned 32-bit number and the conversion truncates toward zero.
uint32_t toHertz(double megahertz)
{
    return static_cast<uint32_t>(megahertz * kHzPerMHz);
}

}  // namespace

sChannelFrequency ChannelToFrequency(uint32_t channel, uint32_t bandClass, uint32_t radioInterface)
{
    switch (radioInterface) {
    case eZEPRadioCDMA1x:
    case eZEPRadioCDMAHRPD:
        return {toHertz(cdmaMegahertz(channel, bandClass)), kCDMABandwidth};
    case eZEPRadioUMTS:
        return {toHertz(umtsMegahertz(channel, bandClass)), kUMTSBandwidth};
    default:
        return {};
    }
}
