// The fan-outs kept for the tabs of one loaded document: found once, the same as the core finds
// them, and found again for another document or another culture.

#include "app/intelligence/fanout_memo.h"
#include "app_test_support.h"

#include "core/base/culture.h"
#include "core/base/time.h"
#include "core/store/store.h"

#include <QtTest>

#include <chrono>
#include <memory>
#include <string>

using namespace Tarrow::App;
namespace Core = Tarrow::Core;

namespace {

// Two bursts of one engine over two pages each, a day apart.
std::shared_ptr<const Core::TarrowDoc> MadeDoc(const std::string& host) {
    Core::TarrowDoc doc = Core::Store::Blank();
    Core::SiteDoc& site = Core::Store::Site(doc, host);
    const auto noon = *Core::Time::ParseIso("2024-05-01T12:00:00");
    int key = 0;
    for (int day = 0; day < 2; ++day)
        for (const char* page : {"/a", "/b"}) {
            const auto at = noon + std::chrono::days(day) + std::chrono::seconds(30 * key);
            (*site.CiteT)["k" + std::to_string(key++)] =
                Core::StrList{Core::Time::FormatIso(at), std::string("ChatGPT"), std::string(page)};
        }
    return std::make_shared<const Core::TarrowDoc>(std::move(doc));
}

std::vector<std::string> Starts(const std::vector<Core::Store::FanOut>& list) {
    std::vector<std::string> out;
    for (const auto& f : list) out.push_back(f.Start + " " + f.Engine + " " + std::to_string(f.Pages.size()));
    return out;
}

}  // namespace

class FanOutMemoTest : public QObject {
    Q_OBJECT
private slots:
    void keptForOneDocument() {
        Core::Culture::SetCurrent(Core::Culture::Invariant());
        const auto doc = MadeDoc("example.com");
        const auto first = FanOutsOf(doc, "example.com");
        QCOMPARE(first->size(), size_t(2));
        QCOMPARE(Starts(*first),
                 Starts(Core::Store::FanOuts(*doc, "example.com", Core::Store::kBurstWindow)));
        QVERIFY(FanOutsOf(doc, "example.com") == first);
        QVERIFY(FanOutsOf(doc, "other.example")->empty());
        QVERIFY(FanOutsOf(doc, "example.com") == first);
    }

    void foundAgainForAnotherDocumentOrCulture() {
        Core::Culture::SetCurrent(Core::Culture::Invariant());
        auto doc = MadeDoc("example.com");
        const auto first = FanOutsOf(doc, "example.com");
        const auto other = MadeDoc("example.com");
        const auto again = FanOutsOf(other, "example.com");
        QVERIFY(again != first);
        QCOMPARE(Starts(*again), Starts(*first));

        // A culture that writes times with another separator gives other start texts.
        Core::Culture dotted = Core::Culture::Invariant();
        dotted.TimeSeparator = ".";
        Core::Culture::SetCurrent(dotted);
        const auto inDots = FanOutsOf(other, "example.com");
        QVERIFY(inDots != again);
        QCOMPARE(Starts(*inDots),
                 Starts(Core::Store::FanOuts(*other, "example.com", Core::Store::kBurstWindow)));
        QVERIFY(inDots->front().Start.find('.') != std::string::npos);
        Core::Culture::SetCurrent(Core::Culture::Invariant());

        // A document let go is never taken for the next one.
        doc.reset();
        const auto fresh = MadeDoc("example.com");
        QCOMPARE(FanOutsOf(fresh, "example.com")->size(), size_t(2));
    }
};

QTEST_MAIN(FanOutMemoTest)
#include "fanout_memo_test.moc"
