/*
 * Builds the frame of the application window and keeps it in step with the store. The constructor
 * stacks the rows, lays the drop overlay over them and ends in Refresh, which reads the core into
 * the Last... members, updates the frame's controls from them and has Repaint build the current
 * page anew. The Build methods must run before the first Refresh, because it writes through the
 * control pointers they set. Filter, CurrentPage, Staged and Scanning are the shared state: a flow
 * changes them and then refreshes. Drags reach the window through an event filter on the content
 * widget.
 */
#include "app/shell/main_window.h"

#include "app/shell/flow_layout.h"
#include "app/shell/ui.h"

#include "core/base/clock.h"
#include "core/base/files.h"
#include "core/base/folder_lock.h"
#include "core/base/time.h"
#include "core/facade/demo.h"
#include "core/store/methods.h"

#include <QApplication>
#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QGridLayout>
#include <QIcon>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QShowEvent>
#include <QTimer>

#include <algorithm>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <initializer_list>

namespace Tarrow::App {

namespace {

// The optional always holds a value, even for "All properties": the core then gets that caption as
// an ordinary string, not an empty optional.
const std::optional<std::string> AsFilter(const std::string& filter) {
    return filter;
}

// "+hh:mm" of a local offset from UTC.
std::string OffsetText(std::chrono::seconds offset) {
    // The division drops the seconds toward zero. An offset of 5400 s gives 90 minutes and
    // "+01:30"; -12600 s gives -210 and "-03:30"; -30 s gives 0 and so "+00:00".
    const int64_t minutes = offset.count() / 60;
    // The sign is split off first, so that the division and remainder below work on a value that
    // is not negative and give plain digits.
    const int64_t a = minutes < 0 ? -minutes : minutes;
    std::string out = minutes < 0 ? "-" : "+";
    const int64_t h = a / 60, m = a % 60;
    // The second remainder keeps the tens place to one digit, so the character stays within '0' to
    // '9' whatever the hours are.
    out += char('0' + h / 10 % 10);
    out += char('0' + h % 10);
    out += ':';
    out += char('0' + m / 10);
    out += char('0' + m % 10);
    return out;
}

}  // namespace

MainWindow::MainWindow() {
    setObjectName("mainWindow");
    setWindowTitle(QStringLiteral("Orvane Desk"));
    // The data folder exists from here on, with the starter method files in it.
    Core::Store::SeedManifestIfEmpty();
    const QIcon icon(QStringLiteral(":/AppIcon.ico"));
    if (!icon.isNull()) setWindowIcon(icon);
    resize(1440, 940);
    setMinimumSize(900, 640);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Ui::Bg);
    setPalette(pal);
    setAutoFillBackground(true);

    auto* frame = new QWidget;
    auto* rows = new QVBoxLayout(frame);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(0);
    rows->addWidget(BuildMasthead());
    rows->addWidget(Ui::Hairline(2, Ui::Olive));
    rows->addWidget(BuildToolbar());
    rows->addWidget(BuildTray());
    PageHost = new Box;
    PageHost->setObjectName("pageHost");
    // The stretch of 1 gives the page host the height that the other rows leave.
    rows->addWidget(PageHost, 1);
    rows->addWidget(Ui::Hairline(1));
    rows->addWidget(BuildFooter());

    // The overlay lies over the whole frame, in the same cell.
    content_ = new QWidget;
    content_->setObjectName("windowContent");
    auto* stack = new QGridLayout(content_);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->addWidget(frame, 0, 0);
    DropOverlay = BuildDropOverlay();
    stack->addWidget(DropOverlay, 0, 0);
    // Both widgets share one cell, so the stacking order decides which is drawn on top; the
    // overlay must be above the frame when it is shown.
    DropOverlay->raise();
    // A drag over a child that takes no drops goes to the nearest ancestor that does, so this one
    // widget catches drops over the whole frame. It is a plain QWidget without handlers of its
    // own, hence the filter, which passes its events to eventFilter.
    content_->setAcceptDrops(true);
    content_->installEventFilter(this);
    setCentralWidget(content_);

    Refresh();
}

QWidget* MainWindow::BuildMasthead() {
    auto* w = new QWidget;
    auto* grid = new QHBoxLayout(w);
    grid->setContentsMargins(24, 20, 24, 14);
    grid->setSpacing(0);

    auto* chip = new Box;
    chip->SetBackground(Ui::Panel)->SetBorder(Ui::Line, 1)->SetCornerRadius(2)->SetPadding({6, 2, 6, 2});
    chip->SetChild(Ui::T(QStringLiteral("desktop"), 10, Ui::Muted, 400));
    DemoBadge = new Box;
    DemoBadge->setObjectName("demoBadge");
    DemoBadge->SetBackground(Ui::Hex("#3a2a00"))
        ->SetBorder(Ui::Amber, 1)
        ->SetCornerRadius(2)
        ->SetPadding({7, 2, 7, 2});
    DemoBadge->SetChild(Ui::T(QStringLiteral("DEMO · names anonymised"), 10, Ui::Amber, 700));
    Ui::Tip(DemoBadge,
            QStringLiteral("Anonymises hostnames and page paths for screenshots. EVERY NUMBER STAYS REAL."));
    // Hidden until Refresh finds demo mode on; the visibility is set again at each refresh.
    DemoBadge->hide();
    auto* name = Ui::T(QStringLiteral("Orvane Desk"), 30, Ui::White, 600, Ui::Serif());
    auto* left = Ui::Col(
        2, {Ui::Row({name, chip, DemoBadge}),
            Ui::T(QStringLiteral("answer-surface serves, counted from the ballots — not the exit polls"), 11,
                  Ui::Muted, 400)});
    // Created empty, because the number of properties and the scan date are known only once
    // Refresh has read the status.
    SitesLine = Ui::T(QString(), 11, Ui::Dim, 400);
    SitesLine->setObjectName("sitesLine");
    SitesLine->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    auto* right = Ui::Col(2, {SitesLine});
    right->SetAlignment(Qt::AlignRight | Qt::AlignTop);
    grid->addWidget(left, 1);
    grid->addWidget(right, 0, Qt::AlignRight);
    return w;
}

QWidget* MainWindow::BuildToolbar() {
    auto* w = new QWidget;
    auto* grid = new QHBoxLayout(w);
    grid->setContentsMargins(24, 14, 24, 14);
    grid->setSpacing(0);

    auto* add =
        Ui::Tip(Ui::AddFiles(QStringLiteral("＋ Add files")),
                QStringLiteral("Add raw access logs (.log, .gz, or extensionless) and Google Search Console "
                               "CSV exports.\n\nYou can also just drop them anywhere on the window."));
    add->setObjectName("addFilesButton");
    auto* recent =
        Ui::Tip(Ui::Ghost(QStringLiteral("Recent  ▾")),
                QStringLiteral("The files you added last, newest first. One click, no file dialog."));
    recent->setObjectName("recentButton");
    ScanButton = Ui::Tip(
        Ui::Primary(QStringLiteral("Scan logs now")),
        QStringLiteral("Read every staged file and write what it finds into the tarrow.\n\nRe-scanning "
                       "the same log is safe — events are deduplicated, so nothing is ever counted "
                       "twice."));
    ScanButton->setObjectName("scanButton");

    NavTarrow = Ui::Tip(Ui::Nav(QStringLiteral("Tarrow")),
                        QStringLiteral("Every counted event, one row each. What was measured."));
    NavTarrow->setObjectName("navTarrow");
    NavIntel =
        Ui::Tip(Ui::Nav(QStringLiteral("Intelligence")),
                QStringLiteral("The Intelligence page: six INSTRUMENTS you register claims in, and thirteen "
                               "REPORTS the log fills in by itself."));
    NavIntel->setObjectName("navIntel");
    for (Button* b : {NavTarrow, NavIntel}) b->SetCornerRadius(2)->SetPadding({12, 6, 12, 6});
    // This list drives both the click connections below and the highlighting in Refresh, so a
    // button added here gets both. Repaint however chooses between two pages only, and a further
    // page needs its own branch there.
    NavButtons = {{NavTarrow, Page::Tarrow}, {NavIntel, Page::Intel}};
    auto* navStack = new Stack(Qt::Horizontal, 2);
    navStack->Add(NavTarrow)->Add(NavIntel);
    auto* navGroup = new Box;
    navGroup->SetBorder(Ui::Line, 1)->SetCornerRadius(3)->SetPadding(2);
    navGroup->SetChild(navStack);

    PropButton =
        Ui::Tip(Ui::Ghost(QStringLiteral("All properties  ▾")),
                QStringLiteral("Filters EVERY table and EVERY panel in the app -- the tarrow and the "
                               "intelligence page both. It is global, which is why it lives up here."));
    PropButton->setObjectName("propButton");
    ViewButton =
        Ui::Tip(Ui::Ghost(QStringLiteral("View  ▾")),
                QStringLiteral("Choose which tabs show, by the job you're doing. GEO Audit, Forensics, "
                               "Freshness, Experiment -- or build a custom set that persists across "
                               "launches."));
    ViewButton->setObjectName("viewButton");
    TagButton = Ui::Tip(
        Ui::Ghost(QStringLiteral("Tag pages  ▾")),
        QStringLiteral("Build the method manifest -- tag each page with the techniques on it, so the "
                       "methods tab can show which methods earn citations. From a site backup (.zip), "
                       "a local site folder, or edit the manifest by hand."));
    TagButton->setObjectName("tagButton");

    StatusText = Ui::T(QString(), 11, Ui::Muted, 400);
    StatusText->setObjectName("statusText");
    StatusText->SetTrimmed(true);
    // The line takes the room the controls leave, and keeps at least enough for the staged
    // count even at the window's smallest; a longer outcome is cut with its ellipsis.
    StatusText->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    auto* statusBox = new Box;
    statusBox->SetMargin({16, 0, 16, 0});
    statusBox->SetChild(StatusText, Qt::AlignVCenter);
    // The 32 is the left and right margin of 16 each. The rest is the width of a three-digit
    // staged count in the label's own font, so the minimum follows the font.
    statusBox->setMinimumWidth(
        32 + StatusText->fontMetrics().horizontalAdvance(QStringLiteral("999 file(s) staged")));

    auto* tips =
        Ui::Tip(Ui::Ghost(QStringLiteral("?  Tips")),
                QStringLiteral("Tips and tricks — what to do first, and the three things nobody finds on "
                               "their own."));
    tips->setObjectName("tipsButton");
    auto* gear =
        Ui::Tip(Ui::Ghost(QStringLiteral("⚙")),
                QStringLiteral("Exports (CSV tables, public totals, proof block, user manual), demo mode, "
                               "tips, and clearing the tarrow."));
    gear->setObjectName("gearButton");

    // The seven controls wrap onto a second line when the window is too narrow for one, so
    // each keeps its whole label.
    auto* controls = new QWidget;
    controls->setObjectName("toolbarControls");
    auto* flow = new FlowLayout(controls);
    flow->setSpacing(8);
    flow->SetCentred(true);
    // The order here is the order on screen. The navigation group goes in as one widget, so its
    // two buttons are never parted when the line wraps.
    for (QWidget* c : std::initializer_list<QWidget*>{add, recent, ScanButton, navGroup, PropButton,
                                                      ViewButton, TagButton})
        flow->addWidget(c);
    grid->addWidget(controls);
    // The only item with a stretch: the status line gets the spare width, while the tips and
    // settings buttons stay at the right edge.
    grid->addWidget(statusBox, 1, Qt::AlignVCenter);
    grid->addWidget(Ui::Row({tips, gear}));

    connect(add, &QAbstractButton::clicked, this, [this] { PickFiles(); });
    connect(recent, &QAbstractButton::clicked, this, [this, recent] { RecentMenu(recent); });
    connect(ScanButton, &QAbstractButton::clicked, this, [this] { DoScan(); });
    // The page is copied into each lambda under a name of its own, so a click does not depend on
    // the loop's binding or on NavButtons keeping its elements in place.
    for (const auto& [button, page] : NavButtons)
        connect(button, &QAbstractButton::clicked, this, [this, page = page] { Navigate(page); });
    connect(PropButton, &QAbstractButton::clicked, this, [this] { PropMenu(); });
    connect(ViewButton, &QAbstractButton::clicked, this, [this] { ViewMenu(); });
    connect(TagButton, &QAbstractButton::clicked, this, [this] { TagMenu(); });
    connect(tips, &QAbstractButton::clicked, this, [this] { ShowTips(false); });
    connect(gear, &QAbstractButton::clicked, this, [this, gear] { GearMenu(gear); });
    return w;
}

QWidget* MainWindow::BuildTray() {
    TrayStrip = new Stack(Qt::Horizontal, 6);
    TrayStrip->setObjectName("trayStrip");
    auto* scroll = new QScrollArea;
    scroll->setWidget(TrayStrip);
    // Lets the strip fill the viewport when it is narrower than the tray; once its minimum width
    // is larger, the horizontal bar appears.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setFrameShape(QFrame::NoFrame);
    Tray = new Box;
    Tray->setObjectName("tray");
    Tray->SetMargin({24, 0, 24, 12});
    Tray->SetChild(scroll);
    Tray->hide();
    return Tray;
}

// Only the empty label is made here. Refresh writes the version and the store path into it, since
// the path changes to a placeholder in demo mode.
QWidget* MainWindow::BuildFooter() {
    FooterText = Ui::T(QString(), 11, Ui::Dim, 400);
    FooterText->setObjectName("footerText");
    auto* footer = new Box;
    footer->SetPadding({24, 8, 24, 8});
    footer->SetChild(FooterText);
    return footer;
}

Box* MainWindow::BuildDropOverlay() {
    auto* title = Ui::T(QStringLiteral("Drop to add"), 26, Ui::White, 400, Ui::Serif());
    title->setAlignment(Qt::AlignCenter);
    auto* note =
        Ui::T(QStringLiteral("access logs (.log, .gz, extensionless) and GSC CSV exports"), 12, Ui::Muted);
    note->setAlignment(Qt::AlignCenter);
    auto* overlay = new Box;
    overlay->setObjectName("dropOverlay");
    overlay->SetMargin(10)->SetBackground(Ui::Hex("#0d1117"))->SetBorder(Ui::Green, 2)->SetCornerRadius(6);
    overlay->SetChild(Ui::Col(6, {title, note}), Qt::AlignVCenter);
    // The effect applies to the overlay with its children, so the title and the note are drawn at
    // 92% as well and the frame shows faintly through. The overlay owns the effect.
    auto* opacity = new QGraphicsOpacityEffect(overlay);
    opacity->setOpacity(0.92);
    overlay->setGraphicsEffect(opacity);
    overlay->hide();
    return overlay;
}

void MainWindow::Refresh() {
    const auto filter = AsFilter(Filter);
    // These two reads come before any control is touched. The later steps use their results: the
    // sites line and footer read LastStatus, and PropLabel looks the filter up in LastTarrow.
    LastStatus = Core::Api::Status();
    LastTarrow = Core::Api::Tarrow(filter);
    // The summaries pass a failure on; the window then shows them empty and carries on.
    try {
        LastIntel = Core::Api::Intel(filter);
    } catch (const std::exception&) {
        // A fresh value replaces the old one, so numbers of an earlier filter do not stay on
        // display under the new one. Each summary has its own try block, so one failure leaves the
        // other two filled.
        LastIntel = Core::Store::Intel();
    }
    try {
        LastGap = Core::Api::Gap(filter);
    } catch (const std::exception&) {
        // An empty optional tells "no result" apart from a summary whose counts are zero.
        LastGap.reset();
    }
    try {
        LastForced = Core::Api::Forced(filter);
    } catch (const std::exception&) {
        LastForced.reset();
    }

    const size_t n = LastStatus.Sites.size();
    // Only a count of one takes the singular: 0 gives "0 properties", 1 gives "1 property".
    QString sites =
        QString::number(n) + (n == 1 ? QStringLiteral(" property") : QStringLiteral(" properties"));
    // An empty store has no scan to date, though loading it may have saved the document.
    if (n > 0 && !LastStatus.StoreDate.empty())
        sites += QStringLiteral(" · last scan ") + Ui::Q(Ui::Min(LastStatus.StoreDate));
    SitesLine->setText(sites);

    RebuildTray();
    // A scan needs at least one staged file and no other scan under way in this window, so the
    // flows must refresh after changing Staged or Scanning.
    ScanButton->setEnabled(!Staged.empty() && !Scanning);
    const bool staged = !Scanning && !Staged.empty();
    // With nothing staged, or during a scan, the text is left alone; this keeps a scan's outcome
    // or progress readable across a refresh.
    if (staged) StatusText->setText(QString::number(Staged.size()) + QStringLiteral(" file(s) staged"));
    // A store or settings file that does not read, or another window's save being waited for,
    // is said where the line has nothing of its own to say (an outcome just shown stays).
    if (!LastStatus.Notes.empty() && !Scanning && (staged || StatusText->text().isEmpty())) {
        QString notes;
        for (const std::string& note : LastStatus.Notes)
            notes += (notes.isEmpty() ? QString() : QStringLiteral("  ·  ")) + Ui::Q(note);
        // Takes the place of the staged count written just above. Two notes are joined by a middle
        // dot, with no separator before the first.
        StatusText->setText(notes);
    }

    const bool all = Filter == kAllProperties;
    // The content is replaced as a whole because colour and weight change with the text: muted and
    // normal without a filter, bold ink when one property is chosen.
    PropButton->SetContent(
        Ui::T(PropLabel() + QStringLiteral("  ▾"), 12, all ? Ui::Muted : Ui::Ink, all ? 400 : 700));

    const bool demo = Core::Demo::On();
    DemoBadge->setVisible(demo);
    FooterText->setText(QStringLiteral("v") + Ui::Q(Core::Api::kVersion) + QStringLiteral("   ·   store: ") +
                        (demo ? QStringLiteral("(hidden in demo mode)") : Ui::Q(LastStatus.StorePath)) +
                        QStringLiteral("   ·   your logs never leave this computer"));

    for (const auto& [button, page] : NavButtons) {
        // Both states are set in full for each button, so the one left by a page change loses its
        // highlight in the same pass that marks the new one.
        const bool current = page == CurrentPage;
        button->SetBackground(current ? Ui::Hex("#12313c") : Ui::Clear);
        button->SetBorder(current ? Ui::Hex("#1d5266") : Ui::Line, 1);
        button->Label()->SetForeground(current ? Ui::Blue : Ui::Muted);
        button->Label()->SetWeight(current ? 700 : 400);
    }
    // Comes last, so that the page is built after the new results and the filter's state are in
    // place.
    Repaint();
}

void MainWindow::Repaint() {
    auto* scroll = new QScrollArea;
    // RevealInPage finds the scroll area by this name; the two must stay the same.
    scroll->setObjectName("pageScroll");
    // A bar that is always there keeps the page width constant, whether or not the content is
    // taller than the view.
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    // The page keeps 4 pixels clear of the scroll bar.
    auto* holder = new QWidget;
    // Never squeezed below its preferred height: the viewer scrolls instead.
    holder->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
    auto* layout = new QVBoxLayout(holder);
    layout->setContentsMargins(0, 0, 4, 0);
    // Cleared before the build, so that the document of the page being replaced is not taken for
    // that of the new one. It is a weak pointer and does not keep a document alive.
    shownDoc_.reset();
    layout->addWidget(CurrentPage == Page::Intel ? IntelPage() : TarrowPage());
    scroll->setWidget(holder);
    // The host is changed only once the page is complete; if building it throws, the host still
    // holds the previous one.
    PageHost->SetChild(scroll);
}

void MainWindow::RevealInPage(QWidget* target) {
    auto* scroll = PageHost->findChild<QScrollArea*>("pageScroll");
    // A target outside the page now in the host, such as one from a page already replaced, has no
    // position in it and is ignored.
    if (!scroll || !target || !scroll->isAncestorOf(target)) return;
    // A page just put into the host is shown and laid out by queued events; this runs after them.
    QTimer::singleShot(0, scroll, [scroll, target = QPointer<QWidget>(target)] {
        // The target may be deleted before the timer fires, and the QPointer is then null. The
        // scroll area needs no such check: it is the timer's context object, so the call is
        // dropped when it is destroyed.
        if (!target) return;
        // Delivers the layout requests still waiting, so that the positions read below are the
        // final ones.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        QScrollBar* bar = scroll->verticalScrollBar();
        // Measured against the scrolled widget rather than the viewport, which puts it on the same
        // scale as the bar's value.
        const int top = target->mapTo(scroll->widget(), QPoint(0, 0)).y();
        const int bottom = top + target->height();
        const int view = scroll->viewport()->height();
        // With a view of 600 at value 0, a control from 700 to 800 gives min(700, 200) = 200 and
        // ends flush with the lower edge. One from 700 to 1600 gives min(700, 1000) = 700, so its
        // top is shown first.
        int value = bar->value();
        // A control whose top is in view stays where it is, and so does the page around it.
        if (top >= value + view) value = std::min(top, bottom - view);
        // Scrolls up when the top lies above the view: at value 900 a top of 700 sets 700. The bar
        // itself limits the value to its range.
        if (top < value) value = top;
        bar->setValue(value);
    });
}

QString MainWindow::PropLabel() const {
    if (Filter == kAllProperties) return Ui::Q(kAllProperties);
    // The comparison uses the real host, as Filter holds it; demo mode changes only the text
    // returned. LastTarrow must already be refreshed for the current filter.
    for (const auto& row : LastTarrow.Sites)
        if (row.Host == Filter)
            return Ui::Q(Core::Demo::On() ? Core::Demo::Host(row.Host)
                                          : row.DisplayName.value_or(std::string()));
    return Ui::Q(Filter);
}

void MainWindow::Navigate(Page page) {
    // The page is set before the refresh, which colours the navigation buttons by it and builds
    // the matching page. Clicking the button of the page already shown therefore re-reads the
    // core.
    CurrentPage = page;
    Refresh();
}

void MainWindow::showEvent(QShowEvent* e) {
    QMainWindow::showEvent(e);
    // A window gets a show event each time it reappears, for instance after being hidden; the flag
    // lets only the first one start the tips.
    if (opened_) return;
    opened_ = true;
    // Waits for the event loop, so the tips do not open from inside the show event. With the
    // window as context, the call is dropped if the window is destroyed first.
    QTimer::singleShot(0, this, [this] { FirstRunTips(); });
}

void MainWindow::FirstRunTips() {
    // Only the exact value "1" turns the tips off. An unset variable gives a null pointer, which
    // must be tested before the string view is made from it.
    if (const char* v = std::getenv("QM_NO_SPLASH"); v && std::string_view(v) == "1") return;
    const std::string store = Core::Api::Status().StorePath;
    const std::string folder = std::filesystem::path(store).parent_path().string();
    // A store path without a folder part has an empty parent; going on would put the marker at
    // "/.tips-seen", in the root folder. A store in "/data" gives "/data/.tips-seen".
    if (folder.empty()) return;
    const std::string marker = folder + "/.tips-seen";
    std::error_code ec;
    // This overload reports an error through ec and returns false instead of throwing, so a folder
    // that cannot be examined counts as one without a marker.
    if (std::filesystem::exists(marker, ec)) return;
    // Written before the tips open, so they show at most once per data folder. A marker that
    // cannot be written shows them again at the next start.
    try {
        const auto local = Core::Clock::LocalNow();
        const auto offset = std::chrono::duration_cast<std::chrono::seconds>(local - Core::Clock::UtcNow());
        // The lock lives until the end of the try block: it covers the writing of the marker and
        // is gone before the tips open. A failure to take it lands in the same handler as a failed
        // write.
        const Core::Files::FolderLock lock(folder);
        Core::Files::ReplaceWhole(marker, Core::Time::FormatIso7(local) + OffsetText(offset));
    } catch (const std::exception&) {
    }
    ShowTips(true);
}

bool MainWindow::eventFilter(QObject* watched, QEvent* e) {
    if (watched == content_) {
        switch (e->type()) {
            case QEvent::DragEnter:
            case QEvent::DragMove:
                // Entering and moving share one handler, and its result decides whether the event
                // stops here; true keeps it from content_.
                return DragOver(e);
            case QEvent::DragLeave:
                DragLeave();
                // Returning false lets content_ receive the leave event too, after the window has
                // dealt with it.
                return false;
            case QEvent::Drop:
                return Drop(e);
            default:
                break;
        }
    }
    // Other objects and other event types get the base class's handling, so the filter takes
    // nothing but drags and drops on the content.
    return QMainWindow::eventFilter(watched, e);
}

}  // namespace Tarrow::App
