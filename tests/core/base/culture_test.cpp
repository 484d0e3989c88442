/*
 * These tests check how cultures are built from locale names, from the environment and as plain
 * data, and how they then format and order text. Locale variables belong to the whole process, so
 * tests that change them first create an EnvGuard, which clears the variables and puts them back
 * at the end of the scope. The last test compiles real locales into a temporary folder, points
 * LOCPATH at it and loads them by name. It is skipped when the tools or the loaded locales are not
 * available, so a green run does not prove that locale data was read.
 */
#include "core/base/culture.h"
#include "core/base/format.h"
#include "core/base/time.h"

#include "support/test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

using namespace Tarrow::Core;

namespace {

// Sets environment variables for one test and puts the old values back afterwards.
class EnvGuard {
  public:
    // Each value is copied into a string before unsetenv, since the pointer from getenv need not
    // survive a change of the environment. The test then starts without these variables, whatever
    // the shell had set.
    EnvGuard() {
        for (const char* name : {"LC_ALL", "LC_NUMERIC", "LC_TIME", "LC_COLLATE", "LANG", "LOCPATH"}) {
            const char* v = std::getenv(name);
            saved_[name] = v ? std::optional<std::string>(v) : std::nullopt;
            unsetenv(name);
        }
    }
    // A variable that was not set before is removed again. Setting it to an empty value instead
    // would leave a different environment behind.
    ~EnvGuard() {
        for (const auto& [name, value] : saved_) {
            if (value)
                setenv(name.c_str(), value->c_str(), 1);
            else
                unsetenv(name.c_str());
        }
    }
    void Set(const char* name, const std::string& value) { setenv(name, value.c_str(), 1); }

  private:
    std::map<std::string, std::optional<std::string>> saved_;
};

// The vector is taken by value, so the caller's list stays as it was. A stable sort keeps strings
// that compare as equal in their input order, which makes the expected list well defined.
std::vector<std::string> Sorted(std::vector<std::string> v, const Culture& c) {
    std::stable_sort(v.begin(), v.end(),
                     [&](const std::string& a, const std::string& b) { return c.Less(a, b); });
    return v;
}

}  // namespace

TEST(Culture, TheCLocaleIsTheInvariantCulture) {
    for (const char* name : {"C", "POSIX", "C.UTF-8", "C.utf8", "", "xx_YY.UTF-8"})
        EXPECT_TRUE(Culture::FromLocale(name) == Culture::Invariant()) << name;
    // A null or unknown name must give the invariant culture and not throw or crash.
    EXPECT_TRUE(Culture::FromLocale(nullptr) == Culture::Invariant());

    // The guard must exist before the first Set, or the old values would be lost.
    EnvGuard env;
    env.Set("LC_ALL", "C");
    env.Set("LANG", "xx_YY.UTF-8");
    EXPECT_TRUE(Culture::FromEnvironment() == Culture::Invariant());
    unsetenv("LC_ALL");
    env.Set("LANG", "POSIX");
    EXPECT_TRUE(Culture::FromEnvironment() == Culture::Invariant());
    unsetenv("LANG");
    EXPECT_TRUE(Culture::FromEnvironment() == Culture::Invariant());

    const Culture& inv = Culture::Invariant();
    EXPECT_EQ(inv.DecimalSeparator, ".");
    EXPECT_EQ(inv.GroupSeparator, ",");
    // Month lists count from zero, so index 4 is May and index 8 is September.
    EXPECT_EQ(inv.MonthNames[4], "May");
    EXPECT_EQ(inv.AbbreviatedMonthNames[8], "Sep");
    EXPECT_EQ(inv.MonthGenitiveNames, inv.MonthNames);
}

TEST(Culture, SetCurrentReplacesTheCultureInForce) {
    Culture comma;
    comma.DecimalSeparator = ",";
    const Culture& before = Culture::Current();
    Culture::SetCurrent(comma);
    EXPECT_EQ(Culture::Current().DecimalSeparator, ",");
    EXPECT_EQ(Format::Number(1.5, "F1", Culture::Current()), "1,5");
    // The current culture outlives this test. Without this reset the decimal comma would stay in
    // force for tests that run later.
    Culture::SetCurrent(Culture::Invariant());
    EXPECT_TRUE(Culture::Current() == Culture::Invariant());
    (void)before.DecimalSeparator.size();  // an earlier reference stays valid
}

TEST(Culture, InvariantOrderFoldsCaseThenPutsLowerCaseFirst) {
    const Culture& inv = Culture::Invariant();
    // The input has "Apple" before "apple" and "B" before "b", so the tie rule has to swap both
    // pairs. "B" still precedes "banana", because case is folded before the longer string is put
    // last.
    EXPECT_EQ(Sorted({"banana", "Apple", "apple", "B", "b", "Zoo", "2024-05-01 13:45", "2024-05-01 09:00",
                      "ab", "a"},
                     inv),
              (std::vector<std::string>{"2024-05-01 09:00", "2024-05-01 13:45", "a", "ab", "apple", "Apple",
                                        "b", "B", "banana", "Zoo"}));
    EXPECT_EQ(inv.Compare("same", "same"), 0);
    EXPECT_LT(inv.Compare("abc", "abd"), 0);
    EXPECT_GT(inv.Compare("abc", "ab"), 0);
    // A collation that cannot be loaded falls back to the invariant order.
    Culture missing;
    missing.Collation = "xx_YY.UTF-8";
    // Plain byte order would put "Banana" first, as capital letters have lower codes; folding case
    // puts "apple" first.
    EXPECT_LT(missing.Compare("apple", "Banana"), 0);
}

// Builds real locales with the C library's own tool and reads them; skipped where the tool or
// the locale sources are missing.
TEST(Culture, ReadsTheCLibrarysLocaleData) {
    if (std::system("command -v localedef >/dev/null 2>&1") != 0 ||
        !std::filesystem::exists("/usr/share/i18n/locales/de_DE") ||
        !std::filesystem::exists("/usr/share/i18n/locales/pl_PL") ||
        !std::filesystem::exists("/usr/share/i18n/locales/en_US") ||
        !std::filesystem::exists("/usr/share/i18n/locales/fi_FI"))
        GTEST_SKIP() << "localedef or locale sources missing";
    Tarrow::Test::TempDir dir;
    std::string cmd;
    // The builds run in parallel as background jobs. A plain wait reports success even if one of
    // them failed, so a locale that was not built shows up when it is loaded below.
    for (const char* l : {"de_DE", "pl_PL", "en_US", "fi_FI"})
        cmd += std::string("localedef -i ") + l + " -f UTF-8 " + dir.Path() + "/" + l +
               ".UTF-8 >/dev/null 2>&1 & ";
    cmd += "wait";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    EnvGuard env;
    // LOCPATH has to be set before the first FromLocale call. The guard is declared after the
    // folder and so is destroyed first, which restores LOCPATH before the folder object goes away.
    env.Set("LOCPATH", dir.Path());

    const Culture de = Culture::FromLocale("de_DE.UTF-8");
    // FromLocale reports a failed load by returning the invariant culture, so this comparison is
    // the test for it.
    if (de == Culture::Invariant()) GTEST_SKIP() << "generated locales cannot be loaded here";
    EXPECT_EQ(de.DecimalSeparator, ",");
    EXPECT_EQ(de.GroupSeparator, ".");
    EXPECT_EQ(de.GroupSizes, std::vector<int>{3});
    EXPECT_EQ(de.MonthNames[2], "M\xC3\xA4rz");
    EXPECT_EQ(de.AbbreviatedMonthNames[9], "Okt");
    EXPECT_EQ(de.TimeSeparator, ":");
    EXPECT_EQ(de.DateSeparator, ".");
    EXPECT_EQ(de.ShortDatePattern, "dd.MM.yyyy");
    EXPECT_EQ(de.LongTimePattern, "HH:mm:ss");
    EXPECT_EQ(de.PercentPositivePattern, 0);
    EXPECT_EQ(de.Collation, "de_DE.UTF-8");
    EXPECT_EQ(Format::Number(1234567.891, "N2", de), "1.234.567,89");
    // 0.1234 times 100 is 12.34, which rounds to 12; pattern 0 puts a blank before the sign.
    EXPECT_EQ(Format::Number(0.1234, "P0", de), "12 %");
    // A name without codeset is read in UTF-8.
    EXPECT_TRUE(Culture::FromLocale("de_DE") == de);
    // The locale's collation: an umlaut sorts with its base letter, not after "z".
    EXPECT_LT(de.Compare("\xC3\x84pfel", "Zebra"), 0);
    // The invariant order does not tie the umlaut to "A", so the same pair comes out the other way
    // round.
    EXPECT_GT(Culture::Invariant().Compare("\xC3\x84pfel", "Zebra"), 0);

    const Culture pl = Culture::FromLocale("pl_PL.UTF-8");
    EXPECT_EQ(pl.MonthNames[4], "maj");
    EXPECT_EQ(pl.MonthGenitiveNames[4], "maja");
    EXPECT_EQ(pl.PercentPositivePattern, 1);
    const Time::Instant may1 = Time::ToInstant({2024, 5, 1, 13, 45, 0});
    // A day in the pattern selects the genitive "maja"; the month without a day keeps "maj".
    EXPECT_EQ(Format::Date(may1, "d MMMM yyyy", pl), "1 maja 2024");
    EXPECT_EQ(Format::Date(may1, "MMMM yyyy", pl), "maj 2024");

    const Culture en = Culture::FromLocale("en_US.UTF-8");
    EXPECT_EQ(en.GroupSeparator, ",");
    EXPECT_EQ(en.PercentPositivePattern, 1);
    EXPECT_EQ(en.ShortDatePattern, "MM/dd/yyyy");
    EXPECT_EQ(en.LongTimePattern, "hh:mm:ss tt");
    EXPECT_EQ(Format::Date(may1, "G", en), "05/01/2024 01:45:00 PM");
    EXPECT_EQ(Format::Date(may1, "MMMM d, yyyy", en), "May 1, 2024");

    const Culture fi = Culture::FromLocale("fi_FI.UTF-8");
    EXPECT_EQ(fi.TimeSeparator, ".");
    // The colon in a pattern stands for the culture's time separator, here a point. ParseDate must
    // accept that point, or text written under this culture could not be read back.
    EXPECT_EQ(Format::Date(may1, "yyyy-MM-dd HH:mm", fi), "2024-05-01 13.45");
    EXPECT_EQ(Format::ParseDate("2024-05-01 13.45", fi), may1);

    // Each category from its own variable; LC_ALL overrides them all.
    env.Set("LANG", "C");
    env.Set("LC_NUMERIC", "de_DE.UTF-8");
    env.Set("LC_TIME", "pl_PL.UTF-8");
    const Culture mixed = Culture::FromEnvironment();
    EXPECT_EQ(mixed.DecimalSeparator, ",");
    EXPECT_EQ(mixed.MonthGenitiveNames[4], "maja");
    // LC_COLLATE is not set, so the collation follows LANG, which is C here.
    EXPECT_EQ(mixed.Collation, "");
    env.Set("LC_ALL", "en_US.UTF-8");
    EXPECT_TRUE(Culture::FromEnvironment() == en);
}
