/*
 * These tests drive Api::FlagRework, Api::PathPrefixes and Api::KnownLabels against a real store
 * file. A test opens a DataHome, then a LateEvening that pins clock and culture, and saves a small
 * document before it calls the API. Results are read back through Store::Load or as the raw bytes
 * of the file, so what is checked is what was saved and not only what a call returned. The
 * fixtures undo their global settings in their destructors, which is why they are locals of the
 * test or of the loop body.
 */
#include "core/base/clock.h"
#include "core/base/culture.h"
#include "core/base/time.h"
#include "core/facade/api.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

using namespace Tarrow::Core;
using namespace Tarrow::Test;

namespace {

using Paths = std::vector<std::string>;

// 23:30 UTC is already the next day in local time (+2h): the flag carries the UTC day.
struct LateEvening {
    // The fixed instant is 01:30 on 2024-05-02 in local time, so a flag that took the local day
    // would carry 2024-05-02 and fail the date checks.
    LateEvening() {
        Clock::SetFixed(*Time::ParseIso("2024-05-01T23:30:00"), std::chrono::hours(2));
        Culture::SetCurrent(Culture::Invariant());
    }
    ~LateEvening() {
        Clock::Reset();
        Culture::SetCurrent(saved_);
    }
    // The member initialiser runs before the constructor body, so this holds the culture from
    // before SetCurrent and the destructor can put it back.
    Culture saved_ = Culture::Current();
};

// The ASSERT leaves only this helper; a test goes on after a failed save, with the failure
// recorded.
void StoreWith(const std::string& host, const Paths& pages) {
    TarrowDoc doc = Store::Blank();
    SiteDoc& site = Store::Site(doc, host);
    // One log line counts as scan data; a property without such data does not survive the next
    // load.
    site.Lines = 1;
    for (const std::string& p : pages) Store::Page(site, p);
    ASSERT_TRUE(Store::Save(doc));
}

// The paths whose change lists hold a record, with the labels of their last record.
std::vector<std::pair<std::string, StrList>> Flagged(const TarrowDoc& doc, const std::string& host) {
    std::vector<std::pair<std::string, StrList>> out;
    for (const auto& [path, list] : *doc.Sites->at(host)->Changes) {
        if (!list || list->empty()) continue;
        const ChangeRec& last = *list->back();
        EXPECT_EQ(last.Date, "2024-05-01") << path;
        EXPECT_EQ(last.Kind, "changed") << path;
        out.emplace_back(path, *last.Labels);
    }
    return out;
}

// Two spellings of the blog folder test case-blind prefixes. The order matters too, since Flagged
// returns a vector that is compared element by element.
const Paths kPages = {"/", "/Blog/one", "/blog/two", "/docs/guide"};

}  // namespace

TEST(ApiRework, FlagsPagesAndNotesTheDay) {
    using Labels = std::optional<std::vector<std::string>>;
    // A blank prefix acts like an absent one and flags the whole property. The day's note is the
    // labels joined with ", ", or else the prefix as typed, or the host, followed by " rework". A
    // prefix that matches no page returns 0 but still leaves its note.
    struct Case {
        std::optional<std::string> prefix;
        Labels labels;
        Paths want;
        const char* note;
    } cases[] = {
        {std::nullopt, std::nullopt, kPages, "a.com rework"},
        {"  ", std::vector<std::string>{}, kPages, "a.com rework"},
        {"/BLOG/", std::nullopt, {"/Blog/one", "/blog/two"}, "/BLOG/ rework"},
        {"/blog/",
         std::vector<std::string>{"new intro", "faq"},
         {"/Blog/one", "/blog/two"},
         "new intro, faq"},
        {"/nothing/", std::nullopt, {}, "/nothing/ rework"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.note);
        DataHome home;
        LateEvening clock;
        StoreWith("a.com", kPages);
        EXPECT_EQ(Api::FlagRework("a.com", c.prefix, c.labels), static_cast<int32_t>(c.want.size()));
        const TarrowDoc doc = Store::Load();
        // Absent labels and an empty list are expected to look the same in the record: a list that
        // is present but empty.
        const StrList labels = c.labels ? StrList(c.labels->begin(), c.labels->end()) : StrList{};
        std::vector<std::pair<std::string, StrList>> want;
        for (const std::string& p : c.want) want.emplace_back(p, labels);
        EXPECT_EQ(Flagged(doc, "a.com"), want);
        EXPECT_EQ(*doc.Reworks, (DocMap<OptString>{{"2024-05-01", std::string(c.note)}}));
    }
}

TEST(ApiRework, ALaterFlagOfTheDayReplacesItsNoteAndKeepsBothRecords) {
    DataHome home;
    LateEvening clock;
    StoreWith("a.com", kPages);
    EXPECT_EQ(Api::FlagRework("a.com", "/docs/", std::vector<std::string>{"rewrite"}), 1);
    // The second call has no labels, so the note turns from "rewrite" into "/docs/ rework", while
    // the page's list grows to two records, oldest first.
    EXPECT_EQ(Api::FlagRework("a.com", "/docs/", std::nullopt), 1);
    const TarrowDoc doc = Store::Load();
    EXPECT_EQ(*doc.Reworks, (DocMap<OptString>{{"2024-05-01", std::string("/docs/ rework")}}));
    const auto& records = *doc.Sites->at("a.com")->Changes->at("/docs/guide");
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0]->Labels, (StrList{"rewrite"}));
    EXPECT_EQ(records[1]->Labels, StrList{});
}

TEST(ApiRework, UnknownHostFlagsNothingAndSavesNothing) {
    DataHome home;
    LateEvening clock;
    StoreWith("a.com", kPages);
    const std::string before = ReadFile(Store::FilePath());
    // Hosts are matched by exact case here: the store holds "a.com", so "A.com" is unknown.
    EXPECT_EQ(Api::FlagRework("A.com", std::nullopt, std::nullopt), 0);
    EXPECT_EQ(ReadFile(Store::FilePath()), before);
    EXPECT_EQ(Api::PathPrefixes("A.com"), Paths{});
}

TEST(ApiRework, PathPrefixesAreFirstLevelFoldersOnceRegardlessOfCase) {
    DataHome home;
    LateEvening clock;
    StoreWith("a.com",
              {"/", "/top", "/Blog/one", "/blog/two", "/BLOG/three", "/docs/guides/setup", "/about/"});
    // "/" and "/top" lie in no folder and give nothing, and "/docs/guides/setup" gives only its
    // first level. The first spelling met, "/Blog/", stands for all three. The order ignores case;
    // by byte value "/Blog/" would come before "/about/".
    EXPECT_EQ(Api::PathPrefixes("a.com"), (Paths{"/about/", "/Blog/", "/docs/"}));
}

TEST(ApiRework, KnownLabelsOnceRegardlessOfCaseInCultureOrder) {
    DataHome home;
    LateEvening clock;
    TarrowDoc doc = Store::Blank();
    auto add = [&](const std::string& host, const std::string& path, StrList labels) {
        SiteDoc& site = Store::Site(doc, host);
        site.Lines = 1;
        ChangeRec rec;
        rec.Labels = std::move(labels);
        (*site.Changes)[path].emplace().push_back(rec);
    };
    add("a.com", "/x", {"Launch", std::nullopt, "faq"});
    add("b.com", "/y", {"launch", "FAQ", "Banner"});
    ASSERT_TRUE(Store::Save(doc));
    // The null label is skipped, and the spelling met first wins, so "Launch" and "faq" come from
    // a.com. Sorting by byte value would put "Launch" before "faq".
    EXPECT_EQ(Api::KnownLabels(), (Paths{"Banner", "faq", "Launch"}));
}

TEST(ApiRework, AFailedSaveIsRaisedAndTheFileKeepsItsState) {
    DataHome home;
    LateEvening clock;
    StoreWith("a.com", kPages);
    const std::string before = ReadFile(Store::FilePath());
    {
        // The limit lasts only for this block, because the last call of the test has to write the
        // store again.
        FileSizeLimit full(64);  // the disk fills while the store is written
        EXPECT_THROW(Api::FlagRework("a.com", "/docs/", std::vector<std::string>{"rewrite"}), std::runtime_error);
    }
    EXPECT_EQ(ReadFile(Store::FilePath()), before);
    // Nothing of the failed change is kept for the next call either.
    EXPECT_EQ(Store::Load().Reworks.value_or(DocMap<OptString>{}).size(), 0u);
    EXPECT_EQ(Api::FlagRework("a.com", "/docs/", std::nullopt), 1);
}
