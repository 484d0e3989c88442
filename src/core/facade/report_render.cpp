// The client report page: the store's figures for one property laid out as one HTML text.

#include "core/base/clock.h"
#include "core/base/culture.h"
#include "core/base/format.h"
#include "core/base/text.h"
#include "core/facade/margin.h"
#include "core/facade/report.h"
#include "core/facade/report_style.h"
#include "core/store/access.h"
#include "core/store/intel.h"
#include "core/store/queries.h"
#include "core/store/store.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <limits>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace Tarrow::Core::Report {

namespace {

// Row limits of the page lists; they cut the tables only, not the counts printed in the text.
constexpr size_t kZeroRows = 15, kMoverRows = 10;
// Begins with a space because Td writes attributes directly behind "<td".
constexpr std::string_view kRed = " style=\"color:#f85149;font-weight:700\"";

// Plain digits without grouping, for cells and sentences; N is the form with commas. The buffer
// holds the longest 64-bit value, 19 digits and a sign.
std::string Int(int64_t v) {
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, v).ptr;
    return std::string(digits, end);
}

// The invariant culture keeps the decimal point a point, which the CSS widths of the funnel bar
// depend on.
std::string F(double v, std::string_view format) {
    return Format::Number(v, format, Culture::Invariant());
}

// A decimal count as a whole number: cut toward zero, saturated, not-a-number as 0.
int32_t Whole(double v) {
    if (std::isnan(v)) return 0;
    // Clamped while still a double, because converting a value outside the range of int32_t is
    // undefined behaviour. Both limits are exact as doubles.
    constexpr double lo = std::numeric_limits<int32_t>::min(), hi = std::numeric_limits<int32_t>::max();
    return static_cast<int32_t>(std::clamp(std::trunc(v), lo, hi));
}

// The day part of a time text: its first 10 characters.
std::string DayOf(std::string_view time) {
    // Cut first and escaped afterwards; the other way round, the cut could fall inside an entity.
    // "2024-05-07T10:00:00" gives "2024-05-07".
    return E(Text::FirstCodePoints(time, 10));
}

// One table cell; `attrs` is written into the opening tag as it stands.
std::string Td(std::string_view content, std::string_view attrs = {}) {
    // The content goes in unescaped, since some cells carry markup; callers pass text from outside
    // through E first.
    std::string td = "<td";
    td.append(attrs).append(">").append(content).append("</td>");
    return td;
}
std::string TdN(std::string_view content) {
    return Td(content, " class=\"n\"");
}
std::string TdD(std::string_view content) {
    return Td(content, " class=\"d\"");
}

// Expects finished cells, as Td, TdN and TdD build them, and adds no markup between them.
std::string Tr(std::initializer_list<std::string> cells) {
    std::string tr = "<tr>";
    for (const std::string& c : cells) tr += c;
    return tr + "</tr>\n";
}

// A table with its header row and rows; `empty`, when given, fills the single spanning row of
// a table without rows.
std::string Table(std::initializer_list<std::string_view> headers, const std::string& rows,
                  std::string_view empty = {}) {
    std::string t = "<table><tr>";
    for (std::string_view h : headers) t.append("<th>").append(h).append("</th>");
    t += "</tr>\n";
    // With neither rows nor an empty text the table is just its header, which is what the two
    // engine tables show when they have nothing to list.
    if (!rows.empty())
        t += rows;
    else if (!empty.empty())
        t.append("<tr><td class=\"d\" colspan=\"")
            .append(Int(static_cast<int64_t>(headers.size())))
            .append("\">")
            .append(empty)
            .append("</td></tr>\n");
    return t + "</table>\n";
}

// Draws three segments, each as its own share of the known pages, and a filler that takes the
// remaining width. With 200 known pages, 120 crawled, 30 cited and 5 visited, the widths are
// 60.0%, 15.0% and 2.5%.
std::string FunnelBar(const Store::Funnel& f) {
    // At least 1, so that a property without known pages does not divide by zero; being a double,
    // it also keeps the fractions of the shares.
    const double base = f.Known < 1 ? 1.0 : f.Known;
    const std::pair<const char*, const char*> looks[] = {
        {"crawled", "#58a6ff"}, {"cited", "#7ee787"}, {"visited", "#d9a441"}};
    const int32_t counts[] = {f.Crawled, f.Cited, f.Visited};
    std::string bar;
    for (size_t i = 0; i < 3; ++i) {
        const double width = counts[i] / base * 100;
        // A stage with no pages gets no segment, so its label does not appear in the bar either.
        if (!(width > 0)) continue;
        bar.append("<div class=\"seg\" style=\"width:")
            .append(F(width, "F1"))
            .append("%;background:")
            .append(looks[i].second)
            .append("\">")
            .append(looks[i].first)
            .append(" ")
            .append(Int(counts[i]))
            .append("</div>");
    }
    return bar + "<div class=\"seg\" style=\"flex:1;background:#161b22\"></div>";
}

// Lists the engines by all-time count, largest first. The counts are copied into a vector to be
// sorted, and the stable sort leaves equal counts in the order of the card.
std::string EngineRows(const Store::Card& card) {
    std::vector<std::pair<std::string, int32_t>> engines(card.AllTime.begin(), card.AllTime.end());
    std::stable_sort(engines.begin(), engines.end(),
                     [](const auto& a, const auto& b) { return a.second > b.second; });
    std::string rows;
    for (const auto& [label, n] : engines) {
        std::string name = E(Pretty(label));
        // Asked with the stored label, not the one shortened for display. Such an engine stays in
        // the list with its count, but the note tells the reader why the rows can add up to more
        // than the total.
        if (!Store::Counted(label))
            name += " <span class=\"d\">(unverifiable \u2014 not counted in the total)</span>";
        const auto week = card.Week.find(label);
        // An engine without an entry for the week was not seen in it and shows 0.
        rows += Tr({Td(name), TdN(Int(n)), TdD(Int(week == card.Week.end() ? 0 : week->second))});
    }
    return rows;
}

// Unlike EngineRows, this leaves out engines that do not count toward the total. The rows keep the
// order the store gave them.
std::string RatioRows(const std::vector<Store::RatioRow>& ratios) {
    std::string rows;
    for (const Store::RatioRow& r : ratios) {
        if (!Store::Counted(r.Engine)) continue;
        // Decides both cells together: without arrivals there is no ratio to print, so Gap is not
        // called and both cells turn red.
        const bool nobody = r.Arrivals <= 0;
        const std::string people = nobody ? Td("0", kRed) : Td(N(r.Arrivals));
        const std::string ratio = nobody ? Td("SENT NOBODY", std::string(" class=\"d\"").append(kRed))
                                         : TdD(F(r.Gap(), "F0") + " : 1");
        rows += Tr({Td(E(Pretty(r.Engine))), TdN(Int(r.Citations)), Td(Int(r.CitedPages)), people, ratio});
    }
    return rows;
}

// Shows the first rows in the order of the store query. Impressions arrive as a decimal number and
// are cut, not rounded: 12.9 shows as 12.
std::string ZeroRows(const std::vector<Store::ZeroRow>& zero) {
    std::string rows;
    for (size_t i = 0; i < zero.size() && i < kZeroRows; ++i)
        rows += Tr({Td(E(zero[i].Path)), TdN(Int(zero[i].Citations)), TdD(Int(Whole(zero[i].Impressions)))});
    return rows;
}

// Takes the leading rows as the store ordered them, with the day of the first citation cut from
// its time text.
std::string NewlyRows(const std::vector<Store::MoverRow>& newly) {
    std::string rows;
    for (size_t i = 0; i < newly.size() && i < kMoverRows; ++i)
        rows += Tr(
            {Td(E(newly[i].Path)), TdD(DayOf(Store::TextOf(newly[i].First))), TdN(Int(newly[i].Citations))});
    return rows;
}

// The silent days come from the store with the row; they are not worked out here from the date
// shown beside them.
std::string QuietRows(const std::vector<Store::MoverRow>& quiet) {
    std::string rows;
    for (size_t i = 0; i < quiet.size() && i < kMoverRows; ++i)
        rows += Tr({Td(E(quiet[i].Path)), TdD(DayOf(quiet[i].Last)), TdD(Int(quiet[i].DaysQuiet) + " days")});
    return rows;
}

// Value and label of one headline figure, both put into the page by Kpi without escaping.
struct Tile {
    std::string Value, Label;
};

// The missing median is handled first, so that MedianLagDays is not printed as a figure when there
// is none. A median of 4 days with 7 excluded pages reads "4.0 days" and names the 7 pages in the
// label.
Tile MedianTile(const Store::Kpi& kpi) {
    if (kpi.NoMedian) return {"not yet", "TIME TO FIRST CITATION \u2014 LOGS DO NOT REACH BACK FAR ENOUGH"};
    Tile t{F(kpi.MedianLagDays, "F1") + " days", "MEDIAN TIME TO FIRST CITATION"};
    if (kpi.LowerBounds > 0)
        t.Label += " (" + Int(kpi.LowerBounds) + " pages excluded \u2014 crawled before our logs begin)";
    return t;
}

// One kind picks both the CSS class and the wording of the band, so that colour and text agree.
// The value, classes and label are written as they stand and must be ready for HTML.
std::string Kpi(std::string_view value, std::string_view classes, std::string_view label, int32_t kind) {
    std::string k = "<div class=\"kpi\"><div class=\"";
    k.append(classes)
        .append("\">")
        .append(value)
        .append("</div><div class=\"l\">")
        .append(label)
        .append("</div><span class=\"band ")
        .append(BandCls(kind))
        .append("\">")
        .append(Margin::Label(kind))
        .append("</span></div>\n");
    return k;
}

// The band names are written out by hand here, not taken from Margin::Label, so a change of
// wording there has to be repeated in this text.
constexpr std::string_view kNote =
    "<div class=\"note\">Every figure here was counted from this site's own server records &mdash; never "
    "sampled or\n  modelled. Each number carries a confidence band: <span class=\"bandrow\"><span "
    "class=\"solid\">verified</span></span>\n  means counted and IP-checked, a floor rather than an "
    "estimate; "
    "<span class=\"bandrow\"><span class=\"settling\">&plusmn;settling</span></span>\n  means correct but "
    "recently revised; <span class=\"bandrow\"><span class=\"soft\">&plusmn;estimate</span></span>\n  means "
    "referrer-based and likely undercounted. The tool states where it is solid and where it is\n  still "
    "settling, rather than printing one clean number over both.</div>\n";

// Fixed text that stands directly above the ratio table and explains its "People it sent" column.
// What it says about the state of the render beacon is not looked up, so it has to be edited by
// hand when that changes.
constexpr std::string_view kSendAnyone =
    "<h2>Does a citation send anyone?</h2>\n"
    "<p class=\"lead\">This is the number nobody else can show you. An engine can read your\npage, use it, "
    "name "
    "it &mdash; and send you no one. That traffic is invisible to\nanalytics, because it never arrives.</p>\n"
    "<p class=\"lead\">A person is only counted here if <strong>their own browser said where they\ncame "
    "from</strong>. Nothing is inferred. A visitor who arrived from Google, or typed the\naddress, or used a "
    "bookmark, is not counted as something an answer engine sent &mdash;\nbecause it didn't.</p>\n"
    "<p class=\"bandrow\" style=\"margin:2px 0 10px\"><span class=\"soft\">&plusmn;estimate</span> &mdash; "
    "the "
    "&ldquo;people it sent&rdquo; column is referrer-based and the render beacon is not yet live, so treat "
    "it "
    "as a floor: the true numbers are very likely higher. The citation counts beside them are <span "
    "class=\"solid\">verified</span>.</p>\n";

// Line counts are grouped with commas, unlike the plain digits in the tables. The percentage is
// printed as the store gives it, not worked out from the two counts.
std::string Foot(const Store::Contamination& c) {
    std::string f = "<div class=\"foot\">Counted from ";
    f.append(N(c.Lines))
        .append(" server log lines.\n  ")
        .append(N(c.Skipped))
        .append(" lines (")
        .append(F(c.Percent, "F1"))
        .append(
            "%) were excluded as\n  non-visitor traffic &mdash; internal tools, scanners and automated "
            "agents "
            "&mdash; so they\n  could not inflate any figure above.<br><br>\n  Prepared with Orvane Desk. "
            "All "
            "processing happened locally; no data about this site was sent anywhere.</div>\n");
    return f;
}

}  // namespace

// Gathers all figures first, then appends the sections in page order. A query that throws
// therefore ends the call before any of the page is built.
std::string Render(const TarrowDoc& doc, const std::string& host, std::string_view displayName) {
    if (!Store::Or(doc.Sites).contains(host)) return "<h1>No data for that property.</h1>";

    // Narrows the funnel, ratio and contamination queries to this one property; the card and intel
    // queries take the host itself. Without the filter, figures of other properties could end up
    // in a client's report.
    Store::HostSet set;
    set.insert(host);
    const Store::HostFilter only(std::move(set));
    const Store::Card card = Store::CardData(doc, host);
    const Store::Funnel funnel = Store::GetFunnel(doc, only);
    const std::vector<Store::RatioRow> ratios = Store::Ratios(doc, only);
    const Store::Intel intel = Store::GetIntel(doc, {host});
    const Store::Contamination contamination = Store::GetContamination(doc, only);
    // The day on this machine's local clock, in a fixed form that does not follow the user's
    // culture.
    const std::string date = Format::Date(Clock::LocalNow(), "yyyy-MM-dd", Culture::Invariant());

    // Escaped once here for both the title and the heading, so callers must pass the plain name;
    // one already escaped would show its entities as text.
    const std::string name = E(displayName);
    // Counts the whole list and serves both the headline tile and the section text. With 40 such
    // pages both say 40, while the table below stops at 15 rows.
    const std::string zeroCount = Int(static_cast<int64_t>(intel.Zero.size()));
    const Tile median = MedianTile(intel.Kpi);

    std::string page = "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>";
    page.append(name).append(" \u2014 AI Citation Report</title>\n<style>\n").append(StyleSheet());
    // The wrapper opened here stays open through all sections and is closed by the last append.
    page.append("</style></head>\n<body><div class=\"wrap\">\n");
    page.append("<h1>").append(name).append("</h1>\n");
    page.append("<p class=\"sub\">").append(E(host)).append(" &middot; AI citation report &middot; ");
    page.append(date).append("</p>\n<div class=\"rule\"></div>\n");

    page += "<div class=\"kpis\">\n";
    // The last argument is the confidence band: the two citation counts are marked verified (0),
    // the median and the zero-click count settling (1).
    page += Kpi(Int(card.Verified), "n", "VERIFIED CITATIONS", 0);
    page += Kpi(Int(card.CitedPages), "n b", "PAGES CITED", 0);
    page += Kpi(median.Value, "n a", median.Label, 1);
    page += Kpi(zeroCount, "n p", "CITED, ZERO GOOGLE CLICKS", 1);
    page += "</div>\n";
    page += kNote;

    // The sentence and the bar below it read the same funnel, so their numbers match.
    page.append("<h2>The funnel</h2>\n<p class=\"lead\">Of ").append(Int(funnel.Known)).append(" pages, ");
    page.append(Int(funnel.Crawled)).append(" have been read by an AI crawler,\n").append(Int(funnel.Cited));
    page.append(" have been cited in a live answer, and ").append(Int(funnel.Visited));
    page.append(" of those produced an\nactual human visit.</p>\n");
    page.append("<div class=\"bar\">").append(FunnelBar(funnel)).append("</div>\n");
    page += "<p class=\"legend\">A page nobody has crawled cannot be cited by anyone, at any price.</p>\n";

    page += "<h2>Which engines cite this site</h2>\n";
    page += Table({"Engine", "Citations", "Last 7 days"}, EngineRows(card));

    page += kSendAnyone;
    page += Table({"Engine", "Citations", "Pages cited", "People it sent", "Citations per person sent"},
                  RatioRows(ratios));
    page +=
        "<p class=\"legend\">SENT NOBODY is not a zero &mdash; it is an infinity. The engine read the\npage "
        "and no human ever arrived from it.</p>\n";

    page.append("<h2>Cited, but Google sent nobody</h2>\n<p class=\"lead\">").append(zeroCount);
    page +=
        " pages were used to answer live questions while receiving\nzero clicks from Google Search.</p>\n";
    // These last three tables pass an empty text, so a list without entries reads as a finding and
    // not as a gap in the page.
    page += Table({"Page", "Citations", "Google impressions"}, ZeroRows(intel.Zero), "none");

    page += "<h2>Newly cited</h2>\n";
    // The seven days are only wording here; which pages count as new is settled by the store
    // query, and the two have to be kept in step.
    page += Table({"Page", "First cited", "Citations"}, NewlyRows(intel.Newly), "none in the last 7 days");
    page += "<h2>Gone quiet</h2>\n";
    page += Table({"Page", "Last cited", "Silent for"}, QuietRows(intel.Quiet), "nothing has gone quiet");

    page += Foot(contamination);
    page += "</div></body></html>\n";
    return page;
}

}  // namespace Tarrow::Core::Report
