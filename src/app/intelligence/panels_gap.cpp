// The Gap and Visit Rate report panels. The Gap sets the verified citations of the counted
// engines against the people those engines sent; Visit Rate frames the visits tab's table.

#include "app/intelligence/panels.h"
#include "app/intelligence/table.h"
#include "app/shell/help.h"
#include "app/shell/main_window.h"
#include "app/shell/ui.h"

#include "core/base/culture.h"
#include "core/base/format.h"
#include "core/store/queries.h"

#include <QGridLayout>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace Tarrow::App::Panels {

namespace {

using Core::Store::GapSummary;
using Core::Store::RatioRow;

std::string Fmt(double v, const char* format) {
    return Core::Format::Number(v, format, Core::Culture::Invariant());
}

std::string N0(int64_t v) {
    return Core::Format::Number(v, "N0", Core::Culture::Invariant());
}

const std::string kNone = "—";

// A big figure of the equation over its caption.
Stack* Term(const std::string& big, double size, const QColor& brush, int weight, const char* caption,
            const char* name) {
    TextBlock* figure = Ui::T(Ui::Q(big), size, brush, weight);
    figure->setObjectName(name);
    return Ui::Col(2, {figure, Ui::T(QString::fromUtf8(caption), 10, Ui::Muted, 400)});
}

std::string GapText(const GapSummary& g) {
    if (g.SentNobody()) return "∞";
    if (g.Gap() > 0) return Fmt(g.Gap(), "F0") + " : 1";
    return kNone;
}

Box* Equation(const GapSummary& g) {
    auto* card = new Box;
    card->setObjectName("gapEquation");
    card->SetBackground(Ui::Card)
        ->SetBorder(Ui::Line, 1)
        ->SetPadding({20, 16, 20, 16})
        ->SetMargin({0, 0, 0, 16});
    card->SetChild(Ui::Row({
        Term(N0(g.Verified), 26, Ui::Green, 700, "citations", "gapCitations"),
        Term("→", 22, Ui::Dim, 400, "", "gapArrow"),
        Term(N0(g.Arrivals), 26, Ui::Amber, 700, "people they sent", "gapArrivals"),
        Term("=", 22, Ui::Dim, 400, "", "gapEquals"),
        Term(GapText(g), 26, g.SentNobody() ? Ui::Red : Ui::Ink, 700, "the gap", "gapValue"),
    }));
    return card;
}

std::vector<Col<RatioRow>> Columns(int32_t verified) {
    std::vector<Col<RatioRow>> cols;

    Col<RatioRow> engine;
    engine.Header = "engine";
    engine.Width = 0;
    engine.Text = [](const RatioRow& r) { return r.Engine; };
    engine.Key = [](const RatioRow& r) { return SortKey(r.Engine); };
    cols.push_back(std::move(engine));

    auto count = [](const char* header, int32_t RatioRow::*field, const QColor& brush) {
        Col<RatioRow> c;
        c.Header = header;
        c.Width = 110;
        c.Right = true;
        c.Text = [field](const RatioRow& r) { return N0(r.*field); };
        c.Color = [brush](const RatioRow&) { return brush; };
        c.Key = [field](const RatioRow& r) { return SortKey(r.*field); };
        return c;
    };
    cols.push_back(count("citations", &RatioRow::Citations, Ui::Green));
    cols.push_back(count("people sent", &RatioRow::Arrivals, Ui::Amber));

    Col<RatioRow> gap;
    gap.Header = "gap";
    gap.Width = 130;
    gap.Right = true;
    gap.Text = [](const RatioRow& r) {
        if (r.SentNobody()) return std::string("∞ : 1");
        if (r.Arrivals > 0) return Fmt(r.Gap(), "F0") + " : 1";
        return kNone;
    };
    gap.Color = [](const RatioRow& r) { return r.SentNobody() ? Ui::Red : Ui::Ink; };
    // An engine that sent nobody is the widest gap there is.
    gap.Key = [](const RatioRow& r) {
        return SortKey(r.SentNobody() ? std::numeric_limits<double>::max() : r.Gap());
    };
    cols.push_back(std::move(gap));

    auto share = [verified](const RatioRow& r) {
        return verified > 0 ? static_cast<double>(r.Citations) * 100.0 / verified : 0.0;
    };
    Col<RatioRow> part;
    part.Header = "share of citations";
    part.Width = 160;
    part.Right = true;
    part.Text = [verified, share](const RatioRow& r) {
        return verified > 0 ? Fmt(share(r), "F1") + "%" : kNone;
    };
    part.Color = [](const RatioRow&) { return Ui::Muted; };
    part.Key = [share](const RatioRow& r) { return SortKey(share(r)); };
    cols.push_back(std::move(part));
    return cols;
}

// What the count above left out, one paragraph per kind, blank lines between them.
std::string Footnotes(const GapSummary& g) {
    std::vector<std::string> notes;
    if (g.Forced > 0)
        notes.push_back(N0(g.Forced) + " forced citation" + (g.Forced == 1 ? " was" : "s were") + " " +
                        "subtracted: the engine fetched the page because a human handed it the URL. See the "
                        "Forced panel. A grep counts every one of those as a citation.");
    const int32_t rejected = g.Rejected();
    if (rejected > 0)
        notes.push_back(Fmt(g.VerifiedRate() * 100, "F1") + "% of claimed citations verified. " +
                        N0(rejected) + " request" + (rejected == 1 ? "" : "s") + " wore an answer-engine " +
                        "user agent and came from somewhere the engine does not operate. Those are excluded "
                        "above. A grep would have counted every one of them as a citation.");
    if (g.UntiedVisits > 0)
        notes.push_back(N0(g.UntiedVisits) + " rendered visits could not be tied to any answer " +
                        "engine — no referrer, or somewhere else entirely. Counted nowhere above rather than "
                        "guessed at.");
    std::string text;
    for (const std::string& note : notes) text += (text.empty() ? "" : "\n\n") + note;
    return text;
}

TableHelp Lookups() {
    return {[](std::string_view header) { return Help::Column(header); },
            [](std::string_view word) { return Help::Word(word); }};
}

}  // namespace

Result GapPanel(MainWindow& w) {
    // A refresh whose gap query failed leaves no summary; it reads as a store without data.
    const GapSummary g = w.LastGap.value_or(GapSummary());

    std::vector<RatioRow> rows;
    for (const RatioRow& r : g.Rows)
        if (r.Citations > 0 || r.Arrivals > 0) rows.push_back(r);
    auto* table = new Table<RatioRow>(Columns(g.Verified), Lookups());
    table->setObjectName("gapTable");
    table->SetItems(std::move(rows));

    const std::string notes = Footnotes(g);
    TextBlock* footnotes = Ui::T(Ui::Q(notes), 11, Ui::Dim);
    footnotes->setObjectName("gapFootnotes");
    footnotes->setWordWrap(true);
    footnotes->SetMargin({0, 12, 0, 0});
    footnotes->setVisible(!notes.empty());

    auto* body = new QWidget;
    body->setObjectName("gapBody");
    auto* grid = new QGridLayout(body);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(0);
    grid->addWidget(Equation(g), 0, 0);
    grid->addWidget(table, 1, 0);
    grid->addWidget(footnotes, 2, 0);
    grid->setRowStretch(1, 1);

    Result r;
    r.Title = "The citation gap";
    r.Verdict = "VERIFIED";
    r.Subtitle =
        "How many times an answer engine read your page to send you one person. Google AI Overview is "
        "counted on BOTH sides: the prefetch is the citation, and the render that follows it is the click.";
    r.Body = body;
    return r;
}

Result VisitRatePanel(MainWindow& w) {
    Result r;
    r.Title = "Visit rate";
    r.Verdict = "VERIFIED";
    r.Subtitle =
        "An engine can read your page, use it, name it — and send you no one. That traffic is invisible to "
        "analytics, because it never arrives. This is the only place the number is visible.";
    r.CsvKind = "ratios";
    r.Body = w.VisitsTable();
    return r;
}

}  // namespace Tarrow::App::Panels
