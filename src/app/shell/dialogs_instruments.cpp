// The instrument forms: a question before it is asked, a page change before it is made, a
// forecast before the change it predicts, and the watchlist. The first two only return what
// was entered; the forecast form registers its forecast itself; the watchlist works through
// its caller's callbacks while it stays open.

#include "app/shell/dialogs.h"

#include "app/shell/dialog_parts.h"
#include "app/shell/ui.h"
#include "core/base/clock.h"
#include "core/base/text.h"
#include "core/base/time.h"
#include "core/facade/api.h"
#include "core/facade/demo.h"
#include "core/instruments/fx.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QLocale>
#include <QPalette>
#include <QPlainTextEdit>
#include <QPointer>
#include <QScrollArea>
#include <QTimer>

#include <cstddef>
#include <exception>
#include <iterator>
#include <utility>

namespace Tarrow::App::Dialogs {

using namespace Parts;

namespace {

// The chosen text itself becomes the engine of the answer, so rewording an entry changes what
// callers receive, not just what is shown.
constexpr const char* kEngines[] = {"ChatGPT", "Google AIO", "Perplexity", "Claude", "DuckAssist", "Any"};
// Only the first word of an entry is passed on, which makes "cold", "search" and "handed" the
// actual values; the rest of each line is free to change.
constexpr const char* kTiers[] = {"cold  - just ask, no link, no hint", "search - let it go looking",
                                  "handed - give it the URL (control)"};
// NewExperiment turns the position into minutes by hand: 0 is 10, 1 is 20, 2 is 30 and 3 is 60.
// Reordering or adding an entry means changing that mapping too.
constexpr const char* kMinutes[] = {"10 minutes", "20 minutes", "30 minutes", "60 minutes"};
// NewTrial maps positions 0, 1 and 2 to 7, 14 and 28 days, so the order matters here as well.
constexpr const char* kDays[] = {"7 days each way", "14 days each way", "28 days each way"};
constexpr const char* kWithin[] = {"4 hours", "12 hours", "24 hours", "48 hours", "7 days"};
// Runs parallel to kWithin: the same position holds the same span in hours, for example 7 days as
// 7 * 24 = 168. Both lists must keep the same order and length.
constexpr int kWithinHours[] = {4, 12, 24, 48, 168};
// Position 0 is read as a prediction that the fetch happens, and the other as one that it does
// not.
constexpr const char* kExpect[] = {"WILL fetch it", "will NOT fetch it"};

// Returns the box with its own type, so the call can wrap a new widget without a cast. The width
// expands with the form while the height stays fixed.
template <typename C>
C* Stretched(C* box, const char* name) {
    box->setObjectName(name);
    box->setFont(MonoFont(box->font(), 12));
    box->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    return box;
}

// Taking the array by reference lets the compiler supply its length, so a list can grow without a
// count to keep in step. The selected position must lie inside the list.
template <size_t N>
QComboBox* Choices(const char* name, const char* const (&items)[N], int selected) {
    auto* box = Stretched(new QComboBox, name);
    for (const char* item : items) box->addItem(QString::fromUtf8(item));
    box->setCurrentIndex(selected);
    return box;
}

// With withAny set, the box offers an entry beyond the given hosts. Positions then need not match
// the vector, so index lookups like the one in ManageWatch depend on passing false.
HostCombo* Hosts(const char* name, const std::vector<std::string>& hosts, bool withAny) {
    HostCombo* box = HostBox(name, hosts, withAny);
    box->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    return box;
}

// The watermark is only an example shown in the empty field. Nothing is prefilled, so an untouched
// field reads as empty.
QLineEdit* NamedField(const char* name, const char* watermark) {
    QLineEdit* field = Field(watermark, "");
    field->setObjectName(name);
    return field;
}

constexpr const char* kNoQuestion =
    "Write the question first: the exact words you will type. Without them there is nothing to register.";
constexpr const char* kNoChange =
    "Say what you are changing and on which page first. Without both there is nothing to register.";

// The text of the chosen entry up to its first blank.
std::string FirstWord(const QString& text) {
    const std::string s = text.toStdString();
    // For "cold  - just ask, no link, no hint" the first blank is at 4, which gives "cold".
    // Without a blank find returns npos and the whole text is kept.
    return s.substr(0, s.find(' '));
}

}  // namespace

// Registers nothing itself: it returns the entry for the caller to register, or nothing when the
// form was cancelled or closed.
std::optional<ExperimentAnswer> NewExperiment(QWidget* owner, const std::vector<std::string>& hosts) {
    std::optional<ExperimentAnswer> answer;
    QComboBox* engine = Choices("engineCombo", kEngines, 0);
    HostCombo* site = Hosts("hostCombo", hosts, true);
    QPlainTextEdit* prompt = Lines("promptField", "what is answer engine optimization", 70);
    QComboBox* tier = Choices("tierCombo", kTiers, 1);
    QLineEdit* target =
        NamedField("targetField", "/methodology/answer-engine-optimization-defined.html  (optional)");
    // Trimmed but otherwise passed on as typed. It is optional and not checked, so the answer may
    // carry an empty series, just as it may carry an empty target.
    QLineEdit* series =
        NamedField("seriesField", "cold-ask: what is Orv   (reuse this name to build a series)");
    QComboBox* window = Choices("windowCombo", kMinutes, 1);
    Button* start = Named(Ui::AddFiles(QStringLiteral("Start the clock")), "startButton");
    Button* cancel = Named(Ui::Ghost(QStringLiteral("Cancel")), "cancelButton");
    auto* content = Ui::Col(
        10,
        {Heading("Register the question BEFORE you ask it"),
         Explanation("experimentExplanation",
                     "Registering afterwards means picking a window that fits what you already saw. Write "
                     "down the engine, the property, the exact words and how you will ask before you ask, "
                     "and give the engine a fixed time to come and fetch a page. The clock starts when you "
                     "press the button; ask the question immediately after.",
                     6),
         FieldLabel("engine"), engine, FieldLabel("property"), site,
         FieldLabel("what you will type, exactly"), prompt, FieldLabel("how you are asking"), tier,
         FieldLabel("page you expect it to reach for (optional)"), target,
         FieldLabel("series name -- reuse it to repeat this exact question"), series,
         FieldLabel("how long it gets to come and get it"), window, Ui::Row({start, cancel})});
    QDialog* dialog = Shell(owner, "New experiment", content, 620, 640);
    dialog->setObjectName("newExperimentDialog");
    // The controls and the answer are captured by reference and live on this function's stack, so
    // the handler depends on Run blocking until the dialog closes. The dialog pointer is copied.
    QObject::connect(start, &QAbstractButton::clicked, dialog, [&, dialog] {
        std::string question = Trimmed(prompt->toPlainText());
        // Without the question there is nothing to register; the form stays open and says why.
        if (question.empty()) {
            // Uses the form as the owner, so the message appears over it and the entered text is
            // still there afterwards.
            Say(dialog, "New experiment", kNoQuestion);
            return;
        }
        const int minutes = window->currentIndex();
        ExperimentAnswer a;
        a.engine = engine->currentText().toStdString();
        a.site = site->currentText().toStdString();
        a.prompt = std::move(question);
        a.tier = FirstWord(tier->currentText());
        a.target = Trimmed(target->text());
        a.series = Trimmed(series->text());
        // Position 1 has no case of its own: it falls through to 20, as would -1 for no selection,
        // so the default window is also the fallback.
        a.win = minutes == 0 ? 10 : minutes == 2 ? 30 : minutes == 3 ? 60 : 20;
        // Assigned only once everything has been read, so the result is either a complete entry or
        // nothing at all.
        answer = std::move(a);
        dialog->close();
    });
    CloseOn(cancel, dialog);
    Run(dialog);
    return answer;
}

// Like NewExperiment, this only collects the entry. The caller says through crossAvailable whether
// there is another property to compare with.
std::optional<TrialAnswer> NewTrial(QWidget* owner, const std::vector<std::string>& hosts,
                                    bool crossAvailable) {
    std::optional<TrialAnswer> answer;
    QLineEdit* name = NamedField("nameField", "added a dated price table");
    HostCombo* site = Hosts("hostCombo", hosts, false);
    QLineEdit* page = NamedField("pageField", "/guides/reading-your-crawl-log.html");
    QPlainTextEdit* hyp =
        Lines("hypField", "specific figures make the model uncertain, so it comes and gets them", 56);
    QComboBox* window = Choices("windowCombo", kDays, 1);
    QCheckBox* cross = InkCheck("crossCheck", QStringLiteral("also difference against my other properties"));
    // Offered ticked when a second property exists; otherwise unticked and disabled, with the note
    // below explaining how to unlock it.
    cross->setChecked(crossAvailable);
    cross->setEnabled(crossAvailable);
    TextBlock* note =
        Ui::T(crossAvailable ? QStringLiteral("An unrelated property shares nothing with this page "
                                              "except the platform. It is the strongest control "
                                              "you have.")
                             : QStringLiteral("Scan a second property to unlock cross-property "
                                              "control."),
              10, Ui::Dim);
    note->setWordWrap(true);
    note->setObjectName("crossNote");
    Button* start = Named(Ui::AddFiles(QStringLiteral("Start the clock")), "startButton");
    Button* cancel = Named(Ui::Ghost(QStringLiteral("Cancel")), "cancelButton");
    auto* content = Ui::Col(
        10,
        {Heading("Register the change BEFORE you make it"),
         Explanation("trialExplanation",
                     "The days before this moment become the baseline. The same number of days after it are "
                     "the test, and the pages you leave alone are the control arm over the same days. "
                     "Register the change, then make it straight away. Registering a change you made last "
                     "week means choosing a baseline after seeing the result. That is not a trial.",
                     6),
         FieldLabel("what you are changing"), name, FieldLabel("property"), site, FieldLabel("page"), page,
         FieldLabel("what you expect to happen, and why"), hyp, FieldLabel("window"), window, cross, note,
         Ui::Row({start, cancel})});
    QDialog* dialog = Shell(owner, "New trial", content, 620, 640);
    dialog->setObjectName("newTrialDialog");
    QObject::connect(start, &QAbstractButton::clicked, dialog, [&, dialog] {
        // Both values are trimmed before the test, so a field of blanks counts as missing just
        // like an empty one.
        std::string path = Trimmed(page->text());
        std::string change = Trimmed(name->text());
        // Both the page and what changes on it are needed; the form stays open and says why.
        if (path.empty() || change.empty()) {
            Say(dialog, "New trial", kNoChange);
            return;
        }
        const int days = window->currentIndex();
        TrialAnswer a;
        a.name = std::move(change);
        // With no hosts the box has no selection, and the site then keeps its default value.
        if (site->currentIndex() >= 0) a.site = site->currentText().toStdString();
        a.page = std::move(path);
        a.hyp = Trimmed(hyp->toPlainText());
        // Position 1 and a missing selection both end at 14 days, the entry the form starts with.
        a.days = days == 0 ? 7 : days == 2 ? 28 : 14;
        // The availability is tested again beside the box, so the answer cannot ask for a
        // cross-property comparison that the caller has ruled out.
        a.cross = crossAvailable && cross->isChecked();
        answer = std::move(a);
        dialog->close();
    });
    CloseOn(cancel, dialog);
    Run(dialog);
    return answer;
}

namespace {

constexpr const char* kNothingYet =
    "Scan a log first. A forecast needs a property and a crawler that has actually been seen on it. "
    "A prediction about a bot that never visited would sit at PENDING forever, and that teaches you "
    "nothing.";
constexpr const char* kRegistered =
    "Stamped, and it cannot be edited.\n\nMake the change now. When it is live, press \"I have made this "
    "change now\" on the forecast: that starts the clock. A crawler that turns up before the change is "
    "made proves nothing about it, and the verdict becomes DEAD ON ARRIVAL.";

// A labelled control of the forecast form.
Stack* L(const char* label, QWidget* control) {
    // Puts the caption 4 pixels above its control as one unit, so the form's spacing of 12 falls
    // between the pairs and not inside them.
    return Ui::Col(4, {Ui::T(QString::fromUtf8(label), 10.5, Ui::Dim), control});
}

// Shows "Registered" from the event loop, so that the form's caller is not held up by it.
void SayRegisteredLater(QWidget* owner) {
    // The owner may be destroyed before the timer fires. The guarded pointer then becomes null,
    // and the flag beside it tells that case from a call that never had an owner.
    const QPointer<QWidget> guard(owner);
    const bool hadOwner = owner != nullptr;
    // A delay of 0 runs the handler on the next pass of the event loop. The application object is
    // the context, so the message does not depend on the form, which is closed by then.
    QTimer::singleShot(0, qApp, [guard, hadOwner] {
        // An owner that has gone means there is no window left to talk over, so the message is
        // dropped. Without an owner from the start it is still shown.
        if (hadOwner && !guard) return;
        Say(guard.data(), "Registered", kRegistered);
    });
}

}  // namespace

// Unlike the two forms above, this one returns nothing and stores the forecast itself through
// Register, so the caller cannot tell from the call whether one was made.
void NewForecast(QWidget* owner) {
    const Core::Api::StatusRes status = Core::Api::Status();
    std::vector<std::string> hosts;
    if (status.Ok)
        for (const Core::Store::SiteRow& row : status.Sites) hosts.push_back(row.Host);
    // A status that is not Ok leaves the list empty too, so a failed read and a store without
    // properties lead to the same notice and no form.
    if (hosts.empty()) {
        Say(owner, "Nothing to predict about yet", kNothingYet);
        return;
    }

    HostCombo* site = Hosts("hostCombo", hosts, false);
    QLineEdit* page = NamedField("pageField", "the page under test — exact path, e.g. /tools/quen-mark.php");
    auto* bot = Stretched(new QComboBox, "botCombo");
    // Must stay the first entry: the handler reads position 0 as no particular crawler and stores
    // an empty name for it.
    bot->addItem(QStringLiteral("(any crawler)"));
    for (const std::string& name : Core::Api::KnownBots()) bot->addItem(Ui::Q(name));
    bot->setCurrentIndex(0);
    QComboBox* expect = Choices("expectCombo", kExpect, 0);
    QLineEdit* change = NamedField(
        "changeField", "what you are about to do — e.g. add it to sitemap.xml with a fresh lastmod");
    // Position 2 is 24 hours, the same span the handler falls back to.
    QComboBox* within = Choices("withinCombo", kWithin, 2);
    QPlainTextEdit* why = Lines("whyField", "why — what mechanism are you claiming?", 64);
    QPlainTextEdit* falsifies = Lines("falsifiesField", "what would prove you WRONG?", 56);
    QLineEdit* control =
        NamedField("controlField", "control page — one you are NOT changing (strongly recommended)");

    auto* note = new Box;
    note->setObjectName("controlNote");
    note->SetBackground(Ui::Hex("#1b1a14"))
        ->SetBorder(Ui::Amber, 1)
        ->SetCornerRadius(2)
        ->SetPadding({14, 11});
    note->SetChild(
        Wrap("NAME A CONTROL PAGE. Pick a page you are not touching. If the crawler fetches the "
             "control page in the same window as well, it was coming anyway, and the verdict is "
             "CONFOUNDED instead of a hit.",
             10.5, Ui::Amber));
    // Empty until a registration is refused; the handler then fills it with the reason, and the
    // form stays open.
    TextBlock* error = Wrap("", 11, Ui::Red);
    error->setObjectName("forecastError");
    TextBlock* intro = Wrap(
        "You write it down. THEN you make the change. The prediction is stamped with the time and cannot "
        "be edited afterwards, so what you claimed is on record before any crawler has had the chance to "
        "show you anything. This is the whole difference between an experiment and a story.",
        11, Ui::Muted);
    intro->setObjectName("forecastIntro");
    Button* cancel = Named(Ui::Ghost(QStringLiteral("Cancel")), "cancelButton");
    Button* registerIt = Named(Ui::Primary(QStringLiteral("Register it")), "registerButton");
    auto* content =
        Ui::Col(12, {Ui::Display(QStringLiteral("Register the prediction BEFORE you act"), 21), intro,
                     L("property", site), L("the page under test", page), L("which crawler", bot),
                     L("you predict it", expect), L("what you are about to change", change),
                     L("within", within), L("why — the mechanism you are claiming", why),
                     L("what would prove you wrong (required)", falsifies),
                     L("control page — one you are NOT touching", control), note, error,
                     RightAligned({cancel, registerIt})});
    // The frame never scrolls, so another row added to this form has to fit into the 900 pixels or
    // its buttons at the bottom are cut off.
    QDialog* dialog = Shell(owner, "Register a prediction", content, 720, 900);
    dialog->setObjectName("newForecastDialog");

    // Everything on the form is captured by reference and is valid only while Run blocks. The
    // owner is copied because it is handed on to SayRegisteredLater.
    QObject::connect(registerIt, &QAbstractButton::clicked, dialog, [&, owner, dialog] {
        const int hours = within->currentIndex();
        Core::Forecast f;
        f.site = site->currentIndex() >= 0 ? site->currentText().toStdString() : std::string();
        f.page = Trimmed(page->text());
        // Only a position above 0 names a crawler; both the first entry and a missing selection
        // give an empty string.
        f.bot = bot->currentIndex() > 0 ? bot->currentText().toStdString() : std::string();
        f.expect = expect->currentIndex() == 0;
        // The check comes before the array access: -1 must not be converted to a size and read.
        // Position 3 gives 48; anything outside the list gives 24.
        f.win = hours >= 0 && static_cast<size_t>(hours) < std::size(kWithinHours) ? kWithinHours[hours] : 24;
        f.change = Trimmed(change->text());
        f.why = Trimmed(why->toPlainText());
        f.falsifies = Trimmed(falsifies->toPlainText());
        f.control = Trimmed(control->text());
        Core::Fx::Outcome outcome;
        try {
            // The entries are not checked in the form. Register decides, and the second half of
            // its outcome is the text shown to the user when the first half is false.
            outcome = Core::Fx::Register(f);
        } catch (const std::exception& e) {
            // The forecast file could not be written: nothing is registered, the entry stays.
            outcome = {false, e.what()};
        }
        // A refusal leaves every field as it was, so the entry can be corrected and submitted
        // again with the same button.
        if (!outcome.first) {
            error->setText(Ui::Q(outcome.second));
            return;
        }
        // The form closes before the confirmation is queued, so the two are not on screen together
        // and NewForecast can return first.
        dialog->close();
        SayRegisteredLater(owner);
    });
    CloseOn(cancel, dialog);
    Run(dialog);
}

namespace {

// The known pages of a host: its own entry, else one spelled in another letter case.
std::vector<std::string> PagesOf(const PagesByHost& known, const std::string& host) {
    // The exact spelling wins. Only if it is missing does the scan run, so "Example.org" finds
    // pages stored under "example.org", and a host known under neither spelling gives an empty
    // list.
    if (const auto it = known.find(host); it != known.end()) return it->second;
    for (const auto& [key, pages] : known)
        if (Core::Text::EqualsIgnoreCase(key, host)) return pages;
    return {};
}

QString ShownPage(const QString& path) {
    // Asks the same delegate that draws the drop-down list, so the text in the edit line and the
    // text in the list cannot drift apart.
    return Ui::PageItem()->displayText(path, QLocale());
}

// The stored path of the chosen page, or the text typed into the box. A chosen page shows its
// pseudonym in demo mode, so the box's text is matched against that.
QString PickedPage(const QComboBox* box) {
    const int index = box->currentIndex();
    const QString text = box->currentText();
    // The index alone is not enough: after picking an entry the user may edit the text while the
    // index still points at that entry. Only when the text is unchanged is the stored path used;
    // otherwise the typed text counts.
    if (index >= 0 && text == ShownPage(box->itemText(index))) return box->itemText(index);
    return text;
}

void FillPages(QComboBox* box, const std::vector<std::string>& pages) {
    box->clear();
    for (const std::string& page : pages) box->addItem(Ui::Q(page));
    // A combo box selects the first item added to an empty list. Without this reset, pressing
    // "Watch it" straight away would add a page nobody chose.
    box->setCurrentIndex(-1);
    // Clears whatever the selection handler or an earlier entry left in the edit line, so the box
    // shows empty for the new host.
    box->clearEditText();
}

// Matches the exact state texts, so a state spelled differently or added later gets the muted
// colour. The references point at the shared colours and not at copies.
const QColor& StateBrush(const std::string& state) {
    if (state == "CITED") return Ui::Green;
    if (state == "EATEN, NEVER USED") return Ui::Red;
    return Ui::Muted;
}

// Runs one callback of the caller; a failure is shown over the dialog instead of escaping.
template <typename F>
void Guarded(QWidget* over, F&& call) {
    // Button handlers run inside the event loop, where an escaping exception must not pass through
    // Qt. Only failures derived from std::exception are turned into a message.
    try {
        call();
    } catch (const std::exception& e) {
        Say(over, "Watchlist", e.what());
    }
}

}  // namespace

// Keeps no list of its own: every change goes through add or remove, and what is shown always
// comes from rows. A callback that is not set is skipped.
void ManageWatch(QWidget* owner, const std::vector<std::string>& hosts, const PagesByHost& knownPages,
                 const WatchAdd& add, const WatchRemove& remove, const WatchRows& rows) {
    HostCombo* site = Hosts("hostCombo", hosts, false);
    auto* page = Stretched(new QComboBox, "pageCombo");
    page->setEditable(true);
    // Typed paths must not join the list by themselves, or its positions would no longer be the
    // known pages of the host.
    page->setInsertPolicy(QComboBox::NoInsert);
    page->setItemDelegate(Ui::PageItem());
    // Inline completion would write out the stored paths that demo mode hides.
    if (Core::Demo::On()) page->setCompleter(nullptr);
    QObject::connect(page, &QComboBox::currentIndexChanged, page, [page](int index) {
        // On a selection the combo box writes the stored path into its edit line, and this
        // replaces it with the shown form. The index -1 is ignored, so clearing the box does not
        // write anything back.
        if (index >= 0) page->setEditText(ShownPage(page->itemText(index)));
    });
    // Filled by hand for the first host, because the handler that follows a change of property is
    // connected further down.
    FillPages(page, hosts.empty() ? std::vector<std::string>() : PagesOf(knownPages, hosts.front()));
    // The current day appears only as a placeholder that shows the format. An untouched field
    // therefore reaches add as an empty string, not as that day.
    QLineEdit* day = Field(Core::Time::FormatDay(Core::Clock::LocalNow()), "");
    day->setObjectName("dayField");

    auto* scroll = new QScrollArea;
    scroll->setObjectName("watchScroll");
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setMaximumHeight(200);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    QPalette clear = scroll->palette();
    // The same colour goes to the scroll area and its viewport, since the viewport is the widget
    // that paints behind the rows.
    clear.setColor(QPalette::Window, Ui::Bg);
    scroll->setPalette(clear);
    scroll->viewport()->setPalette(clear);

    auto* separator = new Box;
    separator->setObjectName("watchSeparator");
    separator->SetBackground(Ui::Line)->SetMargin({0, 8, 0, 8});
    // One pixel of line plus 8 of margin above and 8 below gives 17, as the fixed height includes
    // the margins.
    separator->setFixedHeight(1 + 16);

    TextBlock* explained = Explanation(
        "watchExplanation",
        "Follows one page from the day it goes live: when a training crawler first took it, when an "
        "answer engine first cited it, which engine came first, and how long each step took.",
        4);
    Button* watch = Named(Ui::AddFiles(QStringLiteral("Watch it")), "watchButton");
    Button* done = Named(Ui::Ghost(QStringLiteral("Done")), "doneButton");
    auto* content = Ui::Col(10, {Heading("Watch a page"), explained, FieldLabel("property"), site,
                                 FieldLabel("page path — type a new one, or pick one it already knows"), page,
                                 FieldLabel("the day it went live (yyyy-mm-dd)"), day, Ui::Row({watch}),
                                 separator, FieldLabel("watching"), scroll, Ui::Row({done})});
    QDialog* dialog = Shell(owner, "Watchlist", content, 640, 620);
    dialog->setObjectName("watchlistDialog");

    // Rebuilt whole after every change; the old list goes later, since its "×" may be the sender.
    std::function<void()> fill = [&, dialog] {
        auto* list = new Stack(Qt::Vertical, 4);
        list->setObjectName("watchList");
        std::vector<WatchLine> lines;
        // If rows throws, the message appears and the vector stays empty, so the list falls back
        // to its "nothing watched yet" line.
        if (rows) Guarded(dialog, [&] { lines = rows(); });
        if (lines.empty()) list->Add(Ui::T(QStringLiteral("nothing watched yet"), 11, Ui::Dim, 400));
        for (const WatchLine& line : lines) {
            auto* row = new QWidget;
            row->setObjectName("watchRow");
            auto* grid = new QGridLayout(row);
            grid->setContentsMargins(0, 0, 0, 0);
            grid->setHorizontalSpacing(0);
            grid->setColumnStretch(0, 1);
            grid->setColumnMinimumWidth(1, 110);
            grid->setColumnMinimumWidth(2, 24);
            // Only the shown text goes through the demo substitution; the remove handler below
            // keeps the stored path, so removal works in demo mode too.
            TextBlock* shown = Ui::T(Ui::Q(Core::Demo::Page(line.page)), 12, Ui::Ink, 400);
            shown->setObjectName("watchPage");
            shown->SetTrimmed(true);
            TextBlock* state = Ui::T(Ui::Q(line.State), 10, StateBrush(line.State));
            state->setObjectName("watchState");
            state->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
            Button* off = Named(Ui::Link(QStringLiteral("×")), "removeButton");
            grid->addWidget(shown, 0, 0);
            grid->addWidget(state, 0, 1);
            grid->addWidget(off, 0, 2, Qt::AlignRight | Qt::AlignVCenter);
            // Host and path are copied because the vector of lines ends with this call. The rest,
            // including fill itself, is captured by reference and lives in ManageWatch until Run
            // returns.
            QObject::connect(off, &QAbstractButton::clicked, dialog,
                             [&, dialog, host = line.host, path = line.page] {
                                 if (remove) Guarded(dialog, [&] { remove(host, path); });
                                 // Runs whether or not the removal succeeded, so a page that could
                                 // not be removed is listed again.
                                 fill();
                             });
            list->Add(row);
        }
        list->SetAlignment(Qt::AlignTop);
        // Takes the old list out without deleting it, whereas setWidget alone would destroy it at
        // once, together with the button still being handled. On the first fill there is nothing
        // to take and the result is null.
        if (QWidget* old = scroll->takeWidget()) {
            old->hide();
            old->deleteLater();
        }
        scroll->setWidget(list);
    };

    QObject::connect(site, &QComboBox::currentIndexChanged, dialog, [&](int index) {
        // Position and vector index agree because the box was made without the extra entry. With
        // no selection, or an index past the end, the page list is emptied.
        const bool valid = index >= 0 && static_cast<size_t>(index) < hosts.size();
        FillPages(page, valid ? PagesOf(knownPages, hosts[static_cast<size_t>(index)])
                              : std::vector<std::string>());
    });
    QObject::connect(watch, &QAbstractButton::clicked, dialog, [&, dialog] {
        std::string path = Trimmed(PickedPage(page));
        // A box with nothing but blanks is ignored without a message, and the check also protects
        // the call to front below.
        if (path.empty()) return;
        // "guides/a.html" becomes "/guides/a.html", while a path that already starts with a slash
        // stays as it is.
        if (path.front() != '/') path.insert(path.begin(), '/');
        const std::string host =
            site->currentIndex() >= 0 ? site->currentText().toStdString() : std::string();
        // The day is passed on trimmed but unchecked, so judging its format is left to the
        // callback; an exception from it is shown over the dialog.
        if (add) Guarded(dialog, [&] { add(host, path, Trimmed(day->text())); });
        // The page box is cleared after each attempt, even a failed one, while property and day
        // stay for entering several pages in a row.
        page->setCurrentIndex(-1);
        page->clearEditText();
        fill();
    });
    CloseOn(done, dialog);
    // Fills the list once before the window runs, since otherwise it would stay empty until the
    // first change.
    fill();
    // The handlers above refer to locals and to the caller's arguments, so this call has to block
    // until the window closes.
    Run(dialog);
}

}  // namespace Tarrow::App::Dialogs
