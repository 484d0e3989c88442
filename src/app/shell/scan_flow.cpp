// The scan: the staged files are read and merged into the store on a worker thread while the
// window stays usable; the outcome goes into the status line, and each property whose verified
// citation count moved gets a change marker.

#include "app/shell/dialogs.h"
#include "app/shell/main_window.h"
#include "app/shell/off_thread.h"
#include "app/shell/ui.h"

#include "core/base/culture.h"
#include "core/base/format.h"

#include <QPointer>

#include <atomic>

namespace Tarrow::App {

namespace {

std::atomic<int> gScansInFlight{0};

}  // namespace

bool MainWindow::ScanInFlight() {
    return gScansInFlight.load() > 0;
}

void MainWindow::DoScan() {
    if (Staged.empty() || Scanning) return;
    Scanning = true;
    ScanButton->setEnabled(false);
    StatusText->setText(QStringLiteral("scanning…"));
    StatusText->SetForeground(Ui::Amber);

    std::map<std::string, int64_t> before;
    for (const auto& card : LastTarrow.Cards) before[card.Host] = card.Verified;
    std::vector<std::string> files = Staged;  // the worker's own copy

    if (scanWorker_.joinable()) scanWorker_.join();
    QPointer<MainWindow> self(this);
    ++gScansInFlight;
    scanWorker_ = std::thread([self, files = std::move(files), before = std::move(before)] {
        Core::Api::ScanRes res = Core::Api::Scan(files);
        // The window waits for this thread before it goes, so it is still there to take the result.
        QMetaObject::invokeMethod(
            self.data(),
            [self, res = std::move(res), before] {
                if (self) self->ScanDone(res, before);
            },
            Qt::QueuedConnection);
        --gScansInFlight;
    });
}

void MainWindow::ScanDone(const Core::Api::ScanRes& res, const std::map<std::string, int64_t>& before) {
    if (scanWorker_.joinable()) scanWorker_.join();
    StatusText->SetForeground(Ui::Muted);
    if (!res.Ok) {
        Dialogs::Say(this, "Scan", res.Message);
        Scanning = false;
        Refresh();
        return;
    }
    const Core::Culture& c = Core::Culture::Invariant();
    auto plain = [&](int64_t n) { return Core::Format::Number(n, "0", c); };
    std::string outcome = plain(res.LogFiles) + " log(s), " + plain(res.GscFiles) + " GSC file(s), " +
                          Core::Format::Number(res.Lines, "N0", c) + " lines  ·  +" + plain(res.Merge.NewC) +
                          " citations, +" + plain(res.Merge.NewR) + " visits  ·  " +
                          plain(int64_t(res.Merge.DupC) + int64_t(res.Merge.DupR)) + " duplicates ignored";
    // Lines of logs fed before, which were not read again.
    if (res.Known > 0)
        outcome += "  ·  " + Core::Format::Number(res.Known, "N0", c) + " lines already in the store";
    // What the scan left out (a pipe named like a log, a sheet too large) is said beside it.
    for (const std::string& note : res.Notes) outcome += "  ·  " + note;
    StatusText->setText(Ui::Q(outcome));
    Staged.clear();
    LastTarrow = Core::Api::Tarrow(Filter);
    for (const auto& card : LastTarrow.Cards) {
        const auto it = before.find(card.Host);
        const int64_t old = it == before.end() ? 0 : it->second;
        if (card.Verified != old) Changes[card.Host] = card.Verified - old;
    }
    Scanning = false;
    Refresh();
}

MainWindow::~MainWindow() {
    // A scan in flight finishes its save before the window goes; so does the work of a tab
    // being prepared, whose result then finds its tab gone.
    if (scanWorker_.joinable()) scanWorker_.join();
    OffThread::Wait();
}

}  // namespace Tarrow::App
