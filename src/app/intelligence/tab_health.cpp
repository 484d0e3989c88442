// The "red ball" tab: every page of the properties in scope with its health state and the reason
// for it, and the rework flow behind its link, which stamps many pages at once as changed today
// so that later reads can be set against that date.

#include "app/intelligence/columns.h"
#include "app/shell/dialogs.h"
#include "app/shell/main_window.h"
#include "app/shell/ui.h"

#include "core/facade/api.h"
#include "core/store/health.h"

#include <QTimer>

#include <exception>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace Tarrow::App {

namespace {

using Row = Core::Store::PageHealth;
using State = Core::Store::PageState;

// How one state shows: its glyph, its words and its colour.
struct StateLook {
    const char* Glyph;
    const char* Text;
    QColor Brush;
};

StateLook StateStyle(State state) {
    switch (state) {
        case State::Gone404:
            return {"●", "404 — was cited, now gone", Ui::Red};
        case State::RedWentCold:
            return {"●", "went cold", Ui::Red};
        case State::RedNeverEarned:
            return {"●", "never earned", Ui::Orange};
        case State::Opportunity:
            return {"◆", "ranks, uncited — GEO target", Ui::Yellow};
        case State::Amber:
            return {"●", "cooling", Ui::Amber};
        case State::GreenFlagged:
            return {"◐", "cited (flagged)", Ui::Green};
        case State::Green:
            return {"●", "cited & healthy", Ui::Green};
        case State::Grey:
            return {"○", "insufficient coverage", Ui::Dim};
        case State::Retired:
            return {"–", "retired", Ui::Dim};
    }
    return {"○", "", Ui::Dim};
}

const char* const kCaption =
    "Red = stale (went cold, or crawled and never verified-cited). Amber = cooling — the best massage "
    "target. Grey = not enough coverage to judge. 404s self-clear when the page serves 200 again. "
    "Coverage-gated so a short log slice never false-reds a working page.";

// The reason, and for content that was over a year old at its latest citation, how old it was.
std::string WhyText(const Row& r) {
    std::string why = r.Why;
    if (r.OverYear && r.AgeAtCite > 0)
        why += "  · content was " + Fmt(r.AgeAtCite / 365.0, "F1") + "y old when cited";
    return why;
}

SortKey StateKey(const Row& r) {
    return SortKey(static_cast<int32_t>(r.State));
}

std::optional<QColor> StateBrush(const Row& r) {
    return StateStyle(r.State).Brush;
}

std::vector<Col<Row>> HealthColumns() {
    std::vector<Col<Row>> cols;
    cols.push_back(Column<Row>(
        "", 26, [](const Row& r) { return std::string(StateStyle(r.State).Glyph); }, StateKey, StateBrush));
    cols.push_back(PageCol<Row>());
    cols.push_back(PropertyCol<Row>(150));
    cols.push_back(Column<Row>(
        "state", 150, [](const Row& r) { return std::string(StateStyle(r.State).Text); }, StateKey,
        StateBrush));
    cols.push_back(CountCol<Row>("verified", 80, &Row::Verified, Ui::Green));
    cols.push_back(Column<Row>(
        "forced/unv", 90,
        [](const Row& r) {
            if (r.Forced <= 0 && r.Unverified <= 0) return kNone;
            return Digits(r.Forced) + "/" + Digits(r.Unverified);
        },
        [](const Row& r) { return SortKey(int64_t(r.Forced) + r.Unverified); }, Brush<Row>(Ui::Dim), true));
    cols.push_back(Column<Row>(
        "days quiet", 90, [](const Row& r) { return r.DaysQuiet < 0 ? kNone : Digits(r.DaysQuiet); },
        [](const Row& r) { return SortKey(r.DaysQuiet); }, Brush<Row>(Ui::Muted), true));
    cols.push_back(Column<Row>(
        "why", 300, WhyText, [](const Row& r) { return SortKey(r.Why); }, Brush<Row>(Ui::Dim)));
    return cols;
}

// Stamps the pages of one property (or of one of its folders) as reworked today. Works on the
// filtered property, or on the first property of the last refresh when every property is shown.
void FlagReworkFlow(MainWindow& w) {
    std::string host = w.Filter;
    if (host.empty() || host == MainWindow::kAllProperties) {
        if (w.LastTarrow.Sites.empty()) return;
        host = w.LastTarrow.Sites.front().Host;
    }
    std::vector<std::string> prefixes, labels;
    try {
        prefixes = Core::Api::PathPrefixes(host);
        labels = Core::Api::KnownLabels();
    } catch (const std::exception& e) {
        w.StatusText->setText(Ui::Q(e.what()));
        return;
    }
    const std::optional<Dialogs::ReworkAnswer> answer = Dialogs::BulkRework(&w, host, prefixes, labels);
    if (!answer) return;
    try {
        const int32_t n = Core::Api::FlagRework(host, answer->Prefix, answer->Labels);
        std::string status =
            "flagged " + std::to_string(n) + " page" + (n == 1 ? "" : "s") + " on " + host + " as reworked";
        if (!answer->Labels.empty()) {
            status += " (";
            for (size_t i = 0; i < answer->Labels.size(); ++i) {
                if (i) status += ", ";
                status += answer->Labels[i];
            }
            status += ")";
        }
        w.StatusText->setText(Ui::Q(status));
    } catch (const std::exception& e) {
        w.StatusText->setText(Ui::Q(e.what()));
    }
    w.Refresh();
}

}  // namespace

QWidget* MainWindow::HealthTable() {
    std::vector<Row> rows;
    try {
        rows = Core::Api::Health(Filter, 30);
    } catch (const std::exception&) {
        rows.clear();  // the tab then shows its header row only
    }
    return HealthTable(std::move(rows));
}

MainWindow::Prepare MainWindow::HealthPrepare() {
    // The same selection the façade's query makes, taken here; the rows are worked out on a worker.
    Core::Api::HostSelection sel;
    try {
        sel = Core::Api::Hosts(Filter);
    } catch (const std::exception&) {
        return [this] { return Finish([this] { return HealthTable(std::vector<Row>()); }); };
    }
    return [this, sel = std::move(sel)]() -> Finish {
        auto rows = std::make_shared<std::vector<Row>>();
        try {
            Core::Store::HostSet set;
            for (const std::string& h : sel.Selected) set.insert(h);
            if (sel.Doc) *rows = Core::Store::Health(*sel.Doc, set, 30);
        } catch (const std::exception&) {
            rows->clear();
        }
        return [this, rows] { return HealthTable(std::move(*rows)); };
    };
}

QWidget* MainWindow::HealthTable(std::vector<Row> rows) {
    auto* table = NamedTable("healthTable", HealthColumns(), std::move(rows));

    Button* link = Ui::Link(QStringLiteral("flag a rework ↑"));
    link->setObjectName("flagReworkLink");
    // The flow refreshes, which rebuilds the page and with it this link, so it starts only once
    // the click has been delivered.
    connect(link, &QAbstractButton::clicked, this,
            [this] { QTimer::singleShot(0, this, [this] { FlagReworkFlow(*this); }); });

    QWidget* framed = WithExport(table, "health", QString::fromUtf8(kCaption), link);
    framed->setObjectName("healthTab");
    return framed;
}

}  // namespace Tarrow::App
