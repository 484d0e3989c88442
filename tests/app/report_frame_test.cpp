// The export frame above tables and the CSV save flow behind its link.

#include "app/shell/main_window.h"
#include "app/shell/ui.h"
#include "app_test_support.h"

#include "core/store/store.h"

#include <QFile>
#include <QtTest>

using namespace Tarrow::App;
namespace Core = Tarrow::Core;

// Drives a real window with the save dialog replaced by a lambda, once through a click on the link
// and otherwise by calling SaveCsv() directly. The outcome is read from the status line and the
// disk.
class ReportFrameTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { Testing::UseInvariantCulture(); }
    // The picker is static and the lambdas refer to locals of a test, so none may stay installed
    // after it.
    void cleanup() { MainWindow::SetSavePickerForTests({}); }

    void FrameShowsTheLinkOnlyForAKind() {
        Testing::DataFolder data;
        MainWindow w;
        // The frame gets no parent, so the test owns it. The link found below is its child and is
        // valid as long as the frame lives.
        std::unique_ptr<QWidget> framed(
            w.WithExport(new QWidget, "fanout", "caption text", Ui::T("extra", 11)));
        QVERIFY(Testing::FindText(framed.get(), "caption text"));
        QVERIFY(Testing::FindText(framed.get(), "extra"));
        auto* link = framed->findChild<Button*>("exportCsvLink");
        QVERIFY(link);
        QCOMPARE(link->Label()->text(), QString("export csv ↓"));
        std::unique_ptr<QWidget> bare(w.WithExport(new QWidget, std::nullopt, "no link"));
        QVERIFY(!bare->findChild<Button*>("exportCsvLink"));

        // The link suggests the kind's file name; a cancelled picker changes nothing.
        QString title, suggested, extension;
        MainWindow::SetSavePickerForTests(
            [&](QWidget*, const QString& t, const QString& s, const QString& e) {
                title = t;
                suggested = s;
                extension = e;
                return QUrl();
            });
        // A marker text: if it is still there after the click, giving up in the picker has
        // reported nothing.
        w.StatusText->setText("before");
        QTest::mouseClick(link, Qt::LeftButton);
        QCOMPARE(title, QString("Export CSV"));
        QCOMPARE(suggested, QString("quen-mark-fanout.csv"));
        QCOMPARE(extension, QString("csv"));
        QCOMPARE(w.StatusText->text(), QString("before"));
        // An item without a local path is given up too.
        MainWindow::SetSavePickerForTests([](QWidget*, const QString&, const QString&, const QString&) {
            return QUrl("https://x.example/a.csv");
        });
        w.SaveCsv("events");
        QCOMPARE(w.StatusText->text(), QString("before"));
    }

    void SaveWritesTheFilteredTableAndReportsInTheStatusLine() {
        Testing::DataFolder data;
        Core::TarrowDoc doc = Core::Store::Blank();
        for (const char* host : {"a.com", "b.com"}) {
            Core::SiteDoc& site = Core::Store::Site(doc, host);
            site.Lines = 1;
            Core::Store::Page(site, "/p").Cites->insert_or_assign("ChatGPT", 1);
        }
        // The window is never handed doc, so the rows it exports have to come from the store,
        // which must be saved first.
        QVERIFY(Core::Store::Save(doc));
        MainWindow w;
        QString target;
        // The lambda holds target by reference, so one picker serves every case and the later
        // failure with whatever path is set at the time.
        MainWindow::SetSavePickerForTests([&](QWidget*, const QString&, const QString&, const QString&) {
            return QUrl::fromLocalFile(target);
        });

        struct Case {
            const char* filter;
            const char* kind;
            int rows;
        };
        // Each site has one page, so all properties give two rows and b.com gives one. No errors
        // were recorded, yet an export of zero rows still writes its file and is reported.
        for (const Case& c :
             {Case{"All properties", "pages", 2}, Case{"b.com", "pages", 1}, Case{"a.com", "errors", 0}}) {
            // The test does not create the "out" folder, so the export has to.
            target = data.Root() + "/out/" + c.kind + "-" + c.filter + ".csv";
            w.Filter = c.filter;
            w.SaveCsv(c.kind);
            QCOMPARE(w.StatusText->text(), "exported " + QString::number(c.rows) + " rows → " + target);
            QVERIFY(QFile::exists(target));
        }

        // A folder that is a file: the export's message, no dialog.
        QFile blocker(data.Root() + "/blocker");
        // An ordinary file now has the name the target needs for its folder, so x.csv can't be
        // created beneath it.
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        target = data.Root() + "/blocker/x.csv";
        w.SaveCsv("pages");
        // The last successful case left an "exported" text here, so this also shows that the
        // failure replaced it.
        QVERIFY(!w.StatusText->text().startsWith("exported"));
        QVERIFY(!w.StatusText->text().isEmpty());
    }
};

QTEST_MAIN(ReportFrameTest)
#include "report_frame_test.moc"
