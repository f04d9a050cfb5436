// The two manifests of a package as parsed documents, and the few ways the
// launcher looks into them: namespaced XPath queries and walks over child
// elements.
#pragma once

#include <libxml/tree.h>

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace pakbin {

struct ManifestNamespace {
    const char* prefix;
    const char* uri;
};

inline constexpr ManifestNamespace kZopNamespace = {
    "zopkivmapping", "http://schemas.vantor.example/keldrix/qv/2009/1/0/kivdefinition.xsd"};
inline constexpr ManifestNamespace kKivNamespace = {
    "KIVDefinition", "http://schemas.vantor.example/keldrix/qv/2/0/kivdefinition.xsd"};

class ManifestDocument {
public:
    // Nothing when the file is missing or not well-formed. The manifests
    // come from the package payload, so the parse never touches the
    // network, never loads an external DTD and never reads an external
    // entity.
    static std::unique_ptr<ManifestDocument> parse(const std::string& path);
    ~ManifestDocument();
    ManifestDocument(const ManifestDocument&) = delete;
    ManifestDocument& operator=(const ManifestDocument&) = delete;

    xmlDoc* doc() const { return doc_; }

private:
    explicit ManifestDocument(xmlDoc* doc) : doc_(doc) {}
    xmlDoc* doc_;
};

enum class QueryStatus {
    NoContext,  // no document, or the query context could not be made
    Failed,     // the evaluation failed or did not give a node set
    Done,
};

struct QueryResult {
    QueryStatus status = QueryStatus::NoContext;
    // Document order; the nodes belong to the document.
    std::vector<xmlNode*> nodes;
};

// Runs one query in a context of its own with the namespace's prefix bound.
QueryResult runQuery(const ManifestDocument* document, const ManifestNamespace& space,
                     const std::string& query);

// Writes `insert` in place of the first "%s" or "%d" of `format` and cuts the
// result to `capacity` - 1 bytes, as a query buffer of that size would.
std::string formatQuery(const char* format, const std::string& insert, std::size_t capacity);

// Only element children count: white space and comments between elements
// are layout.
std::vector<xmlNode*> childElements(const xmlNode* node);
xmlNode* firstChildElement(const xmlNode* node);

// Local name compared without regard to ASCII case; the namespace is not
// looked at.
bool hasLocalName(const xmlNode* node, const char* name);

// The content of the node's first child node, unchanged; nothing when the
// node has no child or the child carries no content.
std::optional<std::string> nodeText(const xmlNode* node);

std::optional<std::string> attributeValue(const xmlNode* node, const char* name);

bool equalsIgnoringCase(const std::string& text, const char* other);

}  // namespace pakbin
