// The "coverage" tab: per topic on which engines built answers, how much of the owner's bench
// of pages the engines took, as bars for the largest topics above a table of every topic.

#include "app/intelligence/columns.h"
#include "app/intelligence/coverage_bars.h"
#include "app/intelligence/fanout_memo.h"
#include "app/shell/main_window.h"
#include "app/shell/ui.h"

#include "core/store/fanouts.h"
#include "core/store/store.h"

#include <QVBoxLayout>

#include <algorithm>
#include <cstdint>
#include <exception>
#include <string>
#include <utility>
#include <vector>

namespace Tarrow::App {

namespace {

// One topic over every property in scope.
struct PoRow {
    std::string Topic;
    int32_t Answers = 0;
    int32_t Pulled = 0;
    int32_t SelectionGap = 0;
    int32_t IndexingGap = 0;

    // The first operand is widened before adding, so three counts near the 32-bit limit cannot
    // overflow the sum.
    int64_t Bench() const { return int64_t(Pulled) + SelectionGap + IndexingGap; }
    // With 6 pulled, 3 in the selection gap and 1 in the indexing gap, the bench is 10 and the
    // result 0.6. An empty bench gives 0 instead of a division by zero.
    double Contribution() const { return Bench() > 0 ? double(Pulled) / double(Bench()) : 0.0; }
};

// Limits the bars alone; the table below them still gets all the rows.
constexpr size_t kBars = 12;

// Caps a container size before narrowing it, so a huge size cannot turn into a negative count.
int32_t Count(size_t n) {
    return int32_t(std::min<size_t>(n, INT32_MAX));
}

// The 64-bit operand makes the sum 64-bit, and the clamp brings it back into range: 2147483000
// plus 1000 stays at 2147483647 instead of wrapping.
int32_t Add(int32_t a, int64_t b) {
    return int32_t(std::clamp<int64_t>(a + b, INT32_MIN, INT32_MAX));
}

// The topics of every property in scope, summed per topic: largest bench first, then most
// pulled, otherwise in order of first sight.
std::vector<PoRow> Topics(MainWindow& w) {
    // Holds the document for the whole walk, since doc is a plain reference into it.
    const auto kept = w.Doc();
    const Core::TarrowDoc& doc = *kept;
    std::vector<PoRow> rows;
    for (const Core::Store::SiteRow& site : w.LastTarrow.Sites) {
        if (!InScope(w.Filter, site.Host)) continue;
        for (const Core::Store::TopicGap& g :
             Core::Store::PassedOver(doc, site.Host, *FanOutsOf(kept, site.Host))) {
            auto it =
                std::find_if(rows.begin(), rows.end(), [&](const PoRow& r) { return r.Topic == g.Topic; });
            // A new row starts with its topic and zero counts, so the additions below serve new
            // and known topics alike. The iterator is taken from insert because growing the vector
            // invalidates the old ones.
            if (it == rows.end()) it = rows.insert(rows.end(), PoRow{g.Topic});
            it->Answers = Add(it->Answers, g.Answers);
            it->Pulled = Add(it->Pulled, Count(g.Pulled.size()));
            it->SelectionGap = Add(it->SelectionGap, Count(g.SelectionGap.size()));
            it->IndexingGap = Add(it->IndexingGap, Count(g.IndexingGap.size()));
        }
    }
    // Of two topics with a bench of 10, the one with 4 pulled comes before the one with 2. The
    // sort has to be stable for full ties to keep their order of first sight, and CoverageTable
    // relies on this order to pick its bars.
    std::stable_sort(rows.begin(), rows.end(), [](const PoRow& a, const PoRow& b) {
        if (a.Bench() != b.Bench()) return a.Bench() > b.Bench();
        return a.Pulled > b.Pulled;
    });
    return rows;
}

std::vector<Col<PoRow>> Columns() {
    std::vector<Col<PoRow>> cols;
    Col<PoRow> topic = Column<PoRow>("topic", 180);
    topic.Text = [](const PoRow& r) { return r.Topic; };
    topic.Color = Brush<PoRow>(Ui::Ink);
    cols.push_back(std::move(topic));

    cols.push_back(CountCol<PoRow>("answers", 80, &PoRow::Answers, Ui::Muted));
    cols.push_back(CountCol<PoRow>("pulled", 80, &PoRow::Pulled, Ui::Green));
    Col<PoRow> selection = CountCol<PoRow>("selection gap", 120, &PoRow::SelectionGap);
    // A gap of zero is dimmed so that the topics with something passed over stand out.
    selection.Color = [](const PoRow& r) { return r.SelectionGap > 0 ? Ui::Amber : Ui::Dim; };
    cols.push_back(std::move(selection));
    Col<PoRow> indexing = CountCol<PoRow>("indexing gap", 120, &PoRow::IndexingGap);
    indexing.Color = [](const PoRow& r) { return r.IndexingGap > 0 ? Ui::Muted : Ui::Dim; };
    cols.push_back(std::move(indexing));

    Col<PoRow> contribution = Column<PoRow>("contribution", 0, true);
    contribution.Text = [](const PoRow& r) { return Fmt(r.Contribution() * 100, "F0") + "%"; };
    // Exactly half already counts as green. A topic with an empty bench has a contribution of 0
    // and so shows amber.
    contribution.Color = [](const PoRow& r) { return r.Contribution() >= 0.5 ? Ui::Green : Ui::Amber; };
    // Sorts by the unrounded ratio: 0.604 and 0.596 both read 60% but still have a definite order.
    contribution.Key = [](const PoRow& r) { return SortKey(r.Contribution()); };
    cols.push_back(std::move(contribution));
    return cols;
}

const char* const kBarsTip =
    "One bar per topic, width = your whole bench there. Green: pages an engine pulled into its answer; "
    "amber: sibling pages it had crawled but skipped; dim: sibling pages with no crawl seen. The percent is "
    "your contribution to the topic's answers: pulled ÷ bench.";
const char* const kCaption =
    "Passed-over siblings. Per topic an engine answered on: PULLED = your pages it took at answer time; "
    "SELECTION GAP = sibling pages it had crawled but did not choose (a ranking problem); INDEXING GAP = "
    "sibling pages with no crawl seen (a get-it-crawled problem). The bench holds only pages seen in the "
    "scanned logs, so \"no crawl seen\" means no crawl within those logs.";

}  // namespace

QWidget* MainWindow::CoverageTable() {
    std::vector<PoRow> rows;
    try {
        // Topics reads the store and may throw. The tab is then still built, with its usual
        // widgets, so the caller gets a valid page either way.
        rows = Topics(*this);
    } catch (const std::exception&) {
        rows.clear();  // the empty state: no bars, the header row only
    }

    std::vector<CoverageBars::Row> bars;
    // The rows arrive with the largest bench first, so the leading twelve are the largest topics.
    // This copy has to come before the rows are moved into the table.
    for (size_t i = 0; i < rows.size() && i < kBars; ++i)
        bars.push_back({rows[i].Topic, rows[i].Pulled, rows[i].SelectionGap, rows[i].IndexingGap});
    auto* chart = new CoverageBars;
    chart->setObjectName("coverageBars");
    chart->setMinimumHeight(60);
    chart->Set(std::move(bars));
    Ui::Tip(chart, QString::fromUtf8(kBarsTip));
    auto* holder = new Box;
    holder->setObjectName("coverageBarsBox");
    holder->SetPadding({0, 2, 0, 12});
    holder->SetChild(chart);

    auto* table = NamedTable("coverageTable", Columns(), std::move(rows));

    auto* tab = new QWidget;
    tab->setObjectName("coverageTab");
    auto* grid = new QVBoxLayout(tab);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(0);
    grid->addWidget(holder);
    // Passing no kind leaves out the export link, so the frame adds just the caption. The stretch
    // of 1 gives the spare height to the table and not to the bars.
    grid->addWidget(WithExport(table, std::nullopt, QString::fromUtf8(kCaption)), 1);
    return tab;
}

}  // namespace Tarrow::App
