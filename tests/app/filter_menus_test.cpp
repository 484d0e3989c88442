// The toolbar's property filter and view flyouts and the custom view form behind "Custom…".

#include "app/shell/main_window.h"
#include "app/shell/ui.h"
#include "app_test_support.h"

#include "core/base/files.h"
#include "core/facade/demo.h"
#include "core/store/store.h"
#include "core/store/views.h"

#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QFile>
#include <QMenu>
#include <QPointer>
#include <QScrollArea>
#include <QWidgetAction>
#include <QtTest>

#include <functional>
#include <optional>
#include <utility>
#include <vector>

using namespace Tarrow::App;
namespace Core = Tarrow::Core;

namespace {

// The labels the custom view form must show, in its display order. The form test compares them
// index by index with what Ticks returns, so order and wording both matter. The first and third
// are longer here than in the notes of the view menu, which say just "events" and "health".
const QString kAllTabs[] = {"events · the ballots",
                            "pages",
                            "health · red ball",
                            "intersect",
                            "engines",
                            "fan-out",
                            "trends",
                            "coverage",
                            "methods",
                            "visits",
                            "queries"};

// A store of properties with their citation counts, one page each.
void SaveStore(std::initializer_list<std::pair<const char*, int>> sites) {
    // Starts from a blank document, so the store holds exactly the given sites. The tests call
    // this after creating their DataFolder and before building the window, because the window has
    // the data from its construction on.
    Core::TarrowDoc doc = Core::Store::Blank();
    for (const auto& [host, cites] : sites) {
        Core::SiteDoc& site = Core::Store::Site(doc, host);
        site.Lines = 1;
        // The count goes under one engine name, so a property's note in the menu equals the number
        // passed in: 1234 becomes "1,234 cites".
        Core::Store::Page(site, "/p").Cites->insert_or_assign("ChatGPT", cites);
    }
    QVERIFY(Core::Store::Save(doc));
}

// What one row of a flyout shows.
struct Item {
    // A separator or a row without the named text blocks keeps these defaults: empty texts and
    // weight 0.
    bool separator = false;
    QString text, note;
    QColor brush;
    int weight = 0;
    bool enabled = true;
};

// Gives one entry per action, separators included, so an index here is the same index that
// ClickRow takes. It reads the live row widgets and therefore has to run while the menu is still
// open.
std::vector<Item> Items(QMenu* menu) {
    std::vector<Item> out;
    for (QAction* a : menu->actions()) {
        Item item;
        item.separator = a->isSeparator();
        item.enabled = a->isEnabled();
        if (auto* wa = qobject_cast<QWidgetAction*>(a)) {
            if (auto* t = wa->defaultWidget()->findChild<TextBlock*>("menuItemText")) {
                item.text = t->text();
                item.brush = t->Foreground();
                item.weight = t->Weight();
            }
            if (auto* n = wa->defaultWidget()->findChild<TextBlock*>("menuItemNote")) item.note = n->text();
        }
        out.push_back(item);
    }
    return out;
}

// Runs act once a widget that find returns shows; one that act leaves open is closed a little
// later, so a fault fails the test instead of hanging it.
template <typename W>
void OnShown(std::function<W*()> find, std::function<void(W*)> act, int tries = 200) {
    // Polls by re-arming a 10 ms timer: with 200 tries it looks 201 times, so for about two
    // seconds, and then gives up without calling act. Callers arm it before the click that opens
    // the widget, since that click returns only once the widget has closed. The timer copies find
    // and act because the caller's parameters are gone by the time it fires.
    QTimer::singleShot(10, [find, act, tries] {
        W* w = find();
        if (!w) {
            if (tries > 0) OnShown<W>(find, act, tries - 1);
            return;
        }
        // The three-second limit starts before act runs, so it still applies when act itself waits
        // in a nested event loop. The QPointer turns null once the widget is destroyed, which
        // makes a late timer do nothing.
        QPointer<W> guard(w);
        QTimer::singleShot(3000, [guard] {
            if (guard) guard->close();
        });
        act(w);
    });
}

// A popup that is not a QMenu casts to null and so counts as not shown yet, which keeps the
// polling going.
void OnMenu(std::function<void(QMenu*)> act) {
    OnShown<QMenu>([] { return qobject_cast<QMenu*>(QApplication::activePopupWidget()); }, std::move(act));
}

// Looks for the active modal widget, not a popup, so it can be armed while the flyout is still
// open and fires once the dialog has taken over.
void OnDialog(std::function<void(QDialog*)> act) {
    OnShown<QDialog>([] { return qobject_cast<QDialog*>(QApplication::activeModalWidget()); },
                     std::move(act));
}

// Clicks the row at index the way a user does: over it, press and release.
void ClickRow(QMenu* menu, int index) {
    // An index past the end yields null, and a plain action fails the cast. Either way nothing is
    // clicked and the menu stays as it was.
    auto* action = qobject_cast<QWidgetAction*>(menu->actions().value(index));
    if (!action) return;
    // The mouse events below go straight to the row's own widget, so the menu is told separately
    // which row is the current one.
    menu->setActiveAction(action);
    QWidget* row = action->defaultWidget();
    QTest::mouseClick(row, Qt::LeftButton, {}, row->rect().center());
}

// Opens the flyout behind button, records its rows, then clicks the row at pick (none: closes).
std::vector<Item> Open(Button* button, std::optional<int> pick, QString* menuName = nullptr) {
    // The callback captures locals by reference. That works because click() comes back only after
    // the flyout has closed, and by then the callback has run and filled them.
    std::vector<Item> seen;
    OnMenu([&](QMenu* m) {
        // Rows are read before the pick, so the result shows the marks as they stood when the
        // flyout opened. Seeing the effect of a pick takes a second Open.
        seen = Items(m);
        if (menuName) *menuName = m->objectName();
        if (pick)
            ClickRow(m, *pick);
        else
            m->close();
    });
    button->click();
    return seen;
}

// The tests keep the result in a QPointer: if it is null afterwards, the page was rebuilt; if it
// still points somewhere, no refresh took place.
QScrollArea* PageScroll(MainWindow& w) {
    return qobject_cast<QScrollArea*>(w.PageHost->Child());
}

QString ViewFile(const Testing::DataFolder& data) {
    return data.Path() + "/view.txt";
}

// Returns nullopt when the file cannot be opened, which keeps "no view stored" apart from a stored
// empty text. The bytes come back untrimmed, so a stray newline would fail a comparison.
std::optional<QByteArray> ReadView(const Testing::DataFolder& data) {
    QFile f(ViewFile(data));
    if (!f.open(QIODevice::ReadOnly)) return std::nullopt;
    return f.readAll();
}

// The ticks of the custom view form, in its order.
std::vector<std::pair<QString, bool>> Ticks(QDialog* d) {
    std::vector<std::pair<QString, bool>> out;
    for (QCheckBox* c : d->findChildren<QCheckBox*>("tabCheck")) out.emplace_back(c->text(), c->isChecked());
    return out;
}

}  // namespace

// Each test sets up its own data folder, then the stored state, then the window, and drives the
// flyouts by real clicks. What a pick did is read from the window's public fields, the view file
// and whether the page object survived.
class FilterMenusTest : public QObject {
    Q_OBJECT
private slots:
    // The expected notes have a comma for thousands, as in "1,276 cites", so number formatting is
    // pinned once before the first test.
    void initTestCase() { Testing::UseInvariantCulture(); }
    // Runs after each test, also after a failed one, so demo mode cannot leak into the next.
    void cleanup() { Core::Demo::SetOn(false); }

    void PropertyMenuOfAnEmptyStore() {
        Testing::DataFolder data;
        MainWindow w;
        QString name;
        const auto items = Open(w.PropButton, std::nullopt, &name);
        QCOMPARE(name, QString("propMenu"));
        QCOMPARE(items.size(), size_t(2));
        QCOMPARE(items[0].text, QString("✓  All properties"));
        // With nothing stored there is no total to show, so the note stays empty instead of
        // reading as zero cites.
        QVERIFY(items[0].note.isEmpty());
        QCOMPARE(items[0].brush, Ui::Ink);
        QCOMPARE(items[0].weight, 700);
        QCOMPARE(items[1].text, QString("nothing scanned yet"));
        QCOMPARE(items[1].brush, Ui::Dim);
        QVERIFY(!items[1].enabled);
        QVERIFY(!items[1].separator);

        // Clicking the disabled row picks nothing and leaves the menu open until closed.
        QPointer<QScrollArea> page = PageScroll(w);
        // A failed check in this callback leaves just the callback, before close(). The time limit
        // set by OnShown then closes the menu, and the test ends.
        OnMenu([](QMenu* m) {
            ClickRow(m, 1);
            QVERIFY(m->isVisible());
            m->close();
        });
        w.PropButton->click();
        QCOMPARE(w.Filter, MainWindow::kAllProperties);
        QVERIFY(!page.isNull());
    }

    void PropertyMenuListsEveryPropertyAndFilters() {
        Testing::DataFolder data;
        // Both show as "My Shop"; each still filters by its own host.
        SaveStore({{"my-shop.com", 1234}, {"my-shop.org", 2}, {"other.net", 40}});
        MainWindow w;
        // Row 0 is "All properties" and row 1 the separator, so the properties begin at 2. They
        // are sorted by citations, highest first (1234, 40, 2), which makes row 4 my-shop.org.
        auto items = Open(w.PropButton, 4);
        QCOMPARE(items.size(), size_t(5));
        QCOMPARE(items[0].text, QString("✓  All properties"));
        // The total over all properties: 1234 + 2 + 40 = 1276.
        QCOMPARE(items[0].note, QString("1,276 cites"));
        QVERIFY(items[1].separator);
        const std::pair<QString, QString> rows[] = {
            {"     My Shop", "1,234 cites"}, {"     Other", "40 cites"}, {"     My Shop", "2 cites"}};
        for (size_t i = 0; i < 3; ++i) {
            QCOMPARE(items[i + 2].text, rows[i].first);
            QCOMPARE(items[i + 2].note, rows[i].second);
            QCOMPARE(items[i + 2].brush, Ui::Muted);
            QCOMPARE(items[i + 2].weight, 400);
        }
        // The filter holds the host, not the label shown. Two rows read "My Shop", so a filter by
        // label could not tell them apart.
        QCOMPARE(w.Filter, std::string("my-shop.org"));
        // The loaded data has to carry the same filter, which shows that the pick reloaded it and
        // did more than change the button.
        QCOMPARE(w.LastTarrow.Filter, std::optional<std::string>("my-shop.org"));
        QCOMPARE(w.PropButton->Label()->text(), QString("My Shop  ▾"));
        QCOMPARE(w.PropButton->Label()->Weight(), 700);

        // The next opening marks the filtered property only; all properties are still listed.
        items = Open(w.PropButton, 0);
        QCOMPARE(items.size(), size_t(5));
        QCOMPARE(items[0].text, QString("     All properties"));
        QCOMPARE(items[0].weight, 400);
        QCOMPARE(items[2].text, QString("     My Shop"));
        // Here the two equal labels come apart: row 2 (my-shop.com) stays unmarked and row 4
        // (my-shop.org) has the tick.
        QCOMPARE(items[4].text, QString("✓  My Shop"));
        QCOMPARE(items[4].brush, Ui::Ink);
        QCOMPARE(items[4].weight, 700);
        QCOMPARE(w.Filter, MainWindow::kAllProperties);
        QCOMPARE(w.PropButton->Label()->text(), QString("All properties  ▾"));
    }

    void PropertyMenuInDemoMode() {
        Testing::DataFolder data;
        SaveStore({{"my-shop.com", 3}});
        Core::Demo::SetOn(true);
        MainWindow w;
        const QString pseudonym = Ui::Q(Core::Demo::Host("my-shop.com"));
        // Guards the test itself: if the pseudonym equalled the host, the checks below would also
        // pass with demo mode off.
        QVERIFY(pseudonym != "my-shop.com");
        auto items = Open(w.PropButton, 2);
        QCOMPARE(items.size(), size_t(3));
        QCOMPARE(items[2].text, "     " + pseudonym);
        // Demo mode changes the label alone. The filter keeps the stored host, and the next
        // opening still finds the row to mark by it.
        QCOMPARE(w.Filter, std::string("my-shop.com"));
        items = Open(w.PropButton, std::nullopt);
        QCOMPARE(items.size(), size_t(3));
        QCOMPARE(items[2].text, "✓  " + pseudonym);
    }

    void ViewMenuMarksTheStoredViewAndStoresThePick() {
        Testing::DataFolder data;
        MainWindow w;
        QString name;
        auto items = Open(w.ViewButton, std::nullopt, &name);
        QCOMPARE(name, QString("viewMenu"));
        // The name is also the text that gets stored on a pick, while the note lists the tabs of
        // the view in short form.
        const std::pair<QString, QString> presets[] = {
            {"All",
             "events · pages · health · intersect · engines · fan-out · trends · coverage · methods · "
             "visits · queries"},
            {"GEO Audit", "health · methods · intersect · pages"},
            {"Forensics", "events · engines · fan-out · trends · visits"},
            {"Freshness", "health · intersect · pages"},
            {"Experiment", "methods · coverage · intersect · health"}};
        QCOMPARE(items.size(), size_t(7));
        for (size_t i = 0; i < 5; ++i) {
            // No view file yet reads as "All".
            const bool selected = i == 0;
            QCOMPARE(items[i].text, (selected ? "✓  " : "     ") + presets[i].first);
            QCOMPARE(items[i].note, presets[i].second);
            QCOMPARE(items[i].brush, selected ? Ui::Ink : Ui::Muted);
            QCOMPARE(items[i].weight, selected ? 700 : 400);
        }
        QVERIFY(items[5].separator);
        QCOMPARE(items[6].text, QString("     Custom…"));
        QCOMPARE(items[6].note, QString("pick your own tabs, they persist"));
        // Opening and closing the menu must not create the file, even though "All" was shown as
        // selected.
        QVERIFY(!ReadView(data));

        QPointer<QScrollArea> page = PageScroll(w);
        Open(w.ViewButton, 2);
        // A preset is stored as its bare name, with no prefix and no newline.
        QCOMPARE(ReadView(data), std::optional<QByteArray>("Forensics"));
        QVERIFY(page.isNull());  // refreshed
        items = Open(w.ViewButton, std::nullopt);
        QCOMPARE(items.size(), size_t(7));
        QCOMPARE(items[0].text, QString("     All"));
        QCOMPARE(items[2].text, QString("✓  Forensics"));
        QCOMPARE(items[2].weight, 700);
    }

    void ViewMenuMarksOfStoredTexts() {
        struct Case {
            const char* stored;
            int marked;  // -1: none
        };
        // A custom view marks "Custom…" in ink but keeps it at weight 400; an unknown text marks
        // nothing.
        for (const Case& c : {Case{"custom:pages|trends", 6}, Case{"bogus", -1}, Case{" GEO Audit\n", 1},
                              Case{"forensics", -1}}) {
            Testing::DataFolder data;
            Core::Store::SaveView(c.stored);
            MainWindow w;
            const auto items = Open(w.ViewButton, std::nullopt);
            QCOMPARE(items.size(), size_t(7));
            // Row 5 is left out because it is the separator and has neither text nor weight.
            for (int i : {0, 1, 2, 3, 4, 6}) {
                const bool marked = i == c.marked;
                QVERIFY2(items[size_t(i)].text.startsWith(marked ? "✓  " : "     "), c.stored);
                QCOMPARE(items[size_t(i)].brush, marked ? Ui::Ink : Ui::Muted);
                // The condition groups as (marked && i != 6). A marked row 1 gives 700, while a
                // marked row 6 gives 400 like the unmarked ones.
                QCOMPARE(items[size_t(i)].weight, marked && i != 6 ? 700 : 400);
            }
        }
    }

    void CustomViewPreTicksAndStoresTheTicked() {
        struct Case {
            const char* stored;
            std::vector<QString> ticked;  // empty: all eleven
        };
        // Empty parts between the bars are skipped and the stored order does not matter, so the
        // second case ticks the same two tabs as the first. A preset or an unknown text starts
        // with everything ticked.
        for (const Case& c : {Case{"custom:pages|trends", {"pages", "trends"}},
                              Case{"custom:|trends||pages|", {"pages", "trends"}}, Case{"Forensics", {}},
                              Case{"bogus", {}}}) {
            Testing::DataFolder data;
            Core::Store::SaveView(c.stored);
            MainWindow w;
            std::vector<std::pair<QString, bool>> ticks;
            QString title;
            OnMenu([&](QMenu* m) {
                // The dialog watcher is armed before the row is clicked, because the form opens as
                // a result of that click and runs its own event loop.
                OnDialog([&](QDialog* d) {
                    title = d->windowTitle();
                    ticks = Ticks(d);
                    // Tick the first tab too, then save.
                    d->findChildren<QCheckBox*>("tabCheck").value(0)->setChecked(true);
                    // If the button is missing, nothing is clicked and the time limit closes the
                    // form. The stored text then stays as it was and the comparison below fails.
                    if (auto* save = d->findChild<Button*>("saveViewButton"))
                        QTest::mouseClick(save, Qt::LeftButton, {}, save->rect().center());
                });
                ClickRow(m, 6);
            });
            QPointer<QScrollArea> page = PageScroll(w);
            w.ViewButton->click();
            QCOMPARE(title, QString("Custom view"));
            QCOMPARE(ticks.size(), size_t(11));
            for (size_t i = 0; i < ticks.size(); ++i) {
                QCOMPARE(ticks[i].first, kAllTabs[i]);
                const bool expected = c.ticked.empty() || std::find(c.ticked.begin(), c.ticked.end(),
                                                                    kAllTabs[i]) != c.ticked.end();
                QVERIFY2(ticks[i].second == expected, qPrintable(kAllTabs[i]));
            }
            // Stored in display order, whatever order the old view had.
            const QByteArray expected =
                c.ticked.empty()
                    ? "custom:events · the ballots|pages|health · red ball|intersect|engines|fan-out|"
                      "trends|coverage|methods|visits|queries"
                    : "custom:events · the ballots|pages|trends";
            // For the first two cases the ticks are pages and trends plus the added first tab.
            // With all eleven ticked, the list is still written out in full as a custom view, not
            // turned into "All".
            QCOMPARE(ReadView(data), std::optional<QByteArray>(expected));
            QVERIFY(page.isNull());
        }
    }

    void CustomViewWithoutAnAnswerChangesNothing() {
        const std::vector<std::pair<const char*, std::function<void(QDialog*)>>> ends = {
            {"cancel",
             [](QDialog* d) {
                 if (auto* b = d->findChild<Button*>("cancelButton"))
                     QTest::mouseClick(b, Qt::LeftButton, {}, b->rect().center());
             }},
            {"close box", [](QDialog* d) { d->close(); }},
            {"nothing ticked",
             [](QDialog* d) {
                 // With "GEO Audit" or no view stored, the form does not start from an empty
                 // selection, so each box has to be cleared before saving.
                 for (QCheckBox* c : d->findChildren<QCheckBox*>("tabCheck")) c->setChecked(false);
                 if (auto* b = d->findChild<Button*>("saveViewButton"))
                     QTest::mouseClick(b, Qt::LeftButton, {}, b->rect().center());
             }},
        };
        for (const auto& [name, end] : ends) {
            // Each ending runs from a stored view and from none: the first must keep its text, the
            // second must not gain a file.
            for (const std::optional<const char*> stored :
                 {std::optional<const char*>("GEO Audit"), std::optional<const char*>()}) {
                Testing::DataFolder data;
                if (stored) Core::Store::SaveView(*stored);
                MainWindow w;
                bool shown = false;
                // A structured binding is copied into a plain variable here so that the inner
                // lambda can capture it too.
                OnMenu([&, end = end](QMenu* m) {
                    OnDialog([&, end](QDialog* d) {
                        shown = true;
                        end(d);
                    });
                    ClickRow(m, 6);
                });
                QPointer<QScrollArea> page = PageScroll(w);
                w.ViewButton->click();
                // Without this check the test would pass even if the form had never opened, since
                // nothing would have changed then either.
                QVERIFY2(shown, name);
                QVERIFY2(!page.isNull(), name);
                QCOMPARE(ReadView(data), stored ? std::optional<QByteArray>(*stored) : std::nullopt);
            }
        }
    }

    void ClosingAMenuChangesNothing() {
        Testing::DataFolder data;
        // One property is stored so that the filter menu has a row that could have been picked.
        SaveStore({{"a.com", 1}});
        MainWindow w;
        QPointer<QScrollArea> page = PageScroll(w);
        Open(w.PropButton, std::nullopt);
        Open(w.ViewButton, std::nullopt);
        QCOMPARE(w.Filter, MainWindow::kAllProperties);
        QVERIFY(!ReadView(data));
        QVERIFY(!page.isNull());
    }
};

// Creates the QApplication the widgets need and runs the slots. The moc file is included after it
// because the Q_OBJECT class is declared in this source file.
QTEST_MAIN(FilterMenusTest)
#include "filter_menus_test.moc"
