// THE TARROW page: the headline tiles, the change banner, the properties toggle and the
// property cards, with the page's actions and the pulse that draws the eye to changes.

#include "app/shell/cards.h"
#include "app/shell/dialogs.h"
#include "app/shell/flow_layout.h"
#include "app/shell/help.h"
#include "app/shell/main_window.h"
#include "app/shell/ui.h"

#include "core/base/culture.h"
#include "core/base/format.h"
#include "core/facade/api.h"

#include <QEasingCurve>
#include <QGraphicsOpacityEffect>
#include <QGridLayout>
#include <QLayout>
#include <QPropertyAnimation>
#include <QSequentialAnimationGroup>
#include <QTimer>

#include <algorithm>
#include <exception>
#include <functional>
#include <vector>

namespace Tarrow::App {

namespace {

QString N0(int64_t v) {
    return Ui::Q(Core::Format::Number(v, "N0", Core::Culture::Invariant()));
}

QString Plain(int64_t v) {
    return Ui::Q(Core::Format::Number(v, "0", Core::Culture::Invariant()));
}

// The sign written before a change that is not negative.
QString Plus(int64_t v) {
    // A negative value gets an empty string because its own minus sign serves; zero counts as not
    // negative and gets the plus.
    return v >= 0 ? QStringLiteral("+") : QString();
}

uint64_t Magnitude(int64_t v) {
    // Negating in unsigned arithmetic keeps the smallest int64_t defined: -v would overflow there,
    // while this gives 2^63.
    return v < 0 ? uint64_t(0) - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
}

// The actions run once the press that started them is over: most end in a refresh, which
// takes the pressed control away.
void Later(MainWindow* w, std::function<void()> action) {
    // The window is the timer's context object, so an action still pending when the window is
    // destroyed is dropped instead of running on a dead pointer.
    QTimer::singleShot(0, w, std::move(action));
}

// Flagged changes the border, the label colour and whether the tile pulses; Brush colours the
// value alone.
struct TileLook {
    QString Value;
    QString Label;
    QColor Brush;
    bool Flagged = false;
};

Box* Tile(const TileLook& look, int column) {
    auto* tile = new Box;
    tile->setObjectName(QStringLiteral("tile%1").arg(column));
    // Neighbouring tiles stand 10 apart, 5 from the right margin of one and 5 from the left margin
    // of the next; column 0 has no left margin, so it lines up with the page edge.
    tile->SetBackground(Ui::Card)
        ->SetBorder(look.Flagged ? Ui::Amber : Ui::Line, look.Flagged ? 2 : 1)
        ->SetCornerRadius(3)
        ->SetPadding({18, 14})
        ->SetMargin({column == 0 ? 0 : 5, 0, 5, 0});
    tile->SetChild(Ui::Col(2, {Ui::Display(look.Value, 30, look.Brush),
                               Ui::T(look.Label, 11, look.Flagged ? Ui::Amber : Ui::Muted, 400)}));
    // The tip is looked up by the visible label, so rewording a label in Tiles also changes what
    // Help is asked for. The marker tile's label even carries its count, as in "changed on 3
    // properties".
    Ui::Tip(tile, Ui::Q(Help::SummaryTip(look.Label.toStdString())));
    if (look.Flagged) MainWindow::Pulse(tile, 0.35, 1.0);
    return tile;
}

QWidget* Tiles(const MainWindow& w) {
    const auto& cards = w.LastTarrow.Cards;
    int64_t verified = 0, week = 0, markerSum = 0;
    for (const auto& card : cards) {
        verified += card.Verified;
        week += card.VerifiedWeek;
    }
    // Changes in opposite directions cancel in the sum: +5 on one host and -5 on another show
    // "+0". The tile is still flagged, because that choice rests on the number of markers and not
    // on their sum.
    for (const auto& [host, change] : w.Changes) markerSum += change;
    const int64_t n = static_cast<int64_t>(cards.size());
    const int64_t markers = static_cast<int64_t>(w.Changes.size());

    const TileLook looks[] = {
        {N0(verified), QStringLiteral("verified citations"), Ui::Green},
        {QStringLiteral("+") + N0(week), QStringLiteral("last 7 days"), Ui::Ink},
        {Plain(n), n == 1 ? QStringLiteral("property") : QStringLiteral("properties"), Ui::Muted},
        markers == 0 ? TileLook{QStringLiteral("—"), QStringLiteral("no change since last scan"), Ui::Dim}
                     : TileLook{Plus(markerSum) + N0(markerSum),
                                QStringLiteral("changed on ") + Plain(markers) + QStringLiteral(" propert") +
                                    (markers == 1 ? QStringLiteral("y") : QStringLiteral("ies")),
                                Ui::Amber, true},
    };
    auto* row = new QWidget;
    row->setObjectName("tiles");
    auto* grid = new QGridLayout(row);
    grid->setContentsMargins(0, 0, 0, 14);
    grid->setSpacing(0);
    for (int i = 0; i < 4; ++i) {
        Box* tile = Tile(looks[i], i);
        // Ignoring the width hints lets the equal column stretch alone share out the row, so a
        // long figure does not widen its own tile at the expense of the others.
        tile->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        grid->addWidget(tile, 0, i);
        grid->setColumnStretch(i, 1);
    }
    return row;
}

// The text of the banner: the markers, largest change first.
QString BannerText(const std::map<std::string, int64_t>& changes) {
    // The map is ordered by host, so it is copied into a vector to be sorted by size. The stable
    // sort leaves equal magnitudes in host order: a +2, b -7, c +2 comes out as b, a, c.
    std::vector<std::pair<std::string, int64_t>> entries(changes.begin(), changes.end());
    std::stable_sort(entries.begin(), entries.end(),
                     [](const auto& a, const auto& b) { return Magnitude(a.second) > Magnitude(b.second); });
    QStringList parts;
    for (const auto& [host, change] : entries)
        parts << Ui::Q(Core::Api::DisplayName(host)) + QStringLiteral(" ") + Plus(change) + Plain(change);
    return QStringLiteral("●  CHANGE DETECTED THIS SCAN — ") + parts.join(QStringLiteral("   "));
}

void MarkSeen(MainWindow& w) {
    w.Changes.clear();
    w.Refresh();
}

void ToggleCards(MainWindow& w) {
    w.ShowCards = !w.ShowCards;
    w.Refresh();
}

// Takes the marker off one host and leaves the others. Erasing a host without a marker does
// nothing, and when the last marker goes TarrowPage builds no banner.
void Dismiss(MainWindow& w, const std::string& host) {
    w.Changes.erase(host);
    w.Refresh();
}

void RemoveProperty(MainWindow& w, const std::string& host) {
    const std::string message =
        "Remove “" + Core::Api::DisplayName(host) + "” (" + host +
        ") from the tarrow?\n\nIts citations are cleared from this view and the host is added to the "
        "ignore-list, so a rescan will not bring it back. You can restore it later from Tips → Ignored "
        "properties.";
    // Declining leaves the store, the markers and the page untouched.
    if (!Dialogs::Confirm(&w, "Remove property?", message, "Remove", "Cancel")) return;
    try {
        Core::Api::RemoveProperty(host);
    } catch (const std::exception&) {
        // A store that cannot be saved is not reported here; the refresh shows what holds.
    }
    // Without this the banner and the marker tile would go on counting a host that was removed.
    w.Changes.erase(host);
    w.Refresh();
}

QWidget* Banner(MainWindow& w) {
    auto* text = Ui::T(BannerText(w.Changes), 12, Ui::Amber, 700);
    text->setObjectName("bannerText");
    Button* seen = Ui::Link(QStringLiteral("mark seen"));
    seen->setObjectName("markSeen");
    seen->Label()->SetForeground(Ui::Amber);
    QObject::connect(seen, &QAbstractButton::clicked, &w,
                     [win = &w] { Later(win, [win] { MarkSeen(*win); }); });
    auto* inner = new QWidget;
    auto* grid = new QGridLayout(inner);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(0);
    grid->addWidget(text, 0, 0, Qt::AlignVCenter);
    grid->addWidget(seen, 0, 1);
    // The text column takes all spare width, which pushes the link to the right edge.
    grid->setColumnStretch(0, 1);
    auto* banner = new Box;
    banner->setObjectName("changeBanner");
    // The fourth value is alpha: 0x1c is 28 of 255, about 11 percent, so the fill is a faint tint
    // over the page.
    banner->SetBackground(QColor(0xd9, 0xa4, 0x41, 0x1c))
        ->SetBorder(Ui::Amber, {0, 0, 0, 2})
        ->SetPadding({16, 10, 16, 10})
        ->SetMargin({0, 0, 0, 14});
    banner->SetChild(inner);
    MainWindow::Pulse(banner, 0.55, 1.0);
    return banner;
}

// The link names what a click will do, not the present state: while the cards show, it reads "hide
// properties".
QWidget* Toggle(MainWindow& w) {
    Button* link =
        Ui::Link(w.ShowCards ? QStringLiteral("hide properties ▴") : QStringLiteral("show properties ▾"));
    link->setObjectName("cardsToggle");
    QObject::connect(link, &QAbstractButton::clicked, &w,
                     [win = &w] { Later(win, [win] { ToggleCards(*win); }); });
    auto* stack = new Stack(Qt::Horizontal, 10);
    stack->Add(link);
    auto* box = new Box;
    box->SetPadding({0, 0, 0, 6});
    box->SetChild(stack);
    return box;
}

Box* EmptyState() {
    auto* box = new Box;
    box->setObjectName("emptyCards");
    box->SetBackground(Ui::Card)->SetBorder(Ui::Line, 1)->SetPadding(16);
    box->setFixedWidth(360);
    box->SetChild(Ui::Col(8, {Ui::Display(QStringLiteral("Nothing measured yet"), 17, Ui::Muted),
                              Ui::T(QStringLiteral("Add an access log and scan."), 11, Ui::Dim, 400)}));
    return box;
}

QWidget* CardsRow(MainWindow& w) {
    auto* wrap = new QWidget;
    wrap->setObjectName("cardsWrap");
    auto* flow = new FlowLayout(wrap);
    // Sorting works on a copy, so LastTarrow keeps its own order. With a single property filtered
    // the cards stay in that order; otherwise the highest verified count comes first, and ties
    // keep their places.
    std::vector<Core::Store::Card> cards = w.LastTarrow.Cards;
    if (w.Filter == MainWindow::kAllProperties)
        std::stable_sort(cards.begin(), cards.end(),
                         [](const auto& a, const auto& b) { return a.Verified > b.Verified; });
    MainWindow* win = &w;
    const Cards::Action csv = [win](const std::string& host) {
        // The host is captured by value because the card that passed it may be gone by the time
        // the deferred action runs.
        Later(win, [win, host] { win->ExportCsvFor(host); });
    };
    const Cards::Action report = [win](const std::string& host) {
        Later(win, [win, host] { win->ExportReportFor(host); });
    };
    const Cards::Action dismiss = [win](const std::string& host) {
        Later(win, [win, host] { Dismiss(*win, host); });
    };
    const Cards::Action remove = [win](const std::string& host) {
        Later(win, [win, host] { RemoveProperty(*win, host); });
    };
    for (const auto& card : cards) {
        const auto it = w.Changes.find(card.Host);
        // A host without a marker is passed as a change of 0.
        Box* built = Cards::Build(card, csv, report, it == w.Changes.end() ? 0 : it->second, dismiss, remove);
        built->SetMargin({0, 0, 10, 10});
        // The width includes the right margin set above: 360 for the card itself, as in
        // EmptyState, plus 10 of gap.
        built->setFixedWidth(360 + 10);
        flow->addWidget(built);
    }
    if (cards.empty()) flow->addWidget(EmptyState());

    // The cards grow with the page, which scrolls them: a viewer of their own inside it would
    // cut the last row while room is left below.
    auto* row = new Box;
    row->setObjectName("cardsRow");
    row->SetChild(wrap);
    // The cards are built even when hidden, so the toggle decides visibility alone; hiding also
    // drops the bottom margin.
    if (w.ShowCards) {
        row->SetMargin({0, 0, 0, 14});
    } else {
        row->SetMargin(0);
        row->hide();
    }
    return row;
}

}  // namespace

// Builds a new page from the window's current LastTarrow, Changes, Filter and ShowCards, so a
// change to one of them shows once the page is built again.
QWidget* MainWindow::TarrowPage() {
    auto* page = new QWidget;
    page->setObjectName("tarrowPage");
    auto* grid = new QGridLayout(page);
    grid->setContentsMargins(28, 10, 28, 0);
    grid->setSpacing(0);
    int row = 0;
    grid->addWidget(Tiles(*this), row++, 0);
    if (!Changes.empty()) grid->addWidget(Banner(*this), row++, 0);
    grid->addWidget(Toggle(*this), row++, 0);
    grid->addWidget(CardsRow(*this), row++, 0);
    // The row after the last one used is empty and takes the spare height, which keeps the content
    // at the top. With a banner that is row 4, without one row 3.
    grid->setRowStretch(row, 1);
    return page;
}

// Fades a control between two opacities for as long as it lives. The control owns both the effect
// and the animation group, so nothing has to be stopped by hand; a null control is ignored.
void MainWindow::Pulse(QWidget* control, double low, double high) {
    if (!control) return;
    auto* effect = new QGraphicsOpacityEffect(control);
    effect->setOpacity(high);
    control->setGraphicsEffect(effect);
    // Down and back up again, forever: the alternating playback of one animation.
    auto* pulse = new QSequentialAnimationGroup(control);
    pulse->setObjectName("pulse");
    // Each leg lasts 1.5 seconds, so a cycle takes 3: a flagged tile goes from 1.0 to 0.35 and
    // back. Ending where it began lets the loop repeat without a jump.
    for (const auto& [from, to] : {std::pair{high, low}, std::pair{low, high}}) {
        auto* leg = new QPropertyAnimation(effect, "opacity", pulse);
        leg->setDuration(1500);
        leg->setStartValue(from);
        leg->setEndValue(to);
        leg->setEasingCurve(QEasingCurve::InOutSine);
        pulse->addAnimation(leg);
    }
    pulse->setLoopCount(-1);
    pulse->start();
}

void MainWindow::ExportCsvFor(const std::string& host) {
    // The window's filter is the host only while the save dialog and the export run.
    const std::string remembered = Filter;
    Filter = host;
    // The destructor puts the filter back on every way out, an exception from SaveCsv included.
    // SaveCsv is not given the host, so the filter has to be set before the call.
    struct Restore {
        MainWindow* w;
        std::string filter;
        ~Restore() { w->Filter = filter; }
    } restore{this, remembered};
    SaveCsv("pages");
}

void MainWindow::ExportReportFor(const std::string& host) {
    const QUrl url = PickSaveFile(QStringLiteral("Client report"), Ui::Q(host + "-citation-report.html"),
                                  QStringLiteral("html"));
    // A cancelled picker gives an empty URL. A remote one stops here too, since the export writes
    // to a local path.
    if (url.isEmpty() || !url.isLocalFile()) return;
    const std::string path = url.toLocalFile().toStdString();
    if (path.empty()) return;
    const Core::Api::ExportRes res = Core::Api::ExportReport(host, path);
    // On failure the message replaces the status text and no report is opened.
    if (!res.Ok) {
        StatusText->setText(Ui::Q(res.Message));
        return;
    }
    StatusText->setText(QStringLiteral("report → ") + Ui::Q(path));
    Dialogs::Open(path);
}

}  // namespace Tarrow::App
