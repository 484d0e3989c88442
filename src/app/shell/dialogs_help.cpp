// The three windows that explain the application: the tips window (with the list of removed
// properties and their restore), "What am I looking at?" and About.

#include "app/shell/dialogs.h"

#include "app/shell/dialog_parts.h"
#include "app/shell/help.h"
#include "app/shell/ui.h"
#include "core/base/settings.h"
#include "core/facade/api.h"
#include "core/facade/demo.h"
#include "core/store/paths.h"

#include <QGridLayout>
#include <QScrollArea>
#include <QTabBar>
#include <QTabWidget>

namespace Tarrow::App::Dialogs {

using namespace Parts;

namespace {

// The frame stacks its content from the top at its natural height; these windows have a part
// that takes the height left, so their content fills the frame's body instead.
QDialog* FilledShell(QWidget* owner, std::string_view title, QWidget* content, int width, int height) {
    QDialog* dialog = Shell(owner, title, content, width, height);
    // The body is found by the object name and type that Shell gives it. If either changes there,
    // the lookup yields null and the content silently stays at its natural height, so its
    // stretching part gets no extra room.
    if (auto* body = dialog->findChild<Box*>("dialogBody"); body && body->layout())
        body->layout()->setAlignment(content, Qt::Alignment());
    return dialog;
}

// A fixed gap for stacks created with a spacing of 0, where the distances between entries differ.
QWidget* Spacer(int height) {
    auto* w = new QWidget;
    w->setFixedHeight(height);
    return w;
}

// A frameless vertical scroller whose content keeps its natural height at the top.
QScrollArea* Scroller(QWidget* content, const Thickness& padding) {
    // The padding sits on a holder inside the scroll area, so it scrolls along with the content
    // instead of framing it.
    auto* holder = new Box;
    holder->SetPadding(padding);
    holder->SetChild(content, Qt::AlignTop);
    auto* scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    // The holder follows the width of the viewport, so long text wraps to it. That is also why the
    // horizontal bar can be switched off without putting text out of reach.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // The scroll area takes ownership of the holder and deletes it along with itself.
    scroll->setWidget(holder);
    return scroll;
}

// One tip or glossary entry: an accent bar beside the title and the body.
QWidget* Section(std::string_view title, std::string_view body, const QColor& accent) {
    auto* bar = new Box;
    bar->setObjectName("sectionBar");
    bar->SetBackground(accent)->SetCornerRadius(2)->SetMargin({0, 3, 12, 3});
    // The width counts the 12 pixels of right margin set above, which leaves 3 pixels for the
    // coloured bar. Change the two together.
    bar->setFixedWidth(3 + 12);
    TextBlock* heading = Ui::Display(Ui::Q(title), 14, Ui::Ink);
    heading->setObjectName("sectionTitle");
    TextBlock* text = Wrap(body, 11.5);
    text->setObjectName("sectionBody");
    auto* section = new QWidget;
    section->setObjectName("section");
    auto* grid = new QGridLayout(section);
    // The gap between entries is this bottom margin of 18, because the stacks that hold the
    // sections have no spacing of their own.
    grid->setContentsMargins(0, 0, 0, 18);
    grid->setSpacing(0);
    grid->addWidget(bar, 0, 0);
    grid->addWidget(Ui::Col(5, {heading, text}), 0, 1);
    // All spare width goes to the text column; the bar keeps its fixed width.
    grid->setColumnStretch(1, 1);
    return section;
}

// A store that cannot be read yields an empty list, so the tips window still opens and its tab
// shows the same text as for an empty list.
std::vector<std::string> ReadIgnored() {
    try {
        return Core::Api::IgnoredHosts();
    } catch (const std::exception&) {
        return {};
    }
}

// Empties the removed-properties stack and fills it from the store again. Rows leave the stack
// at once but are deleted later, since the "restore" that asked for this lives in one of them.
void RebuildIgnored(Stack* stack) {
    for (QWidget* child : stack->Children()) {
        // A widget without a parent is a window of its own, so the row is hidden before it is
        // detached.
        child->hide();
        child->setParent(nullptr);
        child->deleteLater();
    }
    // Read afresh on every rebuild rather than by removing one row, so the list follows the store
    // even when a restore did not go through.
    const std::vector<std::string> hosts = ReadIgnored();
    if (hosts.empty()) {
        stack->Add(
            Wrap("Nothing removed. When you remove a property with the ✕ on its card, it appears here "
                 "so you can bring it back.",
                 11.5));
        return;
    }
    stack->Add(
        Wrap("Removed and skipped on every scan. Restore one and its data returns on the next scan that "
             "reads its log.",
             11.5));
    for (const std::string& host : hosts) {
        // Shown as stored: this is where the user recognises the real property.
        TextBlock* name = Ui::T(Ui::Q(host), 12.5, Ui::Ink, 400);
        name->setObjectName("ignoredHost");
        Button* restore = Named(Ui::Link(QStringLiteral("restore")), "restoreButton");
        auto* row = new QWidget;
        row->setObjectName("ignoredRow");
        auto* grid = new QGridLayout(row);
        grid->setContentsMargins(0, 10, 0, 0);
        grid->setSpacing(0);
        grid->addWidget(name, 0, 0, Qt::AlignVCenter);
        grid->addWidget(restore, 0, 1, Qt::AlignVCenter);
        grid->setColumnStretch(0, 1);
        stack->Add(row);
        // The host is copied into the handler because the vector it comes from is gone by the time
        // of a click. The stack is the connection's context, so the handler cannot run once the
        // stack has been destroyed.
        QObject::connect(restore, &QAbstractButton::clicked, stack, [stack, host] {
            try {
                Core::Api::RestoreProperty(host);
            } catch (const std::exception&) {
                // The rebuilt list shows whether the host is still removed.
            }
            // This takes away the very row whose button is being handled, which is harmless only
            // because the deletion is deferred to the event loop. Keep it as the last step of the
            // handler.
            RebuildIgnored(stack);
        });
    }
}

// Each page scrolls on its own. The 12 pixels on top separate it from the tab bar, and the 12 on
// the right keep the text clear of the scroll bar.
QWidget* TabPage(Stack* stack) {
    auto* page = new Box;
    page->SetPadding({0, 12, 0, 0});
    page->SetChild(Scroller(stack, {0, 0, 12, 0}));
    return page;
}

// The stacks are wrapped in pages here but stay the same objects, so RebuildIgnored can go on
// changing the third one while the window is open.
QTabWidget* Tabs(Stack* tips, Stack* glossary, Stack* ignored) {
    auto* tabs = new QTabWidget;
    tabs->setObjectName("tipsTabs");
    tabs->setDocumentMode(true);
    tabs->setAutoFillBackground(false);
    QTabBar* bar = tabs->tabBar();
    bar->setDrawBase(false);
    bar->setFont(MonoFont(bar->font(), 12));
    bar->setCursor(Qt::PointingHandCursor);
    // Unselected tabs have a transparent bottom border as thick as the coloured one, so selecting
    // a tab does not shift its label. The three colours fill %1 to %3 in the order given to arg.
    bar->setStyleSheet(QStringLiteral("QTabBar::tab { background: transparent; color: %1; border: none;"
                                      " border-bottom: 2px solid transparent; padding: 6px 2px;"
                                      " margin-right: 18px; }"
                                      " QTabBar::tab:selected { color: %2; border-bottom-color: %3; }")
                           .arg(Ui::Muted.name(), Ui::Ink.name(), Ui::Amber.name()));
    // "&&" shows one ampersand; a single one would mark a shortcut letter.
    tabs->addTab(TabPage(tips), QStringLiteral("tips && tricks"));
    tabs->addTab(TabPage(glossary), QStringLiteral("what the words mean"));
    tabs->addTab(TabPage(ignored), QStringLiteral("ignored properties"));
    return tabs;
}

// One labelled line of the About window.
QWidget* Line(std::string_view label, std::string_view value, const QColor& brush, const char* name) {
    TextBlock* labelText = Ui::T(Ui::Q(label), 11, Ui::Dim, 400);
    // Each line has its own grid, so columns are not aligned between lines automatically; the
    // fixed width of 150 here and the equal column minimum below make the values start at the same
    // place.
    labelText->setFixedWidth(150);
    TextBlock* valueText = Wrap(value, 11.5, brush);
    valueText->setObjectName(name);
    auto* line = new QWidget;
    auto* grid = new QGridLayout(line);
    grid->setContentsMargins(0, 0, 0, 7);
    grid->setSpacing(0);
    grid->setColumnMinimumWidth(0, 150);
    grid->addWidget(labelText, 0, 0, Qt::AlignTop);
    grid->addWidget(valueText, 0, 1);
    grid->setColumnStretch(1, 1);
    return line;
}

// An unreadable status gives an empty path, so the About window still opens with a blank store
// line.
std::string StorePath() {
    try {
        return Core::Api::Status().StorePath;
    } catch (const std::exception&) {
        return {};
    }
}

void OpenReleaseNotes() {
    try {
        // Loading must come first, since the next line dereferences the current settings.
        Core::Settings::EnsureLoaded(Core::Paths::Data());
        // The configured address goes through the checks in Open: text that is neither an https
        // address nor an existing absolute path opens nothing.
        Open(Core::Settings::Current()->ReleaseNotesUrl);
    } catch (const std::exception&) {
        // No settings to read means no address to open.
    }
}

}  // namespace

const std::vector<GlossaryEntry>& Glossary() {
    static const std::vector<GlossaryEntry> entries{
        {"The one-liner",
         "Search engines send traffic. Answer engines read your pages and often send no one at all. This "
         "counts the reading, from your own server logs, and nothing of it leaves this machine."},
        {"Citation",
         "An AI answer engine fetched the page to answer a live question from a real person. It is a fetch "
         "at "
         "answer time, not a crawl for training."},
        {"Crawl",
         "A bot took the page for a model. That is not a citation and not traffic; conflating the two is the "
         "most common mistake in the field."},
        {"Verified / unverifiable",
         "Some engines can be confirmed as themselves. What cannot be confirmed is still shown, labelled as "
         "such, and left out of the headline number."},
        {"Rendered visit",
         "Not a request — a render. A real browser drew the page, which tells a citation that sent someone "
         "from one that sent no one."},
        {"Eaten, never retrieved",
         "A crawler took the page into a model and no engine has ever used it to answer anything."},
        {"Never crawled",
         "Google knows the page, it has impressions, but no AI crawler has ever touched it, so nobody can "
         "cite it."},
        {"Lag", "The gap between a crawler eating a page and the first time an engine cited it."},
        {"Discovery mechanism",
         "How an engine found a page: SITEMAP, LINK or DIRECT, and UNKNOWN when the log does not reach back "
         "far enough to say."},
        {"Zero-click gap",
         "Pages used to answer live questions while Google Search sends them nothing. Analytics cannot see "
         "them."},
        {"Forced citation",
         "You pasted a URL into a chatbot and it fetched the page. Registered, it is named as yours and "
         "subtracted from the count."},
        {"Citation shadow",
         "A swarm of addresses hitting one page within one window without loading a single asset. Suggestive "
         "of an answer engine fanning out; unproven, and never counted."},
        {"Contamination",
         "The lines thrown out before counting: your own visits, your tooling, scanners and non-browser "
         "agents. Naming them is what makes the rest evidence."},
    };
    return entries;
}

// Builds the window and returns it without running it; Tips does that. The firstRun flag only
// changes the heading, the lead text and the label of the button, while the tabs are the same in
// both cases.
QDialog* TipsWindow(QWidget* owner, bool firstRun) {
    auto* tips = new Stack(Qt::Vertical, 0);
    tips->setObjectName("tipsStack");
    for (const Help::Tip& tip : Help::Tips()) tips->Add(Section(tip.Title, tip.Text, Ui::Amber));
    auto* glossary = new Stack(Qt::Vertical, 0);
    glossary->setObjectName("glossaryStack");
    for (const GlossaryEntry& entry : Glossary())
        glossary->Add(Section(entry.Term, entry.Definition, Ui::Dim));
    auto* ignored = new Stack(Qt::Vertical, 0);
    ignored->setObjectName("ignoredStack");
    // The first fill happens before the stack is placed in its tab; later ones come from the
    // restore buttons inside it.
    RebuildIgnored(ignored);

    TextBlock* heading =
        Ui::Display(firstRun ? QStringLiteral("Before you start") : QStringLiteral("Tips & tricks"), 22);
    heading->setObjectName("tipsHeading");
    TextBlock* lead =
        Wrap(firstRun ? "Ninety seconds. You will not see this again — it lives on the \"?  Tips\" "
                        "button in the toolbar from now on."
                      : "Everything on screen also explains itself on hover. This is the part "
                        "that hovering cannot tell you.",
             11.5);
    lead->setObjectName("tipsLead");
    Button* close =
        Named(Ui::Primary(firstRun ? QStringLiteral("Got it") : QStringLiteral("Close")), "closeButton");

    auto* content = new QWidget;
    auto* grid = new QGridLayout(content);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(0);
    grid->addWidget(Ui::Col(4, {heading, lead}), 0, 0);
    grid->addWidget(Tabs(tips, glossary, ignored), 1, 0);
    grid->addWidget(RightAligned({close})->SetMargin({0, 14, 0, 0}), 2, 0);
    // The tabs take the height that heading and button leave over. This works only together with
    // FilledShell, since a content aligned to the top would get no spare height to hand out.
    grid->setRowStretch(1, 1);

    QDialog* dialog = FilledShell(owner, "Tips", content, 720, 700);
    dialog->setObjectName("tipsDialog");
    CloseOn(close, dialog);
    return dialog;
}

// The first run and the toolbar button differ only in the flag passed on here.
void Tips(QWidget* owner, bool firstRun) {
    Run(TipsWindow(owner, firstRun));
}

// Heading, entries and the Close button all sit in one scrolled stack, so the button comes after
// the last glossary entry rather than staying fixed at the bottom of the window.
void About(QWidget* owner) {
    auto* stack = new Stack(Qt::Vertical, 14);
    stack->Add(Ui::Display(QStringLiteral("What am I looking at?"), 22));
    TextBlock* intro = Wrap(
        "Two pages. THE TARROW is what was measured, event by event: every citation, crawl and visit your "
        "logs hold. INTELLIGENCE holds the six instruments you register before the fact and the thirteen "
        "reports the log fills in by itself. Hover anything. It explains itself where it stands.",
        11.5);
    // Object names such as this one are the handles by which a widget can be found from outside
    // the function, so renaming one can break a lookup or a style rule.
    intro->setObjectName("glossaryIntro");
    stack->Add(intro);
    for (const GlossaryEntry& entry : Glossary()) {
        TextBlock* term = Ui::Display(Ui::Q(entry.Term), 14, Ui::Ink);
        term->setObjectName("glossaryTerm");
        TextBlock* definition = Wrap(entry.Definition, 11.5);
        definition->setObjectName("glossaryDefinition");
        stack->Add(Ui::Col(3, {term, definition}));
    }
    Button* close = Named(Ui::Ghost(QStringLiteral("Close")), "closeButton");
    stack->Add(RightAligned({close})->SetMargin({0, 0, 0, 0}));

    // The scroller fills the frame's body and so gets a bounded height. Under plain Shell the
    // content would keep its own height and the fixed frame would cut it off.
    QDialog* dialog = FilledShell(owner, "What am I looking at?", Scroller(stack, {0, 0, 12, 0}), 660, 660);
    dialog->setObjectName("glossaryDialog");
    CloseOn(close, dialog);
    Run(dialog);
}

// Returns the window unrun, as TipsWindow does, so that it can be examined without being shown;
// AboutApp runs it.
QDialog* AboutWindow(QWidget* owner) {
    const std::string store = StorePath();
    auto* stack = new Stack(Qt::Vertical, 0);
    stack->Add(Ui::Display(QStringLiteral("Orvane Desk"), 24));
    stack->Add(Wrap("answer-surface serves, counted from the ballots — not the exit polls", 11));
    stack->Add(Spacer(18));
    stack->Add(Line("version", Core::Api::kVersion, Ui::Amber, "versionValue"));
    stack->Add(Line("built", "2026-08-16", Ui::Ink, "builtValue"));
    // In demo mode a fixed text replaces the path, which could reveal a user or folder name. The
    // choice between a literal and a string creates a temporary string that lives until the end of
    // this statement, long enough for the view Line receives.
    stack->Add(Line("store", Core::Demo::On() ? "(hidden in demo mode)" : store, Ui::Ink, "storeValue"));
    stack->Add(Spacer(14));
    stack->Add(
        Wrap("Nothing leaves this computer. No account, no cloud, no telemetry, no phone-home. The store "
             "is a file on your disk and the path above is where it is.",
             11));
    stack->Add(Spacer(16));
    // Empty until the update button is pressed, but part of the stack from the start, so the
    // answer appears above the buttons without adding a widget later.
    TextBlock* update = Wrap("", 11);
    update->setObjectName("updateStatus");
    stack->Add(update);

    Button* check = Named(Ui::Ghost(QStringLiteral("Check for updates")), "updateButton");
    Button* notes = Named(Ui::Link(QStringLiteral("release notes ↗")), "releaseNotesLink");
    Button* close = Named(Ui::Primary(QStringLiteral("Close")), "closeButton");
    auto* buttons = new QWidget;
    auto* grid = new QGridLayout(buttons);
    grid->setContentsMargins(0, 18, 0, 0);
    grid->setSpacing(0);
    grid->addWidget(Ui::Row({check, notes}), 0, 0);
    grid->addWidget(close, 0, 2);
    // The empty middle column takes the spare width and pushes Close to the right edge, away from
    // the other two buttons.
    grid->setColumnStretch(1, 1);
    stack->Add(buttons);

    QDialog* dialog = FilledShell(owner, "About", Scroller(stack, {0, 0, 12, 0}), 620, 520);
    dialog->setObjectName("aboutDialog");
    // Deliberately offline: the application never connects anywhere on its own.
    QObject::connect(check, &QAbstractButton::clicked, update, [update] {
        // Pressing the button only sets this text. A second press sets the same text and colour
        // again and has no further effect.
        update->setText(
            QStringLiteral("Not wired up yet. Orvane Desk makes no outbound connection to look "
                           "for updates; to update, download the new version by hand and "
                           "install it over this one."));
        update->SetForeground(Ui::Amber);
    });
    // The dialog is the context of the connection, so it ends with the window. Failures are
    // swallowed inside OpenReleaseNotes, and no exception of the standard kind reaches the event
    // loop from here.
    QObject::connect(notes, &QAbstractButton::clicked, dialog, [] { OpenReleaseNotes(); });
    CloseOn(close, dialog);
    return dialog;
}

void AboutApp(QWidget* owner) {
    Run(AboutWindow(owner));
}

}  // namespace Tarrow::App::Dialogs
