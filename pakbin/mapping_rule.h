// One behaviour or parameter of the mapping manifest, and what the options
// offered so far did to it.
#pragma once

#include <cstdint>
#include <set>
#include <string>

namespace pakbin {

class MappingRule {
public:
    MappingRule(std::string ruleName, bool parameter);

    void addMandatory(const std::string& optionName);
    void addExcluded(const std::string& optionName);
    // `option` as written, with its leading "/"; 1 when it is mandatory here.
    int accept(const std::string& option);
    int isSatisfied() const;
    void setValue(const std::wstring& newValue);

    std::set<std::string> mandatory;
    std::set<std::string> excluded;
    int32_t matchedCount = 0;
    int32_t excludedSeen = 0;
    int32_t unknownSeen = 0;
    std::string name;
    std::wstring value;
    int32_t isParameter = 0;

private:
    // Mandatory names given so far: repeating one must not count twice.
    std::set<std::string> matched_;
};

}  // namespace pakbin
