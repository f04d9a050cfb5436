// The questions the launcher asks of its manifests. "%s" stands for a name
// and "%d" for a signed decimal number, written in before evaluation.
#pragma once

namespace pakbin::query {

inline constexpr char kBehaviors[] =
    "/zopkivmapping:zopkivmapping/zopkivmapping:behaviors/zopkivmapping:behavior";
inline constexpr char kParameters[] =
    "/zopkivmapping:zopkivmapping/zopkivmapping:parameters/zopkivmapping:parametermapping";
inline constexpr char kVendorBehavior[] =
    "/KIVDefinition:KIVDefinition/KIVDefinition:behaviors/KIVDefinition:behavior[@name='%s']";
inline constexpr char kVendorParameter[] = "/KIVDefinition:KIVDefinition/KIVDefinition:parameters/"
                                           "KIVDefinition:parametermapping[@name='%s']";
inline constexpr char kVendorReturnCode[] =
    "/KIVDefinition:KIVDefinition/KIVDefinition:returncodes/"
    "KIVDefinition:returncodemapping[KIVDefinition:vendorreturncode='%d']";
inline constexpr char kTargetReturnCode[] =
    "/zopkivmapping:zopkivmapping/zopkivmapping:returncodes/"
    "zopkivmapping:returncodemapping[@name='%s']";
inline constexpr char kExecutable[] = "/KIVDefinition:KIVDefinition/KIVDefinition:executable";

}  // namespace pakbin::query
