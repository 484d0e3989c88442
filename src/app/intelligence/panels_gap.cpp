// The Gap and Visit Rate report panels. The Gap sets the verified citations of the counted
// engines against the people those engines sent; Visit Rate frames the visits tab's table.

#include "app/intelligence/columns.h"
#include "app/intelligence/panels.h"
#include "app/shell/main_window.h"
#include "app/shell/ui.h"

#include "core/store/queries.h"

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace Tarrow::App::Panels {

namespace {

using Core::Store::GapSummary;
using Core::Store::RatioRow;

// A big figure of the equation over its caption.
Stack* Term(const std::string& big, double size, const QColor& brush, int weight, const char* caption,
            const char* name) {
    TextBlock* figure = Ui::T(Ui::Q(big), size, brush, weight);
    // The name goes on the figure, not on the column around it, so a lookup for "gapCitations" or
    // "gapValue" finds the text block that holds the number itself.
    figure->setObjectName(name);
    // The arrow and the equals sign come in with an empty caption, so every term is the same
    // two-item column and the row needs no special case for the signs.
    return Ui::Col(2, {figure, Ui::T(QString::fromUtf8(caption), 10, Ui::Muted, 400)});
}

std::string GapText(const GapSummary& g) {
    // The order of the tests matters: with nobody sent there is no finite ratio to print, so that
    // case must be settled before Gap() is asked. A gap of 250 then reads "250 : 1", and a gap of
    // zero or less falls through to kNone.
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
    // The terms are laid out in reading order, so the row reads as a sentence: citations, arrow,
    // people, equals, gap. The last figure turns red only when SentNobody() holds, the same test
    // that makes GapText return the infinity sign.
    card->SetChild(Ui::Row({
        Term(N0(g.Verified), 26, Ui::Green, 700, "citations", "gapCitations"),
        Term("→", 22, Ui::Dim, 400, "", "gapArrow"),
        Term(N0(g.Arrivals), 26, Ui::Amber, 700, "people they sent", "gapArrivals"),
        Term("=", 22, Ui::Dim, 400, "", "gapEquals"),
        Term(GapText(g), 26, g.SentNobody() ? Ui::Red : Ui::Ink, 700, "the gap", "gapValue"),
    }));
    return card;
}

// The verified total is the denominator of the share column. It is captured by value below because
// the lambdas live on in the table after this function has returned.
std::vector<Col<RatioRow>> Columns(int32_t verified) {
    std::vector<Col<RatioRow>> cols;

    cols.push_back(TextCol<RatioRow>("engine", 0, &RatioRow::Engine));
    cols.push_back(CountCol<RatioRow>("citations", 110, &RatioRow::Citations, Ui::Green, "N0"));
    cols.push_back(CountCol<RatioRow>("people sent", 110, &RatioRow::Arrivals, Ui::Amber, "N0"));

    Col<RatioRow> gap = Column<RatioRow>("gap", 130, true);
    // The row tests Arrivals where the equation tests the ratio, so a row with arrivals prints
    // whatever Gap() gives, even 0, while GapText would show kNone for that.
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

    // Both the text and the sort key of the last column go through this lambda, so they cannot
    // drift apart. The cast comes first so that the whole calculation is floating point: 30
    // citations of 120 verified give 25.0. A total of zero gives 0.0 instead of a division by
    // zero.
    auto share = [verified](const RatioRow& r) {
        return verified > 0 ? static_cast<double>(r.Citations) * 100.0 / verified : 0.0;
    };
    Col<RatioRow> part = Column<RatioRow>("share of citations", 160, true);
    part.Text = [verified, share](const RatioRow& r) {
        // With nothing verified a percentage has no meaning, so the cell shows kNone, while the
        // key below still gets a usable 0.0.
        return verified > 0 ? Fmt(share(r), "F1") + "%" : kNone;
    };
    part.Color = Brush<RatioRow>(Ui::Muted);
    part.Key = [share](const RatioRow& r) { return SortKey(share(r)); };
    cols.push_back(std::move(part));
    return cols;
}

// What the count above left out, one paragraph per kind, blank lines between them.
std::string Footnotes(const GapSummary& g) {
    std::vector<std::string> notes;
    // The noun and the verb change together: 1 gives "1 forced citation was subtracted", 3 gives
    // "3 forced citations were subtracted".
    if (g.Forced > 0)
        notes.push_back(N0(g.Forced) + " forced citation" + (g.Forced == 1 ? " was" : "s were") + " " +
                        "subtracted: the engine fetched the page because a human handed it the URL. See the "
                        "Forced panel. A grep counts every one of those as a citation.");
    const int32_t rejected = g.Rejected();
    // VerifiedRate() is a fraction and is scaled to a percentage here: 0.875 prints as "87.5%".
    // The sentence appears only when something was rejected, so a full rate is never explained.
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
    // The blank line goes before each note but the first, which is the one that finds text still
    // empty. The parentheses are needed because + binds tighter than the conditional operator.
    for (const std::string& note : notes) text += (text.empty() ? "" : "\n\n") + note;
    return text;
}

}  // namespace

Result GapPanel(MainWindow& w) {
    // A refresh whose gap query failed leaves no summary; it reads as a store without data.
    const GapSummary g = w.LastGap.value_or(GapSummary());

    std::vector<RatioRow> rows;
    // Engines with neither citations nor arrivals are dropped from the table. The shares are still
    // taken of g.Verified, not of a sum over the rows that remain.
    for (const RatioRow& r : g.Rows)
        if (r.Citations > 0 || r.Arrivals > 0) rows.push_back(r);
    auto* table = NamedTable("gapTable", Columns(g.Verified), std::move(rows));

    const std::string notes = Footnotes(g);
    TextBlock* footnotes = PanelNote(notes, "gapFootnotes");
    // The footnotes widget is built even when there is nothing to say and is merely hidden, so the
    // grid below gets the same three widgets in the same order each time.
    footnotes->setVisible(!notes.empty());

    // The closing 1 is the zero-based place of the table in the list, as in the other PanelGrid
    // calls with a table, so putting a widget ahead of the table means changing the number too.
    return PanelWith(
        "The citation gap", "VERIFIED",
        "How many times an answer engine read your page to send you one person. Google AI Overview is "
        "counted on BOTH sides: the prefetch is the citation, and the render that follows it is the click.",
        std::nullopt, PanelGrid("gapBody", {Equation(g), table, footnotes}, 1));
}

Result VisitRatePanel(MainWindow& w) {
    return PanelWith(
        "Visit rate", "VERIFIED",
        "An engine can read your page, use it, name it — and send you no one. That traffic is invisible to "
        "analytics, because it never arrives. This is the only place the number is visible.",
        "ratios", w.VisitsTable());
}

}  // namespace Tarrow::App::Panels
