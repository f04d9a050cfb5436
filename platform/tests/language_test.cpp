/*
 * Checks systemDefaultLanguage against a table of locale variable settings, with each case applied
 * through a ScopedEnvironment created fresh for that iteration. The table shows the rules: the
 * first non-empty value among LC_ALL, LC_MESSAGES and LANG decides, and only the part before "_",
 * "." or "@" matters, except for Chinese, where only zh_CN gives 2052. Any value without a match,
 * C and POSIX included, gives 1033.
 */
#include "platform/language.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "testing/scoped_environment.h"

namespace platform {
namespace {

using Setting = std::optional<std::string>;

// std::nullopt leaves the variable unset, while "" sets it empty, which the lookup skips as if it
// were unset.
struct LanguageCase {
    const char* name;
    Setting lcAll;
    Setting lcMessages;
    Setting lang;
    uint16_t language;
};

// In lcAllCBeatsLang a non-empty LC_ALL of "C" decides even though it only gives the default, so
// LANG is never consulted.
const LanguageCase kCases[] = {
    {"nothingSet", std::nullopt, std::nullopt, std::nullopt, 1033},
    {"german", std::nullopt, std::nullopt, "de_DE.UTF-8", 1031},
    {"germanAustria", std::nullopt, std::nullopt, "de_AT", 1031},
    {"germanBare", std::nullopt, std::nullopt, "de", 1031},
    {"germanEuro", std::nullopt, std::nullopt, "de_DE@euro", 1031},
    {"spanish", std::nullopt, std::nullopt, "es_ES.UTF-8", 3082},
    {"spanishMexico", std::nullopt, std::nullopt, "es_MX.UTF-8", 3082},
    {"french", std::nullopt, std::nullopt, "fr_FR.UTF-8", 1036},
    {"frenchCanada", std::nullopt, std::nullopt, "fr_CA", 1036},
    {"japanese", std::nullopt, std::nullopt, "ja_JP.UTF-8", 1041},
    {"simplifiedChinese", std::nullopt, std::nullopt, "zh_CN", 2052},
    {"simplifiedChineseUtf8", std::nullopt, std::nullopt, "zh_CN.UTF-8", 2052},
    {"simplifiedChineseModifier", std::nullopt, std::nullopt, "zh_CN@pinyin", 2052},
    {"traditionalChinese", std::nullopt, std::nullopt, "zh_TW.UTF-8", 1033},
    {"chineseWithoutTerritory", std::nullopt, std::nullopt, "zh", 1033},
    {"english", std::nullopt, std::nullopt, "en_US.UTF-8", 1033},
    {"italian", std::nullopt, std::nullopt, "it_IT.UTF-8", 1033},
    {"cLocale", std::nullopt, std::nullopt, "C", 1033},
    {"cUtf8Locale", std::nullopt, std::nullopt, "C.UTF-8", 1033},
    {"posixLocale", std::nullopt, std::nullopt, "POSIX", 1033},
    {"lcAllFirst", "fr_FR.UTF-8", "de_DE.UTF-8", "ja_JP.UTF-8", 1036},
    {"lcAllCBeatsLang", "C", std::nullopt, "de_DE.UTF-8", 1033},
    {"lcMessagesBeforeLang", std::nullopt, "es_ES.UTF-8", "de_DE.UTF-8", 3082},
    {"emptyLcAllSkipped", "", "ja_JP.UTF-8", "de_DE.UTF-8", 1041},
    {"emptyLcMessagesSkipped", "", "", "de_DE.UTF-8", 1031},
    {"allEmpty", "", "", "", 1033},
};

TEST(LanguageTest, LocaleVariablesDecideTheLanguage)
{
    for (const LanguageCase& c : kCases) {
        SCOPED_TRACE(c.name);
        test_support::ScopedEnvironment environment;
        environment.set("LC_ALL", c.lcAll);
        environment.set("LC_MESSAGES", c.lcMessages);
        environment.set("LANG", c.lang);
        // The expected number is compared directly, so a case fails if the wrong variable won even
        // when it names another locale.
        EXPECT_EQ(systemDefaultLanguage(), c.language);
    }
}

}  // namespace
}  // namespace platform
