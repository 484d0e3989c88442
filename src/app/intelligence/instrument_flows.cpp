// The registration flows of the instruments: a question before it is asked, a page change as it
// is made, and the watchlist. The dialogs ask, the instrument services store, the window only
// tells the owner what to do next and refreshes.

#include "app/shell/dialogs.h"
#include "app/shell/main_window.h"

#include "core/base/culture.h"
#include "core/base/format.h"
#include "core/base/text.h"
#include "core/facade/api.h"
#include "core/instruments/lab.h"
#include "core/instruments/trials.h"
#include "core/instruments/watch.h"
#include "core/store/store.h"

#include <cstdint>
#include <exception>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

namespace Tarrow::App {

namespace {

// Both constants are dialog titles used by more than one flow: the first heads the confirmation
// after a start, the second the refusal when no property is known yet.
constexpr const char* kClockRunning = "Clock is running";
constexpr const char* kScanFirst = "Scan something first";

// The properties the last refresh listed, in its order.
std::vector<std::string> KnownHosts(const MainWindow& w) {
    std::vector<std::string> hosts;
    hosts.reserve(w.LastTarrow.Sites.size());
    for (const Core::Store::SiteRow& row : w.LastTarrow.Sites) hosts.push_back(row.Host);
    return hosts;
}

// The invariant culture with "F0" keeps the number free of group separators and decimals whatever
// the user's culture is: 1440 reads "1440".
std::string Plain(int64_t n) {
    return Core::Format::Number(n, "F0", Core::Culture::Invariant());
}

std::string AskNow(const Dialogs::ExperimentAnswer& x) {
    return "Ask " + x.engine + " now:\n\n    " + x.prompt + "\n\n" + "You have " + Plain(x.win) +
           " minutes. When you are done, note whether the answer " +
           "mentioned you, then download the log covering these minutes and scan it.\n\nThe log will "
           "tell you whether it came and looked.";
}

std::string ChangeNow(const Dialogs::TrialAnswer& t) {
    const std::string days = Plain(t.days);
    return "Make the change to " + t.page + " NOW.\n\n" + "The " + days +
           " days BEFORE this moment are the baseline. The " + days + " days after " + "are the test." +
           "\n\nEvery page you did NOT touch is the control arm, measured over the same days. If those "
           "move too, it was the platform, and the result will say so.";
}

// Each known host's page paths; a host that differs only in letter case replaces the earlier.
Dialogs::PagesByHost PagesOf(const std::vector<std::string>& hosts) {
    Dialogs::PagesByHost pages;
    for (const std::string& host : hosts) {
        // Erasing invalidates the iterator, so the loop goes on from the one erase returns and
        // steps forward itself only when the entry stays. With "Example.com" followed by
        // "example.com", the first entry is removed here and the map ends up with the later
        // spelling alone.
        for (auto it = pages.begin(); it != pages.end();)
            it = Core::Text::EqualsIgnoreCase(it->first, host) ? pages.erase(it) : std::next(it);
        pages[host] = Core::Api::PagesFor(host);
    }
    return pages;
}

// Handed to the watchlist dialog as a function, not as a finished list: each call loads the store
// and works out the rows again, so it does not depend on what the last refresh left in the window.
// An item without a host or page gives an empty string in that place.
std::vector<Dialogs::WatchLine> WatchLines() {
    std::vector<Dialogs::WatchLine> lines;
    for (const Core::WatchRow& row : Core::Watch::Rows(Core::Store::Load()))
        lines.push_back({row.Item.host.value_or(""), row.Item.page.value_or(""), row.State});
    return lines;
}

}  // namespace

void MainWindow::NewExperiment() {
    try {
        const std::optional<Dialogs::ExperimentAnswer> x = Dialogs::NewExperiment(this, KnownHosts(*this));
        if (!x) return;
        // Asked before Start, so a clash leaves nothing registered. This return and the one for a
        // cancelled dialog also skip the refresh, as nothing has changed.
        if (const auto conflict = Core::Lab::Conflict(x->engine, x->site, x->win)) {
            Dialogs::Say(this, "That would spoil both experiments", *conflict);
            return;
        }
        // Registered before the user is told to ask: if Start throws, the handler's message
        // appears instead of the claim that the clock is running.
        Core::Lab::Start(x->engine, x->prompt, x->tier, x->site, x->target, x->win, x->series);
        Dialogs::Say(this, kClockRunning, AskNow(*x));
    } catch (const std::exception& e) {
        // Most likely the experiments file could not be written: nothing was registered.
        Dialogs::Say(this, "New experiment", e.what());
    }
    Refresh();
}

void MainWindow::NewTrial() {
    try {
        const std::vector<std::string> hosts = KnownHosts(*this);
        if (hosts.empty()) {
            Dialogs::Say(this, kScanFirst,
                         "A trial measures citations before and after a change. There is nothing to "
                         "measure yet.");
            return;
        }
        // The last argument is true only when there are at least two properties to choose between.
        const std::optional<Dialogs::TrialAnswer> t = Dialogs::NewTrial(this, hosts, hosts.size() > 1);
        if (!t) return;
        // The trial starts before the instruction appears, because that text splits baseline from
        // test at "this moment". With 14 days, it names 14 before and 14 after.
        Core::Trials::Start(t->name, t->site, t->page, t->hyp, t->days, t->cross);
        Dialogs::Say(this, kClockRunning, ChangeNow(*t));
    } catch (const std::exception& e) {
        Dialogs::Say(this, "New trial", e.what());
    }
    Refresh();
}

void MainWindow::ManageWatch() {
    try {
        const std::vector<std::string> hosts = KnownHosts(*this);
        if (hosts.empty()) {
            Dialogs::Say(this, kScanFirst,
                         "The watchlist follows pages on a property the tool already knows about.");
            return;
        }
        // The hosts and their pages are gathered once, before the dialog opens; adding and
        // removing go through the callbacks while it runs, so there is no answer to check
        // afterwards.
        Dialogs::ManageWatch(
            this, hosts, PagesOf(hosts),
            [](const std::string& host, const std::string& page, const std::string& day) {
                Core::Watch::Add(host, page, day, std::nullopt);
            },
            [](const std::string& host, const std::string& page) { Core::Watch::Remove(host, page); },
            WatchLines);
    } catch (const std::exception& e) {
        Dialogs::Say(this, "Watchlist", e.what());
    }
    // Reached after a failure too, so entries added or removed before an exception still show up
    // in the window.
    Refresh();
}

}  // namespace Tarrow::App
