#include "core/base/clock.h"
#include "core/base/time.h"
#include "core/facade/api.h"
#include "engine/log_lines.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

using namespace Tarrow::Core;
using namespace Tarrow::Test;

namespace {

struct FixedClock {
    FixedClock() { Clock::SetFixed(*Time::ParseIso("2024-05-02T00:00:00"), std::chrono::hours(0)); }
    ~FixedClock() { Clock::Reset(); }
};

std::string At(const char* hms) { return std::string("01/May/2024:") + hms + " +0000"; }

// Every kind of AI traffic on one property, each line's verdict known by construction:
// citations by Perplexity (forced: a visitor drew the page ten minutes earlier), Perplexity
// (spoof), DuckAssist, Google AIO and ChatGPT (unverified, forced by its tracking parameter);
// one arrival from ChatGPT, one training-crawler fetch, one crawler error, one excluded line
// and one HEAD line.
std::string AiLog() {
    const char* shop = "https://shop.example.com/pricing";
    std::string t;
    t += LogLine{.ip = "198.51.100.9", .time = At("10:00:00"), .target = "/app.css", .ref = shop}.Text();
    t += LogLine{.ip = "18.97.43.81", .time = At("10:10:00"), .target = "/pricing", .agent = "Perplexity-User/1.0"}.Text();
    t += LogLine{.ip = "1.2.3.4", .time = At("10:20:00"), .target = "/blog", .agent = "Perplexity-User/1.0"}.Text();
    t += LogLine{.ip = "5.6.7.8", .time = At("11:00:00"), .target = "/blog", .agent = "DuckAssistBot/1.1"}.Text();
    t += LogLine{.ip = "72.14.200.10", .time = At("11:30:00"), .target = "/guide", .ref = "https://www.google.com/"}.Text();
    t += LogLine{.ip = "23.98.142.180", .time = At("12:00:00"), .target = "/guide?utm_source=chatgpt.com",
                 .agent = kChatGptUser}
             .Text();
    t += LogLine{.ip = "203.0.113.50", .time = At("12:05:00"), .target = "/pricing", .ref = "https://chatgpt.com/"}.Text();
    t += LogLine{.ip = "20.15.0.1", .time = At("09:00:00"), .target = "/docs", .agent = kGptBot}.Text();
    t += LogLine{.ip = "66.249.66.1", .time = At("09:30:00"), .target = "/missing", .status = "404",
                 .agent = "Googlebot/2.1"}
             .Text();
    t += LogLine{.time = At("09:40:00"), .target = "/", .ref = shop, .agent = "curl/8.4"}.Text();
    t += LogLine{.time = At("09:50:00"), .method = "HEAD", .target = "/", .ref = shop}.Text();
    return t;
}

}  // namespace

TEST(ApiTarrow, EndToEndFiguresOfARealAndAGeneratedLogWithSearchConsole) {
    DataHome home;
    FixedClock clock;
    TempDir dir;
    WriteFile(dir / "shop.log", AiLog());
    WriteZip(dir / "gsc.zip", {{"export/Pages.csv", "Top pages,Clicks,Impressions,CTR,Position\n"
                                                    "https://shop.example.com/pricing,5,100,5%,3.2\n"},
                               {"export/Queries.csv", "Top queries,Clicks,Impressions,CTR,Position\n"
                                                      "shop pricing,5,100,5%,3.2\n"}});
    std::vector<std::string> files = {dir / "shop.log", dir / "gsc.zip"};
    const std::string real = RealData("apache-combined-10k.log");
    const bool withReal = Exists(real);
    if (withReal) files.insert(files.begin(), real);

    const Api::ScanRes scan = Api::Scan(files);
    ASSERT_TRUE(scan.Ok) << scan.Message;
    EXPECT_EQ(scan.Merge.NewC, 5);
    EXPECT_EQ(scan.Merge.NewF, 2);
    EXPECT_EQ(scan.Merge.NewA, 1);
    EXPECT_EQ(scan.GscFiles, 1);

    const Api::StatusRes status = Api::Status();
    ASSERT_TRUE(status.Ok);
    EXPECT_EQ(status.Version, "1.21.0");
    EXPECT_EQ(status.StorePath, Store::FilePath());
    ASSERT_EQ(status.Sites.size(), withReal ? 2u : 1u);
    const Store::SiteRow* shop = nullptr;
    for (const auto& row : status.Sites)
        if (row.Host == "shop.example.com") shop = &row;
    ASSERT_NE(shop, nullptr);
    EXPECT_EQ(shop->DisplayName, "Shop.Example");
    EXPECT_EQ(shop->Lines, 11);
    EXPECT_EQ(shop->Citations, 5);

    const Api::TarrowRes page = Api::Tarrow("shop.example.com");
    ASSERT_TRUE(page.Ok) << page.Message;
    EXPECT_EQ(page.Filter, "shop.example.com");
    ASSERT_EQ(page.Cards.size(), 1u);
    EXPECT_EQ(page.Cards[0].DisplayName, "Shop.Example");
    EXPECT_EQ(page.Cards[0].Verified, 3);  // Perplexity, DuckAssist, Google AIO
    EXPECT_EQ(page.Sites.size(), status.Sites.size());  // every property, whatever the filter
    EXPECT_EQ(page.Events.size(), 5u);
    const Store::PageRow* pricing = nullptr;
    for (const auto& row : page.Pages)
        if (row.Path == "/pricing") pricing = &row;
    ASSERT_NE(pricing, nullptr);
    EXPECT_EQ(pricing->Clicks, 5);
    EXPECT_EQ(pricing->Impr, 100);
    EXPECT_EQ(pricing->Pos, 3.2);
    EXPECT_EQ(pricing->Visits, 1);

    // Two forced citations were recorded; with Search Console data present, /blog's verified
    // DuckAssist citation is inferred forced too (no impressions, never crawled).
    const Store::ForcedSummary forced = Api::Forced("shop.example.com");
    EXPECT_EQ(forced.Total, 3);
    EXPECT_EQ(forced.Rows.size(), 3u);
    const Store::GapSummary gap = Api::Gap(std::nullopt);
    EXPECT_EQ(gap.All, 5);
    EXPECT_EQ(gap.Forced, 3);
    // Three verified less the two forced of verified engines; the forced "ChatGPT (unverified)"
    // citation was never among the verified.
    EXPECT_EQ(gap.Verified, 1);
    EXPECT_EQ(gap.Rejected(), 1);

    // The same files again: the logs are known and not read again, and every per-page figure stays.
    const Api::ScanRes again = Api::Scan(files);
    ASSERT_TRUE(again.Ok);
    EXPECT_EQ(again.Merge.NewC, 0);
    EXPECT_EQ(again.Merge.DupC, 0);
    EXPECT_EQ(again.Known, scan.Lines);
    EXPECT_EQ(Api::Tarrow("shop.example.com").Pages, page.Pages);
    EXPECT_EQ(Api::Forced("shop.example.com"), forced);
}

TEST(ApiTarrow, AFailingScanTouchesNeitherTheStoreNorTheInstrumentFiles) {
    DataHome home;
    TempDir dir;
    WriteFile(dir / "shop.log", AiLog());
    ASSERT_TRUE(Api::Scan({dir / "shop.log"}).Ok);
    WriteFile(home.Data() + "/lab.json", "{\n  \"x\": []\n}");
    WriteFile(home.Data() + "/forecast.json", "[]");
    const std::string store = ReadFile(Store::FilePath());
    const std::string gz = Gzip(AiLog() + std::string(200000, '\n'));
    WriteFile(dir / "broken.log.gz", gz.substr(0, gz.size() - 20));
    EXPECT_FALSE(Api::Scan({dir / "shop.log", dir / "broken.log.gz"}).Ok);
    EXPECT_EQ(ReadFile(Store::FilePath()), store);
    EXPECT_EQ(ReadFile(home.Data() + "/lab.json"), "{\n  \"x\": []\n}");
    EXPECT_EQ(ReadFile(home.Data() + "/forecast.json"), "[]");
}

TEST(ApiTarrow, ClearThenStatusAndFailureResultsCarryEmptyValues) {
    DataHome home;
    FixedClock clock;
    TempDir dir;
    WriteFile(dir / "shop.log", AiLog());
    ASSERT_TRUE(Api::Scan({dir / "shop.log"}).Ok);
    ASSERT_TRUE(Api::ClearTarrow().Ok);
    const Api::StatusRes status = Api::Status();
    EXPECT_TRUE(status.Sites.empty());
    EXPECT_EQ(status.StoreDate, "2024-05-02T00:00:00");
    const Api::TarrowRes all = Api::Tarrow("All properties");
    EXPECT_TRUE(all.Ok);
    EXPECT_TRUE(all.Cards.empty());
}
