// The main window's frame and its refresh cycle over a store in a data folder of the test's own.

#include "app/shell/main_window.h"
#include "app/shell/ui.h"
#include "app_test_support.h"

#include "core/base/clock.h"
#include "core/base/time.h"
#include "core/facade/demo.h"
#include "core/store/store.h"

#include <QApplication>
#include <QFile>
#include <QRegularExpression>
#include <QScrollArea>
#include <QTimer>
#include <QtTest>

#include <cstdlib>

using namespace Tarrow::App;
namespace Core = Tarrow::Core;

namespace {

// A store holding the given properties, saved at a fixed local time.
void SaveStore(std::initializer_list<const char*> hosts) {
    Core::TarrowDoc doc = Core::Store::Blank();
    for (const char* host : hosts) {
        Core::SiteDoc& site = Core::Store::Site(doc, host);
        site.Lines = 1;
        Core::Store::Page(site, "/p").Cites->insert_or_assign("ChatGPT", 2);
    }
    // Save takes no path, so the caller must already have its Testing::DataFolder in place. The
    // save time comes from the clock that init fixes, which is why the window can be checked
    // against an exact "last scan" text.
    QVERIFY(Core::Store::Save(doc));
}

// Navigation replaces the host's child, so call this again after each click instead of keeping the
// pointer. The cast gives null when the child is not a scroll area.
QScrollArea* PageScroll(MainWindow& w) {
    return qobject_cast<QScrollArea*>(w.PageHost->Child());
}

}  // namespace

// Each test creates its data folder first, then the store if it needs one, and the window last,
// because the window loads the store while it is being constructed. Tests then set the window's
// fields directly and call Refresh to carry them to the controls, or click a button and read the
// result.
class MainWindowTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { Testing::UseInvariantCulture(); }
    // Runs before each test. Expected texts such as "last scan 2025-03-01 14:05:09" and the start
    // of the tips marker rest on this value.
    void init() { Core::Clock::SetFixed(*Core::Time::ParseIso("2025-03-01T14:05:09")); }
    // Qt Test calls this after each test, including one that returned early from a failed check,
    // so neither the fixed clock nor demo mode reaches the next test.
    void cleanup() {
        Core::Clock::Reset();
        Core::Demo::SetOn(false);
    }

    void EmptyStore() {
        // Declared before the window so that it is destroyed after it: the folder is there for the
        // window's whole life.
        Testing::DataFolder data;
        MainWindow w;
        QCOMPARE(w.windowTitle(), QString("Orvane Desk"));
        QCOMPARE(w.size(), QSize(1440, 940));
        QCOMPARE(w.minimumSize(), QSize(900, 640));
        // Loading stamps the new document with the time, but nothing has been scanned yet.
        QVERIFY(!w.LastStatus.StoreDate.empty());
        // Zero takes the plural, and there is no "last scan" part although StoreDate is set, so
        // the date alone must not bring that part up.
        QCOMPARE(w.SitesLine->text(), QString("0 properties"));
        QCOMPARE(w.FooterText->text(), "v1.21.0   ·   store: " + data.Path() +
                                           "/tarrow.json   ·   your logs never leave this computer");
        QVERIFY(!w.ScanButton->isEnabled());
        QVERIFY(w.StatusText->text().isEmpty());
        // The window is never shown here, so isVisible would be false for every child. isHidden
        // tells whether the widget itself is set to stay hidden.
        QVERIFY(w.DemoBadge->isHidden());
        QVERIFY(w.DropOverlay->isHidden());
        QVERIFY(w.Tray->isHidden());
        QCOMPARE(w.PropButton->Label()->text(), QString("All properties  ▾"));
        QCOMPARE(w.PropButton->Label()->Foreground(), Ui::Muted);
        // The constructor seeds the data folder.
        QVERIFY(QFileInfo(data.Path()).isDir());
    }

    void SitesLineCountsPropertiesAndNamesTheLastScan() {
        struct Case {
            std::initializer_list<const char*> hosts;
            const char* count;
        };
        // One host and two hosts cover both word forms: {"a.com"} gives "1 property", {"a.com",
        // "b.org"} gives "2 properties".
        for (const Case& c : {Case{{"a.com"}, "1 property"}, Case{{"a.com", "b.org"}, "2 properties"}}) {
            Testing::DataFolder data;
            SaveStore(c.hosts);
            MainWindow w;
            QCOMPARE(w.SitesLine->text(), QString(c.count) + " · last scan 2025-03-01 14:05:09");
        }
    }

    void StagedFilesEnableTheScan() {
        Testing::DataFolder data;
        MainWindow w;
        w.Staged = {"/tmp/a.log", "/tmp/b.log"};
        w.Refresh();
        QVERIFY(w.ScanButton->isEnabled());
        QCOMPARE(w.StatusText->text(), QString("2 file(s) staged"));
        // An empty list turns the button off again but writes no new status, so the earlier count
        // of two stays on screen.
        w.Staged.clear();
        w.Refresh();
        QVERIFY(!w.ScanButton->isEnabled());
        QCOMPARE(w.StatusText->text(), QString("2 file(s) staged"));  // left as it was

        // While a scan runs the button stays off and the outcome line stays.
        w.Scanning = true;
        w.StatusText->setText("scanning…");
        // One staged file would otherwise enable the button and replace the status with a count.
        // Scanning has to hold back both.
        w.Staged = {"/tmp/c.log"};
        w.Refresh();
        QVERIFY(!w.ScanButton->isEnabled());
        QCOMPARE(w.StatusText->text(), QString("scanning…"));
        // A click reaches the controls by way of navigation and not a direct Refresh call, and the
        // scanning state must survive that route too.
        QTest::mouseClick(w.NavIntel, Qt::LeftButton);
        QVERIFY(!w.ScanButton->isEnabled());
        QCOMPARE(w.StatusText->text(), QString("scanning…"));
    }

    void PropertyCaption() {
        Testing::DataFolder data;
        SaveStore({"my-shop.com"});
        MainWindow w;
        w.Filter = "my-shop.com";
        w.Refresh();
        // The caption is made from the host: "my-shop.com" loses its ending, the hyphen becomes a
        // space and each word gets a capital.
        QCOMPARE(w.PropLabel(), QString("My Shop"));
        QCOMPARE(w.PropButton->Label()->text(), QString("My Shop  ▾"));
        QCOMPARE(w.PropButton->Label()->Foreground(), Ui::Ink);
        QCOMPARE(w.PropButton->Label()->Weight(), 700);

        // This host is not in the store, so the caption falls back to the host as written. The
        // weight is still 700, because it follows the filter being set and not the host being
        // found.
        w.Filter = "gone.example";
        w.Refresh();
        QCOMPARE(w.PropLabel(), QString("gone.example"));
        QCOMPARE(w.PropButton->Label()->Weight(), 700);
    }

    void DemoModeHidesNames() {
        Testing::DataFolder data;
        SaveStore({"my-shop.com"});
        // Switched on before the window exists, so the constructor already builds its texts in
        // demo mode.
        Core::Demo::SetOn(true);
        MainWindow w;
        w.Filter = "my-shop.com";
        w.Refresh();
        QVERIFY(!w.DemoBadge->isHidden());
        QVERIFY(w.FooterText->text().contains("store: (hidden in demo mode)   ·"));
        QVERIFY(!w.FooterText->text().contains(data.Path()));
        QCOMPARE(w.PropLabel(), Ui::Q(Core::Demo::Host("my-shop.com")));
        // The comparison above would also pass if Demo::Host returned its input unchanged; this
        // rules that out.
        QVERIFY(w.PropLabel() != "my-shop.com");
    }

    void NavigationMarksTheCurrentPageAndRebuildsIt() {
        Testing::DataFolder data;
        MainWindow w;
        QCOMPARE(w.CurrentPage, MainWindow::Page::Tarrow);
        QVERIFY(PageScroll(w)->findChild<QWidget*>("tarrowPage"));
        QTest::mouseClick(w.NavIntel, Qt::LeftButton);
        QCOMPARE(w.CurrentPage, MainWindow::Page::Intel);
        QVERIFY(PageScroll(w)->findChild<QWidget*>("intelPage"));
        QCOMPARE(w.NavIntel->Background().name(), QString("#12313c"));
        QCOMPARE(w.NavIntel->BorderBrush().name(), QString("#1d5266"));
        QCOMPARE(w.NavIntel->Label()->Foreground(), Ui::Blue);
        QCOMPARE(w.NavIntel->Label()->Weight(), 700);
        // name() leaves out the alpha channel, so transparency has to be checked separately.
        QCOMPARE(w.NavTarrow->Background().alpha(), 0);
        QCOMPARE(w.NavTarrow->BorderBrush(), Ui::Line);
        QCOMPARE(w.NavTarrow->Label()->Foreground(), Ui::Muted);
        QCOMPARE(w.NavTarrow->Label()->Weight(), 400);

        // The current button rebuilds the page without changing it.
        QPointer<QScrollArea> before = PageScroll(w);
        QTest::mouseClick(w.NavIntel, Qt::LeftButton);
        QCOMPARE(w.CurrentPage, MainWindow::Page::Intel);
        // The QPointer turns null when its object is destroyed, so this shows that the old page is
        // already gone when the click returns, even though the page stayed the same.
        QVERIFY(before.isNull());
        QVERIFY(PageScroll(w));
        QCOMPARE(PageScroll(w)->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
        QCOMPARE(PageScroll(w)->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    }

    void ToolbarTexts() {
        Testing::DataFolder data;
        MainWindow w;
        const std::pair<const char*, const char*> buttons[] = {{"＋ Add files", "addFilesButton"},
                                                               {"Recent  ▾", "recentButton"},
                                                               {"Scan logs now", "scanButton"},
                                                               {"Tarrow", "navTarrow"},
                                                               {"Intelligence", "navIntel"},
                                                               {"View  ▾", "viewButton"},
                                                               {"Tag pages  ▾", "tagButton"},
                                                               {"?  Tips", "tipsButton"},
                                                               {"⚙", "gearButton"}};
        for (const auto& [label, name] : buttons) {
            Button* b = w.findChild<Button*>(name);
            QVERIFY2(b, name);
            QCOMPARE(b->Label()->text(), QString(label));
            QVERIFY2(!b->toolTip().isEmpty(), name);
        }
        QCOMPARE(w.findChild<Button*>("addFilesButton")->toolTip(),
                 QString("Add raw access logs (.log, .gz, or extensionless) and Google Search Console CSV "
                         "exports.\n\nYou can also just drop them anywhere on the window."));
        QVERIFY(
            Testing::FindText(&w, "answer-surface serves, counted from the ballots — not the exit polls"));
        QVERIFY(Testing::FindText(&w, "DEMO · names anonymised"));
        QVERIFY(Testing::FindText(&w, "Drop to add"));
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QVERIFY(!w.grab().isNull());
    }

    void ToolbarKeepsWholeLabelsAndTheStatusLine() {
        Testing::DataFolder data;
        MainWindow w;
        w.Staged = {"/tmp/a.log", "/tmp/b.log"};
        w.Refresh();
        const char* names[] = {"addFilesButton", "recentButton", "scanButton", "navTarrow",  "navIntel",
                               "propButton",     "viewButton",   "tagButton",  "tipsButton", "gearButton"};
        struct Case {
            QSize size;
            bool wraps;
        };
        // The first size is the one the window opens with, the second its minimum, so the toolbar
        // is checked at its tightest allowed width.
        for (const Case& c : {Case{{1440, 940}, false}, Case{{900, 640}, true}}) {
            w.resize(c.size);
            w.show();
            QVERIFY(QTest::qWaitForWindowExposed(&w));
            // The window system may apply a resize late, so this polls until the size has arrived
            // before any geometry is measured.
            QTRY_COMPARE(w.size(), c.size);
            // Maps a widget's rectangle into window coordinates, so that widgets with different
            // parents can be compared.
            const auto at = [&w](const QWidget* x) { return QRect(x->mapTo(&w, QPoint(0, 0)), x->size()); };
            for (const char* name : names) {
                Button* b = w.findChild<Button*>(name);
                TextBlock* label = b->Label();
                // Compares the text's width in pixels with the room inside the label, which
                // catches a caption that is cut off.
                QVERIFY2(
                    label->fontMetrics().horizontalAdvance(label->text()) <= label->contentsRect().width(),
                    name);
                QVERIFY2(b->width() >= b->sizeHint().width(), name);
                QVERIFY2(w.rect().contains(at(b)), name);
            }
            // The seven controls take a second line only when one is too narrow for them.
            const int firstLine = at(w.findChild<Button*>("addFilesButton")).bottom();
            // On a shared line the tag button's top lies above the first button's bottom. If the
            // first button spans y 10 to 39, a top of 10 means one line and a top of 46 means it
            // wrapped.
            QCOMPARE(at(w.TagButton).top() > firstLine, c.wraps);
            // The status line stays, wide enough for the staged count.
            QVERIFY(w.StatusText->isVisible());
            QCOMPARE(w.StatusText->text(), QString("2 file(s) staged"));
            QVERIFY(w.StatusText->fontMetrics().horizontalAdvance(w.StatusText->text()) <=
                    w.StatusText->contentsRect().width());
            QVERIFY(w.rect().contains(at(w.StatusText)));
        }
    }

    void FirstRunTipsMarker() {
        // The offset depends on the machine's time zone, so only its shape is checked.
        const QRegularExpression form(R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{7}[+-]\d\d:\d\d$)");
        struct Case {
            const char* splash;  // the value of QM_NO_SPLASH, or null for none
            bool marked;
        };
        // The first-run tips open modally once the window shows; close whatever opens.
        Testing::Dismisser closer(20);
        // "0" must act like an unset variable: its mere presence does not suppress the tips. Each
        // case gets a new folder, so no marker carries over.
        for (const Case& c : {Case{"1", false}, Case{"0", true}, Case{nullptr, true}}) {
            Testing::DataFolder data;
            if (c.splash)
                ::setenv("QM_NO_SPLASH", c.splash, 1);
            else
                ::unsetenv("QM_NO_SPLASH");
            {
                MainWindow w;
                w.show();
                QVERIFY(QTest::qWaitForWindowExposed(&w));
                QTest::qWait(100);
            }
            QFile marker(data.Path() + "/.tips-seen");
            QCOMPARE(marker.exists(), c.marked);
            if (c.marked) {
                QVERIFY(marker.open(QIODevice::ReadOnly));
                const QString text = QString::fromUtf8(marker.readAll());
                QVERIFY2(form.match(text).hasMatch(), qPrintable(text));
                // The fixed clock holds whole seconds, so all seven fraction digits are zero.
                QVERIFY(text.startsWith("2025-03-01T14:05:09.0000000"));
                marker.close();
                // Present: left alone.
                QVERIFY(marker.open(QIODevice::WriteOnly | QIODevice::Truncate));
                // Content the window would never write itself, so reading "x" back after a second
                // window proves that the marker was not rewritten.
                marker.write("x");
                marker.close();
                {
                    MainWindow w;
                    w.show();
                    QVERIFY(QTest::qWaitForWindowExposed(&w));
                    QCoreApplication::processEvents();
                }
                QVERIFY(marker.open(QIODevice::ReadOnly));
                QCOMPARE(marker.readAll(), QByteArray("x"));
            }
        }
        ::setenv("QM_NO_SPLASH", "1", 1);
    }
};

// Creates the QApplication that widgets need and runs the private slots in the order they are
// declared.
QTEST_MAIN(MainWindowTest)
#include "main_window_test.moc"
