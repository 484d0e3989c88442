#pragma once
// The conventions of a culture for texts that people read: number separators, the percent
// pattern, month names, time and date separators, and the order of texts. A Culture is plain
// data; its default values are the invariant culture, so a test builds any other culture by
// changing the few fields that differ.

#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace Tarrow::Core {

struct Culture {
    // Numbers.
    std::string DecimalSeparator = ".";
    std::string GroupSeparator = ",";
    // Digits per group from the decimal separator leftwards; the last size repeats and a size
    // of 0 leaves the remaining digits ungrouped. Empty: no grouping.
    std::vector<int> GroupSizes{3};
    std::string NegativeSign = "-";
    std::string PercentSymbol = "%";
    // 0 "n %", 1 "n%", 2 "%n", 3 "% n".
    int PercentPositivePattern = 0;
    // 0 "-n %", 1 "-n%", 2 "-%n", 3 "%-n", 4 "%n-", 5 "n-%", 6 "n%-", 7 "-% n", 8 "n %-",
    // 9 "% n-", 10 "% -n", 11 "n- %".
    int PercentNegativePattern = 0;
    std::string NaNSymbol = "NaN";
    std::string PositiveInfinitySymbol = "Infinity";
    std::string NegativeInfinitySymbol = "-Infinity";

    // Dates and times. The genitive names serve patterns that also show the day number
    // ("d MMMM yyyy"); in languages without the distinction they equal the plain names.
    std::array<std::string, 12> MonthNames{"January",   "February", "March",    "April",
                                           "May",       "June",     "July",     "August",
                                           "September", "October",  "November", "December"};
    std::array<std::string, 12> AbbreviatedMonthNames{"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                      "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    std::array<std::string, 12> MonthGenitiveNames = MonthNames;
    std::array<std::string, 12> AbbreviatedMonthGenitiveNames = AbbreviatedMonthNames;
    std::string TimeSeparator = ":";  // what ":" of a date pattern writes
    std::string DateSeparator = "/";  // what "/" of a date pattern writes
    std::string ShortDatePattern = "MM/dd/yyyy";
    std::string LongTimePattern = "HH:mm:ss";
    std::string AMDesignator = "AM";
    std::string PMDesignator = "PM";

    // The locale whose collation orders texts; empty for the invariant order (see Compare).
    std::string Collation;

    // The culture's order of two UTF-8 texts: negative, 0 or positive. With a collation
    // locale this is the C library's strcoll in that locale. The invariant order compares
    // the texts with ASCII letters folded to one case and then, on a tie, puts lower case
    // before upper case ("apple" < "Banana", "a" < "A"); other bytes compare ordinally.
    int Compare(std::string_view a, std::string_view b) const;
    bool Less(std::string_view a, std::string_view b) const { return Compare(a, b) < 0; }

    static const Culture& Invariant();
    // The culture in force; the process environment's culture until SetCurrent is called.
    // The reference stays valid for the life of the process.
    static const Culture& Current();
    static void SetCurrent(Culture c);

    // Reads a locale of the C library ("de_DE.UTF-8"). "C", "POSIX", "C.<codeset>", an empty
    // name and a locale that cannot be loaded in UTF-8 give the invariant culture.
    static Culture FromLocale(const char* name);
    // The locale the environment names: LC_ALL, else LC_NUMERIC for numbers, LC_TIME for
    // dates and LC_COLLATE for the order of texts, else LANG.
    static Culture FromEnvironment();

    friend bool operator==(const Culture&, const Culture&) = default;
};

}  // namespace Tarrow::Core
