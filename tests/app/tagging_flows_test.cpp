// The "Tag pages" flyout and the three tagging flows, with the pickers and the system handler
// replaced: what each flow asks, says and leaves in the sealed method files.

#include "app/intelligence/tagging.h"
#include "app/shell/dialogs.h"
#include "app/shell/main_window.h"
#include "app/shell/ui.h"
#include "app_test_support.h"

#include "core/store/methods.h"
#include "core/store/paths.h"
#include "core/store/store.h"
#include "core/store/vault.h"

#include <zip.h>

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMenu>
#include <QPointer>
#include <QTemporaryDir>
#include <QWidgetAction>
#include <QtTest>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

using namespace Tarrow::App;
namespace Core = Tarrow::Core;
namespace fs = std::filesystem;

namespace {

// Carries several things a detector can find: a JSON-LD modified date, a question heading, a
// percentage and a relative link. FolderFlowTagsOneProperty checks that at least one code comes
// out of it.
const char* const kPage =
    "<html><head><script type=\"application/ld+json\">{\"dateModified\":\"2025-01-02\"}</script></head>"
    "<body><h2>How much does it cost?</h2><p>42% of buyers</p><a href=\"/b.html\">b</a></body></html>";
// The counterpart to kPage: one bare paragraph with no heading, figure, link or structured data.
// The tests compare its tags with Codes(kPlainPage) instead of assuming a fixed result.
const char* const kPlainPage = "<html><body><p>hello</p></body></html>";

// Creates the parent folders first and replaces whatever the file held. A failed QVERIFY in here
// returns from this helper only: the test is marked as failed, but its remaining lines still run.
void WriteFile(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// A file that is missing or cannot be opened reads as empty bytes, so callers cannot tell it from
// an empty file.
QByteArray ReadFile(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A stored zip archive holding the entries in order.
void WriteZip(const QString& path, const std::vector<std::pair<std::string, std::string>>& entries) {
    int code = 0;
    // ZIP_TRUNCATE drops an archive already at this path, so the result holds just the given
    // entries.
    zip_t* archive = zip_open(path.toUtf8().constData(), ZIP_CREATE | ZIP_TRUNCATE, &code);
    QVERIFY(archive);
    for (const auto& [name, content] : entries) {
        // The last argument, 0, leaves the buffer with the caller: libzip neither copies nor frees
        // it and reads it only in zip_close. The strings must therefore live until then, which
        // they do because entries is the caller's own vector, taken by reference.
        zip_source_t* source = zip_source_buffer(archive, content.data(), content.size(), 0);
        QVERIFY(source);
        // On success the archive takes over the source, so nothing here frees it. The return value
        // is the new entry's index, hence the check for zero or more.
        QVERIFY(zip_file_add(archive, name.c_str(), source, ZIP_FL_ENC_UTF_8) >= 0);
    }
    // The file is written at this point; a problem with the contents or the disk shows up as a
    // non-zero result here and not in the loop.
    QCOMPARE(zip_close(archive), 0);
}

// Properties with one line each, so that the refresh lists them.
void SaveSites(std::initializer_list<const char*> hosts) {
    // The document is built from a blank one, so it holds the given hosts and nothing from an
    // earlier call.
    Core::TarrowDoc doc = Core::Store::Blank();
    for (const char* host : hosts) Core::Store::Site(doc, host).Lines = 1;
    QVERIFY(Core::Store::Save(doc));
}

// Turns the detector's plain strings into the optional strings that a StrList holds. Expected
// values are computed with DetectMethods itself, so the tests check that a page's codes land under
// the right host and path, not which codes the detector picks.
Core::StrList Codes(const char* html) {
    Core::StrList out;
    for (std::string& c : Core::Store::DetectMethods(html)) out.emplace_back(std::move(c));
    return out;
}

// The pages of one host in the sealed manifest; nothing when the host has no entry.
std::optional<Core::StrListMap> PagesOf(const std::string& host) {
    const Core::Manifest m = Core::Store::LoadManifest();
    const auto it = m.find(host);
    if (it == m.end()) return std::nullopt;
    // An entry without a value comes back as an empty map, so nullopt means just one thing to the
    // tests: the host is absent from the manifest.
    return it->second.value_or(Core::StrListMap{});
}

// Asks for the data folder at every call and keeps no copy, so the path follows whichever folder
// is in force at that moment.
QString DataFile(std::string_view name) {
    return QString::fromStdString(Core::Paths::Join(Core::Paths::Data(), std::string(name)));
}

// A dialog the flow showed: its title and every text in it.
struct Seen {
    QString Title;
    QStringList Texts;
    // Matches a whole text, not a part of one. Tests that need only a part read the message with
    // Texts.value(1) instead, which yields an empty string, and so a failed check, when the dialog
    // has too few texts.
    bool Has(const QString& text) const { return Texts.contains(text); }
};

// Answers the flow's modal dialogs in order, one step each; a dialog without a step is
// closed (cancel), so a fault fails the test instead of hanging it.
class Script {
public:
    using Step = std::function<void(QDialog*)>;
    // A modal dialog blocks the flow in its own event loop, but timers still fire there, and that
    // is how Poll gets to act. The Script must therefore exist before the flow is called. The
    // timer is a member, so polling ends with the object and the captured this cannot outlive it.
    explicit Script(std::vector<Step> steps = {}) : steps_(std::move(steps)) {
        timer_.setInterval(15);
        QObject::connect(&timer_, &QTimer::timeout, [this] { Poll(); });
        timer_.start();
    }
    // Dialogs in the order they appeared. Its size also tells Poll which step comes next, so tests
    // should only read it.
    std::vector<Seen> Shown;

private:
    void Poll() {
        auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        // A dialog can stay the active modal widget over several ticks, for instance while it is
        // closing. Without this check it would be recorded twice and would use up the next
        // dialog's step.
        if (!d || d == handled_.data()) return;
        // Held in a QPointer, which becomes null once the dialog is destroyed, so a later dialog
        // allocated at the same address is still seen as new.
        handled_ = d;
        Seen seen{d->windowTitle(), {}};
        for (TextBlock* t : Testing::Texts(d)) seen.Texts << t->text();
        // The texts are copied before the step runs, because the step usually closes the dialog
        // and its widgets may then be gone.
        Shown.push_back(seen);
        const size_t i = Shown.size() - 1;
        // The first dialog makes Shown one long, so i is 0 and steps_[0] answers it. With one step
        // and two dialogs, the second has i = 1, finds no step and is closed. An empty function
        // counts as no step.
        if (i < steps_.size() && steps_[i])
            steps_[i](d);
        else
            d->close();
    }

    std::vector<Step> steps_;
    QPointer<QDialog> handled_;
    QTimer timer_;
};

// Returns a step that finds the button by object name and clicks it with a simulated mouse event.
// Only the pointer is captured and it is used later, when the dialog appears, so the name has to
// outlive the step; string literals do.
Script::Step Press(const char* button) {
    return [button](QDialog* d) {
        if (auto* b = d->findChild<Button*>(button)) QTest::mouseClick(b, Qt::LeftButton);
    };
}

// Selects the entry by its position, counted from zero, and then confirms with the dialog's use
// button.
Script::Step ChooseItem(int index) {
    return [index](QDialog* d) {
        if (auto* combo = d->findChild<QComboBox*>("chooseCombo")) combo->setCurrentIndex(index);
        Press("useButton")(d);
    };
}

// The pickers: each records its title and filter and gives the address set for it.
struct Pickers {
    // Left unset, these are empty addresses, which is what a cancelled picker gives.
    QUrl Backup, Folder;
    QStringList Titles, Filters;
    Pickers() {
        // The callbacks hold this, so the object must stay where it was built and must outlive the
        // flow.
        SetTagPickersForTests({[this](QWidget*, const QString& title, const QString& filter) {
                                   Titles << title;
                                   Filters << filter;
                                   return Backup;
                               },
                               [this](QWidget*, const QString& title) {
                                   Titles << title;
                                   return Folder;
                               }});
    }
    // Clears the replacement for the whole program, not just for this object. Two live Pickers
    // would disturb each other, so the tests let one go out of scope before building the next.
    ~Pickers() { SetTagPickersForTests({}); }
};

// A store path that only a refresh would overwrite: still there after a flow, the flow did not
// refresh.
void MarkRefresh(MainWindow& w) {
    w.LastStatus.StorePath = "marker.invalid";
}
bool Refreshed(const MainWindow& w) {
    return w.LastStatus.StorePath != "marker.invalid";
}

QStringList BackupLeftovers(const QString& temp) {
    // Lists the unpacked copies still lying in the temporary folder; an empty list means that the
    // flow cleaned up after itself.
    return QDir(temp).entryList({"qm_backup_*"}, QDir::Dirs | QDir::NoDotAndDotDot);
}

// Sets or clears the immutable flag of a file; false where the file system or the caller
// cannot.
bool Immutable(const QString& path, bool on) {
    const int fd = ::open(path.toLocal8Bit().constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    int flags = 0;
    // The current flags are read first so that only the immutable bit changes and the file's other
    // flags survive.
    bool ok = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    if (ok) {
        flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
        // Linux lets only a privileged process change this bit, so for an ordinary user this call
        // fails and the function returns false.
        ok = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    ::close(fd);
    // True only if both the read and the write of the flags succeeded, so callers can take it as
    // proof that the flag is now as asked.
    return ok;
}

}  // namespace

// Drives the real window and flows from start to end. A test sets up its own data folder, stored
// properties and fake pickers, starts a Script and calls a flow, which returns once its dialogs
// are answered; then it checks the dialogs, the sealed files, the leftovers and whether the window
// refreshed. The temporary folder and the record of opened addresses are shared by all tests, so a
// test must leave the fixed working folder path free for the next one.
class TaggingFlowsTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() {
        Testing::UseInvariantCulture();
        // A failure in initTestCase stops the whole run, so no test goes on without a temporary
        // folder of its own.
        QVERIFY(temp_.isValid());
        // The working and extraction folders go to a temporary folder of this test alone.
        qputenv("TMPDIR", temp_.path().toUtf8());
        // Records addresses that would otherwise go to the desktop's handler, so no file manager
        // opens during the run.
        Dialogs::SetOpenerForTests([this](const QUrl& url) { opened_ << url; });
    }
    // Qt Test calls this before each test function. The list is a member, so without this a test
    // would also see the addresses opened by earlier ones.
    void init() { opened_.clear(); }

    void MenuItemsAndTheirFlows() {
        Testing::DataFolder data;
        SaveSites({"a.com"});
        Pickers pickers;
        MainWindow w;
        w.Refresh();
        // One string per row, as "text|note", with "-" for the separator. The separator counts as
        // a row, so the edit entry has index 3.
        const QStringList expected = {
            "From a site backup  📦|drop a .zip backup — finds the docroot and host for you",
            "From a local site folder  ⟳|point at an unzipped docroot", "-",
            "Edit key + manifest  ↗|open the plain-JSON files by hand"};
        // Opens the flyout, checks it, then clicks the entry at index.
        auto openAndPick = [&](int index, std::vector<Seen>& shown) {
            QStringList items;
            QString name;
            // The timer has to be set before the button is clicked: the click returns only after
            // the flyout has closed, so the inspection must run from the event loop inside it.
            // That also keeps the locals captured by reference alive.
            QTimer::singleShot(20, [&] {
                auto* m = qobject_cast<QMenu*>(QApplication::activePopupWidget());
                // Without a popup the name stays empty, and the comparison after the click reports
                // it.
                if (!m) return;
                name = m->objectName();
                for (QAction* a : m->actions()) {
                    if (a->isSeparator()) {
                        items << "-";
                        continue;
                    }
                    QWidget* row = qobject_cast<QWidgetAction*>(a)->defaultWidget();
                    auto* t = row->findChild<TextBlock*>("menuItemText");
                    auto* n = row->findChild<TextBlock*>("menuItemNote");
                    QVERIFY(t && n);
                    QCOMPARE(t->Size(), 12.0);
                    QCOMPARE(t->Foreground(), Ui::Ink);
                    QCOMPARE(t->Weight(), 400);
                    QCOMPARE(n->Size(), 10.0);
                    QCOMPARE(n->Foreground(), Ui::Dim);
                    QCOMPARE(n->Weight(), 400);
                    QCOMPARE(qobject_cast<Stack*>(t->parentWidget())->Spacing(), 10);
                    items << t->text() + "|" + n->text();
                }
                auto* action = qobject_cast<QWidgetAction*>(m->actions().value(index));
                // An index that is out of range or points at the separator gives null here.
                // Closing the menu lets the click return, so the test does not wait for ever.
                if (!action) {
                    m->close();
                    return;
                }
                m->setActiveAction(action);
                QWidget* row = action->defaultWidget();
                QTest::mouseClick(row, Qt::LeftButton, {}, row->rect().center());
            });
            Script script;  // closes the edit flow's dialog
            w.TagButton->click();
            QCOMPARE(name, QString("tagMenu"));
            QCOMPARE(items, expected);
            // Overwrites the list from the previous pick, so dialogs ends up describing the last
            // entry clicked.
            shown = script.Shown;
        };
        std::vector<Seen> dialogs;
        openAndPick(0, dialogs);
        // No address was set, so the picker counts as cancelled and the flow ends after asking.
        // The recorded title is enough to show that the right flow was started.
        QCOMPARE(pickers.Titles, QStringList{"Pick a site backup (.zip)"});
        QCOMPARE(pickers.Filters, QStringList{"Site backup (*.zip)"});
        openAndPick(1, dialogs);
        QCOMPARE(pickers.Titles.last(), QString("Pick the local site folder for a.com (its docroot)"));
        openAndPick(3, dialogs);
        QCOMPARE(dialogs.size(), size_t(1));
        QCOMPARE(dialogs[0].Title, QString("Edit method manifest"));
        // Still the two titles from the first two entries: the edit flow asks for no file or
        // folder.
        QCOMPARE(pickers.Titles.size(), 2);
    }

    void FolderFlowTagsOneProperty() {
        Testing::DataFolder data;
        SaveSites({"a.com", "b.com"});
        const QString site = data.Root() + "/site";
        WriteFile(site + "/index.html", kPage);
        WriteFile(site + "/guide/plain.html", kPlainPage);
        WriteFile(site + "/notes.txt", "not a page");
        MainWindow w;
        w.Refresh();
        // The "All properties" case below expects the first listed property to be used, so the
        // order is pinned down here.
        QCOMPARE(w.LastTarrow.Sites.front().Host, std::string("a.com"));

        const struct {
            const char* filter;
            const char* host;
        } cases[] = {{"All properties", "a.com"}, {"b.com", "b.com"}};
        for (const auto& c : cases) {
            Pickers pickers;
            pickers.Folder = QUrl::fromLocalFile(site);
            w.Filter = c.filter;
            w.Refresh();
            // Must come after the Refresh above, which would overwrite the marker and make the
            // later check pass whatever the flow did.
            MarkRefresh(w);
            Script script({Press("okButton")});
            AutoTagFlow(w);
            QCOMPARE(pickers.Titles,
                     QStringList{QString("Pick the local site folder for %1 (its docroot)").arg(c.host)});
            QCOMPARE(script.Shown.size(), size_t(1));
            QCOMPARE(script.Shown[0].Title, QString("Pages tagged from content"));
            const QString message = script.Shown[0].Texts.value(1);
            // Compares only the start, as the message goes on after these words. The count is 2
            // although the folder holds three files, because notes.txt is not a page.
            QVERIFY2(
                message.startsWith(QString("Read 2 pages under %1 and tagged each from what's actually on it "
                                           "(not its folder). 2 written to the manifest.\n\nEvery page now "
                                           "carries verified method codes — controls included")
                                       .arg(c.host)),
                qPrintable(message));
            QVERIFY(Refreshed(w));
            const auto pages = PagesOf(c.host);
            QVERIFY(pages);
            QCOMPARE(pages->size(), size_t(2));
            // The docroot's index.html is filed under "/", while guide/plain.html keeps its path
            // below the docroot.
            QCOMPARE(pages->at("/"), std::optional(Codes(kPage)));
            QCOMPARE(pages->at("/guide/plain.html"), std::optional(Codes(kPlainPage)));
            // Guards the comparison above, which would prove little if the detector found nothing
            // in kPage.
            QVERIFY(!Codes(kPage).empty());
        }
        // Both runs kept each other's property.
        QVERIFY(PagesOf("a.com") && PagesOf("b.com"));
    }

    void AFolderWithoutPagesSaysNothingWasTagged() {
        Testing::DataFolder data;
        SaveSites({"a.com"});
        const QString site = data.Root() + "/notasite";
        WriteFile(site + "/notes.txt", "not a page");
        MainWindow w;
        w.Refresh();
        Pickers pickers;
        pickers.Folder = QUrl::fromLocalFile(site);
        Script script({Press("okButton")});
        AutoTagFlow(w);
        QCOMPARE(script.Shown.size(), size_t(1));
        const QString message = script.Shown[0].Texts.value(1);
        // The ending holds both the zero count and the advice, so neither can be dropped
        // unnoticed.
        QVERIFY2(message.endsWith("0 written to the manifest.\n\nNo page was tagged: no HTML page was found "
                                  "there. Pick the folder the site is served from (its docroot), with the "
                                  "site's .html files in it."),
                 qPrintable(message));
        // The closing sentence of a successful run must not appear when no page was tagged.
        QVERIFY(!message.contains("Every page now carries"));
    }

    void FolderFlowEndsQuietly() {
        Testing::DataFolder data;
        MainWindow w;
        w.Refresh();
        {
            // No property at all: nothing opens.
            Pickers pickers;
            Script script;
            AutoTagFlow(w);
            QVERIFY(pickers.Titles.isEmpty());
            QVERIFY(script.Shown.empty());
        }
        SaveSites({"a.com"});
        w.Refresh();
        // The first address is a cancelled picker. The second is not a local file, so it gives no
        // path to scan, and the flow has to treat it the same way.
        const QUrl cancelled[] = {QUrl(), QUrl("https://example.com/site")};
        for (const QUrl& url : cancelled) {
            Pickers pickers;
            pickers.Folder = url;
            MarkRefresh(w);
            Script script;
            AutoTagFlow(w);
            QCOMPARE(pickers.Titles.size(), 1);
            QVERIFY(script.Shown.empty());
            QVERIFY(!Refreshed(w));
            // The data folder is new and only properties were saved in it, so a manifest file
            // could only have come from the flow.
            QVERIFY(!QFile::exists(DataFile(Core::Store::kManifestFile)));
        }
        // A folder that cannot be read: the failure, and no refresh.
        Pickers pickers;
        pickers.Folder = QUrl::fromLocalFile(data.Root() + "/missing");
        MarkRefresh(w);
        Script script({Press("okButton")});
        AutoTagFlow(w);
        QCOMPARE(script.Shown.size(), size_t(1));
        QCOMPARE(script.Shown[0].Title, QString("Scan failed"));
        // Looks for the last part of the path, so the user can tell from the message which folder
        // failed.
        QVERIFY(script.Shown[0].Texts.value(1).contains("missing"));
        QVERIFY(!Refreshed(w));
    }

    void BackupWithOneGuessedHostTagsAtOnce() {
        Testing::DataFolder data;
        const QString zip = data.Root() + "/backup.zip";
        // No property is stored in this test, so the host can only come from the folder name
        // inside the archive.
        WriteZip(zip, {{"example.com/index.html", kPage}, {"example.com/plain.html", kPlainPage}});
        Pickers pickers;
        pickers.Backup = QUrl::fromLocalFile(zip);
        MainWindow w;
        w.Refresh();
        MarkRefresh(w);
        Script script({Press("okButton")});
        BackupTagFlow(w);
        QCOMPARE(script.Shown.size(), size_t(1));
        QCOMPARE(script.Shown[0].Title, QString("Tagged from backup"));
        // This wording belongs to a host taken straight from the archive. After a question, or
        // when the stored property is used instead, the message ends with "breakdown", as the next
        // two tests show.
        QVERIFY(
            script.Shown[0].Has("example.com: tagged 2 of 2 pages from the backup's real content, every "
                                "page including controls. Re-open the methods tab to see cite rates."));
        QVERIFY(Refreshed(w));
        const auto pages = PagesOf("example.com");
        QVERIFY(pages);
        QCOMPARE(pages->at("/"), std::optional(Codes(kPage)));
        QCOMPARE(pages->at("/plain.html"), std::optional(Codes(kPlainPage)));
        QVERIFY(BackupLeftovers(temp_.path()).isEmpty());
    }

    void BackupWithTwoGuessedHostsAsks() {
        Testing::DataFolder data;
        SaveSites({"a.com", "one.com"});
        const QString zip = data.Root() + "/backup.zip";
        // The folder one.com has two pages and two.com has one, so the counts further down show
        // which folder was read.
        WriteZip(zip,
                 {{"one.com/a.html", kPage}, {"one.com/b.html", kPlainPage}, {"two.com/c.html", kPlainPage}});
        Pickers pickers;
        pickers.Backup = QUrl::fromLocalFile(zip);
        MainWindow w;
        w.Refresh();
        QStringList choices;
        auto pickTwo = [&](QDialog* d) {
            auto* combo = d->findChild<QComboBox*>("chooseCombo");
            // The entries are collected before the choice is made, because confirming closes the
            // dialog that owns the combo box.
            for (int i = 0; combo && i < combo->count(); ++i) choices << combo->itemText(i);
            ChooseItem(1)(d);
        };
        {
            MarkRefresh(w);
            Script script({pickTwo, Press("okButton")});
            BackupTagFlow(w);
            QCOMPARE(script.Shown.size(), size_t(2));
            QCOMPARE(script.Shown[0].Title, QString("Which property is this backup?"));
            QVERIFY(script.Shown[0].Has(
                "Found docroot with pages, but wasn't sure which site.\n\nDetected: one.com, two.com"));
            // The guesses first, then the stored properties not among them.
            QCOMPARE(choices, QStringList({"one.com", "two.com", "a.com"}));
            QCOMPARE(script.Shown[1].Title, QString("Tagged from backup"));
            // Reports 2 of 2 although the folder two.com holds a single page: the pages come from
            // the larger folder, and the answer decides only which host they are filed under.
            QVERIFY(script.Shown[1].Has(
                "two.com: tagged 2 of 2 pages from the backup's real content. Re-open the "
                "methods tab to see the breakdown."));
            QVERIFY(Refreshed(w));
            QVERIFY(PagesOf("two.com"));
            // The pages were read from the folder one.com, yet that host gets no entry, as the
            // user named the other one.
            QVERIFY(!PagesOf("one.com"));
            QVERIFY(BackupLeftovers(temp_.path()).isEmpty());
        }

        // Cancelling the choice tags nothing and leaves no unpacked copy behind.
        Core::Store::SaveManifest({});
        MarkRefresh(w);
        // The first Script went out of scope with the block above. Had it lived on, two timers
        // would be answering the same dialog.
        Script cancel({Press("cancelButton")});
        BackupTagFlow(w);
        QCOMPARE(cancel.Shown.size(), size_t(1));
        // The first run had stored two.com, so the manifest was emptied before this one; an entry
        // found now would come from the cancelled flow.
        QVERIFY(Core::Store::LoadManifest().empty());
        QVERIFY(!Refreshed(w));
        QVERIFY(BackupLeftovers(temp_.path()).isEmpty());
    }

    void BackupWithoutGuessedHost() {
        Testing::DataFolder data;
        const QString zip = data.Root() + "/backup.zip";
        // The top folder "site" does not look like a host name, so the archive gives no guess.
        WriteZip(zip, {{"site/a.html", kPage}, {"site/b.html", kPlainPage}});
        Pickers pickers;
        pickers.Backup = QUrl::fromLocalFile(zip);
        MainWindow w;
        w.Refresh();
        {
            // No guess and no property: no question, nothing tagged.
            Script script;
            BackupTagFlow(w);
            QVERIFY(script.Shown.empty());
            QVERIFY(Core::Store::LoadManifest().empty());
            QVERIFY(BackupLeftovers(temp_.path()).isEmpty());
        }
        // No guess and one property: that property, without a question.
        SaveSites({"a.com"});
        // The property was saved after the window last loaded its data, so the window has to read
        // the store again before the flow can fall back on a.com.
        w.Refresh();
        Script script({Press("okButton")});
        BackupTagFlow(w);
        QCOMPARE(script.Shown.size(), size_t(1));
        QVERIFY(
            script.Shown[0].Has("a.com: tagged 2 of 2 pages from the backup's real content. Re-open the "
                                "methods tab to see the breakdown."));
        QCOMPARE(PagesOf("a.com")->size(), size_t(2));
    }

    void BackupPickerAndFailures() {
        Testing::DataFolder data;
        SaveSites({"a.com"});
        MainWindow w;
        w.Refresh();
        for (const QUrl& url : {QUrl(), QUrl("https://example.com/backup.zip")}) {
            Pickers pickers;
            pickers.Backup = url;
            MarkRefresh(w);
            Script script;
            BackupTagFlow(w);
            QVERIFY(script.Shown.empty());
            QVERIFY(!Refreshed(w));
        }
        const QString broken = data.Root() + "/broken.zip";
        // The extension is right but the content is plain text, so the picker's answer is accepted
        // and the failure comes from opening the archive.
        WriteFile(broken, "this is no archive");
        Pickers pickers;
        pickers.Backup = QUrl::fromLocalFile(broken);
        MarkRefresh(w);
        Script script({Press("okButton")});
        BackupTagFlow(w);
        QCOMPARE(script.Shown.size(), size_t(1));
        QCOMPARE(script.Shown[0].Title, QString("Backup scan failed"));
        QVERIFY(!script.Shown[0].Texts.value(1).isEmpty());
        QVERIFY(!Refreshed(w));
        QVERIFY(Core::Store::LoadManifest().empty());
        QVERIFY(BackupLeftovers(temp_.path()).isEmpty());
    }

    void HandEditOnFreshFolderWritesDefaultsAndReseals() {
        Testing::DataFolder data;
        SaveSites({"a.com", "b.com"});
        MainWindow w;
        w.Refresh();
        // The flow uses this fixed name under the temporary folder, so the test can reach the
        // plain copies while the dialog is still open.
        const QString work = temp_.path() + "/qm_manifest_edit";
        QByteArray keyCopy, manifestCopy;
        // Runs while the dialog waits, after the flow has written its plain copies and before it
        // seals them. The copies must be read first, since the next two writes replace them.
        auto edit = [&](QDialog* d) {
            keyCopy = ReadFile(work + "/method-key.json");
            manifestCopy = ReadFile(work + "/page-methods.json");
            WriteFile(work + "/page-methods.json", R"({"a.com":{"/new.html":["5"]}})");
            WriteFile(work + "/method-key.json", R"({"5":"schema markup"})");
            Press("yesButton")(d);
        };
        MarkRefresh(w);
        Script script({edit});
        MethodEditFlow(w);

        QCOMPARE(script.Shown.size(), size_t(1));
        QCOMPARE(script.Shown[0].Title, QString("Edit method manifest"));
        const QString message = script.Shown[0].Texts.value(1);
        QVERIFY(message.startsWith("The manifest and key are encrypted at rest on this machine."));
        QVERIFY(message.contains(work));
        QCOMPARE(opened_, QList<QUrl>{QUrl::fromLocalFile(work)});
        // Plain copies of the defaults, without a byte-order mark.
        QVERIFY(!keyCopy.startsWith("\xEF\xBB\xBF"));
        const QJsonObject key = QJsonDocument::fromJson(keyCopy).object();
        // With no key file stored, the flow writes out the default key with its seven codes; the
        // first, the last and one in between are checked by name.
        QCOMPARE(key.size(), 7);
        QCOMPARE(key.value("1").toString(), QString("seo"));
        QCOMPARE(key.value("3").toString(), QString("evidence-massage"));
        QCOMPARE(key.value("7").toString(), QString("internal-links"));
        const QJsonObject manifest = QJsonDocument::fromJson(manifestCopy).object();
        // Every stored property gets an entry with an example page, so the user has the expected
        // shape to copy.
        QCOMPARE(manifest.keys(), QStringList({"a.com", "b.com"}));
        QCOMPARE(manifest.value("b.com").toObject().value("/example-page.html").toArray(),
                 QJsonArray({"2", "3"}));

        // The edits are sealed into place and the working folder is gone.
        QVERIFY(Core::Vault::IsSealed(std::span(
            reinterpret_cast<const uint8_t*>(ReadFile(DataFile(Core::Store::kManifestFile)).constData()),
            4)));
        QCOMPARE(PagesOf("a.com")->at("/new.html"), std::optional(Core::StrList{std::string("5")}));
        // The edited copy listed a.com alone, and b.com is gone: the copy replaces the manifest as
        // a whole and is not merged into it.
        QVERIFY(!PagesOf("b.com"));
        QCOMPARE(Core::Store::LoadMethodKey().at("5"), std::optional<std::string>("schema markup"));
        QVERIFY(!QFileInfo::exists(work));
        QVERIFY(Refreshed(w));
    }

    void HandEditCancelAndFailuresKeepSealedFiles() {
        Testing::DataFolder data;
        Core::Paths::EnsureData();
        Core::Manifest manifest;
        Core::StrListMap pages;
        pages.insert_or_assign("/p", Core::StrList{std::string("1")});
        manifest.insert_or_assign("a.com", pages);
        Core::Store::SaveManifest(manifest);
        Core::MethodKey key;
        key.insert_or_assign("1", std::string("seo"));
        Core::Store::SaveMethodKey(key);
        const QString work = temp_.path() + "/qm_manifest_edit";
        // Uses "/q" where the stored manifest has "/p", so one lookup tells whether the edit was
        // saved.
        const QByteArray goodManifest = R"({"a.com":{"/q":["2"]}})";

        // The flag failed expects a second dialog that reports the error; manifestSaved expects
        // the edited manifest to be in place. The last case has both: the manifest is sealed
        // before the key is parsed, so a broken key does not undo it. In the middle case the
        // broken manifest ends the work before the key is touched.
        const struct {
            const char* name;
            QByteArray manifest, key;
            const char* button;
            bool failed, manifestSaved;
        } cases[] = {
            {"cancel", goodManifest, R"({"2":"geo"})", "noButton", false, false},
            {"manifest not json", "{not json", R"({"2":"geo"})", "yesButton", true, false},
            {"key not json", goodManifest, "[1,", "yesButton", true, true},
        };
        for (const auto& c : cases) {
            const QByteArray keyBefore = ReadFile(DataFile(Core::Store::kMethodKeyFile));
            const QByteArray manifestBefore = ReadFile(DataFile(Core::Store::kManifestFile));
            MainWindow w;
            MarkRefresh(w);
            // The second step serves only the failing cases; a cancelled edit shows one dialog and
            // leaves it unused.
            Script script({[&](QDialog* d) {
                               WriteFile(work + "/page-methods.json", c.manifest);
                               WriteFile(work + "/method-key.json", c.key);
                               Press(c.button)(d);
                           },
                           Press("okButton")});
            MethodEditFlow(w);
            QCOMPARE(script.Shown.size(), size_t(c.failed ? 2 : 1));
            if (c.failed) QCOMPARE(script.Shown[1].Title, QString("Re-seal failed"));
            // Compares the raw sealed bytes, which shows that the key file was left alone in all
            // three cases.
            QVERIFY2(ReadFile(DataFile(Core::Store::kMethodKeyFile)) == keyBefore, c.name);
            if (c.manifestSaved) {
                QVERIFY2(PagesOf("a.com")->count("/q") == 1, c.name);
                // Puts the first manifest back so that a case added after this one starts from the
                // same state.
                Core::Store::SaveManifest(manifest);
            } else {
                QVERIFY2(ReadFile(DataFile(Core::Store::kManifestFile)) == manifestBefore, c.name);
            }
            QVERIFY2(!QFileInfo::exists(work), c.name);
            // Unlike the tagging flows, which leave the window alone after a cancel or failure,
            // this one refreshes in all three cases.
            QVERIFY2(Refreshed(w), c.name);
        }
    }

    void AWorkingFolderThatCannotBeDeletedEndsTheFlowAllTheSame() {
        Testing::DataFolder data;
        const QString work = temp_.path() + "/qm_manifest_edit";
        const QString pin = work + "/pinned";
        MainWindow w;
        MarkRefresh(w);
        bool pinned = false;
        Script script({[&](QDialog* d) {
            // A file marked immutable keeps the folder, whoever runs the test.
            WriteFile(pin, "kept");
            // The result is kept for later, because the step cannot skip the test itself and the
            // flow has to finish first.
            pinned = Immutable(pin, true);
            Press("yesButton")(d);
        }});
        MethodEditFlow(w);
        // Without the flag the flow can delete the folder as usual, and the checks below would not
        // apply.
        if (!pinned) QSKIP("this file system cannot mark a file immutable");
        QVERIFY(QFileInfo::exists(work));
        // The re-seal went through and the window carried on.
        QCOMPARE(script.Shown.size(), size_t(1));
        QVERIFY(Refreshed(w));
        // The flag has to go before the folder can. If the folder stayed, the next test could not
        // create its link at the same path.
        QVERIFY(Immutable(pin, false));
        QVERIFY(QDir(work).removeRecursively());
    }

    void HandEditRefusesAWorkingFolderItDoesNotOwn() {
        Testing::DataFolder data;
        QTemporaryDir elsewhere;
        const QString work = temp_.path() + "/qm_manifest_edit";
        // Puts a symbolic link where the flow wants its working folder, so anything written there
        // would end up in the other folder.
        QVERIFY(QFile::link(elsewhere.path(), work));
        MainWindow w;
        Script script({Press("okButton")});
        MethodEditFlow(w);
        QCOMPARE(script.Shown.size(), size_t(1));
        // The title is the same as that of the normal edit dialog, so the refusal shows in the
        // checks that follow: nothing was opened and nothing was written.
        QCOMPARE(script.Shown[0].Title, QString("Edit method manifest"));
        QVERIFY(opened_.isEmpty());
        // Nothing decrypted went through the link.
        QVERIFY(QDir(elsewhere.path()).isEmpty());
        // Removes the link itself and not the folder it points to, which leaves the working path
        // free again.
        QVERIFY(QFile::remove(work));
    }

private:
    // Lives as long as the test object, so TMPDIR stays valid for the whole run and the folder is
    // removed at the end.
    QTemporaryDir temp_;
    QList<QUrl> opened_;
};

// Supplies a main that creates the QApplication the widgets need and then runs the private slots
// in the order they are declared. The include after it is required because a class with Q_OBJECT
// is defined in a source file.
QTEST_MAIN(TaggingFlowsTest)
#include "tagging_flows_test.moc"
