// Telling a page's methods from its HTML: literal texts found by an exact substring search,
// and patterns (RE2, linear on any input) counted as non-overlapping matches.

#include "core/store/methods.h"

#include <re2/re2.h>

#include <cstddef>

namespace Tarrow::Core::Store {

namespace {

// Judges a page by the raw text of its HTML and returns codes for the techniques it finds.
// DetectMethods runs a series of checks, each built from plain searches through Has or counts
// through MatchesAtLeast, and appends a code as each one succeeds, so the order of the checks is
// the order of the result. The patterns are compiled once, on first use, and shared by later
// calls.
RE2::Options Opts(bool ignoreCase) {
    RE2::Options o;
    o.set_case_sensitive(!ignoreCase);
    o.set_log_errors(false);
    return o;
}

const RE2& Figures() {
    static const RE2 re(R"(\b\d+(\.\d+)?%|\b\d+x\b)", Opts(false));
    return re;
}
const RE2& OutLinks() {
    static const RE2 re(R"re(href="https?://)re", Opts(false));
    return re;
}
const RE2& QuestionHeadings() {
    static const RE2 re(R"(<h[23][^>]*>[^<]*\?)", Opts(false));
    return re;
}
const RE2& Freshness() {
    static const RE2 re(R"re(dateModified|datePublished|"\d{4}-\d{2}-\d{2}"|Last updated)re", Opts(true));
    return re;
}
const RE2& InternalLinks() {
    static const RE2 re(R"re(href="/[^"]*\.html")re", Opts(false));
    return re;
}

// Whether `re` has at least `wanted` non-overlapping matches in `text`; stops counting there.
bool MatchesAtLeast(const RE2& re, std::string_view text, int wanted) {
    int found = 0;
    size_t at = 0;
    re2::StringPiece match;
    const re2::StringPiece all(text.data(), text.size());
    // The whole text is passed with a start offset, rather than a shortened view, so that \b still
    // sees the character before the offset.
    while (found < wanted && at <= text.size() &&
           re.Match(all, at, text.size(), RE2::UNANCHORED, &match, 1)) {
        ++found;
        const size_t end = static_cast<size_t>(match.data() - text.data()) + match.size();
        at = match.empty() ? end + 1 : end;
    }
    return found >= wanted;
}

bool Has(std::string_view text, std::string_view literal) {
    return text.find(literal) != std::string_view::npos;
}

}  // namespace

std::vector<std::string> DetectMethods(std::string_view html) {
    if (html.empty()) return {"7"};
    std::vector<std::string> codes;
    const bool schema = Has(html, "application/ld+json");
    if (schema) codes.emplace_back("4");
    // One "40%" and two outside links on their own fall short: either kind must reach its own
    // threshold, as the counts are not added up.
    const bool evidence = MatchesAtLeast(Figures(), html, 2) || Has(html, "<blockquote") ||
                          Has(html, "&ldquo;") || Has(html, "cite>") || MatchesAtLeast(OutLinks(), html, 3);
    if (evidence) codes.emplace_back("3");
    const bool structure = Has(html, "FAQPage") || MatchesAtLeast(QuestionHeadings(), html, 1) ||
                           Has(html, "class=\"lede\"") || Has(html, "class=\"def");
    if (structure) codes.emplace_back("2");
    const bool fresh = MatchesAtLeast(Freshness(), html, 1);
    if (fresh) codes.emplace_back("5");
    if (MatchesAtLeast(InternalLinks(), html, 10)) codes.emplace_back("6");
    if (Has(html, "<title") && Has(html, "name=\"description\"")) codes.emplace_back("1");
    // Codes "6" and "1" do not prevent "7": a page with only a title, a description and ten
    // internal links gets "6", "1", "7".
    if (!schema && !evidence && !structure && !fresh) codes.emplace_back("7");
    return codes;
}

}  // namespace Tarrow::Core::Store
