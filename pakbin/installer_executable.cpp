// The installer program and its fixed arguments, from the installer
// manifest.
#include "pakbin/manifest_mapper.h"
#include "pakbin/manifest_queries.h"
#include "pakbin/manifest_report.h"
#include "pakbin/message_text.h"
#include "platform/text_encoding.h"

namespace pakbin {

namespace {

void reportExecutableError(const char* detail)
{
    reportManifestError(messageText(msg::kKivParseError) + platform::fromUtf8(detail));
}

}  // namespace

int ManifestMapper::readExecutable(std::string& executable, std::size_t size)
{
    QueryResult found = runQuery(kivDocument.get(), kKivNamespace, query::kExecutable);
    if (found.status != QueryStatus::Done) {
        return 0;
    }
    if (found.nodes.empty()) {
        reportExecutableError("\n Missing XML Path KIVDefinition/Executable");
        return 0;
    }
    std::optional<std::string> name;
    std::optional<std::string> arguments;
    for (const xmlNode* child : childElements(found.nodes.front())) {
        if (hasLocalName(child, "executablename")) {
            name = nodeText(child);
        } else if (hasLocalName(child, "requiredparameters")) {
            // Text written directly inside the element is not an argument;
            // the arguments sit in its first child element.
            const xmlNode* first = firstChildElement(child);
            if (first != nullptr && nodeText(first)) {
                arguments = nodeText(first);
            }
        }
    }
    // An empty name cannot start anything: it is as good as none.
    if (!name || name->empty()) {
        reportExecutableError("\n Error Parsing KIVDefinition/Executable Node");
        return 0;
    }
    std::string text = arguments ? *name + " " + *arguments + " " : *name;
    if (text.size() >= size) {
        reportExecutableError("\n Error Parsing KIVDefinition/Executable Node");
        return 0;
    }
    executable = text;
    return 1;
}

}  // namespace pakbin
