#pragma once
// Every modal dialog of the window, built in code on one frame. A call builds its dialog, shows
// it modally over the owner, waits until the window has closed and then reads the answer that
// the buttons left; closing with the close box leaves the answer as it was created. Nothing is
// kept between calls. Every text passed in or returned is UTF-8.

#include "app/shell/widgets.h"

#include <QColor>
#include <QDialog>
#include <QLineEdit>
#include <QUrl>

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Tarrow::App::Dialogs {

// ---- The frame and its building blocks ----

// A fixed-size window over owner (centred on it when shown), background Ui::Bg, whose body is
// a box with padding 24 around content. Built, not shown; the caller runs and deletes it.
QDialog* Shell(QWidget* owner, std::string_view title, QWidget* content, int width, int height);
// A one-line text box with a watermark and an initial text.
QLineEdit* Field(std::string_view watermark, std::string_view text);
// A wrapping monospace text block; Ui::Muted when no brush is given.
TextBlock* Wrap(std::string_view text, double size, const std::optional<QColor>& brush = std::nullopt);

// ---- Message dialogs ----

// A message with "OK"; returns once the window has closed.
void Say(QWidget* owner, std::string_view title, std::string_view message);
// One text field with "Export" and "Cancel": the trimmed text, or nothing when the user
// cancelled, closed the window or left the field blank.
std::optional<std::string> Ask(QWidget* owner, std::string_view title, std::string_view explanation,
                               std::string_view hint, std::string_view watermark);
// True only when the affirmative button was pressed.
bool Confirm(QWidget* owner, std::string_view title, std::string_view message, std::string_view yes,
             std::string_view no);
// One of choices, exactly as given; nothing when cancelled, closed or when choices is empty.
std::optional<std::string> Choose(QWidget* owner, std::string_view title, std::string_view message,
                                  const std::vector<std::string>& choices);

// ---- The system's default handler ----

// Hands an absolute path of an existing file or folder, or a checked https address, to the
// system's default handler. Anything else is ignored, and so is every failure.
void Open(std::string_view target);

// What Open hands its checked address to; tests replace it so that no program starts. An empty
// function restores the system handler. Returns the one it replaces.
using Opener = std::function<void(const QUrl&)>;
Opener SetOpenerForTests(Opener opener);

// ---- Tips, glossary and About ----

// One term the window uses and what it means.
struct GlossaryEntry {
    std::string Term;
    std::string Definition;
};
// The thirteen terms in the order the tips window and "What am I looking at?" show them.
const std::vector<GlossaryEntry>& Glossary();

// The tips window (tips, glossary, removed properties with "restore"); the first run gets its
// own heading and button. Built, not shown; the caller runs and deletes it.
QDialog* TipsWindow(QWidget* owner, bool firstRun);
// Shows the tips window modally over owner; returns once it has closed.
void Tips(QWidget* owner, bool firstRun);
// Shows "What am I looking at?" modally over owner; returns once it has closed.
void About(QWidget* owner);
// The About window with the store path (hidden in demo mode). Built, not shown.
QDialog* AboutWindow(QWidget* owner);
// Shows the About window modally over owner; returns once it has closed.
void AboutApp(QWidget* owner);

// ---- Label, view and proof-export forms ----

// "Flag the rework": the scope prefix ("" for the whole property) and the chosen labels.
struct ReworkAnswer {
    std::string Prefix;
    std::vector<std::string> Labels;
};
// "Export": the chosen host, the trimmed page path and the trimmed day text (may be empty).
struct ProofAnswer {
    std::string Host;
    std::string Page;
    std::string Day;
};

// Labels for a sitemap's changes: the ticked and typed labels ("Flag these changes"), an empty
// list ("Record without labels"), or nothing when the window was closed.
std::optional<std::vector<std::string>> ChangeLabels(QWidget* owner, std::string_view host, int64_t added,
                                                     int64_t changed, int64_t deleted,
                                                     const std::vector<std::string>& knownLabels);
// A rework over the whole property or one first-level prefix; nothing on "Cancel" or closing.
std::optional<ReworkAnswer> BulkRework(QWidget* owner, std::string_view host,
                                       const std::vector<std::string>& prefixes,
                                       const std::vector<std::string>& knownLabels);
// The ticked tab names in display order (boxes in ticked start ticked); nothing when cancelled,
// closed or when nothing is ticked.
std::optional<std::vector<std::string>> PickTabs(QWidget* owner, const std::vector<std::string>& tabs,
                                                 const std::vector<std::string>& ticked);
// The page whose proof block is exported; nothing on "Cancel" or closing.
std::optional<ProofAnswer> ProofExport(QWidget* owner, const std::vector<std::string>& hosts);

// ---- Instrument dialogs ----

// A question about to be asked, members named as in the lab file: engine as listed, site "Any"
// or a stored host, prompt never empty, tier "cold", "search" or "handed", target and series
// possibly empty, win in minutes (10, 20, 30 or 60).
struct ExperimentAnswer {
    std::string engine, site, prompt, tier, target, series;
    int win = 20;
};
// A page change about to be made, members named as in the trials file: name and page never
// empty, site absent only when no host was offered, days 7, 14 or 28.
struct TrialAnswer {
    std::string name;
    std::optional<std::string> site;
    std::string page, hyp;
    int days = 14;
    bool cross = false;
};
// One row of the watchlist as its caller's storage holds it: the stored host and page and the
// state word ("CITED", "CRAWLED", "EATEN, NEVER USED" or "WAITING").
struct WatchLine {
    std::string host, page, State;
};
// The known page paths of each host; hosts are matched without regard to case.
using PagesByHost = std::map<std::string, std::vector<std::string>>;
using WatchAdd =
    std::function<void(const std::string& host, const std::string& page, const std::string& day)>;
using WatchRemove = std::function<void(const std::string& host, const std::string& page)>;
using WatchRows = std::function<std::vector<WatchLine>()>;

// "New experiment" over the hosts (may be empty: then only "Any"); nothing on "Cancel" or closing.
std::optional<ExperimentAnswer> NewExperiment(QWidget* owner, const std::vector<std::string>& hosts);
// "New trial" over the hosts; the cross-property arm is offered only when crossAvailable.
// Nothing on "Cancel" or closing.
std::optional<TrialAnswer> NewTrial(QWidget* owner, const std::vector<std::string>& hosts,
                                    bool crossAvailable);
// Registers a forecast through the forecast form (or says there is nothing to predict about yet).
// Returns once the form has closed; the "Registered" message follows from the event loop.
void NewForecast(QWidget* owner);
// The watchlist manager: every add or remove goes through the callbacks at once, and the list
// is rebuilt from rows after each. Returns once the dialog has closed.
void ManageWatch(QWidget* owner, const std::vector<std::string>& hosts, const PagesByHost& knownPages,
                 const WatchAdd& add, const WatchRemove& remove, const WatchRows& rows);

}  // namespace Tarrow::App::Dialogs
