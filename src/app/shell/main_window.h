#pragma once
// The one window of the application: masthead, toolbar with the page navigation, the tray of
// staged files, the page host, the footer and the drop overlay. It keeps no data of the store
// beyond the results of its last refresh; every action that changes something ends in Refresh.

#include "app/shell/widgets.h"

#include "core/facade/api.h"
#include "core/store/health.h"
#include "core/store/intel.h"
#include "core/store/queries.h"
#include "core/store/trends.h"

#include <QList>
#include <QMainWindow>
#include <QScrollArea>
#include <QUrl>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace Tarrow::App {

class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    enum class Page { Tarrow = 0, Intel = 1 };
    static inline const std::string kAllProperties = "All properties";

    MainWindow();

    ~MainWindow() override;

    // Re-reads the core for the filter, updates the frame, then repaints.
    void Refresh();
    // Rebuilds the page host for the page shown.
    void Repaint();
    // After a chip or pill click: rebuilds the chips, the pills and the selected panel's card in
    // the INTELLIGENCE page shown (the whole page when none is).
    void RepaintPanel();
    // Scrolls the page, when the top of the control (a part of the page just rebuilt) is out of
    // view, just far enough to show it (its top first when it is taller than the view). Done once
    // the page is laid out.
    void RevealInPage(QWidget* target);
    // The caption of the property filter button, without the arrow.
    QString PropLabel() const;

    // Stages files and the files directly inside folders; sitemaps go to the sitemap flow.
    void Stage(const std::vector<std::string>& paths);
    // A file size as a short text ("977 KB", "1.5 MB").
    static std::string Pretty(int64_t bytes);
    // Scans the staged files on a worker; the outcome lands in the status line.
    void DoScan();
    // Whether a scan's worker, of any window, has not finished yet.
    static bool ScanInFlight();
    // Opens the file picker and stages what was picked.
    void PickFiles();

    // Starts an endless opacity pulse on the control, high to low and back, 1.5 s each way.
    static void Pulse(QWidget* control, double low, double high);
    // Exports the "pages" table of one property as CSV.
    void ExportCsvFor(const std::string& host);
    // Saves the HTML client report of one property and opens it.
    void ExportReportFor(const std::string& host);
    // Saves a store table of the filter as CSV through the save picker; the outcome goes into
    // the status line.
    void SaveCsv(const std::string& kind);
    // Frames a table with its caption, an optional extra control and, for a CSV kind, the
    // "export csv ↓" link.
    QWidget* WithExport(QWidget* table, const std::optional<std::string>& kind, const QString& caption,
                        QWidget* extra = nullptr);

    // The save-file picker: title, suggested file name, default extension; the chosen item
    // (empty when cancelled).
    using SavePicker = std::function<QUrl(QWidget* owner, const QString& title, const QString& suggested,
                                          const QString& extension)>;
    static SavePicker SetSavePickerForTests(SavePicker picker);
    QUrl PickSaveFile(const QString& title, const QString& suggested, const QString& extension);

    // The open-file picker: title, start folder (empty: none), filters; the picked items.
    using FilePicker = std::function<QList<QUrl>(QWidget* owner, const QString& title, const QUrl& start,
                                                 const QString& filters)>;
    // Tests replace the picker; an empty function restores the system's. Returns the old one.
    static FilePicker SetFilePickerForTests(FilePicker picker);

    // Window state, read and written on the UI thread by the flows of the window.
    std::string Filter = kAllProperties;
    Page CurrentPage = Page::Tarrow;
    std::vector<std::string> Staged;
    bool Scanning = false;
    Core::Api::StatusRes LastStatus;
    Core::Api::TarrowRes LastTarrow;
    Core::Store::Intel LastIntel;
    std::optional<Core::Store::GapSummary> LastGap;
    std::optional<Core::Store::ForcedSummary> LastForced;
    std::map<std::string, int64_t> Changes;
    bool ShowCards = true;
    std::string SelectedPanel = "Funnel";
    std::optional<std::string> IntelTab;
    std::optional<std::string> JumpHost;
    std::optional<std::string> JumpPage;

    // Controls that the refresh and the flows update.
    Box* DemoBadge = nullptr;
    TextBlock* SitesLine = nullptr;
    TextBlock* StatusText = nullptr;
    TextBlock* FooterText = nullptr;
    Button* ScanButton = nullptr;
    Button* NavTarrow = nullptr;
    Button* NavIntel = nullptr;
    std::vector<std::pair<Button*, Page>> NavButtons;
    Button* PropButton = nullptr;
    Button* ViewButton = nullptr;
    Button* TagButton = nullptr;
    Box* Tray = nullptr;
    Stack* TrayStrip = nullptr;
    Box* PageHost = nullptr;
    Box* DropOverlay = nullptr;

    // The INTELLIGENCE page: report tabs, headline tiles, the instrument chips and report pills,
    // and the card of the selected panel.
    struct PanelResult {
        std::string Title;
        std::string Verdict = "VERIFIED";
        std::string Subtitle;
        std::optional<std::string> CsvKind;
        QWidget* Body = nullptr;
    };
    int PanelCount(const std::optional<std::string>& name);
    // The store document to build from: while the INTELLIGENCE page is built, the one taken for
    // that build, so that its builders do not read the store once each; else the current one.
    std::shared_ptr<const Core::TarrowDoc> Doc();
    QWidget* PanelBody();
    PanelResult BuildPanel();

    // The registration flows of the instruments, started from their panels.
    void NewExperiment();
    void NewTrial();
    void ManageWatch();

    // The report tabs, each built anew at every build of the page.
    QWidget* EventsTable();
    QWidget* PagesTable();
    QWidget* HealthTable();
    QWidget* IntersectPanel();
    QWidget* EnginesTable();
    QWidget* FanOutTable();
    QWidget* TrendsPanel();
    QWidget* CoverageTable();
    QWidget* MethodsTable();
    QWidget* VisitsTable();
    QWidget* QueriesTable();

    // A report tab whose data take long: Prepare, made on the UI thread from the window's state,
    // works the data out on a worker and gives the Finish that builds the tab's controls from
    // them on the UI thread. What the Finish builds is what the tab's builder builds.
    using Finish = std::function<QWidget*()>;
    using Prepare = std::function<Finish()>;
    Prepare TrendsPrepare();
    QWidget* TrendsPanel(const Core::Store::TrendReport& report);
    Prepare HealthPrepare();
    QWidget* HealthTable(std::vector<Core::Store::PageHealth> rows);
    Prepare FanOutPrepare();

protected:
    void showEvent(QShowEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    QWidget* BuildMasthead();
    QWidget* BuildToolbar();
    QWidget* BuildTray();
    QWidget* BuildFooter();
    Box* BuildDropOverlay();
    void Navigate(Page page);
    void FirstRunTips();

    // The pages and the flows that the toolbar starts.
    QWidget* TarrowPage();
    QWidget* IntelPage();
    void RebuildTray();
    void IngestSitemaps(const std::vector<std::string>& sitemaps);
    void ScanDone(const Core::Api::ScanRes& res, const std::map<std::string, int64_t>& before);
    void RecentMenu(QWidget* anchor);
    void PropMenu();
    void ViewMenu();
    void TagMenu();
    void GearMenu(QWidget* anchor);
    void ShowTips(bool firstRun);
    // Drag and drop on the window content; true when the event was taken.
    bool DragOver(QEvent* e);
    void DragLeave();
    bool Drop(QEvent* e);

    QWidget* content_ = nullptr;                      // the panel under the grid and the overlay
    std::shared_ptr<const Core::TarrowDoc> pageDoc_;  // set only while the page is built
    std::weak_ptr<const Core::TarrowDoc> shownDoc_;   // the one the INTELLIGENCE page shown came from
    bool opened_ = false;
    std::thread scanWorker_;
};

}  // namespace Tarrow::App
