// The label, custom-view and proof-export forms: what they offer and what each button answers.

#include "app/shell/dialogs.h"
#include "app/shell/ui.h"
#include "app_test_support.h"

#include "core/base/clock.h"
#include "core/base/time.h"
#include "core/facade/demo.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QPointer>
#include <QtTest>

#include <functional>

using namespace Tarrow::App;
using Tarrow::Core::Clock::Instant;
namespace Core = Tarrow::Core;

namespace {

using Act = std::function<void(QDialog*)>;

using Testing::DemoOn;
using Testing::Frame;
using Testing::FrameOf;
using Testing::OnModal;
using Testing::Press;

// Matching is by object name, and the texts come back in the order findChildren walks the
// children. The tests compare that with the order the form should show, so boxes have to be
// created in display order. No match gives an empty list.
QStringList CheckTexts(QDialog* d, const char* name) {
    QStringList out;
    for (QCheckBox* c : d->findChildren<QCheckBox*>(name)) out << c->text();
    return out;
}

// Ticks the boxes whose labels are listed (every box of that label) and leaves the rest.
void Tick(QDialog* d, const char* name, const QStringList& labels) {
    // setChecked runs on each box found, so a box that is not listed is cleared, even one the form
    // opened ticked. Labels are compared whole and with case: "content rewrite" does not tick
    // "Content Rewrite". A listed label without a box has no effect.
    for (QCheckBox* c : d->findChildren<QCheckBox*>(name)) c->setChecked(labels.contains(c->text()));
}

// A field that is not found is skipped without a failure here, so a renamed object shows up later
// as a wrong answer in the test that typed into it.
void Type(QDialog* d, const char* field, const QString& text) {
    if (auto* f = d->findChild<QLineEdit*>(field)) f->setText(text);
}

using Labels = std::vector<std::string>;

}  // namespace

// Each test first arms OnModal with the steps to take inside the form and then makes the Dialogs
// call, which returns once the form is gone. The steps have to be armed first, because nothing
// after the call runs while the form is open. What the steps see is carried out through captured
// locals and checked after the call: QVERIFY and QCOMPARE return from the function they stand in,
// so inside a lambda they would not stop the test.
class DialogsFormsTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { Testing::UseInvariantCulture(); }
    // QtTest runs this after each test function, including one that failed and returned early, so
    // a clock fixed by one test does not leak into the next.
    void cleanup() { Core::Clock::Reset(); }

    void ChangeLabelsLayout() {
        Testing::DataFolder data;
        DemoOn demo;  // the host still shows as passed
        Frame frame;
        QStringList offered, summary;
        // All three start as false, so the checks after the call fail if the steps in the form did
        // not run or found no boxes.
        bool noneTicked = false, looks = false, heading = false;
        QString watermark;
        OnModal([&](QDialog* d) {
            frame = FrameOf(d);
            offered = CheckTexts(d, "labelCheck");
            // Raised to true here because the loop below can just lower it: one ticked box is
            // enough to end with false.
            noneTicked = true;
            for (QCheckBox* c : d->findChildren<QCheckBox*>("labelCheck")) {
                noneTicked &= !c->isChecked();
                // 2 px above and below, as laid out: a check box's own contents margins would not move it.
                const QWidget* slot = c->parentWidget();
                looks = c->font().families() == Ui::Mono() && c->geometry().top() == 2 &&
                        slot->height() == c->height() + 4 &&
                        c->palette().color(QPalette::WindowText) == Ui::Ink;
            }
            // The text goes into a list, so a missing summary block leaves an empty list and the
            // comparison fails without a null pointer being touched.
            if (auto* s = d->findChild<TextBlock*>("changeSummary")) summary << s->text();
            heading = Testing::FindText(d, "Changes detected") &&
                      Testing::FindText(d,
                                        "Tick what applies -- none, one, some, or all. The changed pages get "
                                        "flagged with today's date so you can read citation results before "
                                        "and after.");
            if (auto* f = d->findChild<QLineEdit*>("labelField")) watermark = f->placeholderText();
            d->close();
        });
        // The counts are passed as added 3, changed 12, deleted 1, while the summary line puts
        // changed first. Three different numbers make a swap visible. The label list mixes repeats
        // of built-in labels with new ones, out of alphabetical order on purpose of the check
        // below.
        const auto answer =
            Dialogs::ChangeLabels(nullptr, "shop.example.com", 3, 12, 1,
                                  {"content rewrite", "Content Rewrite", "zeta", "new page", "alpha"});
        QVERIFY(!answer);
        QCOMPARE(frame.name, QString("changeLabelsDialog"));
        QCOMPARE(frame.title, QString("Changes detected"));
        QCOMPARE(frame.size, QSize(620, 560));
        QVERIFY(heading);
        QCOMPARE(summary, QStringList{"shop.example.com\n\n12 changed · 3 added · 1 deleted (auto-retired)"});
        // The six built-in labels come first, then the known ones in the order passed. "content
        // rewrite" and "new page" are already there and are not repeated; "Content Rewrite"
        // differs in case and counts as a label of its own; "zeta" stays ahead of "alpha", so
        // nothing is sorted.
        QCOMPARE(offered,
                 (QStringList{"evidence massage", "structural massage", "content rewrite", "new page",
                              "redirect / move", "rework / redeploy", "Content Rewrite", "zeta", "alpha"}));
        QVERIFY(noneTicked);
        QVERIFY(looks);
        QCOMPARE(watermark, QString("or type a label (optional)"));
    }

    void ChangeLabelsAnswers() {
        struct Case {
            const char* what;
            QStringList ticks;
            QString typed;
            const char* button;  // null: the close box
            // An empty list and no value are different answers: the first means the form was
            // confirmed without labels, the second that it was closed.
            std::optional<Labels> expected;
        };
        // The third case ticks in one order and expects another. The answer follows the form's
        // list, so "evidence massage" comes before "rework / redeploy", then the known label
        // "mine", and the typed label last with its blanks trimmed. The record button answers with
        // an empty list even though a box is ticked and a label typed.
        const Case cases[] = {
            {"nothing flagged", {}, "", "flagButton", Labels{}},
            {"blank typed", {}, "   ", "flagButton", Labels{}},
            {"ticks in list order, then typed",
             {"rework / redeploy", "evidence massage", "mine"},
             "  hand label ",
             "flagButton",
             Labels{"evidence massage", "rework / redeploy", "mine", "hand label"}},
            {"record drops ticks", {"new page"}, "typed", "recordButton", Labels{}},
            {"closed", {"new page"}, "typed", nullptr, std::nullopt},
        };
        for (const Case& c : cases) {
            OnModal([&](QDialog* d) {
                Tick(d, "labelCheck", c.ticks);
                Type(d, "labelField", c.typed);
                if (c.button)
                    Press(d, c.button);
                else
                    d->close();
            });
            // "mine" is passed as a known label so that the form has a box for it; the third case
            // needs that box to tick.
            const auto answer = Dialogs::ChangeLabels(nullptr, "a.example", 0, 0, 0, {"mine"});
            QVERIFY2(answer == c.expected, c.what);
        }
    }

    void BulkReworkLayout() {
        Testing::DataFolder data;
        DemoOn demo;
        Frame frame;
        QStringList offered, scopes;
        QString intro;
        // An index of -1 and a width of 0 cannot match the expected 0 and 320, so a missing scope
        // box is caught by the comparisons below.
        int selected = -1, minWidth = 0;
        bool texts = false;
        OnModal([&](QDialog* d) {
            frame = FrameOf(d);
            offered = CheckTexts(d, "labelCheck");
            if (auto* s = d->findChild<QComboBox*>("scopeCombo")) {
                for (int i = 0; i < s->count(); ++i) scopes << s->itemText(i);
                selected = s->currentIndex();
                minWidth = s->minimumWidth();
            }
            if (auto* t = d->findChild<TextBlock*>("reworkIntro")) intro = t->text();
            texts = Testing::FindText(d, "Flag a rework") && Testing::FindText(d, "Scope:") &&
                    Testing::FindText(d, "Labels -- none, one, some, or all:");
            d->close();
        });
        QVERIFY(!Dialogs::BulkRework(nullptr, "shop.example.com", {"/blog/", "/docs/"}, {"new page", "x"}));
        QCOMPARE(frame.name, QString("bulkReworkDialog"));
        QCOMPARE(frame.title, QString("Flag a rework"));
        QCOMPARE(frame.size, QSize(640, 620));
        QVERIFY(texts);
        QCOMPARE(intro,
                 QString("shop.example.com\n\nStamp many pages with one change-flag and today's date, so the "
                         "intersect chart marks the edit and you can read citations before and after."));
        // The rework list has no "new page" of its own, so a known one joins at the end.
        QCOMPARE(offered, (QStringList{"evidence massage", "structural massage", "content rewrite",
                                       "redirect / move", "rework / redeploy", "new page", "x"}));
        // The whole property takes index 0, so the prefix at position i of the argument sits at
        // index i + 1. BulkReworkAnswers picks its scopes by that shift.
        QCOMPARE(scopes, (QStringList{"Whole property (every page)", "Only /blog/", "Only /docs/"}));
        QCOMPARE(selected, 0);
        QCOMPARE(minWidth, 320);
    }

    void BulkReworkAnswers() {
        struct Case {
            const char* what;
            std::vector<std::string> prefixes;
            int scope;
            QStringList ticks;
            QString typed;
            const char* button;
            std::optional<Dialogs::ReworkAnswer> expected;
        };
        // Scope 0 is answered with an empty prefix. With "/a/" and "/b/" passed, scope 2 gives
        // "/b/", because the first entry is the whole property. A label that is both ticked and
        // typed is kept twice: the typed text is trimmed but not compared with the ticks.
        const Case cases[] = {
            {"whole property", {"/a/", "/b/"}, 0, {}, "", "flagReworkButton", Dialogs::ReworkAnswer{"", {}}},
            {"second prefix",
             {"/a/", "/b/"},
             2,
             {},
             "",
             "flagReworkButton",
             Dialogs::ReworkAnswer{"/b/", {}}},
            {"no prefixes", {}, 0, {}, "", "flagReworkButton", Dialogs::ReworkAnswer{"", {}}},
            {"ticked and typed alike both kept",
             {"/a/"},
             1,
             {"content rewrite"},
             " content rewrite ",
             "flagReworkButton",
             Dialogs::ReworkAnswer{"/a/", {"content rewrite", "content rewrite"}}},
            {"cancel", {"/a/"}, 1, {"content rewrite"}, "x", "cancelButton", std::nullopt},
            {"closed", {"/a/"}, 1, {}, "", nullptr, std::nullopt},
        };
        for (const Case& c : cases) {
            // Reset for each case, so a count read in an earlier round cannot stand in for a scope
            // box that was not found in this one.
            int count = -1;
            OnModal([&](QDialog* d) {
                if (auto* s = d->findChild<QComboBox*>("scopeCombo")) {
                    count = s->count();
                    s->setCurrentIndex(c.scope);
                }
                Tick(d, "labelCheck", c.ticks);
                Type(d, "labelField", c.typed);
                if (c.button)
                    Press(d, c.button);
                else
                    d->close();
            });
            const auto answer = Dialogs::BulkRework(nullptr, "a.example", c.prefixes, {});
            QCOMPARE(count, int(c.prefixes.size()) + 1);
            // Checked before the fields are compared, because the lines below dereference
            // c.expected whenever an answer came back.
            QVERIFY2(answer.has_value() == c.expected.has_value(), c.what);
            if (answer) {
                QCOMPARE(answer->Prefix, c.expected->Prefix);
                QVERIFY2(answer->Labels == c.expected->Labels, c.what);
            }
        }
    }

    void PickTabsTicksAndAnswers() {
        const std::vector<std::string> tabs = {"Events", "Engines", "Fan-out", "Trends"};
        struct Case {
            const char* what;
            QStringList ticks;  // null list: leave as opened
            // This flag, and not an empty tick list, is what leaves the boxes alone. "nothing
            // ticked" has an empty list too, but there Tick has to run and clear the two boxes
            // that open ticked.
            bool keep;
            const char* button;
            std::optional<Labels> expected;
        };
        // The answer follows the order of the tabs, not of the ticks: ticking Trends and Events
        // gives Events, Trends. Saving with no box ticked gives no value, the same answer as
        // cancelling, rather than an empty view.
        const Case cases[] = {
            {"as opened", {}, true, "saveViewButton", Labels{"Engines", "Trends"}},
            {"display order", {"Trends", "Events"}, false, "saveViewButton", Labels{"Events", "Trends"}},
            {"nothing ticked", {}, false, "saveViewButton", std::nullopt},
            {"cancel", {"Events"}, false, "cancelButton", std::nullopt},
            {"closed", {"Events"}, false, nullptr, std::nullopt},
        };
        for (const Case& c : cases) {
            Frame frame;
            QStringList shown, opened;
            int stacked = -1, rows = 0;
            OnModal([&](QDialog* d) {
                frame = FrameOf(d);
                for (QCheckBox* b : d->findChildren<QCheckBox*>("tabCheck")) {
                    shown << b->text();
                    if (b->isChecked()) opened << b->text();
                    // Adds up the height expected of the container: each box's own height plus 2
                    // px on either side. Any spacing between the rows would make the container
                    // taller than this sum.
                    rows += b->height() + 4;
                }
                if (auto* boxes = d->findChild<QWidget*>("tabChecks")) stacked = boxes->height();
                if (!c.keep) Tick(d, "tabCheck", c.ticks);
                if (c.button)
                    Press(d, c.button);
                else
                    d->close();
            });
            // A ticked name that is not a tab ticks nothing.
            const auto answer = Dialogs::PickTabs(nullptr, tabs, {"Trends", "Engines", "Gone"});
            QCOMPARE(frame.name, QString("pickTabsDialog"));
            QCOMPARE(frame.title, QString("Custom view"));
            QCOMPARE(frame.size, QSize(560, 560));
            QCOMPARE(shown, (QStringList{"Events", "Engines", "Fan-out", "Trends"}));
            // The preselection is passed as Trends, Engines, Gone, yet the ticks read back in tab
            // order.
            QCOMPARE(opened, (QStringList{"Engines", "Trends"}));
            // Each box with 2 px above and below, stacked without spacing.
            QCOMPARE(stacked, rows);
            QVERIFY2(answer == c.expected, c.what);
        }
    }

    void ProofExportLayout() {
        Testing::DataFolder data;
        // 23:30 UTC is already the next day two hours east.
        Core::Clock::SetFixed(Core::Time::ToInstant({2025, 3, 9, 23, 30, 0}), std::chrono::hours(2));
        DemoOn demo;
        Frame frame;
        QStringList hosts, shownHosts;
        QString pageMark, dayMark, dayText, current;
        bool delegated = false, texts = false;
        OnModal([&](QDialog* d) {
            frame = FrameOf(d);
            if (auto* h = d->findChild<QComboBox*>("hostCombo")) {
                // The delegate is compared by identity: the box has to use the shared one from Ui,
                // since the stored item texts are the real hosts and the delegate is what turns
                // them into the shown names.
                delegated = h->itemDelegate() == Ui::HostItem();
                for (int i = 0; i < h->count(); ++i) {
                    hosts << h->itemText(i);
                    // Runs the stored text through the delegate by hand, which gives what the list
                    // would draw without having to open it.
                    shownHosts << Ui::HostItem()->displayText(h->itemData(i, Qt::DisplayRole), QLocale());
                }
                current = h->currentText();
            }
            if (auto* p = d->findChild<QLineEdit*>("pageField")) pageMark = p->placeholderText();
            if (auto* p = d->findChild<QLineEdit*>("dayField")) {
                dayMark = p->placeholderText();
                dayText = p->text();
            }
            texts = Testing::FindText(d, "Export proof block data") && Testing::FindText(d, "property") &&
                    Testing::FindText(d, "page path") &&
                    Testing::FindText(d, "the day it went live (yyyy-mm-dd)");
            if (auto* e = d->findChild<TextBlock*>("proofExplanation"))
                texts &= e->text().startsWith(
                    "Writes the numbers the live proof block needs: when an engine "
                    "first read the page, which engine it was, and how many times since.");
            d->close();
        });
        QVERIFY(!Dialogs::ProofExport(nullptr, {"shop.example.com", "blog.example.org"}));
        QCOMPARE(frame.name, QString("proofExportDialog"));
        QCOMPARE(frame.title, QString("Export proof block data"));
        QCOMPARE(frame.size, QSize(600, 460));
        QVERIFY(texts);
        QVERIFY(delegated);
        QCOMPARE(hosts, (QStringList{"shop.example.com", "blog.example.org"}));
        QCOMPARE(current, QString("shop.example.com"));
        // Demo mode shows pseudonyms in the list while the items keep the real hosts.
        QCOMPARE(shownHosts, (QStringList{Ui::Q(Core::Demo::Host("shop.example.com")),
                                          Ui::Q(Core::Demo::Host("blog.example.org"))}));
        // Guards the comparison above, which would also pass if demo mode handed the host back
        // unchanged.
        QVERIFY(shownHosts.front() != hosts.front());
        QCOMPARE(pageMark, QString("/tools/quen-mark.html"));
        // The hint is the day at the clock's offset: 23:30 on 9 March plus two hours is 01:30 on
        // 10 March. It is a placeholder, so the field itself stays empty.
        QCOMPARE(dayMark, QString("2025-03-10"));
        QVERIFY(dayText.isEmpty());
    }

    void ProofExportAnswers() {
        Testing::DataFolder data;
        DemoOn demo;  // the answer carries the real host
        bool openAfterBlank = false;
        OnModal([&](QDialog* d) {
            // A page of blanks counts as no page, so the first press must leave the form open
            // although the day is filled in.
            Type(d, "pageField", "   ");
            Type(d, "dayField", "2025-01-01");
            Press(d, "exportButton");
            // Read right after the press, before the later steps lead to the press that does close
            // the form.
            openAfterBlank = d->isVisible();
            if (auto* h = d->findChild<QComboBox*>("hostCombo")) h->setCurrentIndex(1);
            // The blanks around the path go, but its case and the missing leading slash stay. The
            // watchlist form differs here: it puts the slash in front.
            Type(d, "pageField", "  tools/Page.HTML ");
            // The day is trimmed and not checked as a date, so "soon" comes back as the answer.
            Type(d, "dayField", " soon ");
            Press(d, "exportButton");
        });
        const auto answer = Dialogs::ProofExport(nullptr, {"a.example", "b.example"});
        QVERIFY(openAfterBlank);
        QVERIFY(answer);
        QCOMPARE(answer->Host, std::string("b.example"));
        QCOMPARE(answer->Page, std::string("tools/Page.HTML"));  // unchecked, as typed
        QCOMPARE(answer->Day, std::string("soon"));

        OnModal([&](QDialog* d) {
            Type(d, "pageField", "/p");
            Press(d, "exportButton");
        });
        const auto noDay = Dialogs::ProofExport(nullptr, {"a.example"});
        // A day left empty is accepted and comes back as an empty string.
        QVERIFY(noDay && noDay->Host == "a.example" && noDay->Page == "/p" && noDay->Day.empty());

        // A null button stands for the close box. The page is filled in both rounds, so the
        // missing answer comes from how the form was left and not from a refused input.
        for (const char* button : {"cancelButton", static_cast<const char*>(nullptr)}) {
            OnModal([&](QDialog* d) {
                Type(d, "pageField", "/p");
                if (button)
                    Press(d, button);
                else
                    d->close();
            });
            QVERIFY(!Dialogs::ProofExport(nullptr, {"a.example"}));
        }

        // Without any host there is nothing to export on; the form stays open.
        bool stayed = false;
        // The form is still open after the press, so the steps have to close it themselves or the
        // call would not return.
        OnModal([&](QDialog* d) {
            Type(d, "pageField", "/p");
            Press(d, "exportButton");
            stayed = d->isVisible();
            d->close();
        });
        QVERIFY(!Dialogs::ProofExport(nullptr, {}));
        QVERIFY(stayed);
    }
};

// Supplies main with a QApplication, which widgets need. The moc file is included below because
// the Q_OBJECT class is declared in a source file and not in a header.
QTEST_MAIN(DialogsFormsTest)
#include "dialogs_forms_test.moc"
