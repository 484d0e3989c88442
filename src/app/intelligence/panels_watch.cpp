// The watchlist panels and the forced citations panel. Watchlist follows each watched page from
// publication to first crawl and first citation; Discovery shows, per watched page and engine,
// what brought the engine there; Forced lists the citations a person caused by handing an engine
// the page's address, which the store subtracts.

#include "app/intelligence/columns.h"
#include "app/intelligence/panels.h"
#include "app/shell/main_window.h"
#include "app/shell/ui.h"

#include "core/base/text.h"
#include "core/facade/api.h"
#include "core/facade/demo.h"
#include "core/instruments/discovery.h"
#include "core/instruments/watch.h"
#include "core/store/queries.h"

#include <QHBoxLayout>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace Tarrow::App::Panels {

namespace {

using Core::DiscoveryRow;
using Core::Via;
using Core::WatchRow;
using Core::Store::ForcedRow;
using Core::Store::ForcedSummary;

// ---- Watchlist ----

// A day count: hours under one day, else days with one decimal.
std::string Days(const std::optional<double>& days) {
    // The empty case has to go first, since the lines below read the value without asking again.
    if (!days) return kNone;
    // Half a day reads "12h", and exactly one day already reads "1.0d". The hours are rounded to
    // whole ones, so 0.99 days shows as "24h".
    if (*days < 1) return Fmt(*days * 24, "F0") + "h";
    return Fmt(*days, "F1") + "d";
}

// The states are matched letter for letter. "CITED" is tested again in WatchlistPanel and "EATEN,
// NEVER USED" in WatchNote, so a new wording of either has to be carried to those places too.
QColor StateBrush(const std::string& state) {
    if (state == "CITED") return Ui::Green;
    if (state == "EATEN, NEVER USED") return Ui::Red;
    if (state == "CRAWLED") return Ui::Amber;
    return Ui::Muted;
}

std::vector<Col<WatchRow>> WatchColumns() {
    std::vector<Col<WatchRow>> cols;

    auto page = Column<WatchRow>("page", 0);
    // The text passes through Core::Demo while the key uses the stored page, so the order of rows
    // follows the stored value even where the shown one differs. The property column works the
    // same way.
    page.Text = [](const WatchRow& r) { return Core::Demo::Page(r.Item.page.value_or(std::string())); };
    page.Key = [](const WatchRow& r) { return SortKey(r.Item.page); };
    cols.push_back(std::move(page));

    auto host = Column<WatchRow>("property", 150);
    host.Text = [](const WatchRow& r) { return Core::Demo::Host(r.Item.host.value_or(std::string())); };
    host.Color = Brush<WatchRow>(Ui::Muted);
    host.Key = [](const WatchRow& r) { return SortKey(r.Item.host); };
    cols.push_back(std::move(host));

    auto status = TextCol<WatchRow>("status", 155, &WatchRow::State);
    // Replaces the colour TextCol set up with one chosen by state; the text and the key of the
    // column stay as they were.
    status.Color = [](const WatchRow& r) { return StateBrush(r.State); };
    cols.push_back(std::move(status));

    auto crawled = Column<WatchRow>("→ crawled", 90, true);
    crawled.Text = [](const WatchRow& r) { return Days(r.DaysToIngest); };
    crawled.Color = Brush<WatchRow>(Ui::Muted);
    // A page never crawled gets 9999 days as its key, so in ascending order it comes after the
    // pages that were crawled instead of ahead of them as the fastest. The cited column uses the
    // same figure.
    crawled.Key = [](const WatchRow& r) { return SortKey(r.DaysToIngest.value_or(9999)); };
    cols.push_back(std::move(crawled));

    auto cited = Column<WatchRow>("→ cited", 90, true);
    cited.Text = [](const WatchRow& r) { return Days(r.DaysToCite); };
    // The colour depends on whether there is a value, not on its size: any citation is green,
    // however late it came.
    cited.Color = [](const WatchRow& r) { return r.DaysToCite ? Ui::Green : Ui::Muted; };
    cited.Key = [](const WatchRow& r) { return SortKey(r.DaysToCite.value_or(9999)); };
    cols.push_back(std::move(cited));

    auto first = Column<WatchRow>("first by", 130);
    first.Text = [](const WatchRow& r) { return r.FirstEngine.value_or(kNone); };
    first.Color = Brush<WatchRow>(Ui::Muted);
    // A page with no first engine shows kNone but sorts as an empty string, so such rows gather at
    // one end whatever text kNone holds.
    first.Key = [](const WatchRow& r) { return SortKey(r.FirstEngine.value_or(std::string())); };
    cols.push_back(std::move(first));

    cols.push_back(CountCol<WatchRow>("cites", 60, &WatchRow::Cites));
    cols.push_back(CountCol<WatchRow>("sent", 60, &WatchRow::Arrivals, Ui::Muted));

    // Compared unrounded: 14.6 days is past the fortnight although it reads 15d either way.
    auto quiet = Column<WatchRow>("quiet", 70, true);
    quiet.Text = [](const WatchRow& r) {
        return r.DaysSinceCite ? Fmt(*r.DaysSinceCite, "F0") + "d" : kNone;
    };
    quiet.Color = [](const WatchRow& r) {
        // The limit itself is not past it: exactly 14 days stays muted, while 14.2 days turns
        // amber even though it prints as "14d".
        return r.DaysSinceCite && *r.DaysSinceCite > 14 ? Ui::Amber : Ui::Muted;
    };
    // Pages never cited take -1, which puts them before those cited today in ascending order. That
    // is the other end from the two gap columns, where a missing value sorts last.
    quiet.Key = [](const WatchRow& r) { return SortKey(r.DaysSinceCite.value_or(-1)); };
    cols.push_back(std::move(quiet));
    return cols;
}

std::string WatchNote(const std::vector<WatchRow>& rows) {
    // An empty watchlist gets instructions in place of the explanation, since there are no gaps to
    // explain yet.
    if (rows.empty())
        return "Publish a page, add it here with the date it went live, and this panel follows it: how long "
               "until anything crawled it, how long until anything cited it, and which engine got there "
               "first. No aggregate can answer the one question you have on the day you publish.";
    // Counts by the state text, so this figure and the red rows of the status column agree.
    const auto eaten = std::count_if(rows.begin(), rows.end(),
                                     [](const WatchRow& r) { return r.State == "EATEN, NEVER USED"; });
    std::string note =
        "PUBLISHED → CRAWLED → CITED. The two gaps are the numbers worth watching: how long until anything "
        "noticed the page at all, and how long the engine sat on it before it used it. An index crawler "
        "eating the page is NOT a citation. ";
    if (eaten > 0)
        note +=
            Digits(eaten) + " watched page" + (eaten == 1 ? " has" : "s have") + " been crawled " +
            "repeatedly and never once cited — which is the largest category on most sites, and the one an "
            "aggregate view hides completely.";
    else
        note += "Use ‘Watch a page’ to add or remove.";
    return note;
}

// ---- Discovery ----

// One line of Discovery: a verdict with the watched page it is about.
struct Found {
    // The page as stored, or an empty string when the watched entry has none. The change for
    // display happens only in the page column.
    std::string Page;
    DiscoveryRow Row;
};

std::string ViaName(Via kind) {
    // Works on a copy of the name, which is put in capitals for display alone. The sort key of the
    // column uses the name as Core::Discovery gives it.
    std::string name = Core::Discovery::Name(kind);
    for (char& c : name) c = Core::Text::AsciiUpper(c);
    return name;
}

QColor ViaBrush(Via kind) {
    switch (kind) {
        case Via::Link:
            return Ui::Green;
        case Via::Sitemap:
        case Via::Direct:
            return Ui::Amber;
        // Takes Via::Unknown and also any kind added later, which will read as muted until it gets
        // a case of its own.
        default:
            return Ui::Muted;
    }
}

// The one test of what counts as a crawler. The engine colour, the counts in the note and the
// panel's verdict all rest on it, so changing it changes all three.
bool IsCrawler(const DiscoveryRow& r) {
    return r.Role == "crawler";
}

std::vector<Col<Found>> DiscoveryColumns() {
    std::vector<Col<Found>> cols;

    auto engine = Column<Found>("engine", 150);
    engine.Text = [](const Found& f) { return f.Row.Bot; };
    engine.Color = [](const Found& f) { return IsCrawler(f.Row) ? Ui::Ink : Ui::Amber; };
    engine.Key = [](const Found& f) { return SortKey(f.Row.Bot); };
    cols.push_back(std::move(engine));

    auto kind = Column<Found>("kind", 130);
    kind.Text = [](const Found& f) { return f.Row.Role; };
    kind.Color = Brush<Found>(Ui::Muted);
    kind.Key = [](const Found& f) { return SortKey(f.Row.Role); };
    cols.push_back(std::move(kind));

    auto via = Column<Found>("found it via", 110);
    via.Text = [](const Found& f) { return ViaName(f.Row.Kind); };
    via.Color = [](const Found& f) { return ViaBrush(f.Row.Kind); };
    // Sorts by name, so the kinds come in alphabetical order and not in the order the enumeration
    // declares them.
    via.Key = [](const Found& f) { return SortKey(Core::Discovery::Name(f.Row.Kind)); };
    cols.push_back(std::move(via));

    auto lag = Column<Found>("lag", 70, true);
    lag.Text = [](const Found& f) {
        const auto& h = f.Row.Hours;
        if (!h) return kNone;
        // Hours are kept up to two days, so 47.9 reads "47.9h" and 48 reads "2.0d". The limit is
        // higher than in Days above, which changes over after one day.
        return *h < 48 ? Fmt(*h, "F1") + "h" : Fmt(*h / 24, "F1") + "d";
    };
    lag.Color = Brush<Found>(Ui::Muted);
    lag.Key = [](const Found& f) { return SortKey(f.Row.Hours.value_or(99999)); };
    cols.push_back(std::move(lag));

    auto page = Column<Found>("page", 190);
    page.Text = [](const Found& f) { return Core::Demo::Page(f.Page); };
    page.Color = Brush<Found>(Ui::Muted);
    page.Key = [](const Found& f) { return SortKey(f.Page); };
    cols.push_back(std::move(page));

    auto evidence = Column<Found>("on the evidence of", 0);
    evidence.Text = [](const Found& f) { return f.Row.Narrative; };
    evidence.Color = Brush<Found>(Ui::Dim);
    evidence.Key = [](const Found& f) { return SortKey(f.Row.Narrative); };
    cols.push_back(std::move(evidence));
    return cols;
}

// Every stored verdict of every watched page, in watchlist order. The store keeps the first
// fetch but not the hours since publication, so the lag is worked out here from the watched
// page's publication; a fetch before it gives none.
std::vector<Found> Discoveries() {
    std::vector<Found> found;
    for (const WatchRow& w : Core::Api::Watchlist()) {
        // The row is taken by non-const reference because its lag may be filled in and it is then
        // moved out. The name w here is a watched row, not the window.
        for (DiscoveryRow& d : Core::Api::DiscoveryFor(w.Item.host, w.Item.page)) {
            // Fills only a gap: hours that are already there are left alone. Both times are
            // optional, so they are tested before they are compared. The comparison is strict,
            // which means a fetch at the very moment of publication gets no lag either.
            if (!d.Hours && w.Pub && d.FirstFetch && *w.Pub < *d.FirstFetch)
                d.Hours = std::chrono::duration<double>(*d.FirstFetch - *w.Pub).count() / 3600.0;
            // The move comes last, once the hours are in place, because d must not be read
            // afterwards. Every row carries its own copy of the page, since a page may have
            // several.
            found.push_back({w.Item.page.value_or(std::string()), std::move(d)});
        }
    }
    return found;
}

std::string DiscoveryNote(const std::vector<Found>& found) {
    if (found.empty())
        return "Watch a page, then scan. This panel answers, per engine, what got it to the page: the "
               "sitemap, "
               "an internal link, or a question somebody asked. The answer lives in the requests an engine "
               "made "
               "before it arrived, and those leave the log within days, so it is recorded on the scan that "
               "can "
               "still see it and never revised.";
    // The first two counters take crawler rows alone, because a retrieval agent comes when
    // somebody asks and says nothing about how pages are discovered. The third counts unknown rows
    // of every role.
    int64_t bySitemap = 0, byLink = 0, unexplained = 0;
    for (const Found& f : found) {
        if (IsCrawler(f.Row) && f.Row.Kind == Via::Sitemap) ++bySitemap;
        if (IsCrawler(f.Row) && f.Row.Kind == Via::Link) ++byLink;
        if (f.Row.Kind == Via::Unknown) ++unexplained;
    }
    std::string note =
        "SITEMAP means the engine fetched sitemap.xml and nothing else before arriving. LINK means it "
        "crawled "
        "its way to the page from other pages and never touched a sitemap. DIRECT means it arrived cold: "
        "normal "
        "for a retrieval agent, because somebody asked it a question; for a crawler it means the evidence is "
        "not in the log.\n\n";
    // The contrast between engines can only be drawn when both ways have been seen. Three sitemap
    // rows and no link row still end in the sentence about an anecdote.
    if (bySitemap > 0 && byLink > 0)
        note +=
            Digits(bySitemap) + " crawler(s) arrived via the sitemap and " + Digits(byLink) + " via " +
            "links. If that holds up, ‘get discovered’ is not one problem — it is one problem per engine, "
            "with a different lever for each, and the field currently says ‘do both’ because nobody can see "
            "which does what.";
    else
        note += "One reading is an anecdote. Watch more pages before believing any of it.";
    // Independent of the choice above, so the remark on UNKNOWN can follow either ending, set off
    // by a blank line.
    if (unexplained > 0)
        note += "\n\n" + Digits(unexplained) + " row(s) say UNKNOWN. That is not a bug: the log did " +
                "not reach back far enough to see how the engine got here, and guessing would be worse than "
                "saying so.";
    return note;
}

// ---- Forced ----

std::vector<Col<ForcedRow>> ForcedColumns() {
    std::vector<Col<ForcedRow>> cols;

    cols.push_back(PageCol<ForcedRow>());
    cols.push_back(TextCol<ForcedRow>("engine", 130, &ForcedRow::Engine));
    cols.push_back(TextCol<ForcedRow>("why it doesn't count", 340, &ForcedRow::Reason, Ui::Muted));

    auto grade = TextCol<ForcedRow>("confidence", 110, &ForcedRow::Grade);
    // Only the exact word "confirmed" is red; any other grade is amber.
    grade.Color = [](const ForcedRow& r) { return r.Grade == "confirmed" ? Ui::Red : Ui::Amber; };
    cols.push_back(std::move(grade));

    cols.push_back(CountCol<ForcedRow>("n", 60, &ForcedRow::Count));
    return cols;
}

std::string ForcedNote(int32_t total) {
    // Zero gets a sentence of its own, so the text below can speak of forced fetches as a fact.
    // ForcedPanel takes its verdict from the same total.
    if (total == 0) return "Nothing forced. Every citation above was one the engine went and got.";
    return N0(total) + " fetch" + (total == 1 ? "" : "es") + " look exactly like a citation in the log " +
           "and are not one. The engine really did request the page -- because a human gave it the URL. "
           "These "
           "are SUBTRACTED from the citation count.\n\n"
           "A stranger pasting a link they never visited cannot be caught this way, and is not claimed to "
           "be. "
           "The common case is caught: you, a client or a colleague testing the site and quietly inflating "
           "the "
           "number.";
}

}  // namespace

Result WatchlistPanel(MainWindow& w) {
    // The list is read afresh each time the panel is built. It is needed three times below, for
    // the verdict, for the note and for the table, and the table takes it over.
    std::vector<WatchRow> rows = Core::Api::Watchlist();

    Button* watch = Ui::AddFiles("+ Watch a page");
    watch->setObjectName("watchButton");
    watch->SetMargin({0, 0, 0, 12});
    // The flow ends in a refresh that rebuilds this panel, button included: it must not run
    // while the button is still delivering its click.
    QObject::connect(watch, &QAbstractButton::clicked, &w,
                     [&w] { QTimer::singleShot(0, &w, [&w] { w.ManageWatch(); }); });

    // One cited page among all those watched is enough for TRACKING. An empty list has none and
    // gives WAITING.
    const bool cited =
        std::any_of(rows.begin(), rows.end(), [](const WatchRow& r) { return r.State == "CITED"; });
    // The note has to be written before the next line, which moves the rows away and would leave
    // WatchNote with an empty list.
    TextBlock* note = PanelNote(WatchNote(rows), "watchNote");
    auto* table = NamedTable("watchTable", WatchColumns(), std::move(rows));

    auto* bar = new QWidget;
    auto* line = new QHBoxLayout(bar);
    line->setContentsMargins(0, 0, 0, 0);
    line->addWidget(watch);
    // The stretch takes up the rest of the row, so the button keeps its natural width at the left
    // and does not span the panel. Adding the button to this layout also makes the bar its parent.
    line->addStretch(1);

    return PanelWith(
        "Watchlist", cited ? "TRACKING" : "WAITING",
        "Specific pages, followed from the day they go live. Published → crawled → cited, with the gaps.",
        std::nullopt, PanelGrid("watchBody", {bar, table, note}, 1));
}

Result DiscoveryPanel(MainWindow&) {
    // Nothing comes from the window here. The verdicts are read through Core::Api on every build,
    // whereas the Forced panel shows what the last refresh left behind.
    std::vector<Found> found = Discoveries();
    // Needs a crawler whose route is known. Rows of retrieval agents alone, or crawlers that are
    // all UNKNOWN, leave the panel at WAITING, as does an empty list.
    const bool measured = std::any_of(found.begin(), found.end(), [](const Found& f) {
        return IsCrawler(f.Row) && f.Row.Kind != Via::Unknown;
    });
    TextBlock* note = PanelNote(DiscoveryNote(found), "discoveryNote");
    // Comes after the verdict and the note, because both read the rows that are moved here.
    auto* table = NamedTable("discoveryTable", DiscoveryColumns(), std::move(found));

    return PanelWith(
        "Discovery", measured ? "MEASURED" : "WAITING",
        "For each engine: what actually got it to the page — the sitemap, a link, or a question.",
        std::nullopt, PanelGrid("discoveryBody", {table, note}, 0));
}

Result ForcedPanel(MainWindow& w) {
    // A refresh whose query failed leaves no summary; it reads as nothing forced.
    const ForcedSummary forced = w.LastForced.value_or(ForcedSummary());
    // The note and the verdict both go by Total and not by the number of rows, so the two always
    // change over together at zero.
    TextBlock* note = PanelNote(ForcedNote(forced.Total), "forcedNote");
    auto* table = NamedTable("forcedTable", ForcedColumns(), forced.Rows);

    return PanelWith("Forced citations", forced.Total > 0 ? "EXCLUDED" : "CLEAN",
                     "Cited, but you handed it to them. A real fetch and a fake citation.", std::nullopt,
                     PanelGrid("forcedBody", {table, note}, 0));
}

}  // namespace Tarrow::App::Panels
