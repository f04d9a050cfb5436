/*
 * Holds one rule's mandatory and excluded option names and tallies what the offered options did to
 * it: accept counts each distinct mandatory name once and flags excluded or unknown ones, and
 * isSatisfied reads those tallies.
 */
#include "pakbin/mapping_rule.h"

#include <utility>

namespace pakbin {

MappingRule::MappingRule(std::string ruleName, bool parameter)
    : name(std::move(ruleName)), isParameter(parameter ? 1 : 0)
{}

void MappingRule::addMandatory(const std::string& optionName)
{
    mandatory.insert(optionName);
}

void MappingRule::addExcluded(const std::string& optionName)
{
    excluded.insert(optionName);
}

int MappingRule::accept(const std::string& option)
{
    // "/q" is looked up as "q"; a name in both sets counts as mandatory.
    std::string optionName = option.empty() ? option : option.substr(1);
    if (mandatory.count(optionName) != 0) {
        if (matched_.insert(optionName).second) {
            ++matchedCount;
        }
        return 1;
    }
    if (excluded.count(optionName) != 0) {
        excludedSeen = 1;
    } else {
        unknownSeen = 1;
    }
    return 0;
}

int MappingRule::isSatisfied() const
{
    // A rule without mandatory names passes this test with no option given.
    bool allGiven = static_cast<std::size_t>(matchedCount) == mandatory.size();
    if (isParameter != 0) {
        return allGiven ? 1 : 0;
    }
    return allGiven && excludedSeen == 0 && unknownSeen == 0 ? 1 : 0;
}

void MappingRule::setValue(const std::wstring& newValue)
{
    value = newValue;
}

}  // namespace pakbin
