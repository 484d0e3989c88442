// The sitemap flow over a data folder of the test's own: what its dialogs show, what each answer
// writes into the store, and where it stops.

#include "app/shell/main_window.h"
#include "app_test_support.h"

#include "core/store/store.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPointer>
#include <QTimer>
#include <QtTest>

#include <zlib.h>

#include <functional>
#include <utility>
#include <vector>

using namespace Tarrow::App;
namespace Core = Tarrow::Core;

namespace {

const QString kNoChanges = "This sitemap matches the last one seen -- nothing added, changed, or deleted.";

struct Shown {
    QString title;
    QStringList texts;
    QStringList checks;  // the label check boxes offered
};

using Act = std::function<void(QWidget*)>;

// Answers the modal dialogs one after the other as they open and notes what each one showed;
// a dialog beyond the given answers is noted and closed.
class Answers : public QObject {
public:
    // Polling starts here, so this object has to exist before the flow runs. A modal dialog runs
    // an event loop of its own in which the timer still fires; that is how a dialog gets answered
    // while the flow waits for it.
    explicit Answers(std::vector<Act> acts) : acts_(std::move(acts)) {
        connect(&timer_, &QTimer::timeout, this, &Answers::Poll);
        timer_.start(5);
    }
    QList<Shown> shown;
    // If fewer dialogs come than answers were given, this stays false and Settle fails at its time
    // limit.
    bool Done() const { return next_ >= acts_.size() && !QApplication::activeModalWidget(); }

private:
    void Poll() {
        QWidget* w = QApplication::activeModalWidget();
        // The same dialog can still be the active one on the next ticks; without this check it
        // would use up the answer meant for its successor.
        if (!w || w == last_) return;
        // Set before the answer runs: if answering spins the event loop, a nested Poll finds this
        // dialog handled and returns.
        last_ = w;
        Shown s{w->windowTitle(), {}, {}};
        for (TextBlock* t : Testing::Texts(w)) s.texts << t->text();
        for (QCheckBox* c : w->findChildren<QCheckBox*>()) s.checks << c->text();
        shown << s;
        // The index has moved on before the answer's body runs, so a dialog opened from inside it
        // gets the next answer, not the same one again.
        if (next_ < acts_.size())
            acts_[next_++](w);
        else
            w->close();
    }
    std::vector<Act> acts_;
    size_t next_ = 0;
    // Becomes null when the dialog is destroyed, so a later dialog that happens to get the same
    // address is still taken as new.
    QPointer<QWidget> last_;
    QTimer timer_;
};

// Presses the button; a dialog without it is closed, so that a wrong dialog cannot hang the test.
void Click(QWidget* dialog, const QString& label) {
    if (Button* b = Testing::FindButton(dialog, label))
        b->click();
    else
        dialog->close();
}

// Ticks the named labels, types one more and confirms. The arguments are captured by value because
// the answer runs later, from the timer, when the caller's temporaries are gone.
Act Flag(const QStringList& ticked, const QString& typed) {
    return [ticked, typed](QWidget* w) {
        for (QCheckBox* c : w->findChildren<QCheckBox*>())
            if (ticked.contains(c->text())) c->setChecked(true);
        if (auto* field = w->findChild<QLineEdit*>("labelField")) field->setText(typed);
        Click(w, "Flag these changes");
    };
}
const Act Record = [](QWidget* w) { Click(w, "Record without labels"); };
const Act Ok = [](QWidget* w) { Click(w, "OK"); };
const Act CloseBox = [](QWidget* w) { w->close(); };

// Lets the flow run up to its end.
void Settle(const Answers& answers) {
    // Gives the flow event loop time to start, since Stage returns before the first dialog opens;
    // then waits up to 10 seconds for Done.
    QTest::qWait(20);
    QTRY_VERIFY_WITH_TIMEOUT(answers.Done(), 10000);
}

// Takes pairs of path and lastmod. The path is appended straight to the host, so it must begin
// with a slash; an empty lastmod leaves the element out. Nothing is escaped, so the texts must
// already be valid in XML.
QByteArray Urlset(const QString& host, const std::vector<std::pair<QString, QString>>& pages) {
    QByteArray xml =
        "<?xml version=\"1.0\"?>\n<urlset xmlns=\"http://www.sitemaps.org/schemas/sitemap/0.9\">\n";
    for (const auto& [path, lastmod] : pages) {
        xml += "<url><loc>https://" + host.toUtf8() + path.toUtf8() + "</loc>";
        if (!lastmod.isEmpty()) xml += "<lastmod>" + lastmod.toUtf8() + "</lastmod>";
        xml += "</url>\n";
    }
    return xml + "</urlset>\n";
}

QByteArray Gzip(const QByteArray& bytes) {
    z_stream z{};
    // The window is 15 bits, the largest; the added 16 makes zlib write a gzip header and trailer
    // in place of its own.
    deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
    // deflateBound needs the initialised stream and returns an upper limit for the packed size.
    // With that much room one call with Z_FINISH completes the stream; the buffer is cut to
    // total_out afterwards.
    QByteArray out(int(deflateBound(&z, bytes.size())), '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
    z.avail_in = uInt(bytes.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = uInt(out.size());
    deflate(&z, Z_FINISH);
    out.resize(int(z.total_out));
    deflateEnd(&z);
    return out;
}

// Creates missing folders and replaces a file that is already there, which is how a test delivers
// a second version of a sitemap.
std::string Write(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    if (f.open(QIODevice::WriteOnly)) f.write(bytes);
    return path.toStdString();
}

// The change records of one page as "kind:label,label" texts.
QStringList Records(const std::string& host, const std::string& path) {
    const Core::TarrowDoc doc = Core::Store::Load();
    QStringList out;
    // An unknown host, an unknown page and a page without records all give an empty list; Holds
    // tells a missing property apart.
    if (!doc.Sites || !doc.Sites->contains(host)) return out;
    const auto& site = doc.Sites->at(host);
    if (!site || !site->Changes || !site->Changes->contains(path)) return out;
    const auto& records = site->Changes->at(path);
    if (!records) return out;
    for (const auto& rec : *records) {
        if (!rec) continue;
        QStringList labels;
        if (rec->Labels)
            for (const auto& l : *rec->Labels) labels << QString::fromStdString(l.value_or(""));
        // Two labels give "added:content rewrite,launch"; a record without labels keeps its colon,
        // as in "changed:".
        out << QString::fromStdString(rec->Kind.value_or("")) + ":" + labels.join(",");
    }
    return out;
}

// Properties with scan data, so that the store keeps them and their change records.
void Seed(std::initializer_list<std::string> hosts) {
    // Adds to the stored document instead of starting from a blank one, so properties saved
    // earlier remain.
    Core::TarrowDoc doc = Core::Store::Load();
    for (const std::string& host : hosts) Core::Store::Site(doc, host).Lines = 1;
    QVERIFY(Core::Store::Save(doc));
}

bool Holds(const std::string& host) {
    const Core::TarrowDoc doc = Core::Store::Load();
    return doc.Sites && doc.Sites->contains(host);
}

}  // namespace

// Each test makes its DataFolder first, so that Seed and the window work on that store and the
// folder outlives the window. The Answers object is made before Stage is called.
class SitemapFlowTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { Testing::UseInvariantCulture(); }

    void TheOutcomeStaysBesideStagedLogs() {
        Testing::DataFolder data;
        Seed({"example.com"});
        const std::string map = Write(data.Root() + "/sitemap.xml", Urlset("www.example.com", {{"/a", ""}}));
        const std::string log = Write(data.Root() + "/access.log", "");
        MainWindow w;
        Answers answers({Record});
        w.Stage({map, log});
        Settle(answers);
        QCOMPARE(w.Staged.size(), size_t(1));
        QCOMPARE(w.StatusText->text(), QString("flagged 0 changed / 1 added / 0 retired on example.com"));
    }

    void FlagsAFirstSitemapThenRecordsItsNextChanges() {
        Testing::DataFolder data;
        Seed({"example.com"});  // the sitemap's "www." host is this property
        const std::string map =
            Write(data.Root() + "/sitemap.xml",
                  Urlset("www.example.com", {{"/", ""}, {"/a", "2024-01-01"}, {"/b", "2024-01-01"}}));
        MainWindow w;
        {
            // The block ends this Answers object and its timer before the second one starts; two
            // of them alive would both poll for the same dialog.
            Answers answers({Flag({"content rewrite"}, "  launch  ")});
            w.Stage({map});
            // Staging has returned before the flow opened its dialog.
            QVERIFY(answers.shown.isEmpty());
            Settle(answers);
            QCOMPARE(answers.shown.size(), 1);
            QCOMPARE(answers.shown[0].title, QString("Changes detected"));
            QVERIFY(answers.shown[0].texts.contains(
                "example.com\n\n0 changed · 3 added · 0 deleted (auto-retired)"));
        }
        QCOMPARE(w.StatusText->text(), QString("flagged 0 changed / 3 added / 0 retired on example.com"));
        QCOMPARE(w.LastStatus.Sites.size(), size_t(1));  // refreshed after the commit
        // With no earlier version of the sitemap every page counts as added, one without lastmod
        // too. The typed "  launch  " is stored trimmed and after the ticked label.
        for (const char* page : {"/", "/a", "/b"})
            QCOMPARE(Records("example.com", page), QStringList({"added:content rewrite,launch"}));

        // Next version: /a changed, /b gone, /c new; the label typed last time is offered now.
        Write(data.Root() + "/sitemap.xml",
              Urlset("www.example.com", {{"/", ""}, {"/a", "2024-02-01"}, {"/c", "2024-02-01"}}));
        {
            Answers answers({Record});
            w.Stage({map});
            Settle(answers);
            QCOMPARE(answers.shown.size(), 1);
            QVERIFY(answers.shown[0].texts.contains(
                "example.com\n\n1 changed · 1 added · 1 deleted (auto-retired)"));
            QVERIFY(answers.shown[0].checks.contains("launch"));
        }
        QCOMPARE(w.StatusText->text(), QString("flagged 1 changed / 1 added / 1 retired on example.com"));
        QCOMPARE(Records("example.com", "/a"), QStringList({"added:content rewrite,launch", "changed:"}));
        // A page that left the sitemap keeps its history and gets a "deleted" record; the status
        // line counts it as retired.
        QCOMPARE(Records("example.com", "/b"), QStringList({"added:content rewrite,launch", "deleted:"}));
        QCOMPARE(Records("example.com", "/c"), QStringList({"added:"}));
        // This page has no lastmod in either version, so it counts as unchanged and gets no second
        // record.
        QCOMPARE(Records("example.com", "/"), QStringList({"added:content rewrite,launch"}));
    }

    void ClosingTheLabelsDialogWritesNothing() {
        Testing::DataFolder data;
        Seed({"shop.example"});
        const std::string map = Write(data.Root() + "/sitemap.xml", Urlset("shop.example", {{"/x", ""}}));
        MainWindow w;
        Answers answers({CloseBox});
        w.Stage({map});
        // Taken after Stage, which may set the status itself, and before Settle lets the dialog
        // open, so the comparison covers the dialog's part alone.
        const QString before = w.StatusText->text();
        Settle(answers);
        QCOMPARE(answers.shown.size(), 1);
        QCOMPARE(answers.shown[0].title, QString("Changes detected"));
        QVERIFY(Records("shop.example", "/x").isEmpty());
        QCOMPARE(w.StatusText->text(), before);
    }

    void SitemapsRunInDropOrderEachAfterThePreviousOne() {
        Testing::DataFolder data;
        Seed({"a.example", "b.example"});
        const std::string a = Write(data.Root() + "/sitemap-a.xml", Urlset("a.example", {{"/1", ""}}));
        // The capitals in the name and the packed content check that the file is recognised
        // whatever its case, and unpacked.
        const std::string b = Write(data.Root() + "/Sitemap-B.XML.GZ",
                                    Gzip(Urlset("b.example", {{"/1", "2024-01-01"}, {"/2", ""}})));
        MainWindow w;
        Answers answers({Record, Record, Ok});
        w.Stage({a, b, a});
        Settle(answers);
        QCOMPARE(answers.shown.size(), 3);
        QVERIFY(
            answers.shown[0].texts.contains("a.example\n\n0 changed · 1 added · 0 deleted (auto-retired)"));
        QVERIFY(
            answers.shown[1].texts.contains("b.example\n\n0 changed · 2 added · 0 deleted (auto-retired)"));
        // The same sitemap again is previewed after its commit, so nothing differs.
        QCOMPARE(answers.shown[2].title, QString("No changes"));
        QVERIFY(answers.shown[2].texts.contains("a.example\n\n" + kNoChanges));
        // The pass without changes leaves the status line as the commit for b.example wrote it.
        QCOMPARE(w.StatusText->text(), QString("flagged 0 changed / 2 added / 0 retired on b.example"));
        QCOMPARE(Records("a.example", "/1"), QStringList({"added:"}));
        QCOMPARE(Records("b.example", "/2"), QStringList({"added:"}));
    }

    void SitemapsWithoutPagesOrHostAreSkippedSilently() {
        Testing::DataFolder data;
        // Three files without a usable page address: an index that lists sitemaps instead of
        // pages, a location without a host, and an empty file.
        const std::string index = Write(data.Root() + "/sitemap_index.xml",
                                        "<sitemapindex><sitemap><loc>https://i.example/sitemap-1.xml</loc>"
                                        "</sitemap></sitemapindex>");
        const std::string relative =
            Write(data.Root() + "/sitemap-rel.xml", "<urlset><url><loc>/only/relative</loc></url></urlset>");
        const std::string empty = Write(data.Root() + "/sitemap-empty.xml", "");
        Seed({"good.example"});
        const std::string good =
            Write(data.Root() + "/sitemap-good.xml", Urlset("good.example", {{"/", ""}}));
        MainWindow w;
        // One answer for four files: a dialog for any of the first three would come first and fail
        // the checks on shown.
        Answers answers({Record});
        w.Stage({index, relative, empty, good});
        Settle(answers);
        QCOMPARE(answers.shown.size(), 1);
        QVERIFY(answers.shown[0].texts.contains(
            "good.example\n\n0 changed · 1 added · 0 deleted (auto-retired)"));
        QVERIFY(!Holds("i.example"));
    }

    void ASitemapTheStoreWouldNotKeepIsRefusedBeforeLabelling() {
        Testing::DataFolder data;
        Seed({"a.example"});
        const std::string unscanned =
            Write(data.Root() + "/sitemap-new.xml", Urlset("www.new.example", {{"/", ""}, {"/p", ""}}));
        const std::string scanned = Write(data.Root() + "/sitemap-a.xml", Urlset("a.example", {{"/1", ""}}));
        MainWindow w;
        Answers answers({Ok, Record});
        w.Stage({unscanned, scanned});
        Settle(answers);
        QCOMPARE(answers.shown.size(), 2);
        QCOMPARE(answers.shown[0].title, QString("Sitemap"));
        QVERIFY(answers.shown[0].texts.contains(
            "sitemap-new.xml\n\nThe tarrow holds no log lines or Search Console queries of new.example yet, "
            "so "
            "this sitemap would not be kept. Scan the site's logs first, then add the sitemap again."));
        // No check boxes: the refusal comes in place of the labels dialog, not after it.
        QVERIFY(answers.shown[0].checks.isEmpty());
        QVERIFY(!Holds("new.example"));
        // The sitemaps after it are still offered.
        QCOMPARE(answers.shown[1].title, QString("Changes detected"));
        QCOMPARE(Records("a.example", "/1"), QStringList({"added:"}));
    }

    void ADamagedSitemapIsReportedAndEndsTheFlow_data() {
        QTest::addColumn<QByteArray>("bytes");
        // Half of a real gzip stream starts with a valid header and then breaks off, unlike the
        // plain text, which fails from its first bytes.
        const QByteArray whole = Gzip(Urlset("bad.example", {{"/p", ""}}));
        QTest::newRow("not gzip") << QByteArray("plain words, no gzip here");
        QTest::newRow("truncated gzip") << whole.left(whole.size() / 2);
    }
    void ADamagedSitemapIsReportedAndEndsTheFlow() {
        QFETCH(QByteArray, bytes);
        Testing::DataFolder data;
        const std::string bad = Write(data.Root() + "/sitemap-bad.xml.gz", bytes);
        // later.example has no scan data, so if the flow went on to this file the refusal dialog
        // would appear. One dialog in all shows that it stopped.
        const std::string good = Write(data.Root() + "/sitemap.xml", Urlset("later.example", {{"/", ""}}));
        MainWindow w;
        Answers answers({Ok});
        w.Stage({bad, good});
        Settle(answers);
        QCOMPARE(answers.shown.size(), 1);
        QCOMPARE(answers.shown[0].title, QString("Sitemap"));
        QVERIFY(answers.shown[0].texts.contains(
            "sitemap-bad.xml.gz\n\nThis file could not be read as a sitemap. It may be damaged, or too large "
            "once unpacked.\n\nThe sitemaps after it were not read."));
        QVERIFY(!Holds("bad.example"));
        QVERIFY(!Holds("later.example"));
    }
};

// The .moc include below is needed because a class with Q_OBJECT is defined in this .cpp file: the
// test slots are found through the code moc generates.
QTEST_MAIN(SitemapFlowTest)
#include "sitemap_flow_test.moc"
