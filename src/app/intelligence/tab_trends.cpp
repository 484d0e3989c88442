// The trends tab: a read-only text report over the verified citations and the fan-outs of the
// properties in scope. Each section heading links to the tab that holds the rows behind it.

#include "app/intelligence/columns.h"
#include "app/intelligence/fanout_memo.h"
#include "app/shell/main_window.h"
#include "app/shell/ui.h"

#include "core/base/text.h"
#include "core/facade/demo.h"
#include "core/store/access.h"
#include "core/store/store.h"
#include "core/store/trends.h"

#include <QTimer>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace Tarrow::App {

namespace {

// Turns a trend report into a vertical stack of text lines, under headings that can link to other
// tabs. The report is computed from the document and the host scope, either at once or in two
// steps, where the figures come first and the widgets last. Both ways end in the same panel
// builder, which writes an intro line and then hands over to the section writer. Everything
// reaches the stack through one small writer object, so the order of its calls is the order on
// screen. Page paths pass through the demo substitution before they are shown.
constexpr std::string_view kEvents = "events \xC2\xB7 the ballots";

// Left-aligned in `width` characters; a longer text is kept whole and shifts what follows.
std::string Padded(std::string text, size_t width) {
    // Counts code points, not bytes, so a multi-byte character takes one place. The comparison
    // below also keeps the unsigned subtraction from wrapping on a longer text: width 6 turns "42"
    // into "42" plus four spaces.
    const size_t n = Core::Text::CodePoints(text);
    if (n < width) text.append(width - n, ' ');
    return text;
}

// Lives only while the panel is being built. It borrows the window and the stack, so a click
// handler must capture the window itself and never this object.
class Report {
public:
    Report(MainWindow& w, Stack* stack) : w_(w), stack_(stack) {}

    // Returns the block already added to the stack, so that a caller can still adjust it, as the
    // intro does with its object name.
    TextBlock* Line(const std::string& text, const QColor& brush = Ui::Muted) {
        TextBlock* t = Ui::T(Ui::Q(text), 11, brush);
        t->setObjectName("trendsLine");
        t->setWordWrap(true);
        stack_->Add(t);
        return t;
    }

    // A section title and, for a tab label, the link that opens that tab.
    void Heading(const std::string& title, std::optional<std::string> tab = std::nullopt,
                 std::optional<std::string> linkText = std::nullopt) {
        auto* row = new Stack(Qt::Horizontal, 12);
        row->setObjectName("trendsHeading");
        row->SetMargin({0, 12, 0, 2});
        row->Add(Ui::T(Ui::Q(title), 12, Ui::Ink, 700));
        if (tab) {
            // Without a link text the tab label itself is shown; the events tab passes a shorter
            // one because its label is long.
            Button* link = Ui::Link(Ui::Q("\xE2\x86\x92 " + linkText.value_or(*tab)));
            link->setObjectName(Ui::Q("trendsLink:" + *tab));
            // The label is captured by value, as the optional is gone by the time of a click. The
            // tab is switched at once and only the repaint waits.
            QObject::connect(link, &QAbstractButton::clicked, &w_, [win = &w_, label = *tab] {
                win->IntelTab = label;
                // The repaint takes the pressed link away: run it once the click is over.
                QTimer::singleShot(0, win, [win] { win->Repaint(); });
            });
            row->Add(link);
        }
        stack_->Add(row);
    }

private:
    MainWindow& w_;
    Stack* stack_;
};

std::string MixLine(const Core::Store::MonthMix& mix) {
    // Copied into a vector so the families can be sorted by count, largest first. Equal counts
    // keep their incoming order: a 3, b 7, c 3 reads b 7, a 3, c 3.
    std::vector<std::pair<std::string, int32_t>> families(mix.Families.begin(), mix.Families.end());
    std::stable_sort(families.begin(), families.end(),
                     [](const auto& a, const auto& b) { return a.second > b.second; });
    std::string line = "  " + mix.Month + "    ";
    for (size_t i = 0; i < families.size(); ++i) {
        if (i > 0) line += "    ";
        line += families[i].first + " " + Digits(families[i].second);
    }
    return line;
}

QColor CrawlBrush(const Core::Store::CrawlCiteRow& row) {
    // Matches the state's exact wording, so a change of that text in the store would lose the
    // amber. It is tested before the citation count, which would otherwise paint such a row muted
    // when it is zero.
    if (row.State == "crawling, not yet citing") return Ui::Amber;
    return row.Citations == 0 ? Ui::Muted : Ui::Green;
}

std::string MoveTail(const Core::Store::PageMove& m) {
    return "   " + Core::Demo::Page(m.Path) + "   (" + Digits(m.Recent) + " vs " + Digits(m.Prior) + ")";
}

std::string FirstEverText(const std::string& label) {
    // Only labels with this prefix carry a path to substitute; any other label is returned
    // unchanged.
    constexpr std::string_view page = "page: ";
    if (std::string_view(label).starts_with(page))
        return std::string(page) + Core::Demo::Page(std::string_view(label).substr(page.size()));
    return label;
}

std::string Arrow(const Core::Store::SubjectRow& s) {
    // No activity in either period gives no arrow, which keeps it distinct from a steady subject:
    // 4 against 4 gets the level arrow.
    if (s.Recent == 0 && s.Prior == 0) return "";
    if (s.Recent > s.Prior) return "  \xE2\x86\x91";
    if (s.Recent < s.Prior) return "  \xE2\x86\x93";
    return "  \xE2\x86\x92";
}

// The first three headings appear even when they have no rows; the later sections are left out
// entirely when empty.
void Sections(const Core::Store::TrendReport& r, Report& out) {
    out.Heading("Citation volume over time", std::string(kEvents), "events");
    for (const auto& v : r.Volume) out.Line("  " + v.Month + "    " + Digits(v.Count) + " citations");

    out.Heading("Engine mix over time", "engines");
    if (!r.Overall.empty()) out.Line("overall:  " + r.Overall, Ui::Ink);
    if (!r.Latest.empty()) out.Line("latest:   " + r.Latest, Ui::Ink);
    for (const auto& mix : r.Mix) out.Line(MixLine(mix));

    out.Heading("Crawl \xE2\x86\x92 cite by engine  (who is indexing you before they cite)", "engines");
    for (const auto& c : r.CrawlCite)
        out.Line("  " + Padded(c.Family, 11) + " crawl " + Padded(Digits(c.Fetches), 6) + " cite " +
                     Padded(Digits(c.Citations), 5) + " " + c.State,
                 CrawlBrush(c));

    if (!r.Rising.empty() || !r.Fading.empty()) {
        out.Heading("Rising / fading pages  (citations, last 30d vs the 30 before)", std::string(kEvents),
                    "events");
        // Widened before subtracting so the difference cannot overflow 32 bits. The plus sign is
        // written by hand: 9 against 4 gives +5, while a fading page's difference is already
        // negative.
        for (const auto& m : r.Rising)
            out.Line("  \xE2\x86\x91 +" + Digits(int64_t(m.Recent) - m.Prior) + MoveTail(m), Ui::Green);
        for (const auto& m : r.Fading)
            out.Line("  \xE2\x86\x93 " + Digits(int64_t(m.Recent) - m.Prior) + MoveTail(m), Ui::Amber);
    }

    if (!r.FirstEver.empty()) {
        out.Heading("First-ever citations  (breakthroughs in the last 14 days)");
        for (const auto& f : r.FirstEver) out.Line("  " + f.Day + "   " + FirstEverText(f.Label), Ui::Blue);
    }

    if (!r.Pairs.empty()) {
        out.Heading("Pages pulled together  (recurring answer clusters)", "fan-out");
        for (const auto& p : r.Pairs)
            out.Line("  " + Digits(p.FanOuts) + "\xC3\x97   " + Core::Demo::Page(p.First) + "   +   " +
                         Core::Demo::Page(p.Second),
                     Ui::Yellow);
    }

    if (!r.Subjects.empty()) {
        out.Heading(
            "Subjects behind the citations  (reconstructed from fan-outs \xE2\x80\x94 not observed queries)",
            "fan-out");
        for (const auto& s : r.Subjects)
            out.Line(
                "  " + Digits(s.FanOuts) + "\xC3\x97   " + s.Subject + "   [" + s.Families + "]" + Arrow(s),
                Ui::Yellow);
    }
}

}  // namespace

QWidget* MainWindow::TrendsPanel() {
    // Held in a local so that the trends and the fan-out source work on the same document, which
    // stays alive throughout.
    const auto kept = Doc();
    return TrendsPanel(Core::Store::Trends(*kept, HostScope(Filter), FanOutSourceOf(kept)));
}

MainWindow::Prepare MainWindow::TrendsPrepare() {
    // Document and scope are captured when this is called, so a later filter change does not
    // affect the computation. The outer function touches no widgets; the one it returns builds
    // them.
    return [this, doc = Doc(), scope = HostScope(Filter)]() -> Finish {
        auto report =
            std::make_shared<const Core::Store::TrendReport>(Core::Store::Trends(*doc, scope, FanOutSourceOf(doc)));
        return [this, report] { return TrendsPanel(*report); };
    };
}

// The report is needed only during this call, since the lines receive finished text and no handler
// refers back to it.
QWidget* MainWindow::TrendsPanel(const Core::Store::TrendReport& r) {
    auto* stack = new Stack(Qt::Vertical, 5);
    stack->setObjectName("trendsTab");
    stack->SetMargin({2, 4, 2, 8});
    Report out(*this, stack);

    // Both counts must be zero: fan-outs without citations still get the full report.
    if (r.Citations == 0 && r.FanOutCount == 0) {
        out.Line(
            "No citations or fan-outs yet for this property. Trends fill in as verified answer-time "
            "fetches accumulate \xE2\x80\x94 keep feeding logs.");
    } else {
        const std::string span = " (" + r.FirstDay + " \xE2\x86\x92 " + r.LastDay + "). ";
        const std::string counts = Digits(r.Citations) + " citations, " + Digits(r.FanOutCount) +
                                   " fan-outs across " + Digits(r.Months);
        // Addition binds tighter than the conditional, so each branch is a whole sentence. An
        // early report over one month reads "across 1 month(s)" and ends with the directional
        // warning.
        out.Line(r.Early ? "Early read \xE2\x80\x94 " + counts + " month(s)" + span +
                               "Directional only; sharpens as more days accumulate."
                         : counts + " months" + span +
                               "Read-only: states what the log shows, leaves the why to you.",
                 Ui::Dim)
            ->setObjectName("trendsIntro");
        Sections(r, out);
    }
    // The lines keep to the top when the tab is taller than the report.
    stack->SetAlignment(Qt::AlignTop);
    return stack;
}

}  // namespace Tarrow::App
