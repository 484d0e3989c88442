/*
 * Saves, loads and clears documents through the store, and checks what is on disk as well as what
 * comes back. A test that touches the disk builds a DataHome first, because the store's path is
 * expected inside it, and adds a FixedClock where an exact stamp is compared. The load tests cover
 * files the store cannot read as well as pruning, and the last ones cover the seen sets, the
 * lookups and the lock. The clock and the identity source are process-wide, so whatever a test
 * changes there has to be put back before the next one runs.
 */
#include "core/base/clock.h"
#include "core/base/identity.h"
#include "core/base/time.h"
#include "core/store/json.h"
#include "core/store/store.h"
#include "core/store/vault.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

using namespace Tarrow::Core;
using namespace Tarrow::Test;
namespace fs = std::filesystem;

namespace {

// A fixed clock: UTC 2024-05-01T12:00:00, local time two hours ahead.
struct FixedClock {
    FixedClock() { Clock::SetFixed(*Time::ParseIso("2024-05-01T12:00:00"), std::chrono::hours(2)); }
    // The setting is static, so without the reset the frozen time would carry over into later
    // tests.
    ~FixedClock() { Clock::Reset(); }
};

// Lists the set-aside copies by filename prefix. Directory order is unspecified, hence the sort.
// The folder must exist, because the iterator throws on a missing one.
std::vector<std::string> Unreadable(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder))
        if (e.path().filename().string().rfind("tarrow.json.unreadable-", 0) == 0) names.push_back(e.path().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Loading drops a property with zero lines and no gsc_asof, so pass a nonzero count if it has to
// survive a save and a load.
SiteDoc SiteWithLines(int64_t lines) {
    SiteDoc s;
    s.Lines = lines;
    return s;
}

}  // namespace

TEST(Store, NoFileGivesABlankDocumentAndWritesNothing) {
    DataHome home;
    FixedClock clock;
    TarrowDoc doc = Store::Load();
    EXPECT_EQ(doc.Version, 2);
    // Document stamps are local time: 12:00 UTC plus the two-hour offset gives 14:00.
    EXPECT_EQ(doc.Created, "2024-05-01T14:00:00");
    EXPECT_EQ(doc.Updated, doc.Created);
    EXPECT_TRUE(doc.Sites && doc.Sites->empty());
    EXPECT_FALSE(fs::exists(home.Data()));
    // The cut-off stays in UTC: seven days before 12:00 on 1 May is 12:00 on 24 April, with no
    // offset added.
    EXPECT_EQ(Store::UtcCut(std::chrono::hours(24 * 7)), "2024-04-24T12:00:00");
}

TEST(Store, SaveThenLoadRoundTripsAndLeavesNoTemporaryFile) {
    DataHome home;
    FixedClock clock;
    TarrowDoc doc = Store::Blank();
    Store::Site(doc, "example.com").Lines = 5;
    Store::Site(doc, "Example.com").Lines = 7;  // hosts are case-sensitive keys
    // Planted so that the check below proves Save stamps the caller's own document; the equality
    // with the loaded copy relies on that too.
    doc.Updated = "old";
    std::string why;
    ASSERT_TRUE(Store::Save(doc, &why)) << why;
    EXPECT_EQ(doc.Updated, "2024-05-01T14:00:00");
    EXPECT_FALSE(Tarrow::Test::HasTemporaryFile(fs::path(Store::FilePath()).parent_path()));
    EXPECT_EQ(fs::status(Store::FilePath()).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    // The first four bytes are enough to tell a sealed file from plain text.
    EXPECT_TRUE(Vault::IsSealed(std::span<const uint8_t>(
        reinterpret_cast<const uint8_t*>(ReadFile(Store::FilePath()).data()), 4)));
    const TarrowDoc back = Store::Load();
    EXPECT_EQ(back, doc);
    EXPECT_EQ(back.Sites->size(), 2u);
}

TEST(Store, UnreadableFilesLoadBlankAndAreKeptAsideByTheNextSave) {
    FixedClock clock;
    struct Case {
        std::string name;
        std::function<std::string()> content;
    } cases[] = {
        {"version 1", [] { return std::string(R"({"version":1,"sites":{"a.com":{"lines":3}}})"); }},
        {"version 3", [] { return std::string(R"({"version":3})"); }},
        {"not json", [] { return std::string("\x01\x02garbage"); }},
        {"another identity",
         [] {
             // Sealing has to happen while the other identity is active, and the old source has to
             // be back before Load runs. Otherwise the file would be readable and the case would
             // test nothing.
             auto previous = Identity::SetSource([] { return std::string("other-machine:1000"); });
             TarrowDoc d;
             d.Created = "x";
             const Vault::Bytes sealed = Vault::Seal(Json::Write(d));
             Identity::SetSource(previous);
             return std::string(sealed.begin(), sealed.end());
         }},
    };
    for (const auto& c : cases) {
        // A new home for each case, so the counts of set-aside files start from zero.
        DataHome home;
        fs::create_directories(home.Data());
        const std::string bytes = c.content();
        WriteFile(Store::FilePath(), bytes);
        TarrowDoc doc = Store::Load();
        EXPECT_TRUE(doc.Sites->empty()) << c.name;
        EXPECT_EQ(ReadFile(Store::FilePath()), bytes) << c.name;  // loading never touches the file
        EXPECT_TRUE(Unreadable(home.Data()).empty()) << c.name;

        Store::Site(doc, "new.com").Lines = 1;
        ASSERT_TRUE(Store::Save(doc)) << c.name;
        const auto aside = Unreadable(home.Data());
        ASSERT_EQ(aside.size(), 1u) << c.name;
        // The suffix is the UTC time, 12:00:00, not the local 14:00:00 used inside the document.
        EXPECT_EQ(aside[0], Store::FilePath() + ".unreadable-20240501120000");
        EXPECT_EQ(ReadFile(aside[0]), bytes) << c.name;
        EXPECT_EQ(Store::Load().Sites->size(), 1u) << c.name;

        // A second unreadable file in the same second keeps the first copy.
        WriteFile(Store::FilePath(), bytes);
        // No Load comes between the write and this Save, so Save itself has to notice the
        // unreadable file. The clock has not moved, so the second copy needs a name other than the
        // plain stamp.
        ASSERT_TRUE(Store::Save(doc));
        EXPECT_EQ(Unreadable(home.Data()).size(), 2u) << c.name;
    }
}

TEST(Store, PlainVersionTwoFileLoadsAndIsPruned) {
    DataHome home;
    fs::create_directories(home.Data());
    WriteFile(Store::FilePath(),
              R"({"version":2,"sites":{"keep.com":{"lines":3},"Gone.com":{"lines":9},"empty.com":{"lines":0},)"
              R"("asof.com":{"lines":0,"gsc_asof":"2024-01-01T00:00:00"},"blank.com":{"lines":0,"gsc_asof":""},)"
              R"("null.com":null},"ignored":["gone.COM"]})");
    const TarrowDoc doc = Store::Load();
    std::vector<std::string> hosts;
    for (const auto& [h, s] : *doc.Sites) hosts.push_back(h);
    // Gone.com goes because the ignored list matches it without regard to case; empty.com and
    // blank.com have no lines and no usable gsc_asof; null.com has no value. asof.com stays with
    // zero lines because its stamp is set. Survivors keep file order.
    EXPECT_EQ(hosts, (std::vector<std::string>{"keep.com", "asof.com"}));
    // Takes no document, so it reflects what is stored rather than the copy held here.
    const Text::CiSet ignored = Store::IgnoredSet();
    EXPECT_TRUE(ignored.contains("GONE.com"));
}

TEST(Store, SaveFailsWithAReasonWhenTheFolderCannotBeMade) {
    DataHome home;
    // A plain file in the folder's place makes creating the directory fail, whatever the
    // permissions are.
    WriteFile(home.Path() + "/xdg", "a file where the folder should be");
    TarrowDoc doc = Store::Blank();
    std::string why;
    EXPECT_FALSE(Store::Save(doc, &why));
    EXPECT_FALSE(why.empty());
    Store::Clear();  // nothing there: nothing happens
}

TEST(Store, ClearDeletesOnlyTheStoreFile) {
    DataHome home;
    TarrowDoc doc = Store::Blank();
    Store::Site(doc, "a.com").Lines = 1;
    ASSERT_TRUE(Store::Save(doc));
    // A neighbour in the same folder, to show that Clear does not empty the folder.
    WriteFile(home.Data() + "/lab.json", "{}");
    Store::Clear();
    EXPECT_FALSE(fs::exists(Store::FilePath()));
    EXPECT_TRUE(fs::exists(home.Data() + "/lab.json"));
    EXPECT_TRUE(Store::Load().Sites->empty());
}

TEST(Store, SeenSetsKeepOrderDropRepeatsAndTailTheNewest) {
    StrList stored;
    for (int i = 0; i < 400000; ++i) stored.emplace_back("k" + std::to_string(i));
    stored.emplace_back("k5");  // a repeat counts once, at its first place
    stored.emplace_back(std::nullopt);
    Store::SeenSet set(&stored);
    // 400002 entries were stored; the repeat and the null are left out.
    EXPECT_EQ(set.size(), 400000u);
    EXPECT_EQ(Store::Tail(set).size(), 400000u);
    EXPECT_EQ(Store::Tail(set).front(), "k0");
    EXPECT_FALSE(set.Add("k7"));
    EXPECT_TRUE(set.Add("new"));
    // The set now holds 400001 keys, one more than Tail returns, so the oldest, k0, falls off and
    // k1 leads.
    const StrList tail = Store::Tail(set);
    ASSERT_EQ(tail.size(), 400000u);
    EXPECT_EQ(tail.front(), "k1");
    EXPECT_EQ(tail.back(), "new");
}

TEST(Store, CountedAndSiteLookups) {
    // The suffix test is case-sensitive: "(SPOOF)" still counts, "(spoof)" does not.
    for (const char* yes : {"ChatGPT", "Perplexity", "DuckAssist", "Google AIO", "Perplexity (SPOOF)"})
        EXPECT_TRUE(Store::Counted(yes)) << yes;
    for (const char* no : {"ChatGPT (unverified)", "Perplexity (spoof)", "Claude (unverifiable)"})
        EXPECT_FALSE(Store::Counted(no)) << no;
    TarrowDoc doc;
    Store::Site(doc, "a.com").Lines = 1;
    Store::Site(doc, "A.com");
    EXPECT_EQ(doc.Sites->size(), 2u);
    EXPECT_EQ(Store::Site(doc, "a.com").Lines, 1);
    doc.Sites->insert_or_assign("null.com", std::nullopt);
    EXPECT_EQ(Store::Site(doc, "null.com").Lines, 0);  // a null property reads as a new one
}

// Without the lock, the scan would save the copy it loaded earlier and wipe out the ignored entry,
// leaving two properties at the end.
TEST(Store, TheLockKeepsAChangeMadeDuringAnotherFlowsLoadAndSave) {
    DataHome home;
    {
        TarrowDoc doc = Store::Blank();
        Store::Site(doc, "a.com") = SiteWithLines(1);
        Store::Site(doc, "b.com") = SiteWithLines(1);
        ASSERT_TRUE(Store::Save(doc));
    }
    std::atomic<bool> loaded{false};
    std::thread scan([&] {
        Store::Lock lock;
        TarrowDoc doc = Store::Load();
        // Set only after the lock is held and the document is loaded, so the main thread is sure
        // to ask for the lock in the middle of the scan.
        loaded = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));  // the other flow must wait
        Store::Site(doc, "a.com").Lines += 10;
        ASSERT_TRUE(Store::Save(doc));
    });
    while (!loaded) std::this_thread::yield();
    {
        Store::Lock lock;  // removing a property while the scan holds the store
        TarrowDoc doc = Store::Load();
        doc.Ignored->push_back("b.com");
        ASSERT_TRUE(Store::Save(doc));
    }
    scan.join();
    TarrowDoc doc = Store::Load();
    // b.com is pruned on load because it is ignored, and a.com has 1 + 10 = 11 lines, so both
    // changes survived.
    EXPECT_EQ(doc.Sites->size(), 1u);
    EXPECT_EQ(Store::Site(doc, "a.com").Lines, 11);
}

TEST(Store, SeenSetWriteBackInPlaceOrRebuilt) {
    StrList clean = {"a", "b", "c"};
    Store::SeenSet set(&clean);
    set.Add("d");
    set.Add("a");
    // Adding "a" again changed nothing, so the set is a, b, c, d. The limit of 3 drops the oldest
    // and leaves b, c, d.
    set.WriteBack(clean, 3);
    EXPECT_EQ(clean, (StrList{"b", "c", "d"}));

    // The null and the repeat mean the list no longer matches the set entry for entry, so
    // appending "c" would not be enough; the result has to be the set's own order.
    StrList messy = {"a", std::nullopt, "b", "a"};
    Store::SeenSet again(&messy);
    again.Add("c");
    again.WriteBack(messy, 10);
    EXPECT_EQ(messy, (StrList{"a", "b", "c"}));
}
