// The toolbar's gear flyout: the application-wide actions that belong to no page. Two exports
// write JSON the owner publishes on the site, one item switches demo mode, four open help and
// information windows or write the manual, the last clears the store. The flyout is built anew
// at every opening and keeps nothing; each flow runs once the flyout has closed.

#include "app/shell/dialogs.h"
#include "app/shell/main_window.h"
#include "app/shell/menus.h"
#include "app/shell/ui.h"

#include "core/base/clock.h"
#include "core/base/culture.h"
#include "core/base/files.h"
#include "core/base/format.h"
#include "core/facade/api.h"
#include "core/facade/demo.h"

#include <chrono>
#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace Tarrow::App {

namespace {

// How far back the suggested first day of measurement lies.
constexpr std::chrono::days kSuggestedSpan{146};

// The local path of a picked file; empty when nothing was picked or the item is not a local file.
std::string LocalPath(const QUrl& url) {
    return url.isLocalFile() ? url.toLocalFile().toStdString() : std::string();
}

// Writes a JSON text the core made as the whole file, UTF-8 without a byte-order mark. A file
// that cannot be written puts the reason in the status line and gives false.
bool SaveJson(MainWindow& window, const std::string& path, const std::string& json) {
    try {
        Core::Files::WriteExport(path, json);
        return true;
    } catch (const std::exception& e) {
        window.StatusText->setText(Ui::Q(e.what()));
        return false;
    }
}

void ExportCounters(MainWindow& window) {
    const std::string suggested = Core::Format::Date(Core::Clock::LocalNow() - kSuggestedSpan, "yyyy-MM-dd",
                                                     Core::Culture::Invariant());
    const std::optional<std::string> since = Dialogs::Ask(
        &window, "Export public totals",
        "Writes counters.json — the headline figures on the homepage.\n\nThose figures drifted while they "
        "were typed in by hand; export them from the tarrow instead, so that they always say what was "
        "measured.",
        "first day of continuous measurement (yyyy-mm-dd)", suggested);
    if (!since) return;
    const std::string json = Core::Api::CountersJson(*since);
    const std::string path = LocalPath(
        window.PickSaveFile(QStringLiteral("Save counters.json"), QStringLiteral("counters.json"), "json"));
    if (path.empty() || !SaveJson(window, path, json)) return;
    Dialogs::Say(&window, "Exported",
                 "Upload counters.json to /research/ on the site.\n\nEvery headline figure of the site now "
                 "comes from this one file, and the file comes from the tarrow, so it cannot drift from "
                 "what was measured.");
}

void ExportProof(MainWindow& window) {
    // The stored hosts: exports never carry the demo pseudonyms.
    std::vector<std::string> hosts;
    for (const auto& site : window.LastTarrow.Sites) hosts.push_back(site.Host);
    if (hosts.empty()) {
        Dialogs::Say(&window, "Nothing measured yet", "Scan a log first.");
        return;
    }
    const std::optional<Dialogs::ProofAnswer> answer = Dialogs::ProofExport(&window, hosts);
    if (!answer) return;
    const std::optional<std::string> json = Core::Api::ProofJson(answer->Host, answer->Page, answer->Day);
    if (!json) {
        Dialogs::Say(&window, "No citations on that page",
                     "The tarrow has no verified citation for " + answer->Page +
                         ".\n\nThe proof block only makes a claim it can back with a counted event. A page "
                         "that nothing has read yet has nothing to prove, so the block renders nothing "
                         "rather than invent something.");
        return;
    }
    const std::string path = LocalPath(window.PickSaveFile(QStringLiteral("Save proof-data.json"),
                                                           QStringLiteral("proof-data.json"), "json"));
    if (path.empty() || !SaveJson(window, path, *json)) return;
    Dialogs::Say(&window, "Exported",
                 "Upload proof-data.json into the same folder as proof.php.\n\nExport it again whenever the "
                 "numbers on the page should move: the site and this application never talk to each other.");
}

void SwitchDemo(MainWindow& window) {
    if (Core::Demo::On()) {
        Core::Demo::SetOn(false);
        window.Refresh();
        return;
    }
    Core::Demo::SetOn(true);
    window.Refresh();
    Dialogs::Say(&window, "Demo mode on",
                 "Hostnames and page paths are now pseudonyms. The store path is hidden too.\n\nEvery number "
                 "is still real — citations, ratios, lag and verdicts — because a demo with invented "
                 "numbers would prove nothing.\n\nThe masthead carries a DEMO badge while demo mode is on, "
                 "so a screenshot cannot be mistaken for live data.");
}

void SaveManual(MainWindow& window) {
    const std::string path = LocalPath(window.PickSaveFile(
        QStringLiteral("Save user manual"), QStringLiteral("quen-mark-manual.html"), QStringLiteral("html")));
    if (path.empty()) return;
    const Core::Api::ExportRes res = Core::Api::ExportManual(path);
    if (!res.Ok) {
        window.StatusText->setText(Ui::Q(res.Message));
        return;
    }
    window.StatusText->setText(QStringLiteral("manual saved → ") + Ui::Q(path));
    Dialogs::Open(path);
}

void ClearStore(MainWindow& window) {
    if (!Dialogs::Confirm(&window, "Clear the tarrow?",
                          "This deletes every citation, visit and crawler record you have measured.\n\n"
                          "There is no undo.",
                          "Clear it", "Keep my data"))
        return;
    const Core::Api::Res res = Core::Api::ClearTarrow();
    window.StatusText->setText(res.Ok ? QStringLiteral("Tarrow cleared.") : Ui::Q(res.Message));
    window.Refresh();
}

}  // namespace

void MainWindow::GearMenu(QWidget* anchor) {
    if (!anchor) anchor = this;
    Menus::Flyout menu(this, "gearMenu");
    auto item = [&menu](const QString& label, std::function<void()> flow) {
        menu.Add(Menus::ItemText(label, 12, Ui::Ink), "gearItem", std::move(flow));
    };

    item(QStringLiteral("Export counters.json (public totals)…"), [this] { ExportCounters(*this); });
    item(QStringLiteral("Export proof block data…"), [this] { ExportProof(*this); });
    item(Core::Demo::On() ? QStringLiteral("✓  Demo mode (anonymised for screenshots)")
                          : QStringLiteral("Demo mode (anonymise for screenshots)"),
         [this] { SwitchDemo(*this); });
    menu.AddSeparator();
    item(QStringLiteral("User manual…"), [this] { SaveManual(*this); });
    item(QStringLiteral("Tips & tricks…"), [this] { Dialogs::Tips(this, false); });
    item(QStringLiteral("What am I looking at?"), [this] { Dialogs::About(this); });
    item(QStringLiteral("About Orvane Desk · v") + Ui::Q(Core::Api::kVersion) + QStringLiteral("…"),
         [this] { Dialogs::AboutApp(this); });
    menu.AddSeparator();
    item(QStringLiteral("Clear tarrow…"), [this] { ClearStore(*this); });

    const std::function<void()> chosen = menu.Exec(anchor);
    if (!chosen) return;
    // No exception may leave the click that opened the flyout.
    try {
        chosen();
    } catch (const std::exception& e) {
        StatusText->setText(Ui::Q(e.what()));
    }
}

}  // namespace Tarrow::App
