/*
 * Turns the launcher's pass-through options into the installer's command line by way of two
 * manifests. The mapping manifest's behaviours and parameters become MappingRules, and each option
 * is offered to them; the vendor definition manifest then gives the installer option texts of the
 * rules that end up satisfied. convertCommandLine runs loadRules, then splitOptions and
 * applyOption for each option, then buildVendorCommandLine, which calls resolveVendorOptions for
 * each satisfied rule to fill the groups it joins. Failures return 0, and missing manifests,
 * undefined rules and an unmatched command line are also reported.
 */
#include "pakbin/manifest_mapper.h"

#include <new>
#include <vector>

#include "pakbin/manifest_queries.h"
#include "pakbin/manifest_report.h"
#include "pakbin/message_text.h"
#include "pakbin/password_masking.h"
#include "pakbin/run_state.h"
#include "pakbin/string_utilities.h"
#include "platform/files.h"
#include "platform/text_encoding.h"

namespace pakbin {

namespace {

constexpr wchar_t kOptionSwitch = L'/';
constexpr std::wstring_view kValuePlaceholder = L"%s";

std::unique_ptr<ManifestDocument> parseManifest(const std::string& path)
{
    // The payload is packed on systems that ignore case in file names, so
    // "ZOP.xml" has to find a member written "Zop.xml".
    std::wstring resolved = platform::resolvePathIgnoringCase(platform::fromUtf8(path));
    return ManifestDocument::parse(platform::toUtf8(resolved));
}

// A "/" inside a word is part of a path or value, never an option.
bool startsOption(const std::wstring& text, std::size_t position)
{
    // In "/a x/y /b" only positions 0 and 7 start options; the "/" at 4 follows "x" and stays in
    // the first option.
    return text[position] == kOptionSwitch && (position == 0 || text[position - 1] == kBlank);
}

// Each option runs up to the blank before the next one; that blank is
// dropped and any other blank kept, so values may hold blanks.
std::vector<std::wstring> splitOptions(const std::wstring& text)
{
    std::vector<std::size_t> starts;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (startsOption(text, i)) {
            starts.push_back(i);
        }
    }
    std::vector<std::wstring> options;
    for (std::size_t k = 0; k < starts.size(); ++k) {
        // An option ends one before the next start, which drops the blank, so the first option
        // above is "/a x/y" (7 - 1 - 0 = 6 characters); any text before the first start is
        // dropped.
        std::size_t end = k + 1 < starts.size() ? starts[k + 1] - 1 : text.size();
        options.push_back(text.substr(starts[k], end - starts[k]));
    }
    return options;
}

// An installer option as an option element describes it: switch, name and,
// unless it takes no value, the delimiter and the value placeholder.
std::string formOption(const xmlNode* element)
{
    std::string text = attributeValue(element, "switch").value_or("");
    text += nodeText(element).value_or("");
    std::optional<std::string> requiresValue = attributeValue(element, "requiresvalue");
    // A missing requiresvalue attribute counts as needing a value: switch "/", text "log" and
    // delimiter "=" give "/log=%s", while with requiresvalue "False" they give just "/log".
    if (!requiresValue || !equalsIgnoringCase(*requiresValue, "false")) {
        text += attributeValue(element, "valuedelimiter").value_or("");
        text += "%s";
    }
    return text;
}

std::wstring replacePlaceholder(std::wstring text, const std::wstring& value)
{
    std::size_t position = text.find(kValuePlaceholder);
    while (position != std::wstring::npos) {
        text.replace(position, kValuePlaceholder.size(), value);
        // Searching on after the inserted value keeps a value that itself holds "%s" from being
        // expanded again; an empty value just removes each placeholder.
        position = text.find(kValuePlaceholder, position + value.size());
    }
    return text;
}

}  // namespace

ManifestMapper::ManifestMapper(const std::string& zopPath, const std::string& kivPath)
    : zopDocument(parseManifest(zopPath)), kivDocument(parseManifest(kivPath))
{}

ManifestMapper::~ManifestMapper() = default;

int ManifestMapper::convertThroughManifests(const std::wstring& commandLine, std::wstring& output)
{
    if (convertCommandLine(commandLine, output, kConvertedTextCapacity) == 0) {
        return 0;
    }
    std::string executable;
    if (readExecutable(executable, kExecutableTextCapacity) == 0) {
        return 0;
    }
    std::wstring installerExe = platform::fromUtf8(executable);
    // The run's installer executable is set only when the conversion, the reading and this size
    // check all pass.
    if (installerExe.size() >= kInstallerExeCapacity) {
        return 0;
    }
    runState().installerExe = installerExe;
    return 1;
}

int ManifestMapper::convertCommandLine(const std::wstring& commandLine, std::wstring& output,
                                       std::size_t size)
{
    // Without both manifests nothing maps; the reported command line has its passwords masked.
    if (!zopDocument || !kivDocument) {
        reportManifestError(messageText(msg::kConversionError, {maskPasswords(commandLine)}));
        return 0;
    }
    try {
        // The rules are rebuilt on each call, so matches and values from an earlier conversion do
        // not carry over; a failed query is not an error here and just leaves fewer rules.
        loadRules();
        if (commandLine.size() >= kMappingCommandLineCapacity) {
            return 0;
        }
        std::wstring text = commandLine;
        trimTrailingBlanks(text, text.size());
        for (const std::wstring& option : splitOptions(text)) {
            // The first option that fails ends the conversion with output untouched.
            if (applyOption(option) == 0) {
                return 0;
            }
        }
        return buildVendorCommandLine(output, size);
    } catch (const std::bad_alloc&) {
        return 0;
    }
}

int ManifestMapper::loadRules()
{
    behaviors.clear();
    parameters.clear();
    behaviorOptionSeen = 0;
    loadBehaviors();
    loadParameters();
    return 1;
}

int ManifestMapper::loadBehaviors()
{
    return loadRuleKind(query::kBehaviors, false, behaviors);
}

int ManifestMapper::loadParameters()
{
    return loadRuleKind(query::kParameters, true, parameters);
}

int ManifestMapper::loadRuleKind(const char* ruleQuery, bool parameter, RuleMap& rules)
{
    try {
        QueryResult found = runQuery(zopDocument.get(), kZopNamespace, ruleQuery);
        if (found.status != QueryStatus::Done) {
            return 0;
        }
        for (const xmlNode* node : found.nodes) {
            MappingRule rule(attributeValue(node, "name").value_or(""), parameter);
            for (const xmlNode* option : childElements(node)) {
                std::string optionName = nodeText(option).value_or("");
                if (parameter) {
                    rule.addMandatory(optionName);
                    continue;
                }
                // For a behaviour the requirement attribute decides; an option marked neither way
                // joins neither set, so offering it later counts as unknown and rules that
                // behaviour out.
                std::optional<std::string> requirement = attributeValue(option, "requirement");
                if (requirement && equalsIgnoringCase(*requirement, "mandatory")) {
                    rule.addMandatory(optionName);
                } else if (requirement && equalsIgnoringCase(*requirement, "excluded")) {
                    rule.addExcluded(optionName);
                }
            }
            // When names repeat, the first rule stays, as emplace never replaces.
            rules.emplace(rule.name, rule);
        }
        return 1;
    } catch (const std::bad_alloc&) {
        // The rules loaded so far stay; the options then find fewer rules.
        return 0;
    }
}

int ManifestMapper::applyOption(const std::wstring& option)
{
    std::wstring name = option;
    std::wstring value;
    bool hasValue = false;
    std::size_t equals = option.find(L'=');
    // "/log=C:\x.log" gives name "/log" and value "C:\x.log"; "/log=" has nothing after the "=",
    // so the whole text stays the name and there is no value.
    if (equals != std::wstring::npos && equals + 1 < option.size()) {
        value = option.substr(equals + 1);
        if (value.size() >= kOptionValueCapacity) {
            return 0;
        }
        hasValue = true;
        name.resize(equals);
    }
    std::string narrowName = platform::toUtf8(name);
    if (narrowName.size() >= kNarrowOptionCapacity) {
        return 0;
    }

    // Parameters are tried in name order; the first that lists the option takes it and its value,
    // and no behaviour sees it.
    for (auto& [ruleName, rule] : parameters) {
        if (rule.accept(narrowName) != 0) {
            if (hasValue) {
                rule.setValue(value);
            }
            return 1;
        }
    }
    // Any other option is offered to every behaviour, which rules out each behaviour that does not
    // list it as mandatory; every behaviour also takes the value, accepted or not, so the last
    // valued option fills the placeholder of whichever behaviour is chosen.
    behaviorOptionSeen = 1;
    for (auto& [ruleName, rule] : behaviors) {
        rule.accept(narrowName);
        if (hasValue) {
            rule.setValue(value);
        }
    }
    return 1;
}

int ManifestMapper::buildVendorCommandLine(std::wstring& output, std::size_t size)
{
    GroupMap groups;
    GroupMap enclosures;
    for (const auto& [ruleName, rule] : parameters) {
        if (rule.isSatisfied() != 0 && resolveVendorOptions(rule, groups, enclosures) == 0) {
            return 0;
        }
    }
    // Parameters alone (the appended log option) do not make an installer
    // command line: the installer then runs with its own defaults.
    if (behaviorOptionSeen == 0) {
        // The groups built from parameters are dropped here, and output keeps what the caller put
        // in it.
        return 1;
    }
    const MappingRule* chosen = nullptr;
    for (const auto& [ruleName, rule] : behaviors) {
        if (rule.isSatisfied() != 0) {
            // Behaviours are checked in name order; the first satisfied one wins even if another
            // also fits.
            chosen = &rule;
            break;
        }
    }
    if (chosen == nullptr) {
        reportManifestError(messageText(msg::kInvalidParam));
        return 0;
    }
    if (resolveVendorOptions(*chosen, groups, enclosures) == 0) {
        return 0;
    }

    // Keys sort the plain group first. Each group is written after any text already in output as
    // key, enclosure, options, enclosure, so key "/p" with options "A=1 B=2" and a quote enclosure
    // gives /p"A=1 B=2".
    std::wstring joined = output;
    for (const auto& [key, options] : groups) {
        const std::wstring& enclosure = enclosures[key];
        if (!joined.empty()) {
            joined += kBlank;
        }
        joined += key + enclosure + options + enclosure;
    }
    // The capacity counts a terminator; on failure output stays as it was.
    if (joined.size() >= size) {
        return 0;
    }
    output = joined;
    return 1;
}

int ManifestMapper::resolveVendorOptions(const MappingRule& rule, GroupMap& groups,
                                         GroupMap& enclosures)
{
    // The rule's name is written into the query, cut to the query buffer, and looked up among the
    // vendor parameters or behaviours to match the rule's kind.
    const char* format = rule.isParameter != 0 ? query::kVendorParameter : query::kVendorBehavior;
    QueryResult found = runQuery(kivDocument.get(), kKivNamespace,
                                 formatQuery(format, rule.name, kVendorQueryCapacity));
    if (found.status != QueryStatus::Done) {
        return 0;
    }
    if (found.nodes.empty()) {
        reportManifestError(L"\nUndefined option:  " + platform::fromUtf8(rule.name));
        return 0;
    }

    // A plain option after a container in the same rule joins that
    // container's group; every rule starts in the plain group.
    std::string groupSwitch;
    std::string groupName;
    std::wstring enclosure;
    // Only the first matching definition is read; each of its children gives one option text from
    // its own first child element.
    for (const xmlNode* vendorOption : childElements(found.nodes.front())) {
        std::string optionText;
        const xmlNode* first = firstChildElement(vendorOption);
        if (first != nullptr && hasLocalName(first, "optionvalue")) {
            optionText = formOption(first);
        } else if (first != nullptr && hasLocalName(first, "container")) {
            for (const xmlNode* part : childElements(first)) {
                if (hasLocalName(part, "containervalue")) {
                    groupSwitch = attributeValue(part, "switch").value_or("");
                    groupName = nodeText(part).value_or("");
                } else {
                    // Any part other than containervalue makes the group quoted; with several such
                    // parts the last one's text is the option.
                    enclosure = std::wstring(1, kDoubleQuote);
                    optionText = formOption(part);
                }
            }
        }
        if (optionText.size() >= kVendorOptionCapacity) {
            return 0;
        }
        std::wstring text = replacePlaceholder(platform::fromUtf8(optionText), rule.value);
        if (text.size() >= kVendorOptionCapacity) {
            return 0;
        }
        std::wstring key = platform::fromUtf8(groupSwitch + groupName);
        // A group's first text starts it and later texts follow after a blank; the enclosure kept
        // is that of the group's first option.
        auto [group, added] = groups.emplace(key, text);
        if (!added) {
            group->second += kBlank;
            group->second += text;
        }
        enclosures.emplace(key, enclosure);
    }
    return 1;
}

}  // namespace pakbin
