// The toolbar's "Recent" flyout: its sections, the ages and folder it shows, and what a pick stages.

#include "app/shell/main_window.h"
#include "app/shell/ui.h"
#include "app_test_support.h"

#include "core/base/clock.h"
#include "core/facade/recents.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMenu>
#include <QPointer>
#include <QScopeGuard>
#include <QWidgetAction>
#include <QtTest>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

using namespace Tarrow::App;
namespace Core = Tarrow::Core;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// Sunday 2024-03-10 12:00:00 UTC; the local clock runs two hours ahead.
const Core::Clock::Instant kNow = std::chrono::sys_days{std::chrono::year{2024} / 3 / 10} + 12h;
constexpr std::chrono::seconds kOffset = 2h;

// The fixed time is process-wide and stays until the next call or until cleanup() resets it, so
// the last FixClock() before the flyout opens decides the ages it shows.
void FixClock(Core::Clock::Instant utc) {
    Core::Clock::SetFixed(utc, kOffset);
}

// A file with its last write time at the UTC instant when.
QString MakeFile(const QString& path, std::optional<Core::Clock::Instant> when = std::nullopt) {
    // Missing parent folders are made first. Without a write time the file keeps the real time of
    // writing, whatever the fixed clock says.
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly)) return path;
    f.write("x\n");
    f.close();
    // This has to follow close(), as writing the content would set the time anew. from_sys
    // converts because the file clock may count from another epoch than the system clock.
    if (when) fs::last_write_time(path.toStdString(), fs::file_time_type::clock::from_sys(*when));
    return path;
}

// Notes the file in the recent-files list as of the UTC instant when.
void NoteAt(const QString& path, Core::Clock::Instant when) {
    // Note() is handed no time, so the fixed clock supplies it. The clock stays at this instant
    // afterwards, and a test must call FixClock(kNow) again before it opens the flyout.
    FixClock(when);
    Core::Recents::Note({path.toStdString()});
}

// What one entry of the flyout shows.
struct Item {
    bool separator = false;
    QString kind, text, note, tip;
    QColor brush, noteBrush;
    double size = 0, noteSize = 0;
    bool enabled = true;
};

// Copies what the rows show into plain values, so a test can compare them after the flyout has
// closed.
std::vector<Item> Items(QMenu* menu) {
    std::vector<Item> out;
    for (QAction* a : menu->actions()) {
        Item item;
        item.separator = a->isSeparator();
        item.enabled = a->isEnabled();
        // An entry that is not a widget action keeps an empty kind and text, so Shape() gives "-"
        // for a separator and an empty string for anything else.
        if (auto* wa = qobject_cast<QWidgetAction*>(a)) {
            QWidget* row = wa->defaultWidget();
            item.kind = row->objectName();
            item.tip = row->toolTip();
            if (auto* t = row->findChild<TextBlock*>("menuItemText")) {
                item.text = t->text();
                item.brush = t->Foreground();
                item.size = t->Size();
            }
            // Rows without a note leave it empty. Shape() adds the " | " part by kind, so a file
            // row that lost its age would show up as "name | ".
            if (auto* n = row->findChild<TextBlock*>("menuItemNote")) {
                item.note = n->text();
                item.noteBrush = n->Foreground();
                item.noteSize = n->Size();
            }
        }
        out.push_back(item);
    }
    return out;
}

// The entries as short texts: "-" a separator, "name | age" a file row, else the text.
QStringList Shape(const std::vector<Item>& items) {
    QStringList out;
    for (const Item& i : items)
        out << (i.separator ? QString("-") : i.kind == "recentFile" ? i.text + " | " + i.note : i.text);
    return out;
}

// Runs act once the flyout shows; one that act leaves open is closed a little later, so a fault
// fails the test instead of hanging it.
void OnMenu(std::function<void(QMenu*)> act, int tries = 200) {
    // Looks for an open popup every 10 ms and schedules itself again while there is none. With 200
    // further tries that is about two seconds, after which it gives up without running act.
    QTimer::singleShot(10, [act, tries] {
        auto* m = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!m) {
            if (tries > 0) OnMenu(act, tries - 1);
            return;
        }
        // The pointer turns null when the menu is deleted, so the late timer can't touch a menu
        // that is gone. The timer is started before act runs, so it is in place whatever act does.
        QPointer<QMenu> guard(m);
        QTimer::singleShot(3000, [guard] {
            if (guard) guard->close();
        });
        act(m);
    });
}

// Clicks the entry at index the way a user does: over it, press and release.
void ClickRow(QMenu* menu, int index) {
    // value() gives null for an index outside the list, so a wrong index clicks nothing. The
    // flyout then stays open until the timer in OnMenu() closes it.
    auto* action = qobject_cast<QWidgetAction*>(menu->actions().value(index));
    if (!action) return;
    menu->setActiveAction(action);
    QWidget* row = action->defaultWidget();
    QTest::mouseClick(row, Qt::LeftButton, {}, row->rect().center());
}

Button* RecentButton(MainWindow& w) {
    return w.findChild<Button*>("recentButton");
}

// Opens the flyout, records its entries, then clicks the one at pick (none: closes it).
std::vector<Item> Open(MainWindow& w, std::optional<int> pick = std::nullopt, QString* name = nullptr) {
    std::vector<Item> seen;
    // OnMenu() merely schedules the work, so it has to come before the click that opens the
    // flyout. If no flyout shows, the returned list stays empty.
    OnMenu([&](QMenu* m) {
        // Recorded before the pick, so the result is the flyout as it was when opened. To see what
        // a pick changed, a test opens it again.
        seen = Items(m);
        if (name) *name = m->objectName();
        if (pick)
            ClickRow(m, *pick);
        else
            m->close();
    });
    // The lambda above runs inside this call, from the flyout's own event loop. It refers to
    // locals of this function, so it depends on click() not returning before the flyout is closed.
    RecentButton(w)->click();
    return seen;
}

std::vector<std::string> PathList(std::initializer_list<QString> files) {
    std::vector<std::string> out;
    for (const QString& f : files) out.push_back(f.toStdString());
    return out;
}

}  // namespace

// Each test fills a temporary data folder, which the flyout shows as "~", then builds a window and
// compares the flyout's rows as short texts. Rows are picked by their index in that list,
// separators and headers counted, so a new entry shifts the indices used here.
class RecentMenuTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { Testing::UseInvariantCulture(); }
    // No system file dialog ever opens here.
    void init() {
        MainWindow::SetFilePickerForTests(
            [](QWidget*, const QString&, const QUrl&, const QString&) { return QList<QUrl>(); });
    }
    // Clock and picker are static state shared by all tests. A picker lambda may also refer to a
    // test's locals, so it must not stay installed for the next test.
    void cleanup() {
        Core::Clock::Reset();
        MainWindow::SetFilePickerForTests({});
    }

    void BothSectionsInOrderAndAPickStagesIt() {
        Testing::DataFolder data;
        const QString logs = data.Root() + "/logs";
        // Write times order the newest section. The files to be skipped get kNow, newer than these
        // three, so any that slipped through would head the list.
        const QString a = MakeFile(logs + "/a.log", kNow - 30s);
        const QString b = MakeFile(logs + "/b.txt", kNow - 2h);
        const QString c = MakeFile(logs + "/c.csv", kNow - 3 * 24h);
        // Hidden files, excluded kinds and folders are never offered.
        for (const char* skipped : {"/.hidden", "/d.zip", "/e.PNG", "/f.exe"}) MakeFile(logs + skipped, kNow);
        QDir().mkpath(logs + "/sub");
        const QString old = MakeFile(data.Root() + "/other/old.log");
        // Ten days before March 10 is February 29, as 2024 is a leap year; an age of a week or
        // more is shown as a date.
        NoteAt(old, kNow - 10 * 24h);
        // Noted last, so its folder is the one the newest section lists. The file was written two
        // hours ago but noted five minutes ago, hence "2h ago" above and "5m ago" below.
        NoteAt(b, kNow - 5min);
        FixClock(kNow);

        MainWindow w;
        QString name;
        auto items = Open(w, std::nullopt, &name);
        QCOMPARE(name, QString("recentMenu"));
        QCOMPARE(Shape(items), QStringList({"newest in  ~/logs", "a.log | just now", "b.txt | 2h ago",
                                            "c.csv | 3d ago", "-", "recently added", "b.txt | 5m ago",
                                            "old.log | Feb 29", "-", "Browse...", "Add all 3 newest"}));
        // Indices follow the shape just checked: headers at 0 and 5, file rows at 1 to 3 and 6 to
        // 7, "Browse..." at 9, "Add all" at 10.
        for (size_t i : {0, 5}) {
            QCOMPARE(items[i].kind, QString("recentHeader"));
            QVERIFY(!items[i].enabled);
            QCOMPARE(items[i].brush, Ui::Dim);
            QCOMPARE(items[i].size, 10.0);
        }
        const std::pair<size_t, QString> tips[] = {{1, a}, {2, b}, {3, c}, {6, b}, {7, old}};
        for (const auto& [i, path] : tips) {
            QCOMPARE(items[i].tip, path);
            QVERIFY(items[i].enabled);
            QCOMPARE(items[i].brush, Ui::Ink);
            QCOMPARE(items[i].size, 12.0);
            QCOMPARE(items[i].noteBrush, Ui::Dim);
            QCOMPARE(items[i].noteSize, 10.0);
        }
        QCOMPARE(items[9].brush, Ui::Ink);
        QCOMPARE(items[9].size, 12.0);
        QCOMPARE(items[10].brush, Ui::Green);
        QCOMPARE(items[10].size, 12.0);

        // A file row stages that one file, which then heads "recently added".
        Open(w, 3);
        QCOMPARE(w.Staged, PathList({c}));
        items = Open(w);
        // mid(4) leaves out the newest section. The pick added a row to the lower one, which moves
        // "Add all" from index 10 to 11.
        QCOMPARE(Shape(items).mid(4),
                 QStringList({"-", "recently added", "c.csv | just now", "b.txt | 5m ago", "old.log | Feb 29",
                              "-", "Browse...", "Add all 3 newest"}));

        // "Add all" stages every newest file, newest first, after what was staged already.
        Open(w, 11);
        // The newest order is a, b, c, but c was staged already: it keeps its first place and is
        // not added twice.
        QCOMPARE(w.Staged, PathList({c, a, b}));
    }

    void AgesOfTheEntries() {
        struct Case {
            const char* file;
            std::chrono::seconds before;  // how long before now it was noted
            const char* shown;
        };
        // Cases sit at the edges of each unit, and ages round down: 59min 59s is still "59m ago",
        // 6 days 23 hours still "6d ago". From seven days on the date is shown, and a time ahead
        // of the clock counts as "just now". The section holds at most eight files, so a ninth
        // case would push one out.
        const Case cases[] = {
            {"half-minute", 30s, "just now"}, {"under-hour", 59min + 59s, "59m ago"},
            {"hour", 60min, "1h ago"},        {"under-day", 23h + 59min, "23h ago"},
            {"day", 24h, "1d ago"},           {"under-week", 6 * 24h + 23h, "6d ago"},
            {"week", 7 * 24h, "Mar 3"},       {"future", -1h, "just now"},
        };
        Testing::DataFolder data;
        for (const Case& c : cases) NoteAt(MakeFile(data.Root() + "/ages/" + c.file), kNow - c.before);
        FixClock(kNow);
        MainWindow w;
        const auto items = Open(w);
        // The newest section lists these files too, with ages from their write times, so the
        // search runs from the end to meet the lower section first.
        for (const Case& c : cases) {
            // The row of the file in "recently added", after the newest section's own rows.
            const auto row = std::find_if(items.rbegin(), items.rend(), [&](const Item& i) {
                return i.kind == "recentFile" && i.text == c.file;
            });
            QVERIFY2(row != items.rend(), c.file);
            QCOMPARE(row->note, QString(c.shown));
        }
    }

    void FewOrNoFiles() {
        struct Case {
            const char* name;
            std::function<void(const QString& home)> setUp;
            QStringList shape;
        };
        // The clock is not fixed here, so files just written are "just now". A single newest file
        // brings no "Add all" row, and with no files at all "Browse..." stands alone without a
        // separator.
        const Case cases[] = {
            {"no recents, empty Downloads",
             [](const QString& home) { QDir().mkpath(home + "/Downloads"); },
             {"Browse..."}},
            {"only skipped files in Downloads",
             [](const QString& home) {
                 MakeFile(home + "/Downloads/.partial");
                 MakeFile(home + "/Downloads/setup.exe");
                 MakeFile(home + "/Downloads/photo.JPG");
             },
             {"Browse..."}},
            {"one file in Downloads",
             [](const QString& home) { MakeFile(home + "/Downloads/x.log"); },
             {"newest in  ~/Downloads", "x.log | just now", "-", "Browse..."}},
            {"no Downloads folder: the home folder",
             [](const QString& home) { MakeFile(home + "/y.log"); },
             {"newest in  ~", "y.log | just now", "-", "Browse..."}},
            {"the recent file's folder is gone",
             [](const QString& home) {
                 // Noted while it exists and removed afterwards, so the list holds a path whose
                 // folder is gone. Neither that row nor that folder may show, and Downloads is
                 // used instead.
                 const QString gone = MakeFile(home + "/gone/old.log");
                 Core::Recents::Note({gone.toStdString()});
                 QDir(home + "/gone").removeRecursively();
                 MakeFile(home + "/Downloads/z.log");
             },
             {"newest in  ~/Downloads", "z.log | just now", "-", "Browse..."}},
        };
        for (const Case& c : cases) {
            // A new folder for each case keeps the files one case noted out of the next. It is
            // filled before the window is built.
            Testing::DataFolder data;
            c.setUp(data.Root());
            MainWindow w;
            QVERIFY2(Shape(Open(w)) == c.shape, c.name);
        }
    }

    void AtMostEightOfEachAndBrowse() {
        Testing::DataFolder data;
        std::vector<QString> files;
        // Write times fall with i while noted times rise, so the sections run in opposite order:
        // f0 to f7 above, f9 down to f2 below. f8 and f9 drop out of the first, f1 and f0 out of
        // the second.
        for (int i = 0; i < 10; ++i) {
            files.push_back(
                MakeFile(data.Root() + QString("/many/f%1.log").arg(i), kNow - std::chrono::hours(i)));
            NoteAt(files.back(), kNow - std::chrono::minutes(10 - i));
        }
        FixClock(kNow);
        MainWindow w;
        const QStringList shape = Shape(Open(w));
        // Header, eight files, separator, header, eight files, separator and two commands make 22
        // entries, which puts "Browse..." at index 20.
        QCOMPARE(shape.size(), 1 + 8 + 1 + 1 + 8 + 1 + 2);
        QCOMPARE(shape.mid(0, 3), QStringList({"newest in  ~/many", "f0.log | just now", "f1.log | 1h ago"}));
        QCOMPARE(shape[8], QString("f7.log | 7h ago"));
        QCOMPARE(shape.mid(10, 2), QStringList({"recently added", "f9.log | 1m ago"}));
        QCOMPARE(shape[18], QString("f2.log | 8m ago"));
        QCOMPARE(shape.last(), QString("Add all 8 newest"));

        // "Browse..." opens the picker and stages what it gives.
        QString title;
        MainWindow::SetFilePickerForTests([&](QWidget*, const QString& t, const QUrl&, const QString&) {
            title = t;
            return QList<QUrl>{QUrl::fromLocalFile(files[4])};
        });
        Open(w, 20);
        QVERIFY(!title.isEmpty());
        QCOMPARE(w.Staged, PathList({files[4]}));
    }

    void FoldersOutsideTheHomeFolderKeepTheirPath() {
        Testing::DataFolder data;
        QTemporaryDir elsewhere;
        // A sibling whose name merely starts with the home folder's name is not under it.
        const QString sibling = data.Root() + "y";
        // The sibling lies outside the data folder and needs its own removal. The guard also runs
        // when a failed QCOMPARE returns early.
        const auto removeSibling = qScopeGuard([&] { QDir(sibling).removeRecursively(); });
        for (const QString& folder : {elsewhere.path() + "/logs", sibling + "/logs"}) {
            Core::Recents::Note({MakeFile(folder + "/w.log").toStdString()});
            MainWindow w;
            // value(0) gives an empty string for an empty flyout, so the comparison fails instead
            // of reading past the end.
            QCOMPARE(Shape(Open(w)).value(0), "newest in  " + folder);
        }
    }
};

QTEST_MAIN(RecentMenuTest)
#include "recent_menu_test.moc"
