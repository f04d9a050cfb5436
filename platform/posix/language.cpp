#include "platform/language.h"

#include <cstdlib>
#include <string_view>

namespace platform {

namespace {

constexpr uint16_t kEnglishUnitedStates = 1033;

struct LocaleLanguage {
    std::string_view language;
    std::string_view territory;  // empty: any
    uint16_t identifier;
};

// The languages the launcher carries texts for; everything else falls back
// to US English, as the launcher does with any other Windows language.
constexpr LocaleLanguage kLanguages[] = {
    {"de", "", 1031}, {"es", "", 3082},  // Spanish, modern sort: Windows's default for "es"
    {"fr", "", 1036}, {"ja", "", 1041}, {"zh", "CN", 2052},
};

// The setting that decides, the way setlocale picks the messages locale.
std::string_view localeSetting()
{
    for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(variable);
        if (value != nullptr && *value != '\0') {
            return value;
        }
    }
    return {};
}

}  // namespace

uint16_t systemDefaultLanguage()
{
    // language[_territory][.codeset][@modifier]
    std::string_view setting = localeSetting();
    setting = setting.substr(0, setting.find_first_of(".@"));
    const size_t underscore = setting.find('_');
    const std::string_view language = setting.substr(0, underscore);
    const std::string_view territory =
        underscore == std::string_view::npos ? std::string_view() : setting.substr(underscore + 1);

    for (const LocaleLanguage& entry : kLanguages) {
        if (language == entry.language &&
            (entry.territory.empty() || territory == entry.territory)) {
            return entry.identifier;
        }
    }
    return kEnglishUnitedStates;
}

}  // namespace platform
