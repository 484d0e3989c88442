/*
 * Builds the card of one property from a store Card: a header with its links, a box of headline
 * figures, the leading engines and a footer. Build puts the parts together, and the helpers above
 * it each return a widget without a parent for the caller to place. The numbers are written into
 * labels once, so a changed card has to be built anew. Clicks leave through the Action callbacks,
 * which receive the stored host even when demo mode shows another name.
 */
#include "app/shell/cards.h"

#include "app/shell/ui.h"

#include "core/base/culture.h"
#include "core/base/format.h"
#include "core/facade/demo.h"
#include "core/store/store.h"

#include <QGridLayout>
#include <QMouseEvent>

#include <utility>
#include <vector>

namespace Tarrow::App {

namespace Cards {

namespace {

// A box that answers a press (not the release) of the primary button.
class PressBox : public Box {
public:
    // While this is empty, the box handles a press like a plain Box.
    std::function<void()> OnPress;

protected:
    void mousePressEvent(QMouseEvent* e) override {
        if (e->button() == Qt::LeftButton && OnPress) {
            // An accepted press is not passed on to the parent widget.
            e->accept();
            const auto run = OnPress;  // the call may take this box away
            run();
            return;
        }
        // Other buttons, and a left press with no callback set, get the normal handling.
        Box::mousePressEvent(e);
    }
};

// Groups the thousands, as in "12,345", in the same way on every locale. Used for the counts that
// can grow large.
QString N0(int64_t v) {
    return Ui::Q(Core::Format::Number(v, "N0", Core::Culture::Invariant()));
}

// The same number without grouping: 12345 stays "12345".
QString Plain(int64_t v) {
    return Ui::Q(Core::Format::Number(v, "0", Core::Culture::Invariant()));
}

// The card is 360 wide: a long host, a big count beside the change badge, or a wide font can
// outgrow a line, which is then cut and readable whole in its tooltip.
TextBlock* Small(const QString& text, double size, const QColor& brush) {
    TextBlock* t = Ui::T(text, size, brush, 400);
    t->SetTrimmed(true);
    return t;
}

// A label missing from the map counts as 0. That is normal for the week and day maps, where an
// engine that cited only earlier need not have an entry.
int64_t CountOf(const Core::Store::Counts& counts, const std::string& label) {
    const auto it = counts.find(label);
    return it == counts.end() ? 0 : it->second;
}

// The callback and the host are captured by value, because the click comes long after the caller's
// card may be gone. An empty action gives a link that does nothing.
Button* LinkTo(const QString& label, const char* name, const Action& action, const std::string& host) {
    Button* link = Ui::Link(label);
    link->setObjectName(name);
    QObject::connect(link, &QAbstractButton::clicked, link, [action, host] {
        if (action) action(host);
    });
    return link;
}

QWidget* Header(const Core::Store::Card& card, const Action& csv, const Action& report,
                const Action& remove) {
    const bool demo = Core::Demo::On();
    const std::string shownHost = Core::Demo::Host(card.Host);
    // In demo mode the display name is passed over too, since it could give away the real
    // property; title and host line then both show the demo host.
    auto* title = Ui::Display(Ui::Q(demo ? shownHost : card.DisplayName.value_or(card.Host)), 19, Ui::Ink);
    title->setObjectName("cardTitle");
    title->SetTrimmed(true);
    auto* hostText = Small(Ui::Q(shownHost), 11, Ui::Muted);
    hostText->setObjectName("cardHost");
    // The links are handed card.Host and not shownHost, because the action has to find the stored
    // property.
    auto* links =
        Ui::Row({hostText, Small(QStringLiteral("·"), 11, Ui::Dim), LinkTo("csv", "csvLink", csv, card.Host),
                 Small(QStringLiteral("·"), 11, Ui::Dim), LinkTo("report", "reportLink", report, card.Host)});
    auto* stack = Ui::Col(2, {title, links});
    // Without a remove action there is no cross, and the plain stack serves as the header.
    if (!remove) return stack;

    Button* cross = LinkTo(QStringLiteral("✕"), "removeLink", remove, card.Host);
    cross->Label()->SetForeground(Ui::Dim);
    cross->setToolTip(QStringLiteral("Remove this property"));
    auto* header = new QWidget;
    auto* grid = new QGridLayout(header);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(0);
    grid->addWidget(stack, 0, 0);
    grid->addWidget(cross, 0, 1, Qt::AlignTop | Qt::AlignRight);
    // The text column takes all spare width, which keeps the cross at the right edge and lets a
    // long title use the rest before it is cut.
    grid->setColumnStretch(0, 1);
    return header;
}

QWidget* Figures(const Core::Store::Card& card, int64_t change, const Action& dismiss) {
    auto* verified = Ui::Row({Ui::Dot(Ui::Green), Ui::T(N0(card.Verified), 26, Ui::Green, 700),
                              Small(QStringLiteral("verified citations"), 11, Ui::Muted), MarginPill(0)});
    // Only a change of 0 hides the badge; a drop is shown as well as a rise.
    if (change != 0) verified->Add(ChangeBadge(card.Host, change, dismiss));

    // Only exactly 1 takes the singular, so 0 reads "0 visitors sent by an engine".
    const QString visitors = card.Arrivals == 1
                                 ? QStringLiteral("1 visitor sent by an engine")
                                 : N0(card.Arrivals) + QStringLiteral(" visitors sent by an engine");
    auto* col = Ui::Col(
        3,
        {verified, Small(Plain(card.VerifiedWeek) + QStringLiteral(" in the last 7 days"), 11, Ui::Muted),
         Ui::Row({Small(Plain(card.CitedPages) + QStringLiteral(" pages cited · ") + visitors, 11, Ui::Muted),
                  MarginPill(2)})});
    // Needs both conditions: a property with no verified citations has nothing to set the missing
    // visitors against.
    if (card.Arrivals == 0 && card.Verified > 0)
        col->Add(Small(QStringLiteral("cited, and not one human arrived from it"), 10.5, Ui::Amber));

    // Adds up the all-time counts of the labels that Counted turns down. Two such labels with 3
    // and 4 give "+7 unverifiable" followed by both names.
    int64_t rejected = 0;
    QStringList names;
    for (const auto& [label, n] : card.AllTime) {
        if (Core::Store::Counted(label)) continue;
        rejected += n;
        names << Ui::EngineInfo(label).Text;
    }
    // Tests the names and not the sum, so a label stored with a count of 0 is still listed.
    if (!names.isEmpty()) {
        auto* line = Ui::T(QStringLiteral("+") + Plain(rejected) + QStringLiteral(" unverifiable (") +
                               names.join(QStringLiteral(", ")) + QStringLiteral(") — not counted above"),
                           10, Ui::Dim, 400, Ui::Mono());
        // This line wraps, unlike the text made by Small, so that every engine name can be read on
        // the card.
        line->setWordWrap(true);
        line->setObjectName("unverifiable");
        col->Add(line);
    }

    auto* box = new Box;
    box->setObjectName("figures");
    box->SetBackground(Ui::Hex("#0e1512"))->SetBorder(Ui::Green, {3, 0, 0, 0})->SetPadding({12, 10, 12, 10});
    box->SetChild(col);
    return box;
}

QWidget* EngineRow(const Core::Store::Card& card, const std::string& label, int64_t count) {
    const Ui::EngineShown shown = Ui::EngineInfo(label);
    // The same rule that splits the figures above: an engine that isn't counted keeps its row, but
    // its total is dim and not bold.
    const bool counted = Core::Store::Counted(label);
    auto* row = new QWidget;
    row->setObjectName("engineRow");
    auto* grid = new QGridLayout(row);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(0);
    grid->setColumnStretch(0, 1);
    grid->addWidget(Ui::Row({Ui::Dot(shown.Brush), Small(shown.Text, 12, Ui::Ink)}), 0, 0);
    auto* total = Ui::T(N0(count), 13, counted ? Ui::Ink : Ui::Dim, counted ? 700 : 400);
    total->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // Each row has a grid of its own, so only fixed widths make the numbers line up from row to
    // row. The recent counts below have one for the same reason.
    total->setFixedWidth(42);
    grid->addWidget(total, 0, 1);
    auto* recent = Small(Plain(CountOf(card.Week, label)) + QStringLiteral("/7d · ") +
                             Plain(CountOf(card.Day, label)) + QStringLiteral("/24h"),
                         10, Ui::Dim);
    recent->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    recent->setFixedWidth(92);
    grid->addWidget(recent, 0, 2);
    return row;
}

QWidget* Engines(const Core::Store::Card& card) {
    auto* col = Ui::Col(5, {});
    if (card.AllTime.empty()) {
        col->Add(Small(QStringLiteral("no citations yet"), 11, Ui::Dim));
        return col;
    }
    Ui::EngineCounts pairs;
    for (const auto& [label, n] : card.AllTime) pairs.emplace_back(label, n);
    // Ordering comes before the cut to kRows, so it decides which engines get a row and which are
    // folded into the last line.
    pairs = Ui::InOrder(std::move(pairs));
    constexpr size_t kRows = 4;
    for (size_t i = 0; i < pairs.size() && i < kRows; ++i)
        col->Add(EngineRow(card, pairs[i].first, pairs[i].second));
    // The rest is summed in one line: six engines, the last two with 10 and 2, give "+2 more
    // engines" and 12. With five engines the word is singular.
    if (pairs.size() > kRows) {
        const size_t more = pairs.size() - kRows;
        int64_t sum = 0;
        for (size_t i = kRows; i < pairs.size(); ++i) sum += pairs[i].second;
        col->Add(Small(QStringLiteral("+") + Plain(static_cast<int64_t>(more)) +
                           QStringLiteral(" more engine") + (more == 1 ? QString() : QStringLiteral("s")) +
                           QStringLiteral("  ·  ") + N0(sum),
                       10, Ui::Dim));
    }
    return col;
}

}  // namespace

Box* MarginPill(int kind) {
    struct Look {
        const char* Text;
        QColor Brush;
        const char* Background;
    };
    // 0 is verified, 1 is settling, and any other value falls to the estimate look. Figures uses 0
    // for the citations and 2 for the pages and visitors.
    const Look look = kind == 0   ? Look{"verified", Ui::Green, "#12261a"}
                      : kind == 1 ? Look{"±settling", Ui::Amber, "#1f2410"}
                                  : Look{"±est", Ui::Amber, "#2a1f10"};
    auto* pill = new Box;
    pill->setObjectName("marginPill");
    pill->SetBackground(Ui::Hex(look.Background))->SetCornerRadius(10)->SetPadding({7, 1, 7, 1});
    // The labels are char strings holding a non-ASCII sign, so they are decoded as UTF-8
    // explicitly.
    pill->SetChild(Ui::T(QString::fromUtf8(look.Text), 9.5, look.Brush, 400), Qt::AlignVCenter);
    return pill;
}

Box* ChangeBadge(const std::string& host, int64_t change, const Action& dismiss) {
    // Only a rise needs a sign added, since a negative number brings its own: 12 gives "+12 since
    // scan" and -3 gives "-3 since scan".
    const QString text =
        (change > 0 ? QStringLiteral("+") : QString()) + N0(change) + QStringLiteral(" since scan  ✕");
    auto* badge = new PressBox;
    badge->setObjectName("changeBadge");
    badge->SetBackground(Ui::Hex("#241a0c"))
        ->SetBorder(Ui::Amber, 1)
        ->SetCornerRadius(3)
        ->SetPadding({7, 2, 7, 2})
        ->SetMargin({8, 0, 0, 0});
    TextBlock* label = Ui::T(text, 11, Ui::Amber, 700, Ui::Mono());
    label->SetTrimmed(true);
    badge->SetChild(label, Qt::AlignVCenter);
    badge->setCursor(Qt::PointingHandCursor);
    const QString tip = QStringLiteral("Changed by the last scan. Click to dismiss this marker.");
    Ui::Tip(badge, tip);
    // The label answers hovering itself, so it carries the badge's tip (and, when cut, its text).
    Ui::Tip(label, tip);
    // The host is copied into the callback, as the badge outlives this call. Without a dismiss
    // action OnPress stays empty and a press has no effect of its own.
    if (dismiss) badge->OnPress = [dismiss, host] { dismiss(host); };
    return badge;
}

Box* Build(const Core::Store::Card& card, const Action& csv, const Action& report, int64_t change,
           const Action& dismiss, const Action& remove) {
    auto* footer = Small(
        N0(card.Lines) + QStringLiteral(" log lines · ") + Plain(card.Files) + QStringLiteral(" file(s)"), 10,
        Ui::Dim);
    footer->setObjectName("cardFooter");
    auto* box = new Box;
    // Carries the stored host, so one card can be found by name among several, in demo mode too.
    box->setObjectName(Ui::Q("card:" + card.Host));
    box->SetBackground(Ui::Card)->SetBorder(Ui::Line, 1)->SetPadding(16)->SetMargin({0, 0, 0, 12});
    // The trimming in Small and the title relies on this width; without a fixed one, a long host
    // could widen the card.
    box->setFixedWidth(360);
    box->SetChild(Ui::Col(
        12, {Header(card, csv, report, remove), Figures(card, change, dismiss), Engines(card), footer}));
    return box;
}

}  // namespace Cards
}  // namespace Tarrow::App
