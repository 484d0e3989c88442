// THE TARROW page over stores in the test's own data folder, its actions, and the property
// cards built from hand-made card records.

#include "app/shell/cards.h"
#include "app/shell/dialogs.h"
#include "app/shell/main_window.h"
#include "app/shell/ui.h"
#include "app_test_support.h"

#include "core/base/clock.h"
#include "core/base/time.h"
#include "core/facade/api.h"
#include "core/facade/demo.h"
#include "core/store/store.h"

#include <QApplication>
#include <QBoxLayout>
#include <QFile>
#include <QGraphicsOpacityEffect>
#include <QPropertyAnimation>
#include <QScrollArea>
#include <QSequentialAnimationGroup>
#include <QTimer>
#include <QtTest>

#include <memory>

using namespace Tarrow::App;
namespace Core = Tarrow::Core;

namespace {

using Cites = std::vector<std::pair<std::string, int32_t>>;

// One property of a test store; `recent` ChatGPT citations lie in the last week of its timeline.
struct Prop {
    // The host is both the key of the site in the store and the part after "card:" in the card's
    // object name, so CardOf finds a card only by this exact spelling.
    std::string Host;
    // Labels go into the store as written, suffixes such as "(unverifiable)" included. A label
    // given twice keeps the later count, since SaveStore assigns rather than adds.
    Cites All;
    // These entries are written next to the counts in All and are not checked against them, so a
    // test has to keep the two plausible itself.
    int Recent = 0;
};

// Builds a fresh document from Blank, gives each property a single page "/p" and saves it. Callers
// create their DataFolder first, so that the save lands there. The QVERIFY at the end returns from
// this helper alone: a failed save marks the test as failed, but the caller runs on.
void SaveStore(const std::vector<Prop>& props) {
    Core::TarrowDoc doc = Core::Store::Blank();
    for (const Prop& p : props) {
        Core::SiteDoc& site = Core::Store::Site(doc, p.Host);
        site.Lines = 1;
        Core::PageDoc& page = Core::Store::Page(site, "/p");
        for (const auto& [label, n] : p.All) page.Cites->insert_or_assign(label, n);
        // The keys k0, k1 and so on differ, so each pass adds an entry of its own. The time stamp
        // lies 28 hours and 5 minutes before the clock that init() fixes (2025-03-01T14:05:09):
        // inside the last seven days, but outside the last 24 hours.
        for (int i = 0; i < p.Recent; ++i)
            site.CiteT->insert_or_assign("k" + std::to_string(i),
                                         Core::StrList{"2025-02-28T10:00:00", "ChatGPT", "/p"});
    }
    QVERIFY(Core::Store::Save(doc));
}

// Makes a card without going through a store. AllTime takes every label, while Verified sums just
// those that Counted accepts: ChatGPT 12, Google AIO 4 and Perplexity (spoof) 2 give 16, not 18.
// Week, Day, Arrivals, Lines and Files keep their defaults until a test sets them.
Core::Store::Card MakeCard(const std::string& host, const Cites& all) {
    Core::Store::Card card;
    card.Host = host;
    card.DisplayName = Core::Api::DisplayName(host);
    for (const auto& [label, n] : all) {
        card.AllTime.insert_or_assign(label, n);
        if (Core::Store::Counted(label)) card.Verified += n;
    }
    return card;
}

// Keeps the order in which Testing::Texts returns the blocks. Several tests compare whole lists,
// so a text that is added, dropped or moved in a widget shows up here.
QStringList TextsOf(const QWidget* root) {
    QStringList out;
    for (const TextBlock* t : Testing::Texts(root)) out << t->text();
    return out;
}

// Looks the page up anew on each call instead of keeping a pointer, because a refresh may replace
// the widget. Tests should do the same after Refresh() or after an action that leads to one.
QWidget* Page(MainWindow& w) {
    return w.PageHost->findChild<QWidget*>("tarrowPage");
}

// The big value and the label of a headline tile.
QStringList Tile(MainWindow& w, int i) {
    // The tiles are numbered from 0: verified citations, last 7 days, properties, and the change
    // since the last scan.
    return TextsOf(Page(w)->findChild<Box*>(QStringLiteral("tile%1").arg(i)));
}

// The cards' hosts in the order the page lays them out.
QStringList CardOrder(MainWindow& w) {
    // Walks the layout's items rather than using findChildren, since the order of the layout is
    // what the user sees and child order need not match it. Each item must hold a widget; a spacer
    // would give a null pointer here.
    QStringList out;
    QLayout* flow = Page(w)->findChild<QWidget*>("cardsWrap")->layout();
    for (int i = 0; i < flow->count(); ++i) out << flow->itemAt(i)->widget()->objectName();
    return out;
}

// Returns null when the page has no card for the host, which the removal test uses as proof that
// the card is gone.
Box* CardOf(MainWindow& w, const QString& host) {
    return Page(w)->findChild<Box*>("card:" + host);
}

// Whether the nearest row holding w (under top) wants more width than it has, so something in
// it has to be cut.
bool RowOverflows(const QWidget* w, const QWidget* top) {
    // Climbs from w towards top and lets the first parent with a left-to-right box layout decide.
    // Parents with another layout, or with none, are passed over, and without any such row the
    // answer is false.
    for (; w && w != top; w = w->parentWidget()) {
        const QWidget* row = w->parentWidget();
        auto* box = row ? qobject_cast<QBoxLayout*>(row->layout()) : nullptr;
        if (!box || box->direction() != QBoxLayout::LeftToRight) continue;
        // Adds up the preferred widths of the widgets that are not hidden, plus the gaps between
        // them. Two widgets of 120 and 90 px with a spacing of 8 need 218 px, so a row 210 px wide
        // overflows. Stretches and nested layouts have no widget and add nothing.
        int need = 0, shown = 0;
        for (int i = 0; i < box->count(); ++i)
            if (QWidget* c = box->itemAt(i)->widget(); c && !c->isHidden()) {
                need += c->sizeHint().width();
                ++shown;
            }
        // The lower bound of zero matters for a row with nothing shown, where shown - 1 would
        // subtract one spacing. A row that fits exactly does not count as overflowing.
        return need + box->spacing() * std::max(0, shown - 1) > row->contentsRect().width();
    }
    return false;
}

// Presses the named button of the next modal dialog and notes its title and texts.
void AnswerNextModal(const char* button, QString* title, QStringList* texts) {
    // Call this before the click that opens the dialog: a modal dialog may block its caller in a
    // nested event loop, and the timer is what still runs there. title and texts are written at
    // that later moment, so the variables behind them must live until the dialog has been
    // answered.
    auto* poll = new QTimer;
    poll->setInterval(10);
    QObject::connect(poll, &QTimer::timeout, [poll, button, title, texts] {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal) return;
        // The timer stops before the button is pressed, so that it cannot fire again and answer a
        // second dialog. It is removed with deleteLater because this code runs inside its own
        // timeout handler, and a direct delete would destroy the lambda while it executes.
        poll->stop();
        poll->deleteLater();
        *title = modal->windowTitle();
        *texts = TextsOf(modal);
        // The title and texts are taken before this press, since the press may close the dialog
        // and destroy its widgets.
        if (auto* b = modal->findChild<QAbstractButton*>(button)) b->click();
    });
    poll->start();
}

// Asks the façade instead of the page, so a test can tell a property that has left the store from
// a card that is merely no longer drawn.
bool HasProperty(const std::string& host) {
    for (const auto& card : Core::Api::Tarrow(std::nullopt).Cards)
        if (card.Host == host) return true;
    return false;
}

}  // namespace

// Qt Test runs the private slots in the order of declaration, with init() before and cleanup()
// after each test function. The clock, the demo switch, the save picker and the opener are global,
// so whatever a test sets there would reach the next one if cleanup() did not reset it.
class TarrowPageTest : public QObject {
    Q_OBJECT
private slots:
    // The expected texts contain grouped numbers such as "1,234", which must not depend on the
    // locale of the machine running the tests.
    void initTestCase() { Testing::UseInvariantCulture(); }
    void init() { Core::Clock::SetFixed(*Core::Time::ParseIso("2025-03-01T14:05:09")); }
    // Runs after a failed test too. That matters because a failed check returns at once, and the
    // picker and opener lambdas capture locals of the test by reference: left installed, they
    // would point at dead variables.
    void cleanup() {
        Core::Clock::Reset();
        Core::Demo::SetOn(false);
        MainWindow::SetSavePickerForTests({});
        Dialogs::SetOpenerForTests({});
    }

    // ---- the cards ----

    void CardFigures() {
        // Each entry of shown must equal a complete text of the card and no entry of absent may do
        // so. QStringList::contains compares whole strings, so a fragment of a line would not
        // match.
        struct Case {
            const char* name;
            Cites all;
            int32_t arrivals;
            QStringList shown;
            QStringList absent;
        };
        // At most four engines get a row and the rest are summed in one line. With five labels
        // "Other" is left over, giving "+1 more engine" and 1,234; with six, Aa 2 and Bb 3 give
        // "+2 more engines" and 5. The unverifiable case expects neither remark: it has citations,
        // so "no citations yet" would be wrong, but none is verified, so the remark about arrivals
        // does not apply either.
        const Case cases[] = {
            {"no citations",
             {},
             0,
             {"0", "verified citations", "0 in the last 7 days",
              "0 pages cited · 0 visitors sent by an engine", "no citations yet"},
             {"cited, and not one human arrived from it"}},
            {"cited, nobody sent",
             {{"ChatGPT", 3}},
             0,
             {"3", "cited, and not one human arrived from it"},
             {"no citations yet"}},
            {"one visitor", {{"ChatGPT", 3}}, 1, {"0 pages cited · 1 visitor sent by an engine"}, {}},
            {"many visitors",
             {{"ChatGPT", 3}},
             1234,
             {"0 pages cited · 1,234 visitors sent by an engine"},
             {"cited, and not one human arrived from it"}},
            {"only unverifiable",
             {{"Claude (unverifiable)", 7}},
             0,
             {"0", "+7 unverifiable (Claude) — not counted above", "Claude"},
             {"cited, and not one human arrived from it", "no citations yet"}},
            {"five labels",
             {{"ChatGPT", 1}, {"Perplexity", 1}, {"Google AIO", 1}, {"DuckAssist", 1}, {"Other", 1234}},
             0,
             {"+1 more engine  ·  1,234"},
             {}},
            {"six labels",
             {{"ChatGPT", 1}, {"Perplexity", 1}, {"Google AIO", 1}, {"DuckAssist", 1}, {"Aa", 2}, {"Bb", 3}},
             0,
             {"+2 more engines  ·  5"},
             {}},
        };
        for (const Case& c : cases) {
            Core::Store::Card card = MakeCard("a.com", c.all);
            card.Arrivals = c.arrivals;
            // The card is built without a parent widget, so the unique_ptr owns it. The empty
            // arguments are the actions and the 0 is the change since the last scan.
            std::unique_ptr<Box> built(Cards::Build(card, {}, {}, 0, {}, {}));
            const QStringList texts = TextsOf(built.get());
            for (const QString& s : c.shown)
                QVERIFY2(texts.contains(s), qPrintable(QString(c.name) + ": " + s));
            for (const QString& s : c.absent)
                QVERIFY2(!texts.contains(s), qPrintable(QString(c.name) + ": " + s));
            // Gives 0 rows for no labels, 1 for one label and 4 for five or six. The template
            // argument is spelled out because the literal 4 is an int while size() returns a
            // qsizetype.
            QCOMPARE(built->findChildren<QWidget*>("engineRow").size(), std::min<qsizetype>(4, c.all.size()));
            // A change of 0 means there is no marker, so no badge widget may exist at all, not
            // even a hidden one.
            QVERIFY(!built->findChild<Box*>("changeBadge"));
        }
    }

    // ChatGPT is listed first and has the highest count, yet Google's row is expected on top, so
    // the rows follow neither the input nor the counts. The row names also differ from the stored
    // labels: "Google AIO" becomes "Google AI Overview" and "(spoof)" becomes "(spoofed)".
    void EngineRowsFollowTheDisplayOrder() {
        Core::Store::Card card =
            MakeCard("a.com", {{"ChatGPT", 12}, {"Google AIO", 4}, {"Perplexity (spoof)", 2}});
        // Just ChatGPT gets recent figures. The other two labels are absent from Week and Day, and
        // their rows must then read "0/7d · 0/24h" rather than leave the figures out.
        card.Week.insert_or_assign("ChatGPT", 3);
        card.Day.insert_or_assign("ChatGPT", 1);
        card.Lines = 1234567;
        card.Files = 2;
        std::unique_ptr<Box> built(Cards::Build(card, {}, {}, 0, {}, {}));
        QCOMPARE(built->width(), 360);
        QCOMPARE(built->Background(), Ui::Card);
        QCOMPARE(built->Padding(), Thickness(16));
        const QList<QWidget*> rows = built->findChildren<QWidget*>("engineRow");
        QCOMPARE(rows.size(), 3);
        QCOMPARE(TextsOf(rows[0]), (QStringList{"Google AI Overview", "4", "0/7d · 0/24h"}));
        QCOMPARE(TextsOf(rows[1]), (QStringList{"ChatGPT", "12", "3/7d · 1/24h"}));
        QCOMPARE(TextsOf(rows[2]), (QStringList{"Perplexity (spoofed)", "2", "0/7d · 0/24h"}));
        // Index 1 is the count, after the name and before the recent figures. A label that counts
        // as verified is bold and in the ink colour; one that does not is dim and of normal
        // weight.
        const TextBlock* counted = Testing::Texts(rows[1])[1];
        const TextBlock* spoofed = Testing::Texts(rows[2])[1];
        QCOMPARE(counted->Foreground(), Ui::Ink);
        QCOMPARE(counted->Weight(), 700);
        QCOMPARE(spoofed->Foreground(), Ui::Dim);
        QCOMPARE(spoofed->Weight(), 400);
        QCOMPARE(built->findChild<TextBlock*>("unverifiable")->text(),
                 QString("+2 unverifiable (Perplexity (spoofed)) — not counted above"));
        // 12 + 4 from the two counted labels. No single engine row shows 16, so the search cannot
        // hit one of them by mistake.
        QCOMPARE(Testing::FindText(built.get(), "16")->Foreground(), Ui::Green);  // the verified count
        QCOMPARE(built->findChild<TextBlock*>("cardFooter")->text(),
                 QString("1,234,567 log lines · 2 file(s)"));
        auto* figures = built->findChild<Box*>("figures");
        QCOMPARE(figures->Background().name(), QString("#0e1512"));
        QCOMPARE(figures->BorderBrush(), Ui::Green);
        // One side alone has a width, so the box shows a green bar along one edge instead of a
        // full frame.
        QCOMPARE(figures->BorderSides(), Thickness(3, 0, 0, 0));
    }

    void MarginPills() {
        // 0 and 1 have looks of their own and the other values share the "±est" look. The case of
        // -4 shows that a negative kind ends there too and is not taken for 0.
        const std::tuple<int, const char*, QColor, const char*> cases[] = {
            {0, "verified", Ui::Green, "#12261a"},
            {1, "±settling", Ui::Amber, "#1f2410"},
            {2, "±est", Ui::Amber, "#2a1f10"},
            {-4, "±est", Ui::Amber, "#2a1f10"}};
        for (const auto& [kind, text, brush, background] : cases) {
            std::unique_ptr<Box> pill(Cards::MarginPill(kind));
            const QList<TextBlock*> texts = Testing::Texts(pill.get());
            QCOMPARE(texts.size(), 1);
            QCOMPARE(texts[0]->text(), QString(text));
            QCOMPARE(texts[0]->Foreground(), brush);
            QCOMPARE(texts[0]->Size(), 9.5);
            QCOMPARE(pill->Background().name(), QString(background));
            QCOMPARE(pill->CornerRadius(), 10.0);
        }
    }

    void ChangeBadgeTextsAndPress() {
        // A negative change brings its own minus sign, while a positive one needs an explicit
        // plus; 1234 also checks the thousands separator.
        for (const auto& [change, text] : {std::pair<int64_t, const char*>{-3, "-3 since scan  ✕"},
                                           std::pair<int64_t, const char*>{1234, "+1,234 since scan  ✕"}}) {
            // Declared before the card because the card's dismiss action refers to it: locals are
            // destroyed in reverse order, so the card goes first.
            std::vector<std::string> dismissed;
            std::unique_ptr<Box> card(Cards::Build(MakeCard("a.com", {{"ChatGPT", 2}}), {}, {}, change,
                                                   [&](const std::string& h) { dismissed.push_back(h); },
                                                   {}));
            Box* badge = card->findChild<Box*>("changeBadge");
            QVERIFY(badge);
            QCOMPARE(TextsOf(badge), QStringList{text});
            QCOMPARE(badge->BorderBrush(), Ui::Amber);
            QCOMPARE(badge->cursor().shape(), Qt::PointingHandCursor);
            QCOMPARE(badge->toolTip(), QString("Changed by the last scan. Click to dismiss this marker."));
            // The press alone dismisses; the release adds nothing.
            QTest::mousePress(badge, Qt::LeftButton);
            // Compared straight after the press, without running the event loop, so the action has
            // to be called directly from the press handler.
            QCOMPARE(dismissed, std::vector<std::string>{"a.com"});
            QTest::mouseRelease(badge, Qt::LeftButton);
            QCOMPARE(dismissed.size(), size_t(1));
        }
        // Without a dismiss action the badge shows and a press does nothing.
        std::unique_ptr<Box> badge(Cards::ChangeBadge("a.com", 5, {}));
        // Calling an empty std::function throws std::bad_function_call, so this press passes only
        // if the badge checks for an action first.
        QTest::mousePress(badge.get(), Qt::LeftButton);
        QCOMPARE(TextsOf(badge.get()), QStringList{"+5 since scan  ✕"});
    }

    void HeaderLinksCallTheActionsWithTheHost() {
        Testing::DataFolder data;
        QStringList calls;
        // Makes an action that records its name and the host it was given. The inner lambda copies
        // the pointer in what, because the parameter is gone once note returns; the string literal
        // behind it stays valid.
        auto note = [&calls](const char* what) {
            return [&calls, what](const std::string& h) { calls << QString(what) + " " + Ui::Q(h); };
        };
        std::unique_ptr<Box> card(
            Cards::Build(MakeCard("my-shop.com", {}), note("csv"), note("report"), 0, {}, note("remove")));
        // The title is the display name made from the host, "my-shop.com" to "My Shop", with the
        // host itself as a separate text.
        QCOMPARE(Testing::FindText(card.get(), "My Shop")->Size(), 19.0);
        QVERIFY(Testing::FindText(card.get(), "my-shop.com"));
        Button* cross = card->findChild<Button*>("removeLink");
        QCOMPARE(cross->Label()->text(), QString("✕"));
        QCOMPARE(cross->Label()->Foreground(), Ui::Dim);
        QCOMPARE(cross->toolTip(), QString("Remove this property"));
        for (const char* name : {"csvLink", "reportLink", "removeLink"})
            card->findChild<Button*>(name)->click();
        // The order follows the clicks above. The actions must receive the plain host, not the
        // display name, since the host is what identifies the property.
        QCOMPARE(calls, (QStringList{"csv my-shop.com", "report my-shop.com", "remove my-shop.com"}));

        // Without a remove action the card leaves the cross out altogether instead of showing one
        // that does nothing.
        std::unique_ptr<Box> plain(Cards::Build(MakeCard("my-shop.com", {}), {}, {}, 0, {}, {}));
        QVERIFY(!plain->findChild<Button*>("removeLink"));
        QVERIFY(!Testing::FindText(plain.get(), "✕"));

        // Demo mode shows the pseudonym in the title and the host line, never the display name.
        Core::Demo::SetOn(true);
        // The card is built after the switch, so that it is created in demo mode. cleanup() turns
        // the mode off again even if a check below fails.
        std::unique_ptr<Box> demo(Cards::Build(MakeCard("my-shop.com", {}), {}, {}, 0, {}, {}));
        const QString pseudonym = Ui::Q(Core::Demo::Host("my-shop.com"));
        // Keeps the checks below meaningful: if the pseudonym were the host itself, the title and
        // host line would match without anything having been hidden.
        QVERIFY(pseudonym != "my-shop.com");
        QCOMPARE(demo->findChild<TextBlock*>("cardTitle")->text(), pseudonym);
        QCOMPARE(demo->findChild<TextBlock*>("cardHost")->text(), pseudonym);
        const QStringList texts = TextsOf(demo.get());
        QVERIFY(!texts.contains("My Shop"));
        QVERIFY(!texts.contains("my-shop.com"));
    }

    // ---- the page ----

    void EmptyStore() {
        Testing::DataFolder data;
        // The window is read without a Refresh() first, so its constructor already has to fill the
        // page.
        MainWindow w;
        QCOMPARE(Tile(w, 0), (QStringList{"0", "verified citations"}));
        // The weekly tile writes "+0" for nothing, while the change tile shows a dash.
        QCOMPARE(Tile(w, 1), (QStringList{"+0", "last 7 days"}));
        QCOMPARE(Tile(w, 2), (QStringList{"0", "properties"}));
        QCOMPARE(Tile(w, 3), (QStringList{"—", "no change since last scan"}));
        QCOMPARE(Testing::FindText(Page(w), "—")->Foreground(), Ui::Dim);
        QVERIFY(!Page(w)->findChild<QWidget*>("changeBanner"));
        QCOMPARE(Page(w)->findChild<Button*>("cardsToggle")->Label()->text(), QString("hide properties ▴"));
        Box* empty = Page(w)->findChild<Box*>("emptyCards");
        QVERIFY(empty);
        QCOMPARE(TextsOf(empty), (QStringList{"Nothing measured yet", "Add an access log and scan."}));
        for (int i = 0; i < 4; ++i) {
            Box* tile = Page(w)->findChild<Box*>(QStringLiteral("tile%1").arg(i));
            // MainWindow::Pulse works through an opacity effect on the widget, so a tile without
            // an effect is not pulsing. The border of 1 contrasts with the 2 of a tile that
            // reports a change.
            QVERIFY(!tile->graphicsEffect());
            QCOMPARE(tile->BorderThickness(), 1);
            QVERIFY(!tile->toolTip().isEmpty());
        }
    }

    void TilesAndBanner() {
        struct Case {
            std::map<std::string, int64_t> changes;
            QStringList tile3;
            QString banner;  // empty: none
        };
        // The tile shows the sum with its sign and the banner lists the hosts by size of change,
        // sign ignored. So 4 and -9 give -5 with Old Blog first, and 5, -8 and 5 give +2 with Gone
        // Site first, followed by the two equal ones.
        const Case cases[] = {
            {{}, {"—", "no change since last scan"}, {}},
            {{{"acme-shop.com", 4}},
             {"+4", "changed on 1 property"},
             "●  CHANGE DETECTED THIS SCAN — Acme Shop +4"},
            {{{"acme-shop.com", 4}, {"old-blog.com", -9}},
             {"-5", "changed on 2 properties"},
             "●  CHANGE DETECTED THIS SCAN — Old Blog -9   Acme Shop +4"},
            // Markers of hosts outside the store still count; ties keep the map's order.
            {{{"acme-shop.com", 5}, {"gone-site.net", -8}, {"zeta.org", 5}},
             {"+2", "changed on 3 properties"},
             "●  CHANGE DETECTED THIS SCAN — Gone Site -8   Acme Shop +5   Zeta +5"},
        };
        Testing::DataFolder data;
        // 1200 + 34 gives the 1,234 of tile 0, and the 2 + 1 recent entries give the +3 of tile 1.
        // Both must stay the same in all cases, since the markers do not alter the store.
        SaveStore({{"acme-shop.com", {{"ChatGPT", 1200}}, 2}, {"old-blog.com", {{"ChatGPT", 34}}, 1}});
        MainWindow w;
        for (const Case& c : cases) {
            // One window serves all the cases, so each Refresh() also has to replace the tile and
            // banner state left by the case before it.
            w.Changes = c.changes;
            w.Refresh();
            QCOMPARE(Tile(w, 0), (QStringList{"1,234", "verified citations"}));
            QCOMPARE(Tile(w, 1), (QStringList{"+3", "last 7 days"}));
            QCOMPARE(Tile(w, 2), (QStringList{"2", "properties"}));
            QCOMPARE(Tile(w, 3), c.tile3);
            Box* tile = Page(w)->findChild<Box*>("tile3");
            auto* banner = Page(w)->findChild<Box*>("changeBanner");
            if (c.banner.isEmpty()) {
                QVERIFY(!banner);
                QVERIFY(!tile->graphicsEffect());
                continue;
            }
            QCOMPARE(tile->BorderBrush(), Ui::Amber);
            QCOMPARE(tile->BorderThickness(), 2);
            QCOMPARE(Testing::Texts(tile)[1]->Foreground(), Ui::Amber);
            QVERIFY(tile->findChild<QSequentialAnimationGroup*>("pulse"));
            QVERIFY(banner);
            QCOMPARE(banner->findChild<TextBlock*>("bannerText")->text(), c.banner);
            // rgba() includes the alpha, so the transparency is compared too: 0x1c is 28 of 255, a
            // faint tint of about 11 percent.
            QCOMPARE(banner->Background().rgba(), qRgba(0xd9, 0xa4, 0x41, 0x1c));
            QCOMPARE(banner->BorderSides(), Thickness(0, 0, 0, 2));
            QVERIFY(banner->findChild<QSequentialAnimationGroup*>("pulse"));
        }
    }

    void OneHostFilterAndCardOrder() {
        Testing::DataFolder data;
        // a.com has more citations but fewer verified ones than b.com.
        SaveStore({{"a.com", {{"Claude (unverifiable)", 10}, {"ChatGPT", 1}}, 1},
                   {"b.com", {{"ChatGPT", 5}}, 0},
                   {"c.com", {{"ChatGPT", 3}}, 0}});
        MainWindow w;
        w.Changes = {{"b.com", 2}, {"c.com", -1}};
        w.Refresh();
        // Sorted by verified counts: b.com 5, c.com 3, a.com 1. By total citations a.com would
        // lead with 11, as its 10 unverifiable ones would count.
        QCOMPARE(CardOrder(w), (QStringList{"card:b.com", "card:c.com", "card:a.com"}));
        QCOMPARE(Tile(w, 2), (QStringList{"3", "properties"}));

        w.Filter = "a.com";
        w.Refresh();
        QCOMPARE(CardOrder(w), QStringList{"card:a.com"});
        QCOMPARE(Tile(w, 0), (QStringList{"1", "verified citations"}));
        QCOMPARE(Tile(w, 1), (QStringList{"+1", "last 7 days"}));
        QCOMPARE(Tile(w, 2), (QStringList{"1", "property"}));
        // The filter narrows the first three tiles and the cards, but not the change tile or the
        // banner. They still cover both markers, 2 - 1 = +1, although neither belongs to the host
        // shown.
        QCOMPARE(Tile(w, 3), (QStringList{"+1", "changed on 2 properties"}));
        QCOMPARE(Page(w)->findChild<TextBlock*>("bannerText")->text(),
                 QString("●  CHANGE DETECTED THIS SCAN — B +2   C -1"));
        QVERIFY(!CardOf(w, "a.com")->findChild<Box*>("changeBadge"));
    }

    void EveryCardShowsWithinThePage() {
        Testing::DataFolder data;
        std::vector<Prop> props;
        for (int i = 0; i < 12; ++i)
            props.push_back({"site" + std::to_string(i) + ".com", {{"ChatGPT", i + 1}}});
        SaveStore(props);
        MainWindow w;
        // Cards are 360 px wide, so a window of 900 px fits at most two in a row and one of 1440
        // px at most four. The same twelve cards therefore wrap differently, and the row has to
        // grow when the window narrows.
        for (const QSize size : {QSize(1440, 940), QSize(900, 640)}) {
            w.resize(size);
            w.show();
            QVERIFY(QTest::qWaitForWindowExposed(&w));
            auto* row = Page(w)->findChild<Box*>("cardsRow");
            QVERIFY(!row->findChild<QScrollArea*>());  // the page's viewer is the only one
            // Rows of cards far taller than the view: none is cut, the page scrolls to them all.
            QTRY_VERIFY(row->height() > 900);
            // Positions mean something only after the wait above, because layouts get their final
            // geometry while the event loop runs.
            for (int i = 0; i < 12; ++i) {
                QWidget* card = CardOf(w, QStringLiteral("site%1.com").arg(i));
                // The card sits deeper in the widget tree than the row's direct children, so its
                // own pos() would refer to another parent. mapTo brings it into the coordinates of
                // the row.
                const QRect at(card->mapTo(row, QPoint(0, 0)), card->size());
                QVERIFY2(row->contentsRect().contains(at), qPrintable(QString::number(i)));
            }
            auto* scroll = w.PageHost->findChild<QScrollArea*>("pageScroll");
            // The lower edge of the row, in the coordinates of the scrolled widget, must not pass
            // that widget's height; otherwise the last cards could not be reached by scrolling.
            QVERIFY(scroll->widget()->height() >= row->mapTo(scroll->widget(), QPoint(0, row->height())).y());
        }
    }

    void MarkSeenDismissAndToggle() {
        Testing::DataFolder data;
        SaveStore({{"a.com", {{"ChatGPT", 5}}, 0}, {"b.com", {{"ChatGPT", 3}}, 0}});
        MainWindow w;
        w.Changes = {{"a.com", 5}, {"b.com", 3}};
        w.Refresh();
        QVERIFY(CardOf(w, "a.com")->findChild<Box*>("changeBadge"));

        // A badge dismisses its own marker only.
        QTest::mousePress(CardOf(w, "a.com")->findChild<Box*>("changeBadge"), Qt::LeftButton);
        // Polls rather than comparing at once, as the effect of the press may arrive through the
        // event loop. The lookups after it start again from the page, because the old card may be
        // gone.
        QTRY_COMPARE(w.Changes.size(), size_t(1));
        QCOMPARE(w.Changes.count("b.com"), size_t(1));
        QVERIFY(!CardOf(w, "a.com")->findChild<Box*>("changeBadge"));
        QVERIFY(CardOf(w, "b.com")->findChild<Box*>("changeBadge"));
        QCOMPARE(Tile(w, 3), (QStringList{"+3", "changed on 1 property"}));

        // Hiding the cards keeps the tiles and the banner; showing them brings the badges back.
        Page(w)->findChild<Button*>("cardsToggle")->click();
        QTRY_VERIFY(!w.ShowCards);
        QCOMPARE(Page(w)->findChild<Button*>("cardsToggle")->Label()->text(), QString("show properties ▾"));
        auto* row = Page(w)->findChild<Box*>("cardsRow");
        // isHidden() instead of isVisible(): this window is never shown, so isVisible() would be
        // false for the row in either state.
        QVERIFY(row->isHidden());
        // The margin goes with the cards, or a gap of 14 would remain where they were.
        QCOMPARE(row->Margin(), Thickness(0));
        QVERIFY(!row->findChild<QScrollArea*>());
        QVERIFY(Page(w)->findChild<QWidget*>("changeBanner"));
        QCOMPARE(Tile(w, 3), (QStringList{"+3", "changed on 1 property"}));
        Page(w)->findChild<Button*>("cardsToggle")->click();
        QTRY_VERIFY(w.ShowCards);
        QVERIFY(!Page(w)->findChild<Box*>("cardsRow")->isHidden());
        QCOMPARE(Page(w)->findChild<Box*>("cardsRow")->Margin(), Thickness(0, 0, 0, 14));
        QVERIFY(CardOf(w, "b.com")->findChild<Box*>("changeBadge"));

        // "mark seen" clears every marker at once.
        Page(w)->findChild<Button*>("markSeen")->click();
        QTRY_VERIFY(w.Changes.empty());
        QVERIFY(!Page(w)->findChild<QWidget*>("changeBanner"));
        QVERIFY(!Page(w)->findChild<Box*>("changeBadge"));
        QCOMPARE(Tile(w, 3), (QStringList{"—", "no change since last scan"}));
    }

    void ACardCutsOnlyWhatHasNoRoom() {
        // Every host, count and badge here fits a card; only the long host outgrows one.
        Testing::DataFolder data;
        const QString longHost = "answer-engine-observatory-for-independent-publishers.com";
        std::vector<Prop> props;
        for (const char* host : {"example.com", "example.co", "shop.example.org", "a.io", "my-shop.com",
                                 "news.example.net", "blog.example.com", "wiki.example.de"})
            props.push_back({host, {{"ChatGPT", 12}, {"ClaudeBot", 3}}, 2});
        props.push_back({longHost.toStdString(), {{"ChatGPT", 4}}, 1});
        SaveStore(props);
        MainWindow w;
        // The window has to be on screen, because the test compares real widths and the text that
        // fits into them.
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        w.Changes = {{"example.com", 5}, {"a.io", 12}};
        w.Refresh();
        // Lets the layout events posted by the refresh run, so that the widths and shown lines
        // below belong to the final geometry.
        QCoreApplication::processEvents();

        for (const Prop& p : props) {
            const QString host = QString::fromStdString(p.Host);
            Box* card = CardOf(w, host);
            QVERIFY2(card, qPrintable(host));
            auto* shown = card->findChild<TextBlock*>("cardHost");
            // text() keeps the full host even when the card shows less of it; what is drawn comes
            // from ShownLine().
            QCOMPARE(shown->text(), host);
            if (host == longHost) continue;
            for (TextBlock* t : Testing::Texts(card)) {
                // Blocks that do not trim are of no interest here, and in a row that wants more
                // width than it has, something must be cut. What remains had room, so a cut there
                // is an error.
                if (!t->Trimmed() || RowOverflows(t, card)) continue;
                QVERIFY2(t->ShownLine() == OneLine(t->text()),
                         qPrintable(host + ": \"" + t->text() + "\" shows as \"" + t->ShownLine() + "\" in " +
                                    QString::number(t->contentsRect().width()) + " px (" + t->objectName() + ")"));
                // A tooltip on a text that is already fully visible would merely repeat it.
                QVERIFY(t->TipText().isEmpty());
            }
        }

        // A host wider than its card is cut, and its tooltip holds it whole.
        auto* cut = CardOf(w, longHost)->findChild<TextBlock*>("cardHost");
        QVERIFY(cut->ShownLine().endsWith(QStringLiteral("…")));
        // The ellipsis is one character, so a longer line proves that part of the host is still
        // readable.
        QVERIFY(cut->ShownLine().size() > 1);
        QVERIFY(cut->TipText().contains(longHost));
    }

    void RemoveAsksFirst() {
        Testing::DataFolder data;
        SaveStore({{"my-shop.com", {{"ChatGPT", 5}}, 0}, {"b.com", {{"ChatGPT", 3}}, 0}});
        MainWindow w;
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        w.Changes = {{"my-shop.com", 5}, {"b.com", 1}};
        w.Refresh();

        QString title;
        QStringList texts;
        AnswerNextModal("noButton", &title, &texts);
        CardOf(w, "my-shop.com")->findChild<Button*>("removeLink")->click();
        // AnswerNextModal fills the title when it sees the dialog, so waiting for it works whether
        // the click opens the dialog at once or through the event loop.
        QTRY_COMPARE(title, QString("Remove property?"));
        QVERIFY(
            texts.contains("Remove “My Shop” (my-shop.com) from the tarrow?\n\nIts citations are cleared "
                           "from this view and the "
                           "host is added to the ignore-list, so a rescan will not bring it back. You can "
                           "restore it later from "
                           "Tips → Ignored properties."));
        QTRY_VERIFY(!QApplication::activeModalWidget());
        // Gives a delayed removal the chance to happen before the checks that nothing changed.
        // They look at the store, the marker and the card separately.
        QCoreApplication::processEvents();
        QVERIFY(HasProperty("my-shop.com"));
        QCOMPARE(w.Changes.count("my-shop.com"), size_t(1));
        QVERIFY(CardOf(w, "my-shop.com"));

        // Emptied so that the comparison after the second click cannot pass on the title left from
        // the first dialog.
        title.clear();
        AnswerNextModal("yesButton", &title, &texts);
        CardOf(w, "my-shop.com")->findChild<Button*>("removeLink")->click();
        QTRY_VERIFY(!CardOf(w, "my-shop.com"));
        QCOMPARE(title, QString("Remove property?"));
        QVERIFY(!HasProperty("my-shop.com"));
        QCOMPARE(Core::Api::IgnoredHosts(), std::vector<std::string>{"my-shop.com"});
        // Removing a property takes its marker along and leaves those of other hosts alone.
        QCOMPARE(w.Changes, (std::map<std::string, int64_t>{{"b.com", 1}}));
        QVERIFY(CardOf(w, "b.com"));
    }

    void ReportExport() {
        Testing::DataFolder data;
        SaveStore({{"a.com", {{"ChatGPT", 5}}, 0}});
        QStringList asked;
        // The picker captures this by reference and returns its value at the time of the call, so
        // the test steers the picker by assigning to it.
        QUrl answer;
        MainWindow::SetSavePickerForTests(
            [&](QWidget*, const QString& title, const QString& suggested, const QString& extension) {
                asked = {title, suggested, extension};
                return answer;
            });
        QList<QUrl> opened;
        Dialogs::SetOpenerForTests([&](const QUrl& u) { opened << u; });
        MainWindow w;

        // The test does not create the "out" folder itself; it expects the export to succeed with
        // this path.
        const QString path = data.Root() + "/out/a.html";
        answer = QUrl::fromLocalFile(path);
        CardOf(w, "a.com")->findChild<Button*>("reportLink")->click();
        QTRY_COMPARE(w.StatusText->text(), "report → " + path);
        QCOMPARE(asked, (QStringList{"Client report", "a.com-citation-report.html", "html"}));
        QCOMPARE(opened, QList<QUrl>{QUrl::fromLocalFile(path)});
        // QFile reports a size of 0 for a file that does not exist, so this proves both that the
        // report exists and that it has content.
        QVERIFY(QFile(path).size() > 0);

        // Cancelled, or not a local file: nothing happens.
        for (const QUrl& none : {QUrl(), QUrl("https://example.com/a.html")}) {
            answer = none;
            // A marker text that the export would not write, so any status message, even an empty
            // one, would be noticed.
            w.StatusText->setText("before");
            w.ExportReportFor("a.com");
            QCOMPARE(w.StatusText->text(), QString("before"));
        }
        QCOMPARE(opened.size(), 1);

        // A failed export shows the façade's message and opens nothing.
        QFile blocker(data.Root() + "/blocker");
        // A plain file stands where the path needs a folder. Creating anything beneath it fails
        // whatever the user's rights, so the case also works for root.
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        const QString bad = data.Root() + "/blocker/a.html";
        answer = QUrl::fromLocalFile(bad);
        w.ExportReportFor("a.com");
        // Runs the same failing export directly to obtain the message, which keeps its wording out
        // of the test.
        const Core::Api::ExportRes expected = Core::Api::ExportReport("a.com", bad.toStdString());
        QVERIFY(!expected.Ok);
        QCOMPARE(w.StatusText->text(), Ui::Q(expected.Message));
        QCOMPARE(opened.size(), 1);
    }

    void CsvExportFiltersOnlyWhileItRuns() {
        Testing::DataFolder data;
        SaveStore({{"a.com", {{"ChatGPT", 5}}, 0}, {"b.com", {{"ChatGPT", 3}}, 0}});
        MainWindow w;
        std::string filterDuring;
        QString suggested;
        // Installed after the window exists because it reads w.Filter. The picker is called in the
        // middle of the export, which is the moment when the temporary filter can be seen.
        MainWindow::SetSavePickerForTests([&](QWidget*, const QString&, const QString& name, const QString&) {
            filterDuring = w.Filter;
            suggested = name;
            // An empty URL means the user cancelled, so this also checks that the filter is
            // restored on the early way out.
            return QUrl();
        });
        // A QPointer turns null when its widget is deleted, so it reveals whether the page was
        // replaced in the meantime.
        QPointer<QWidget> page = Page(w);
        CardOf(w, "b.com")->findChild<Button*>("csvLink")->click();
        QTRY_COMPARE(filterDuring, std::string("b.com"));
        QCOMPARE(suggested, QString("quen-mark-pages.csv"));
        QCOMPARE(w.Filter, MainWindow::kAllProperties);
        QVERIFY(!page.isNull());  // no refresh
    }

    void PulseAlternatesForever() {
        auto* control = new QWidget;
        QPointer<QWidget> guard(control);
        MainWindow::Pulse(control, 0.35, 1.0);
        auto* effect = qobject_cast<QGraphicsOpacityEffect*>(control->graphicsEffect());
        QVERIFY(effect);
        QCOMPARE(effect->opacity(), 1.0);
        auto* pulse = control->findChild<QSequentialAnimationGroup*>("pulse");
        QVERIFY(pulse);
        QCOMPARE(pulse->state(), QAbstractAnimation::Running);
        // In Qt a loop count of -1 means repeating without end.
        QCOMPARE(pulse->loopCount(), -1);
        QCOMPARE(pulse->animationCount(), 2);
        // The two legs meet at 0.35 and end where they began, at 1.0, so the opacity does not jump
        // from one leg or loop to the next.
        const std::pair<double, double> legs[] = {{1.0, 0.35}, {0.35, 1.0}};
        for (int i = 0; i < 2; ++i) {
            auto* leg = qobject_cast<QPropertyAnimation*>(pulse->animationAt(i));
            QCOMPARE(leg->targetObject(), effect);
            QCOMPARE(leg->propertyName(), QByteArray("opacity"));
            QCOMPARE(leg->duration(), 1500);
            QCOMPARE(leg->easingCurve().type(), QEasingCurve::InOutSine);
            QCOMPARE(leg->startValue().toDouble(), legs[i].first);
            QCOMPARE(leg->endValue().toDouble(), legs[i].second);
        }
        // Paused so that the running clock of the animation does not move the time between setting
        // it and reading the opacity.
        pulse->pause();
        for (const auto& [ms, opacity] :
             {std::pair{1500, 0.35}, std::pair{3000, 1.0}, std::pair{4500, 0.35}}) {
            // Two legs of 1500 ms make a loop of 3000 ms. 1500 is the low point, 3000 is back at
            // full opacity, and 4500 is the low point of the second loop, which shows that it
            // repeats.
            pulse->setCurrentTime(ms);
            QVERIFY2(qAbs(effect->opacity() - opacity) < 1e-6, qPrintable(QString::number(ms)));
        }
        QPointer<QSequentialAnimationGroup> alive(pulse);
        delete control;
        // The animation must end with its widget; one that lived on would work on an effect that
        // no longer exists.
        QVERIFY(alive.isNull());
        MainWindow::Pulse(nullptr, 0.5, 1.0);  // nothing to pulse
    }
};

QTEST_MAIN(TarrowPageTest)
#include "tarrow_page_test.moc"
