#include "pakbin/manifest_mapper.h"

namespace pakbin {

// Until the manifest reader lands no document is ever available, which is
// the mapper's own failure path for missing manifests.
struct ManifestMapper::Impl {};

ManifestMapper::ManifestMapper(const std::string&, const std::string&) : impl_(new Impl) {}
ManifestMapper::~ManifestMapper() = default;

int ManifestMapper::convertThroughManifests(const std::wstring&, std::wstring&) { return 0; }
int ManifestMapper::convertCommandLine(const std::wstring&, std::wstring&, std::size_t) { return 0; }
int32_t ManifestMapper::mapReturnCode(int32_t installerCode) { return installerCode; }
int ManifestMapper::findReturnCodeName(int32_t, std::string&, std::size_t) { return 0; }
int ManifestMapper::readExecutable(std::string&, std::size_t) { return 0; }

}  // namespace pakbin
