/*
 * Turns the C library's locale data into the number, date and text-order rules held by a culture.
 * A locale name is first resolved to one that loads in UTF-8; then its number fields are copied,
 * and its strftime patterns are split into pieces and rewritten as custom date patterns. A name
 * that does not load leaves the invariant defaults. The current culture is built from the
 * environment on first use or set directly; writers take a mutex, while readers normally need only
 * an atomic load.
 */
#include "core/base/culture.h"

#include "core/base/text.h"

#include <langinfo.h>
#include <locale.h>

#include <atomic>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <unordered_map>

namespace Tarrow::Core {

namespace {

// ---- the culture in force ----

std::mutex gCurrentMutex;
// Null until the first Current or SetCurrent. The release store pairs with the acquire load, so a
// reader that sees the pointer also sees a finished culture.
std::atomic<const Culture*> gCurrent{nullptr};

// Every culture ever made current stays alive, so references handed out never dangle.
const Culture* Keep(Culture c) {
    // The list has no lock of its own: callers must hold gCurrentMutex. Each culture sits behind
    // its own pointer, so its address stays put when the list grows.
    static std::vector<std::unique_ptr<const Culture>> kept;
    kept.push_back(std::make_unique<const Culture>(std::move(c)));
    return kept.back().get();
}

// ---- the order of texts ----

int InvariantCompare(std::string_view a, std::string_view b) {
    // The first pass ignores ASCII case: "apple" comes before "Banana", and of two texts where one
    // begins the other, the shorter comes first. Case matters only between texts that are
    // otherwise equal, so "ab" comes before "AB".
    const size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        // Compared as unsigned bytes, so that UTF-8 letters beyond ASCII sort after "z"; as signed
        // values they would come before every ASCII letter.
        const auto fa = static_cast<unsigned char>(Text::AsciiLower(a[i]));
        const auto fb = static_cast<unsigned char>(Text::AsciiLower(b[i]));
        if (fa != fb) return fa < fb ? -1 : 1;
    }
    if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
    // Equal but for letter case: the first letter that differs decides, lower case first.
    for (size_t i = 0; i < n; ++i)
        if (a[i] != b[i]) return (a[i] >= 'a' && a[i] <= 'z') ? -1 : 1;
    return 0;
}

// Lets a unique_ptr own a locale handle, which has to be given back with freelocale. The alias
// below needs locale_t to be a pointer type.
struct FreeLocale {
    void operator()(locale_t l) const {
        if (l) freelocale(l);
    }
};
using LocalePtr = std::unique_ptr<std::remove_pointer_t<locale_t>, FreeLocale>;

// Collation locales are loaded once per name and kept for the life of the process.
locale_t CollationLocale(const std::string& name) {
    static std::mutex mutex;
    static std::unordered_map<std::string, LocalePtr> loaded;
    std::lock_guard lock(mutex);
    auto it = loaded.find(name);
    // A name that fails to load is stored as null, so it is tried once only and Compare falls back
    // to the invariant order from then on. The map keeps ownership; callers must not free the
    // handle.
    if (it == loaded.end()) it = loaded.emplace(name, LocalePtr(newlocale(LC_COLLATE_MASK, name.c_str(), nullptr))).first;
    return it->second.get();
}

// ---- reading the C library's locale data ----

bool IsCLocale(std::string_view name) {
    // "C.UTF-8" counts too. LoadUtf8 turns these names away, which leaves the invariant defaults
    // in force.
    return name == "C" || name == "POSIX" || name.starts_with("C.");
}

// "UTF-8", "utf8" and "UTF_8" all fold to the same spelling.
bool IsUtf8(std::string_view codeset) {
    std::string folded;
    for (char ch : codeset)
        if (ch != '-' && ch != '_') folded += Text::AsciiLower(ch);
    return folded == "utf8";
}

// "de_DE" or "de_DE.ISO-8859-1@euro" in the UTF-8 codeset: "de_DE.UTF-8", "de_DE.UTF-8@euro".
std::string Utf8Variant(const std::string& name) {
    const size_t at = name.find('@');
    // An absent sign gives npos, the largest size, so the smaller position is the first sign
    // found, or the whole name when there is none.
    const std::string base = name.substr(0, std::min(name.find('.'), at));
    return base + ".UTF-8" + (at == std::string::npos ? std::string() : name.substr(at));
}

// The locale of that name with its texts in UTF-8, and the name it was loaded under; null
// when neither the name nor its UTF-8 variant loads in UTF-8.
std::pair<LocalePtr, std::string> LoadUtf8(const std::string& name) {
    if (name.empty() || IsCLocale(name)) return {};
    // The given name goes first. If "de_DE" loads in another codeset, its texts would not be
    // UTF-8, so that handle is freed and "de_DE.UTF-8" is tried.
    for (const std::string& candidate : {name, Utf8Variant(name)}) {
        LocalePtr loc(newlocale(LC_ALL_MASK, candidate.c_str(), nullptr));
        if (loc && IsUtf8(nl_langinfo_l(CODESET, loc.get()))) return {std::move(loc), candidate};
    }
    return {};
}

// The string holds group sizes as byte values, from the right. Its end means that the last size
// repeats, while CHAR_MAX or a negative value means no more grouping, kept here as a closing 0. So
// "\3\2" gives {3, 2}, a 3 followed by CHAR_MAX gives {3, 0}, and CHAR_MAX alone gives an empty
// list.
std::vector<int> GroupSizes(const char* grouping) {
    std::vector<int> sizes;
    for (const char* p = grouping; *p; ++p) {
        if (*p == CHAR_MAX || *p <= 0) {
            if (!sizes.empty()) sizes.push_back(0);
            break;
        }
        sizes.push_back(*p);
    }
    // A repeated last size says nothing more: "\3\3" groups exactly as "\3".
    while (sizes.size() >= 2 && sizes[sizes.size() - 1] == sizes[sizes.size() - 2]) sizes.pop_back();
    return sizes;
}

// The C library has no percent pattern: the language's usual one (CLDR), no blank by default.
void SetPercentPattern(Culture& c, std::string_view localeName) {
    // The language ends at the first "_", "." or "@": "de_DE.UTF-8" gives "de" and pattern 0,
    // "tr_TR.UTF-8" gives pattern 2, and "en_US.UTF-8" keeps pattern 1.
    const std::string_view lang = localeName.substr(0, localeName.find_first_of("_.@"));
    static constexpr std::string_view blank[] = {"cs", "da", "de", "es", "fi", "fr",
                                                 "nb", "nn", "no", "ru", "sk", "sv"};
    int pattern = 1;
    for (std::string_view l : blank)
        if (lang == l) pattern = 0;
    if (lang == "tr") pattern = 2;
    c.PercentPositivePattern = pattern;
    c.PercentNegativePattern = pattern;  // "-n %", "-n%" and "-%n" share the number
}

// One piece of a strftime pattern: a conversion ("%d"; `noPad` for "%-d") or literal text.
struct Piece {
    // Zero marks literal text, held in `text`; a conversion leaves `text` empty.
    char conv = 0;
    bool noPad = false;
    std::string text;
};

// Neighbouring literal characters are joined, so two literal pieces never follow each other.
// SeparatorBetween relies on this.
std::vector<Piece> StrftimePieces(std::string_view fmt) {
    std::vector<Piece> out;
    for (size_t i = 0; i < fmt.size(); ++i) {
        // A lone percent sign at the very end counts as literal text.
        if (fmt[i] != '%' || i + 1 >= fmt.size()) {
            if (out.empty() || out.back().conv) out.push_back({});
            out.back().text += fmt[i];
            continue;
        }
        Piece p;
        // Padding and case flags and the E and O modifiers are skipped; of them only "-" is
        // remembered.
        ++i;
        while (i < fmt.size() && std::strchr("-_0^#", fmt[i])) p.noPad |= fmt[i++] == '-';
        while (i < fmt.size() && (fmt[i] == 'E' || fmt[i] == 'O')) ++i;
        if (i >= fmt.size()) break;
        const char ch = fmt[i];
        std::string_view expansion;
        switch (ch) {
            case 'T':
                expansion = "%H:%M:%S";
                break;
            case 'R':
                expansion = "%H:%M";
                break;
            case 'r':
                expansion = "%I:%M:%S %p";
                break;
            case 'D':
                expansion = "%m/%d/%y";
                break;
            case 'F':
                expansion = "%Y-%m-%d";
                break;
            default:
                break;
        }
        if (!expansion.empty()) {
            // The expansions hold simple conversions only, so the recursion goes one level deep.
            // "%T" becomes hour, ":", minute, ":", second, and a literal at its start would join
            // the one before it.
            for (Piece& q : StrftimePieces(expansion)) {
                if (q.conv || out.empty() || out.back().conv)
                    out.push_back(std::move(q));
                else
                    out.back().text += q.text;
            }
        } else if (ch == '%') {
            if (out.empty() || out.back().conv) out.push_back({});
            out.back().text += '%';
        } else {
            p.conv = ch;
            out.push_back(std::move(p));
        }
    }
    return out;
}

// A strftime pattern as a custom date pattern: fields the formats here know become tokens,
// weekday and zone fields are left out, literal letters are escaped.
std::string ToDatePattern(const std::vector<Piece>& pieces) {
    // "%d.%m.%Y" becomes "dd.MM.yyyy", and "%-d/%-m/%y" becomes "d/M/yy".
    std::string out;
    for (const Piece& p : pieces) {
        if (!p.conv) {
            for (char ch : p.text) {
                // Without the backslash a literal "d" would be read as a day field: the word "de"
                // in a pattern comes out as "\d\e".
                if ((ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || ch == '\'' || ch == '"' ||
                    ch == '\\' || ch == '%')
                    out += '\\';
                out += ch;
            }
            continue;
        }
        switch (p.conv) {
            case 'd':
                out += p.noPad ? "d" : "dd";
                break;
            // strftime pads this day with a blank; the single "d" writes it without padding.
            case 'e':
                out += "d";
                break;
            case 'm':
                out += p.noPad ? "M" : "MM";
                break;
            case 'Y':
                out += "yyyy";
                break;
            case 'y':
                out += "yy";
                break;
            case 'H':
                out += p.noPad ? "H" : "HH";
                break;
            case 'k':
                out += "H";
                break;
            case 'I':
                out += p.noPad ? "h" : "hh";
                break;
            case 'l':
                out += "h";
                break;
            case 'M':
                out += p.noPad ? "m" : "mm";
                break;
            case 'S':
                out += p.noPad ? "s" : "ss";
                break;
            case 'p':
            case 'P':
                out += "tt";
                break;
            case 'b':
            case 'h':
                out += "MMM";
                break;
            case 'B':
                out += "MMMM";
                break;
            default:
                break;
        }
    }
    // A field left out at the end leaves its blank behind: "%H:%M:%S %Z" has become "HH:mm:ss " at
    // this point.
    return std::string(Text::Trim(out));
}

// The literal text between the first two conversions for which `isField` holds.
std::string SeparatorBetween(const std::vector<Piece>& pieces, bool (*isField)(char), const char* fallback) {
    for (size_t i = 0; i < pieces.size(); ++i) {
        // Other conversions before the first field, such as a weekday, are passed over. "%a
        // %d.%m.%Y" gives "." for dates.
        if (!pieces[i].conv || !isField(pieces[i].conv)) continue;
        if (i + 2 < pieces.size() && !pieces[i + 1].conv && isField(pieces[i + 2].conv) &&
            !pieces[i + 1].text.empty())
            return pieces[i + 1].text;
        // Only the first field is tried: if no literal text and second field follow it directly,
        // the fallback is used.
        break;
    }
    return fallback;
}

bool IsDateField(char c) {
    // strchr also matches the closing zero, so a literal piece, whose conv is 0, must not get
    // here. SeparatorBetween sees to that: it tests conv for the first field, and for the second
    // relies on a literal never following a literal.
    return std::strchr("demYyb", c) != nullptr;
}
bool IsClockField(char c) {
    return std::strchr("HkIlM", c) != nullptr;
}

void ReadNumbers(locale_t loc, const std::string& name, Culture& c) {
    // The returned texts belong to the locale, which FromLocale frees on return, so they are
    // copied into strings.
    const std::string radix = nl_langinfo_l(RADIXCHAR, loc);
    c.DecimalSeparator = radix.empty() ? "." : radix;
    c.GroupSeparator = nl_langinfo_l(THOUSEP, loc);
    c.GroupSizes = GroupSizes(nl_langinfo_l(GROUPING, loc));
    // Most cultures write infinity as the sign; the invariant texts are kept for the invariant.
    c.PositiveInfinitySymbol = "\xE2\x88\x9E";
    // The sign is not read from the locale; this uses the one the culture already holds.
    c.NegativeInfinitySymbol = c.NegativeSign + c.PositiveInfinitySymbol;
    SetPercentPattern(c, name);
}

void ReadDates(locale_t loc, Culture& c) {
    for (int i = 0; i < 12; ++i) {
        // MON is the form that stands beside a day number; ALTMON the form that stands alone.
        c.MonthGenitiveNames[i] = nl_langinfo_l(MON_1 + i, loc);
        c.AbbreviatedMonthGenitiveNames[i] = nl_langinfo_l(ABMON_1 + i, loc);
        c.MonthNames[i] = c.MonthGenitiveNames[i];
        c.AbbreviatedMonthNames[i] = c.AbbreviatedMonthGenitiveNames[i];
#ifdef ALTMON_1
        // In Polish the form beside a day is "stycznia" and the one standing alone "styczeń".
        // Where the locale has no separate form the text is empty, and the name copied above
        // stays.
        const std::string alt = nl_langinfo_l(ALTMON_1 + i, loc);
        const std::string abAlt = nl_langinfo_l(_NL_ABALTMON_1 + i, loc);
        if (!alt.empty()) c.MonthNames[i] = alt;
        if (!abAlt.empty()) c.AbbreviatedMonthNames[i] = abAlt;
#endif
    }
    const auto date = StrftimePieces(nl_langinfo_l(D_FMT, loc));
    const auto time = StrftimePieces(nl_langinfo_l(T_FMT, loc));
    c.DateSeparator = SeparatorBetween(date, IsDateField, "/");
    c.TimeSeparator = SeparatorBetween(time, IsClockField, ":");
    // A pattern that yields nothing leaves the default in place.
    if (std::string p = ToDatePattern(date); !p.empty()) c.ShortDatePattern = p;
    if (std::string p = ToDatePattern(time); !p.empty()) c.LongTimePattern = p;
    c.AMDesignator = nl_langinfo_l(AM_STR, loc);
    c.PMDesignator = nl_langinfo_l(PM_STR, loc);
}

// Follows the POSIX order, and an empty variable counts as unset. With LC_ALL unset,
// LC_TIME=en_GB.UTF-8 and LANG=de_DE.UTF-8, dates are British and numbers German. With none set
// the name is empty, which leads to the invariant defaults.
std::string EnvironmentLocale(const char* category) {
    for (const char* var : {"LC_ALL", category, "LANG"}) {
        const char* v = std::getenv(var);
        if (v && *v) return v;
    }
    return {};
}

}  // namespace

int Culture::Compare(std::string_view a, std::string_view b) const {
    if (!Collation.empty()) {
        if (locale_t loc = CollationLocale(Collation)) {
            // strcoll_l needs zero-terminated texts, hence the copies. It stops at a zero inside a
            // text, and the byte comparison below then settles what follows.
            const std::string sa(a), sb(b);
            const int r = strcoll_l(sa.c_str(), sb.c_str(), loc);
            if (r != 0) return r < 0 ? -1 : 1;
            return sa.compare(sb) < 0 ? -1 : sa == sb ? 0 : 1;  // a total order for texts it ties
        }
    }
    return InvariantCompare(a, b);
}

const Culture& Culture::Invariant() {
    static const Culture invariant;
    return invariant;
}

const Culture& Culture::Current() {
    if (const Culture* c = gCurrent.load(std::memory_order_acquire)) return *c;
    std::lock_guard lock(gCurrentMutex);
    // Looked at again under the lock, since another thread may have set a culture during the wait;
    // without this the environment's culture would replace it.
    if (!gCurrent.load(std::memory_order_relaxed))
        gCurrent.store(Keep(FromEnvironment()), std::memory_order_release);
    return *gCurrent.load(std::memory_order_relaxed);
}

// References taken earlier stay valid and go on showing the culture they were taken from.
void Culture::SetCurrent(Culture c) {
    std::lock_guard lock(gCurrentMutex);
    gCurrent.store(Keep(std::move(c)), std::memory_order_release);
}

Culture Culture::FromLocale(const char* name) {
    Culture c;
    auto [loc, loaded] = LoadUtf8(name ? name : "");
    if (!loc) return c;
    ReadNumbers(loc.get(), loaded, c);
    ReadDates(loc.get(), c);
    // Only the name is kept, not the handle; Compare loads the collation by it when first needed.
    // It is the name that loaded, which may be the UTF-8 variant of the one asked for.
    c.Collation = loaded;
    return c;
}

// Each category may name its own locale. Numbers supply the base, and dates and text order are
// laid over it where their names differ. A category that fails to load brings invariant values,
// not those of the number locale.
Culture Culture::FromEnvironment() {
    const std::string numbers = EnvironmentLocale("LC_NUMERIC");
    const std::string dates = EnvironmentLocale("LC_TIME");
    const std::string order = EnvironmentLocale("LC_COLLATE");
    Culture c = FromLocale(numbers.c_str());
    if (dates != numbers) {
        const Culture d = FromLocale(dates.c_str());
        // These are the fields that ReadDates fills. One added there must be copied here too, or
        // it would keep the number locale's value.
        c.MonthNames = d.MonthNames;
        c.AbbreviatedMonthNames = d.AbbreviatedMonthNames;
        c.MonthGenitiveNames = d.MonthGenitiveNames;
        c.AbbreviatedMonthGenitiveNames = d.AbbreviatedMonthGenitiveNames;
        c.TimeSeparator = d.TimeSeparator;
        c.DateSeparator = d.DateSeparator;
        c.ShortDatePattern = d.ShortDatePattern;
        c.LongTimePattern = d.LongTimePattern;
        c.AMDesignator = d.AMDesignator;
        c.PMDesignator = d.PMDesignator;
    }
    if (order != numbers) c.Collation = FromLocale(order.c_str()).Collation;
    return c;
}

}  // namespace Tarrow::Core
