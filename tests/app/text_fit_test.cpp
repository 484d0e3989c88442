// Nothing is cut without a way to read it: THE TARROW page, every INTELLIGENCE panel and every
// report tab, built at the window's default size from a real web-server log and logs with
// answer-engine traffic, hold no one-line text wider than its room unless it is cut with "…"
// and carries its whole text as the tooltip.

#include "app/shell/help.h"
#include "app/shell/main_window.h"
#include "app/shell/ui.h"
#include "app_test_support.h"

#include "core/base/clock.h"
#include "core/base/time.h"

#include <QFile>
#include <QFontInfo>
#include <QTabWidget>
#include <QTableView>
#include <QtTest>

#include <string>
#include <vector>

using namespace Tarrow::App;
namespace Core = Tarrow::Core;

namespace {

// The real log, from the copy of the shared data beside the project (or where
// TARROW_REAL_DATA points); without it the page is built from the generated logs alone.
QString RealLog() {
    const QByteArray env = qgetenv("TARROW_REAL_DATA");
    const QString path = (env.isEmpty() ? QString(TARROW_REAL_DATA) : QString::fromLocal8Bit(env)) +
                         "/apache-combined-10k.log";
    return QFile::exists(path) ? path : QString();
}
constexpr const char* kLongHost = "answer-engine-observatory-for-independent-publishers.com";

// One combined-format line on 2025-03-<day>.
QByteArray Line(const char* ip, int day, int hour, const QByteArray& path, const char* status,
                const char* referrer, const char* agent) {
    return QByteArray(ip) + " - - [" + QByteArray::number(day).rightJustified(2, '0') +
           "/Mar/2025:" + QByteArray::number(hour).rightJustified(2, '0') + ":10:00 +0000] \"GET " + path +
           " HTTP/1.1\" " + status + " 5120 \"" + referrer + "\" \"" + agent + "\"\n";
}

// Crawls, answer-time fetches (verified, unverified and spoofed), a Google AI Overview fetch,
// visitors sent back by engines, and crawler errors, on long page paths; one path holds a
// line separator.
QByteArray AnswerTraffic(const QByteArray& host) {
    const char* browser =
        "Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/120.0";
    const std::vector<QByteArray> pages = {
        "/",
        "/guides/how-to-measure-answer-engine-citations-without-a-tracking-pixel",
        "/blog/2025/02/what-the-crawlers-ate-and-what-they-cited-afterwards-a-long-look",
        "/docs/reference/every-column-of-the-export-explained-in-plain-words",
        "/notes/line\xe2\x80\xa8separator-in-a-path",
        "/pricing"};
    QByteArray out;
    for (int day = 1; day <= 9; ++day) {
        for (size_t i = 0; i < pages.size(); ++i) {
            const QByteArray& p = pages[i];
            const int h = static_cast<int>(i) + 1;
            out += Line("20.171.207.10", day, h, p, "200", "-",
                        "Mozilla/5.0 (compatible; GPTBot/1.2; +https://openai.com/gptbot)");
            out += Line("66.249.66.1", day, h, p, "200", "-",
                        "Mozilla/5.0 (compatible; Googlebot/2.1; +http://www.google.com/bot.html)");
            if (day % 2 == 0)
                out += Line("3.224.1.1", day, h, p, "200", "-",
                            "Mozilla/5.0 (compatible; ClaudeBot/1.0; +claudebot@anthropic.com)");
            out += Line("13.65.138.113", day, h + 1, p, "200", "-",
                        "Mozilla/5.0 AppleWebKit/537.36 (KHTML, like Gecko); compatible; ChatGPT-User/1.0; "
                        "+https://openai.com/bot");
            if (day % 3 == 0)
                out += Line("198.51.100.7", day, h + 1, p, "200", "-",
                            "Mozilla/5.0 AppleWebKit/537.36 (KHTML, like Gecko); compatible; "
                            "ChatGPT-User/1.0; +https://openai.com/bot");
            if (day % 4 == 0)
                out += Line("203.0.113.9", day, h + 2, p, "200", "-",
                            "Mozilla/5.0 AppleWebKit/537.36 (KHTML, like Gecko; compatible; "
                            "Perplexity-User/1.0; +https://perplexity.ai/perplexity-user)");
            out += Line("72.14.192.5", day, h + 2, p, "200", "https://www.google.com/",
                        "Mozilla/5.0 (Linux; Android 10; K) Chrome/120.0 Mobile Safari/537.36");
            out += Line("192.0.2.44", day, h + 3, p + "?utm_source=chatgpt.com", "200",
                        "https://chatgpt.com/", browser);
            out += Line("192.0.2.45", day, h + 3, p, "200", "https://www.perplexity.ai/", browser);
            out += Line("192.0.2.46", day, h + 4, p, "200", "https://" + host + "/", browser);
        }
        out += Line("20.171.207.10", day, 20, "/old/removed-page-that-the-crawler-keeps-asking-for", "404",
                    "-", "Mozilla/5.0 (compatible; GPTBot/1.2; +https://openai.com/gptbot)");
    }
    return out;
}

QString Write(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
        qFatal("cannot write %s", qPrintable(path));
    return path;
}

// Every shown one-line text block under root whose text is wider than its room and is not cut
// with its whole text in the tooltip.
QStringList Overflowing(const QWidget* root, const QString& where) {
    QStringList out;
    for (TextBlock* t : Testing::Texts(root)) {
        if (!t->isVisibleTo(root->window()) || t->wordWrap() || t->text().isEmpty()) continue;
        const int room = t->contentsRect().width();
        const int need = t->fontMetrics().horizontalAdvance(OneLine(t->text()));
        if (need <= room) continue;
        if (t->Trimmed() && t->TipText().contains(t->text())) continue;
        out << QString("%1: \"%2\" needs %3 px, has %4 (%5)")
                   .arg(where, t->text())
                   .arg(need)
                   .arg(room)
                   .arg(t->objectName());
    }
    // One-line cells of the tables: cut with "…" when too long, so the tooltip has to say it.
    for (TableBase* table : root->findChildren<TableBase*>()) {
        QTableView* list = table->RowList();
        if (!table->isVisibleTo(root->window()) || !list->model()) continue;
        const QFontMetrics fm(list->model()->index(0, 0).data(Qt::FontRole).value<QFont>());
        for (int row = 0; row < std::min(list->model()->rowCount(), 40); ++row)
            for (int col = 0; col < list->model()->columnCount(); ++col) {
                const QModelIndex i = list->model()->index(row, col);
                const QString text = i.data().toString();
                if (i.data(Qt::UserRole + 1).toBool() || text.isEmpty()) continue;  // a wrapping column
                const int room = list->columnWidth(col) - 2 * 9;
                const int need = fm.horizontalAdvance(OneLine(text));
                if (need > room && !i.data(Qt::ToolTipRole).toString().contains(text))
                    out << QString("%1: cell \"%2\" needs %3 px, has %4")
                               .arg(where, text)
                               .arg(need)
                               .arg(room);
            }
    }
    return out;
}

void Settle(MainWindow& w) {
    for (int i = 0; i < 5; ++i) {
        QCoreApplication::processEvents();
        QTest::qWait(5);
    }
    w.layout()->activate();
}

}  // namespace

class TextFitTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { Testing::UseInvariantCulture(); }
    void cleanup() { Core::Clock::Reset(); }

    void TheMonospaceFaceIsAsNarrowAsTheListNeeds() {
        // Texts are sized for faces of about 0.55 to 0.59 em; the face found must not be wider.
        QFont f;
        f.setFamilies(Ui::Mono());
        f.setPointSizeF(12 * 72.0 / 96.0);
        const double em = QFontMetricsF(f).horizontalAdvance(QLatin1Char('M')) / 12.0;
        QVERIFY2(em <= 0.59, qPrintable(QFontInfo(f).family() + " advances " + QString::number(em) + " em"));
    }

    void NothingIsCutUnread() {
        Testing::DataFolder data;
        Core::Clock::SetFixed(*Core::Time::ParseIso("2025-03-10T12:00:00"));
        QDir().mkpath(data.Path());
        // The answer-time address list as its host serves it; a fresh copy is never fetched.
        Write(data.Path() + "/oai_cache.json", R"({"prefixes": [{"ipv4Prefix": "13.65.138.112/28"}]})");
        std::vector<std::string> logs = {
            Write(data.Root() + "/" + kLongHost + "-access.log", AnswerTraffic(kLongHost)).toStdString(),
            Write(data.Root() + "/shop.example.com-access.log", AnswerTraffic("shop.example.com"))
                .toStdString()};
        if (const QString real = RealLog(); !real.isEmpty())
            logs.push_back(real.toStdString());
        else
            qWarning("the real log is not there; the generated logs alone are shown");

        MainWindow w;
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        w.Staged = logs;
        w.DoScan();
        QTRY_VERIFY_WITH_TIMEOUT(!w.Scanning, 60000);
        QCOMPARE(w.LastTarrow.Cards.size(), logs.size());
        Settle(w);

        QStringList cut = Overflowing(&w, "top bar and THE TARROW");

        w.CurrentPage = MainWindow::Page::Intel;
        w.Repaint();
        Settle(w);
        std::vector<std::string> panels = Help::Instruments();
        for (const std::string& r : Help::Reports()) panels.push_back(r);
        for (const std::string& name : panels) {
            const QString chip = (std::find(Help::Instruments().begin(), Help::Instruments().end(), name) !=
                                          Help::Instruments().end()
                                      ? "chip:"
                                      : "pill:") +
                                 Ui::Q(name);
            auto* b = w.PageHost->findChild<Button*>(chip);
            QVERIFY2(b, qPrintable(chip));
            b->click();
            QTRY_COMPARE(w.SelectedPanel, name);
            Settle(w);
            cut << Overflowing(w.PageHost, Ui::Q(name));
        }
        auto* tabs = w.PageHost->findChild<QTabWidget*>("reportTabs");
        QVERIFY(tabs);
        for (int i = 0; i < tabs->count(); ++i) {
            QVERIFY(Testing::OpenTab(w.PageHost, tabs->tabText(i)));
            Settle(w);
            cut << Overflowing(tabs->widget(i), "tab " + tabs->tabText(i));
        }
        QVERIFY2(cut.isEmpty(), qPrintable(cut.join('\n')));
    }
};

QTEST_MAIN(TextFitTest)
#include "text_fit_test.moc"
