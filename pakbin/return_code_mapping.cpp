// The installer's exit code, named by the installer manifest, translated
// into the package's exit code of that name by the mapping manifest.
#include <algorithm>
#include <cstdio>
#include <limits>

#include "pakbin/manifest_mapper.h"
#include "pakbin/manifest_queries.h"

namespace pakbin {

namespace {

bool isWhiteSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Reads a number the way the C library's atoi does: leading white space,
// an optional sign, then digits up to the first other character; none
// gives 0. Values beyond 32 bits stop at the nearest end of the range.
int32_t leadingNumber(const std::string& text)
{
    std::size_t i = 0;
    while (i < text.size() && isWhiteSpace(text[i])) {
        ++i;
    }
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    constexpr int64_t kLimit = int64_t{std::numeric_limits<int32_t>::max()} + 1;
    int64_t magnitude = 0;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
        magnitude = std::min(kLimit, magnitude * 10 + (text[i] - '0'));
        ++i;
    }
    int64_t number = negative ? -magnitude : magnitude;
    if (number > std::numeric_limits<int32_t>::max()) {
        number = std::numeric_limits<int32_t>::max();
    }
    return static_cast<int32_t>(number);
}

}  // namespace

int ManifestMapper::findReturnCodeName(int32_t installerCode, std::string& name, std::size_t size)
{
    QueryResult found =
        runQuery(kivDocument.get(), kKivNamespace,
                 formatQuery(query::kVendorReturnCode, std::to_string(installerCode),
                             kReturnCodeQueryCapacity));
    if (found.status == QueryStatus::NoContext) {
        std::fputs("Error: unable to create new XPath context\n", stderr);
        return 0;
    }
    if (found.status != QueryStatus::Done || found.nodes.empty()) {
        return 0;
    }
    std::optional<std::string> codeName = attributeValue(found.nodes.front(), "name");
    if (!codeName || size == 0) {
        return 0;
    }
    name = *codeName;
    if (name.size() >= size) {
        name.resize(size - 1);
    }
    return 1;
}

int32_t ManifestMapper::mapReturnCode(int32_t installerCode, bool* translated)
{
    bool unused = false;
    bool& decided = translated != nullptr ? *translated : unused;
    decided = false;
    std::string name;
    if (findReturnCodeName(installerCode, name, kReturnCodeNameCapacity) == 0) {
        return installerCode;
    }
    QueryResult found =
        runQuery(zopDocument.get(), kZopNamespace,
                 formatQuery(query::kTargetReturnCode, name, kReturnCodeQueryCapacity));
    if (found.status == QueryStatus::NoContext) {
        return installerCode;
    }
    if (found.status == QueryStatus::Failed) {
        decided = true;
        return -1;
    }
    if (found.nodes.empty()) {
        return installerCode;
    }
    decided = true;
    for (const xmlNode* child : childElements(found.nodes.front())) {
        if (hasLocalName(child, "TargetReturnCode")) {
            return leadingNumber(nodeText(child).value_or(""));
        }
    }
    return 1;
}

}  // namespace pakbin
