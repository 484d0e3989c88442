/*
 * Checks the list of already read logs that a document carries in FedLogs. Scans are made up by
 * hand from Log, Read and ScanOf, so no log file is involved, and Store::Merge puts them into the
 * document. The tests follow the list through replacement, ordering, the cap, the removal of a
 * property and the JSON form.
 */
#include "core/store/json.h"
#include "core/store/store.h"

#include <gtest/gtest.h>

#include <string>

using namespace Tarrow::Core;

namespace {

// Every log gets the same head, so in these tests the hash is what tells logs apart.
FedLog Log(const std::string& hash, int64_t bytes, const std::string& host = "a.com") {
    return {std::string(32, 'h'), bytes, hash, bytes / 10, host};
}

// The second argument is the hash of the remembered log that this one carries on from, or nothing
// for a log seen for the first time.
FedRead Read(FedLog log, std::optional<std::string> continues = std::nullopt) {
    return {std::move(log), std::move(continues)};
}

// Each host also gets a Meta entry so that the merge knows its property, because logs of unknown
// properties are not kept. The loop has to run before fed is moved into the scan.
ScanResult ScanOf(std::vector<FedRead> fed) {
    ScanResult scan;
    for (const FedRead& f : fed)
        if (f.Log.Host) scan.Meta[*f.Log.Host].Lines = 1;
    scan.Fed = std::move(fed);
    return scan;
}

// Shows a null entry as "null" instead of skipping it, so one left behind by a merge would fail
// the comparison. FedLogs itself must not be null.
std::vector<std::string> Hashes(const TarrowDoc& doc) {
    std::vector<std::string> out;
    for (const auto& log : *doc.FedLogs) out.push_back(log ? log->Hash.value_or("?") : "null");
    return out;
}

}  // namespace

TEST(StoreFedLogs, AMergeRemembersEachLogReadAndForgetsWhatItContinued) {
    TarrowDoc doc = Store::Blank();
    Store::Merge(doc, ScanOf({Read(Log("one", 100)), Read(Log("two", 200)), Read(Log("empty", 0))}));
    // The log of zero bytes is not remembered.
    EXPECT_EQ(Hashes(doc), (std::vector<std::string>{"one", "two"}));

    // "one" grew into "one+", "two" came again unchanged: both move to the end, once each.
    doc.FedLogs->insert(doc.FedLogs->begin(), std::nullopt);  // a null read from a file is dropped
    Store::Merge(
        doc, ScanOf({Read(Log("one+", 150), "one"), Read(Log("two", 200), "two"), Read(Log("three", 9))}));
    EXPECT_EQ(Hashes(doc), (std::vector<std::string>{"one+", "two", "three"}));

    // The same text under two names in one scan is remembered once.
    Store::Merge(doc, ScanOf({Read(Log("four", 10)), Read(Log("four", 10))}));
    EXPECT_EQ(Hashes(doc), (std::vector<std::string>{"one+", "two", "three", "four"}));
}

TEST(StoreFedLogs, TheLeastRecentlyMergedGoFirstBeyondTheCap) {
    TarrowDoc doc = Store::Blank();
    doc.FedLogs.reset();  // "fed_logs": null in the file
    std::vector<FedRead> fed;
    // The loop runs one past the cap, so exactly one log, "h0", has to go. The merge also has to
    // create the list that was reset above.
    for (size_t i = 0; i <= Store::kFedLogsCap; ++i) fed.push_back(Read(Log("h" + std::to_string(i), 10)));
    Store::Merge(doc, ScanOf(fed));
    ASSERT_EQ(doc.FedLogs->size(), Store::kFedLogsCap);
    EXPECT_EQ(doc.FedLogs->front()->Hash, "h1");
    EXPECT_EQ(doc.FedLogs->back()->Hash, "h" + std::to_string(Store::kFedLogsCap));
}

TEST(StoreFedLogs, TheLogsOfARemovedPropertyAreForgotten) {
    TarrowDoc doc = Store::Blank();
    Store::Merge(doc, ScanOf({Read(Log("a1", 10, "a.com")), Read(Log("b1", 10, "b.com"))}));
    ASSERT_EQ(Store::KnownLogs(doc).size(), 2u);
    // The log "b1" is still in the list at this point. KnownLogs leaves it out because its
    // property is gone, and the next merge drops it for good.
    doc.Sites->erase("b.com");
    const std::vector<FedLog> known = Store::KnownLogs(doc);
    ASSERT_EQ(known.size(), 1u);
    EXPECT_EQ(known[0].Hash, "a1");
    Store::Merge(doc, ScanOf({Read(Log("a2", 10, "a.com"))}));
    EXPECT_EQ(Hashes(doc), (std::vector<std::string>{"a1", "a2"}));
}

TEST(StoreFedLogs, TheMemberIsWrittenOnlyWhenItHoldsALog) {
    TarrowDoc doc = Store::Blank();
    // An empty list and a null one are both left out of the text.
    EXPECT_EQ(Json::Write(doc).find("fed_logs"), std::string::npos);
    doc.FedLogs.reset();
    EXPECT_EQ(Json::Write(doc).find("fed_logs"), std::string::npos);

    doc.FedLogs.emplace();
    doc.FedLogs->push_back(FedLog{std::string(32, '0'), 70000, std::string(32, 'f'), 12, "a.com"});
    doc.FedLogs->push_back(std::nullopt);
    const std::string text = Json::Write(doc);
    // The pattern runs on to the closing bracket of the document, so it also requires fed_logs to
    // be the last member. The null entry is written and not dropped.
    EXPECT_NE(text.find(R"("fed_logs":[{"head":"00000000000000000000000000000000","bytes":70000,)"
                        R"("hash":"ffffffffffffffffffffffffffffffff","lines":12,"host":"a.com"},null]})"),
              std::string::npos)
        << text;
    EXPECT_EQ(Json::Read(text), doc);

    // A store written before the member existed reads as remembering no log.
    const auto old = Json::Read(R"({"version":2,"sites":{}})");
    // A missing member has to read as an empty list, which is not the same as a null one.
    ASSERT_TRUE(old && old->FedLogs);
    EXPECT_TRUE(old->FedLogs->empty());
}
