#include "pakbin/manifest_document.h"

#include <libxml/parser.h>
#include <libxml/xmlerror.h>
#include <libxml/xpath.h>
#include <libxml/xpathInternals.h>

namespace pakbin {

namespace {

// No XML_PARSE_NOENT and no XML_PARSE_DTDLOAD: an external entity stays an
// unresolved reference and no DTD is fetched. XML_PARSE_NONET closes the
// network for anything else that might ask. XML_PARSE_HUGE stays off so the
// library's own size and depth limits hold. The error and warning options
// keep libxml2 from printing most parse diagnostics of payload files.
constexpr int kParseOptions = XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING;

// A query that cannot be evaluated, like a file that cannot be parsed, is
// an answer of its own to the caller; libxml2 would otherwise print it on
// the standard error stream.
void ignoreError(void*, xmlError*) {}

void ignoreGenericError(void*, const char*, ...) {}

// The error options do not silence every report: a text node past the
// library's size limit, for one, goes to the thread's handlers, which print
// on the standard error stream of whatever process runs the launcher. A
// failed parse is the caller's to report, so nothing goes anywhere while
// one runs; the handlers before it come back afterwards.
class SilentParse {
public:
    SilentParse()
        : structured_(xmlStructuredError), structuredContext_(xmlStructuredErrorContext),
          generic_(xmlGenericError), genericContext_(xmlGenericErrorContext)
    {
        xmlSetStructuredErrorFunc(nullptr, ignoreError);
        xmlSetGenericErrorFunc(nullptr, ignoreGenericError);
    }
    ~SilentParse()
    {
        xmlSetStructuredErrorFunc(structuredContext_, structured_);
        xmlSetGenericErrorFunc(genericContext_, generic_);
    }
    SilentParse(const SilentParse&) = delete;
    SilentParse& operator=(const SilentParse&) = delete;

private:
    xmlStructuredErrorFunc structured_;
    void* structuredContext_;
    xmlGenericErrorFunc generic_;
    void* genericContext_;
};

const xmlChar* xml(const char* text)
{
    return reinterpret_cast<const xmlChar*>(text);
}

}  // namespace

std::unique_ptr<ManifestDocument> ManifestDocument::parse(const std::string& path)
{
    xmlDoc* doc = nullptr;
    {
        const SilentParse silent;
        doc = xmlReadFile(path.c_str(), nullptr, kParseOptions);
    }
    if (doc == nullptr) {
        return nullptr;
    }
    return std::unique_ptr<ManifestDocument>(new ManifestDocument(doc));
}

ManifestDocument::~ManifestDocument()
{
    xmlFreeDoc(doc_);
}

QueryResult runQuery(const ManifestDocument* document, const ManifestNamespace& space,
                     const std::string& query)
{
    QueryResult result;
    if (document == nullptr) {
        return result;
    }
    xmlXPathContext* context = xmlXPathNewContext(document->doc());
    if (context == nullptr) {
        return result;
    }
    context->error = ignoreError;
    result.status = QueryStatus::Failed;
    if (xmlXPathRegisterNs(context, xml(space.prefix), xml(space.uri)) == 0) {
        xmlXPathObject* found = xmlXPathEvalExpression(xml(query.c_str()), context);
        if (found != nullptr && found->type == XPATH_NODESET) {
            result.status = QueryStatus::Done;
            if (found->nodesetval != nullptr) {
                for (int i = 0; i < found->nodesetval->nodeNr; ++i) {
                    result.nodes.push_back(found->nodesetval->nodeTab[i]);
                }
            }
        }
        xmlXPathFreeObject(found);
    }
    xmlXPathFreeContext(context);
    return result;
}

std::string formatQuery(const char* format, const std::string& insert, std::size_t capacity)
{
    std::string query(format);
    std::size_t placeholder = query.find('%');
    if (placeholder != std::string::npos && placeholder + 1 < query.size()) {
        query.replace(placeholder, 2, insert);
    }
    if (capacity > 0 && query.size() >= capacity) {
        query.resize(capacity - 1);
    }
    return query;
}

std::vector<xmlNode*> childElements(const xmlNode* node)
{
    std::vector<xmlNode*> elements;
    for (xmlNode* child = node->children; child != nullptr; child = child->next) {
        if (child->type == XML_ELEMENT_NODE) {
            elements.push_back(child);
        }
    }
    return elements;
}

xmlNode* firstChildElement(const xmlNode* node)
{
    for (xmlNode* child = node->children; child != nullptr; child = child->next) {
        if (child->type == XML_ELEMENT_NODE) {
            return child;
        }
    }
    return nullptr;
}

bool hasLocalName(const xmlNode* node, const char* name)
{
    return node->name != nullptr && xmlStrcasecmp(node->name, xml(name)) == 0;
}

std::optional<std::string> nodeText(const xmlNode* node)
{
    const xmlNode* first = node->children;
    if (first == nullptr || first->content == nullptr) {
        return std::nullopt;
    }
    return std::string(reinterpret_cast<const char*>(first->content));
}

std::optional<std::string> attributeValue(const xmlNode* node, const char* name)
{
    xmlChar* value = xmlGetProp(node, xml(name));
    if (value == nullptr) {
        return std::nullopt;
    }
    std::string text(reinterpret_cast<const char*>(value));
    xmlFree(value);
    return text;
}

bool equalsIgnoringCase(const std::string& text, const char* other)
{
    return xmlStrcasecmp(xml(text.c_str()), xml(other)) == 0;
}

}  // namespace pakbin
