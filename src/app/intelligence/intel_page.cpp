// The INTELLIGENCE page: the report tabs of the saved view, the six headline tiles, the
// instrument chips and report pills with their counts, and the card of the selected panel.
// A repaint builds it anew; a chip or pill click rebuilds only the chips, the pills and the card.
// A report tab is built when it is first shown; the health, fan-out and trends tabs from data
// worked out on a worker.

#include "app/intelligence/panels.h"
#include "app/intelligence/report_tabs.h"
#include "app/shell/flow_layout.h"
#include "app/shell/help.h"
#include "app/shell/main_window.h"
#include "app/shell/off_thread.h"
#include "app/shell/ui.h"

#include "core/base/culture.h"
#include "core/base/format.h"
#include "core/facade/api.h"
#include "core/instruments/fx.h"
#include "core/instruments/lab.h"
#include "core/instruments/trials.h"
#include "core/instruments/watch.h"
#include "core/store/store.h"
#include "core/store/views.h"

#include <QCoreApplication>
#include <QEvent>
#include <QGridLayout>
#include <QLayout>
#include <QScrollArea>
#include <QScrollBar>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <variant>

namespace Tarrow::App {

namespace {

const char* const kEmptySentence = "\n\nEMPTY -- you have not registered anything here yet. Click to start.";

std::string N0(int64_t v) {
    return Core::Format::Number(v, "N0", Core::Culture::Invariant());
}

// A click runs once the press is over: the repaint takes the pressed control away.
void Later(MainWindow* w, std::function<void()> action) {
    QTimer::singleShot(0, w, std::move(action));
}

// What a builder that failed leaves in its place, so that one broken panel or tab does not take
// the whole window down.
TextBlock* Failure(const char* what) {
    auto* t = Ui::T(Ui::Q(what), 11, Ui::Red);
    t->setObjectName("buildFailure");
    t->setWordWrap(true);
    return t;
}

QWidget* WrapPanel(const char* name) {
    auto* panel = new QWidget;
    panel->setObjectName(name);
    new FlowLayout(panel);
    return panel;
}

// One tab of the report tabs: the name in the header, its help as the header's tooltip.
void Tab(QTabWidget* tabs, const std::string& name, QWidget* content) {
    const int i = tabs->addTab(content, Ui::Q(name));
    const std::string tip = Help::Tab(name);
    if (!tip.empty()) tabs->setTabToolTip(i, Ui::Q(tip));
}

using TabBuilder = QWidget* (MainWindow::*)();
using TabPrepare = MainWindow::Prepare (MainWindow::*)();
struct TabEntry {
    std::string_view Name;
    TabBuilder Build;
    TabPrepare Prepare = nullptr;  // set: the data are worked out off the UI thread
};
constexpr TabEntry kTabs[] = {
    {"events \xC2\xB7 the ballots", &MainWindow::EventsTable},
    {"pages", &MainWindow::PagesTable},
    {"health \xC2\xB7 red ball", &MainWindow::HealthTable, &MainWindow::HealthPrepare},
    {"intersect", &MainWindow::IntersectPanel},
    {"engines", &MainWindow::EnginesTable},
    {"fan-out", &MainWindow::FanOutTable, &MainWindow::FanOutPrepare},
    {"trends", &MainWindow::TrendsPanel, &MainWindow::TrendsPrepare},
    {"coverage", &MainWindow::CoverageTable},
    {"methods", &MainWindow::MethodsTable},
    {"visits", &MainWindow::VisitsTable},
    {"queries", &MainWindow::QueriesTable},
};

const TabEntry* TabFor(std::string_view name) {
    for (const TabEntry& e : kTabs)
        if (e.Name == name) return &e;
    return nullptr;
}

// What a tab shows while its data are being worked out.
QWidget* Preparing() {
    auto* t = Ui::T(QStringLiteral("preparing\u2026"), 11, Ui::Muted);
    t->setObjectName("tabPreparing");
    t->SetMargin({2, 4, 2, 8});
    return t;
}

// The controls of a tab whose data came back from the worker, or what failed on the way.
QWidget* Finished(const OffThread::Outcome<MainWindow::Finish>& outcome) {
    if (const auto* message = std::get_if<std::string>(&outcome)) return Failure(message->c_str());
    try {
        if (QWidget* content = std::get<MainWindow::Finish>(outcome)()) return content;
    } catch (const std::exception& e) {
        return Failure(e.what());
    }
    return new QWidget;
}

// Builds the content of one tab into its holder: at once, or from data worked out on a worker.
void FillTab(MainWindow& w, QWidget* holder, const TabEntry& tab) {
    const auto put = [holder](QWidget* content) {
        holder->layout()->addWidget(content ? content : new QWidget);
    };
    if (!tab.Prepare) {
        try {
            put((w.*tab.Build)());
        } catch (const std::exception& e) {
            put(Failure(e.what()));
        }
        return;
    }
    MainWindow::Prepare prepare;
    try {
        prepare = (w.*tab.Prepare)();
    } catch (const std::exception& e) {
        put(Failure(e.what()));
        return;
    }
    QWidget* waiting = Preparing();
    put(waiting);
    // The placeholder goes with the page: a result for a page rebuilt since (a click, a refresh
    // after the store changed) finds it gone and is dropped.
    OffThread::Run<MainWindow::Finish>(waiting, std::move(prepare),
                                       [holder, waiting](OffThread::Outcome<MainWindow::Finish>&& outcome) {
                                           delete waiting;
                                           holder->layout()->addWidget(Finished(outcome));
                                       });
}

QWidget* ReportTabs(MainWindow& w) {
    auto* tabs = new ReportTabWidget;
    tabs->setObjectName("reportTabs");
    tabs->setDocumentMode(true);
    tabs->setAutoFillBackground(false);
    QTabBar* bar = tabs->tabBar();
    bar->setDrawBase(false);
    bar->setExpanding(false);
    QFont font = bar->font();
    font.setFamilies(Ui::Mono());
    font.setPointSizeF(12 * 72.0 / 96.0);
    bar->setFont(font);
    bar->setStyleSheet(QStringLiteral("QTabBar::tab { background: transparent; color: %1; border: none;"
                                      " border-bottom: 2px solid transparent; padding: 6px 14px; }"
                                      "QTabBar::tab:hover { color: %2; }"
                                      "QTabBar::tab:selected { color: %2; border-bottom: 2px solid %3; }")
                           .arg(Ui::Muted.name(), Ui::Ink.name(), Ui::Amber.name()));

    // Each tab is a holder that gets its content when the tab is first shown: the selected tab
    // now, any other once the user opens it.
    std::vector<std::string> shown;
    std::vector<const TabEntry*> entries;
    for (const std::string& name : Core::Store::ActiveTabs()) {
        const TabEntry* entry = TabFor(name);
        if (!entry) continue;
        auto* holder = new QWidget;
        holder->setObjectName("reportTabHolder");
        auto* layout = new QVBoxLayout(holder);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
        Tab(tabs, name, holder);
        shown.push_back(name);
        entries.push_back(entry);
    }
    auto built = std::make_shared<std::vector<bool>>(shown.size(), false);
    const auto fill = [win = &w, tabs, entries, built](int i) {
        if (i < 0 || i >= static_cast<int>(entries.size()) || (*built)[static_cast<size_t>(i)]) return;
        (*built)[static_cast<size_t>(i)] = true;
        FillTab(*win, tabs->widget(i), *entries[static_cast<size_t>(i)]);
    };
    int selected = 0;
    if (w.IntelTab) {
        const auto it = std::find(shown.begin(), shown.end(), *w.IntelTab);
        if (it != shown.end()) selected = static_cast<int>(it - shown.begin());
    }
    if (!shown.empty()) tabs->setCurrentIndex(selected);
    fill(tabs->currentIndex());
    // Connected only now, so that building the tabs does not count as the user's choice.
    QObject::connect(tabs, &QTabWidget::currentChanged, &w, [win = &w, shown, fill](int i) {
        if (i >= 0 && i < static_cast<int>(shown.size())) win->IntelTab = shown[static_cast<size_t>(i)];
        fill(i);
    });

    auto* box = new Box;
    box->setObjectName("reportTabsBox");
    box->SetBackground(Ui::Clear)->SetPadding({0, 6, 0, 12})->SetMargin({0, 0, 0, 18});
    box->SetChild(tabs);
    return box;
}

QWidget* Tiles(const MainWindow& w) {
    const Core::Store::Kpi& k = w.LastIntel.Kpi;
    struct Tile {
        const char* Label;
        QString Value;
        QColor Brush;
        const char* Tip;
    };
    const Tile tiles[] = {
        {"citations", Ui::Q(N0(k.Citations)), Ui::Green,
         "An AI answer engine fetched a page to answer a live question from a real person. Not a crawl for "
         "training — a fetch at answer time."},
        {"Google clicks", Ui::Q(N0(k.Clicks)), Ui::Ink,
         "From your Google Search Console export. The old world, for comparison."},
        {"median lag",
         Ui::Q(Core::Format::Number(k.MedianLagDays, "F1", Core::Culture::Invariant()) + " days"), Ui::Amber,
         "Median days from a crawler eating a page to the first engine citing it."},
        {"eaten, never retrieved", QString::number(k.Eaten), Ui::Blue,
         "Crawled, taken into a model, and never used to answer anything. On most sites this is the largest "
         "category there is — and an aggregate view hides it completely."},
        {"never crawled", QString::number(k.Never), Ui::Purple,
         "Google knows the page exists. No AI crawler has ever touched it. A page nobody has crawled cannot "
         "be "
         "cited by anyone, at any price."},
        {"critical crawler errors", QString::number(k.ServerErrors), k.ServerErrors > 0 ? Ui::Red : Ui::Muted,
         "Your server returned a 5xx to a crawler. It came, and it left with nothing."},
    };
    auto* row = new QWidget;
    row->setObjectName("headlineTiles");
    auto* grid = new QGridLayout(row);
    grid->setContentsMargins(0, 0, 0, 22);
    grid->setSpacing(0);
    int i = 0;
    for (const Tile& t : tiles) {
        auto* value = Ui::T(t.Value, 25, t.Brush, 700);
        value->setObjectName("tileValue");
        auto* label = Ui::T(QString::fromUtf8(t.Label), 10, Ui::Muted, 400);
        label->setObjectName("tileLabel");
        auto* box = new Box;
        box->setObjectName(QStringLiteral("tile:") + QString::fromUtf8(t.Label));
        // Neighbouring tiles share the line between them: only the first draws its left side.
        box->SetBackground(Ui::Card)
            ->SetBorder(Ui::Line, {i == 0 ? 1 : 0, 1, 1, 1})
            ->SetPadding({20, 18, 20, 18});
        box->SetChild(Ui::Col(5, {value, label}));
        // Six equal columns: a long label is cut inside its tile rather than widen the page.
        box->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        Ui::Tip(box, QString::fromUtf8(t.Tip));
        grid->addWidget(box, 0, i);
        grid->setColumnStretch(i, 1);
        ++i;
    }
    return row;
}

int SafeCount(MainWindow& w, const std::string& name) {
    try {
        return w.PanelCount(name);
    } catch (const std::exception&) {
        return 0;  // a file that cannot be read counts as nothing registered
    }
}

void Select(MainWindow& w, QAbstractButton* button, const std::string& name) {
    QObject::connect(button, &QAbstractButton::clicked, &w, [win = &w, name] {
        Later(win, [win, name] {
            win->SelectedPanel = name;
            win->RepaintPanel();
            // The card may open below the view (a tall tab above it): bring it in.
            win->RevealInPage(win->PageHost->findChild<QWidget*>("panelCard"));
        });
    });
}

QWidget* Instruments(MainWindow& w) {
    QWidget* chips = WrapPanel("instrumentChips");
    for (const std::string& name : Help::Instruments()) {
        const int count = SafeCount(w, name);
        Button* chip = Ui::ToolChip(Ui::Q(name), count, name == w.SelectedPanel, count == 0);
        chip->setObjectName(QStringLiteral("chip:") + Ui::Q(name));
        std::string tip = Help::Chip(name);
        if (count == 0) tip += kEmptySentence;
        Ui::Tip(chip, Ui::Q(tip));
        Select(w, chip, name);
        chips->layout()->addWidget(chip);
    }
    auto* block = Ui::Col(0, {Ui::Eyebrow(QStringLiteral("INSTRUMENTS"),
                                          QStringLiteral("You register something here BEFORE the outcome is "
                                                         "known. The log grades it afterwards."),
                                          Ui::Amber),
                              chips});
    block->setObjectName("instrumentsBlock");
    block->SetMargin({0, 0, 0, 14});
    return block;
}

QWidget* Reports(MainWindow& w) {
    QWidget* pills = WrapPanel("reportPills");
    for (const std::string& name : Help::Reports()) {
        const int count = SafeCount(w, name);
        const QString note = name == "Funnel" || name == "Trend" ? QString() : Ui::Q(N0(count));
        const QString badge = name == "Crawlers" && w.LastIntel.NewCrawlers > 0
                                  ? QString::number(w.LastIntel.NewCrawlers) + QStringLiteral(" new")
                                  : QString();
        Button* pill = Ui::ReportPill(Ui::Q(name), note, name == w.SelectedPanel, badge);
        pill->setObjectName(QStringLiteral("pill:") + Ui::Q(name));
        Ui::Tip(pill, Ui::Q(Help::Chip(name)));
        Select(w, pill, name);
        pills->layout()->addWidget(pill);
    }
    auto* block = Ui::Col(0, {Ui::Eyebrow(QStringLiteral("REPORTS"),
                                          QStringLiteral("What the log already says. Read-only — nothing to "
                                                         "register, nothing to get wrong."),
                                          Ui::Dim),
                              pills});
    block->setObjectName("reportsBlock");
    block->SetMargin({0, 0, 0, 16});
    return block;
}

QWidget* Badge(const std::string& word) {
    const QColor brush = word == "UNPROVEN" ? Ui::Amber : Ui::Green;
    auto* badge = new Box;
    badge->setObjectName("verdictBadge");
    badge->SetBackground(Ui::Clear)->SetBorder(brush, 1)->SetCornerRadius(2)->SetPadding({6, 2, 6, 2});
    badge->SetMargin({10, 0, 0, 0});
    badge->SetChild(Ui::T(Ui::Q(word), 9, brush, 700));
    Ui::Tip(badge, Ui::Q(Help::Word(word).value_or(std::string())));
    return badge;
}

}  // namespace

namespace Panels {

Builder BuilderFor(std::string_view name) {
    struct Entry {
        std::string_view Name;
        Builder Build;
    };
    static constexpr Entry table[] = {
        {"Funnel", &FunnelPanel},
        {"Trend", &TrendPanel},
        {"The Gap", &GapPanel},
        {"Visit Rate", &VisitRatePanel},
        {"Zero-Click Gap", &ZeroClickPanel},
        {"Newly Cited", &NewlyCitedPanel},
        {"Gone Quiet", &GoneQuietPanel},
        {"Lag", &LagPanel},
        {"Coverage", &CoveragePanel},
        {"Contamination", &ContaminationPanel},
        {"Errors", &ErrorsPanel},
        {"Crawlers", &CrawlersPanel},
        {"Shadow", &ShadowPanel},
        {"The Lab", &LabPanel},
        {"Series", &SeriesPanel},
        {"Forecast", &ForecastPanel},
        {"Trials", &TrialsPanel},
        {"Watchlist", &WatchlistPanel},
        {"Discovery", &DiscoveryPanel},
        {"Forced", &ForcedPanel},
    };
    for (const Entry& e : table)
        if (e.Name == name) return e.Build;
    return nullptr;
}

Box* Card(MainWindow& w, const std::string& name, Result result) {
    auto* header = new QWidget;
    auto* columns = new QGridLayout(header);
    columns->setContentsMargins(0, 0, 0, 0);
    columns->setSpacing(0);
    auto* title = Ui::Display(Ui::Q(result.Title), 19);
    title->setObjectName("panelTitle");
    Ui::Tip(title, Ui::Q(Help::Panel(name)));
    columns->addWidget(title, 0, 0, Qt::AlignVCenter);
    columns->addWidget(Badge(result.Verdict), 0, 1, Qt::AlignVCenter);
    columns->setColumnStretch(2, 1);
    if (result.CsvKind) {
        Button* link = Ui::Link(QStringLiteral("export csv ↓"));
        link->setObjectName("panelCsvLink");
        QObject::connect(link, &QAbstractButton::clicked, &w,
                         [win = &w, kind = *result.CsvKind] { win->SaveCsv(kind); });
        columns->addWidget(link, 0, 3, Qt::AlignVCenter);
    }

    auto* subtitle = Ui::T(Ui::Q(result.Subtitle), 11.5, Ui::Muted);
    subtitle->setObjectName("panelSubtitle");
    subtitle->setWordWrap(true);
    subtitle->SetLineHeight(17);
    subtitle->SetMargin({0, 8, 0, 16});

    auto* inner = new QWidget;
    auto* rows = new QGridLayout(inner);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(0);
    rows->addWidget(header, 0, 0);
    rows->addWidget(subtitle, 1, 0);
    rows->addWidget(result.Body ? result.Body : new Box, 2, 0);
    rows->setRowStretch(2, 1);

    auto* card = new Box;
    card->setObjectName("panelCard");
    card->SetBackground(Ui::Card)
        ->SetBorder(Ui::Line, 1)
        ->SetPadding({22, 20, 22, 20})
        ->SetMargin({0, 0, 0, 18});
    card->SetChild(inner);
    return card;
}

}  // namespace Panels

std::shared_ptr<const Core::TarrowDoc> MainWindow::Doc() {
    return pageDoc_ ? pageDoc_ : Core::Api::Hosts(std::nullopt).Doc;
}

namespace {

// Holds one document for the builders of one (partial) build of the page.
struct PageDoc {
    PageDoc(std::shared_ptr<const Core::TarrowDoc>& slot, std::shared_ptr<const Core::TarrowDoc> from)
        : doc(slot) {
        doc = std::move(from);
    }
    ~PageDoc() { doc.reset(); }
    std::shared_ptr<const Core::TarrowDoc>& doc;
};

}  // namespace

QWidget* MainWindow::IntelPage() {
    std::shared_ptr<const Core::TarrowDoc> doc = Core::Api::Hosts(std::nullopt).Doc;
    shownDoc_ = doc;
    const PageDoc held(pageDoc_, std::move(doc));
    auto* page = new QWidget;
    page->setObjectName("intelPage");
    auto* grid = new QGridLayout(page);
    grid->setContentsMargins(28, 10, 28, 0);
    grid->setSpacing(0);
    // In this order: the counts of the chips and pills come before the selected panel is built.
    grid->addWidget(ReportTabs(*this), 0, 0);
    grid->addWidget(Tiles(*this), 1, 0);
    grid->addWidget(Instruments(*this), 2, 0);
    grid->addWidget(Reports(*this), 3, 0);
    grid->addWidget(PanelBody(), 5, 0);
    grid->setRowStretch(6, 1);
    return page;
}

void MainWindow::RepaintPanel() {
    auto* page = CurrentPage == Page::Intel ? PageHost->findChild<QWidget*>("intelPage") : nullptr;
    auto* grid = page ? qobject_cast<QGridLayout*>(page->layout()) : nullptr;
    if (!grid) {
        Repaint();
        return;
    }
    // Only the chips, the pills and the card depend on the selection; the tabs above keep their
    // state and the viewer its scroll position. They are built from the document the page was
    // built from while the store still keeps it (a whole build takes one document for all its
    // parts), without asking the store again.
    std::shared_ptr<const Core::TarrowDoc> doc = shownDoc_.lock();
    if (!doc) doc = Core::Api::Hosts(std::nullopt).Doc;
    const PageDoc held(pageDoc_, std::move(doc));
    const auto replace = [grid](int row, QWidget* fresh) {
        if (QLayoutItem* item = grid->itemAtPosition(row, 0); item && item->widget()) {
            QWidget* old = item->widget();
            grid->removeWidget(old);
            delete old;
        }
        grid->addWidget(fresh, row, 0);
    };
    // In the order of a whole build: the counts before the selected panel.
    replace(2, Instruments(*this));
    replace(3, Reports(*this));
    replace(5, PanelBody());
    // While the new blocks are laid out the page is briefly shorter, which would pull the view
    // up: put it back where it was once they have their sizes.
    if (auto* scroll = PageHost->findChild<QScrollArea*>("pageScroll")) {
        QScrollBar* bar = scroll->verticalScrollBar();
        QTimer::singleShot(0, scroll, [bar, value = bar->value()] {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
            bar->setValue(value);
        });
    }
}

int MainWindow::PanelCount(const std::optional<std::string>& name) {
    if (!name) return 0;
    const std::string& n = *name;
    const auto size = [](const auto& list) { return static_cast<int>(list.size()); };
    if (n == "Watchlist") return size(Core::Watch::Rows(*Doc()));
    if (n == "Discovery") {
        int total = 0;
        for (const Core::WatchRow& row : Core::Watch::Rows(*Doc()))
            total += size(Core::Api::DiscoveryFor(row.Item.host, row.Item.page));
        return total;
    }
    if (n == "The Lab") return Core::Lab::Score().Total();
    if (n == "Series") return size(Core::Lab::Series());
    if (n == "Trials") return size(Core::Trials::Results(*Doc()));
    if (n == "Forecast") return size(Core::Fx::All());
    if (n == "Forced") return LastForced ? LastForced->Total : 0;
    if (n == "The Gap") {
        if (!LastGap) return 0;
        return static_cast<int>(
            std::count_if(LastGap->Rows.begin(), LastGap->Rows.end(),
                          [](const Core::Store::RatioRow& r) { return r.Citations > 0; }));
    }
    if (n == "Visit Rate")
        return static_cast<int>(
            std::count_if(LastTarrow.Ratios.begin(), LastTarrow.Ratios.end(),
                          [](const Core::Store::RatioRow& r) { return Core::Store::Counted(r.Engine); }));
    if (n == "Trend") return size(LastTarrow.Trend);
    if (n == "Zero-Click Gap") return size(LastIntel.Zero);
    if (n == "Newly Cited") return size(LastIntel.Newly);
    if (n == "Gone Quiet") return size(LastIntel.Quiet);
    if (n == "Lag") return size(LastIntel.Lag);
    if (n == "Coverage") return size(LastIntel.Coverage);
    if (n == "Errors") return size(LastIntel.Errors);
    if (n == "Crawlers") return size(LastIntel.Crawlers);
    if (n == "Shadow") return size(LastIntel.Shadow);
    if (n == "Contamination") return size(LastIntel.Contamination.Rows);
    return 0;
}

QWidget* MainWindow::PanelBody() {
    PanelResult result;
    try {
        result = BuildPanel();
    } catch (const std::exception& e) {
        result = PanelResult();
        result.Title = SelectedPanel;
        result.Body = Failure(e.what());
    }
    return Panels::Card(*this, SelectedPanel, std::move(result));
}

MainWindow::PanelResult MainWindow::BuildPanel() {
    if (const Panels::Builder build = Panels::BuilderFor(SelectedPanel)) {
        PanelResult result = build(*this);
        if (!result.Body) result.Body = new Box;
        return result;
    }
    PanelResult empty;
    empty.Body = new Box;
    return empty;
}

}  // namespace Tarrow::App
