/*
 * Checks the JSON form of the stored document from both sides: the exact text written, round
 * trips, what a reader tolerates, and where a failure is reported. Json handles whole documents,
 * Ctx and CtxIndent single values in compact and indented layout. StoreJson runs its cases with
 * the parts threshold at both extremes, while the StoreJsonParts tests switch it themselves and
 * compare the outcomes. That threshold is shared state, so the former value is saved before a
 * change. FullDoc and BadTexts supply the same good and bad input to more than one test.
 */
#include "core/store/json.h"
#include "core/store/json_codec.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>

using namespace Tarrow::Core;

namespace {

// Serves both ways: a default document must write as this text, and this text must read as a
// default document. The order of the members counts, since the texts are compared byte for byte.
constexpr const char* kBlankDoc =
    R"({"version":2,"created":null,"updated":null,"sites":{},"seen_c":[],"seen_r":[],"seen_a":[],"seen_f":[],)"
    R"("seen_i":[],"seen_e":[],"seen_s":[],"ignored":[],"reworks":{}})";

// The failure of reading `text`, or nothing when it reads.
std::optional<JsonReadError> ReadFailure(const std::string& text) {
    try {
        Json::Read(text);
    } catch (const JsonReadError& e) {
        // Copied out, so path and offset outlive the exception. Other exception types pass through
        // and fail the test.
        return e;
    }
    return std::nullopt;
}

TarrowDoc ReadDoc(const std::string& text) {
    auto doc = Json::Read(text);
    // The text null reads as no document. Throwing here fails the test at once instead of
    // dereferencing an empty optional.
    if (!doc) throw std::runtime_error("read as absent");
    return *doc;
}

std::string IndentedText(const TarrowDoc& doc) {
    // Json::Write gives compact text, so the indented form is made by driving a writer directly.
    JsonWriter w(JsonLayout::Indented, "\r\n");
    JsonCodec::Write(w, doc);
    return w.Take();
}

// A document in which every member of every record holds something, with nulls wherever the
// format allows them: absent texts, collections and records, and null elements and values.
TarrowDoc FullDoc() {
    TarrowDoc doc;
    doc.Version = 2;
    doc.Created = "2024-01-02T03:04:05";
    doc.Updated = "2024-06-07T08:09:10";

    PageDoc page;
    // 2147483647 is the largest value an int32_t holds; ForcedWhy below carries the smallest, so
    // both ends must survive the round trip.
    page.Cites = DocMap<int32_t>{{"ChatGPT", 3}, {"Perplexity", 2147483647}};
    page.Visits = -7;
    page.Arr = DocMap<int32_t>{{"Claude", 1}};
    // A null row, a null inside a row and an empty row are three different things and must stay
    // so.
    page.ArrT = std::vector<std::optional<StrList>>{StrList{"2024-05-01T10:00:00", "Claude"}, std::nullopt,
                                                    StrList{std::nullopt, "x"}, StrList{}};
    page.Forced = DocMap<int32_t>{{"ChatGPT", 1}};
    page.ForcedWhy = DocMap<int32_t>{{"utm", 1}, {"render", -2147483647 - 1}};
    page.Clicks = 12.5;
    page.Impr = 3400;
    // The sum is not the double nearest to 0.3, so a writer that rounds to few digits would change
    // it.
    page.Pos = 0.1 + 0.2;
    // -0.0 equals 0.0 under ==, so its sign needs a check of its own after reading.
    page.PosHist = DocMap<double>{{"2024-05-01", 4.25}, {"2024-05-02", -0.0}, {"2024-05-03", 1e21}};
    page.ClickHist = DocMap<double>{{"2024-05-01", 5e-324}};

    SiteDoc site;
    site.FirstEvent = "2024-01-01T00:00:00";
    site.LastEvent = "2024-06-01T00:00:00";
    site.LastScan = "2024-06-07T08:00:00";
    site.CovFirst = "2023-12-31T23:59:59";
    site.CovLast = "2024-06-07T07:59:59";
    site.Lines = 9223372036854775807;
    // Written as a subtraction because 9223372036854775808 without its sign fits no signed 64-bit
    // type.
    site.Skipped = -9223372036854775807 - 1;
    site.Files = StrList{"access.log", std::nullopt, "access.log.1.gz"};
    // The first path mixes two- and four-byte UTF-8 sequences with quotes, a backslash and other
    // characters that are escaped on writing. /none is a null record, while /blank has a record
    // with empty collections.
    site.Pages.emplace();
    (*site.Pages)["/caf\xC3\xA9/\xF0\x9F\x98\x80?q=a&b=<c>'+`\"\\"] = page;
    (*site.Pages)["/none"] = std::nullopt;
    (*site.Pages)["/blank"] = PageDoc{};
    // Unlike /blank, this page has collections that are absent and must be written as null, not as
    // empty ones.
    PageDoc sparse;
    sparse.Cites.reset();
    sparse.ArrT.reset();
    sparse.PosHist.reset();
    (*site.Pages)["/sparse"] = sparse;
    site.Queries = std::vector<std::optional<QueryRow>>{QueryRow{"best \xE2\x82\xAC tool", 10, 200, 3.5},
                                                        std::nullopt, QueryRow{std::nullopt, 0, 0, 0}};
    site.GscAsOf = "2024-06-01T12:00:00";
    site.ExtRefs = DocMap<int32_t>{{"mirror.example.com", 4}};
    site.CiteT =
        DocMap<std::optional<StrList>>{{"0123456789abcd", StrList{"2024-05-01T10:00:00", "ChatGPT", "/a"}},
                                       {"fedcba98765432", std::nullopt}};
    site.Disc = DocMap<std::optional<StrList>>{
        {"/a|GPTBot", StrList{"2024-05-01T10:00:00Z", "Sitemap", "ingest", "line\nbreak\ttab"}}};
    IngestDoc ingest;
    ingest.Bots = DocMap<int32_t>{{"GPTBot", 9}};
    ingest.First = "2024-05-01T10:00:00";
    site.Ingest = DocMap<std::optional<IngestDoc>>{
        {"/a", ingest}, {"/b", std::nullopt}, {"/c", IngestDoc{std::nullopt, std::nullopt, std::nullopt}}};
    site.Crawlers = DocMap<std::optional<CrawlerDoc>>{
        {"GPTBot", CrawlerDoc{"ingest", 42, "2024-05-01T10:00:00", "2024-05-02T10:00:00"}},
        {"Odd", CrawlerDoc{std::nullopt, 0, std::nullopt, std::nullopt}},
        {"Gone", std::nullopt}};
    site.Errors = std::vector<std::optional<ErrRow>>{
        ErrRow{"2024-05-01T10:00:00", "GPTBot", "/x", "404", false}, std::nullopt,
        ErrRow{std::nullopt, "b", std::nullopt, "503", true}};
    site.Shadow = std::vector<std::optional<ShadowRow>>{ShadowRow{"2024-05-01T06", "/x", 40, 300, 12, -1},
                                                        std::nullopt, ShadowRow{}};
    site.Dropped = DocMap<int64_t>{{"operator", 1234}, {"scanner", 9223372036854775807}};
    site.IgnoredPages = StrList{"/old", std::nullopt};
    // A date, a null and an empty text: the last two must not be merged into one.
    site.SitemapSeen = DocMap<OptString>{{"/a", "2024-04-01"}, {"/b", std::nullopt}, {"/c", ""}};
    site.Changes = DocMap<std::optional<std::vector<std::optional<ChangeRec>>>>{
        {"/a",
         std::vector<std::optional<ChangeRec>>{
             ChangeRec{"2024-04-01", "changed", StrList{"schema", std::nullopt}}, std::nullopt,
             ChangeRec{std::nullopt, std::nullopt, std::nullopt}}},
        {"/b", std::nullopt}};
    site.PageLastStatus = DocMap<std::optional<StrList>>{{"/a", StrList{"200", "2024-05-01T10:00:00"}}};

    SiteDoc bare;  // every collection absent
    bare.Files.reset();
    bare.Pages.reset();
    bare.Queries.reset();
    bare.ExtRefs.reset();
    bare.CiteT.reset();
    bare.Disc.reset();
    bare.Ingest.reset();
    bare.Crawlers.reset();
    bare.Errors.reset();
    bare.Shadow.reset();
    bare.Dropped.reset();
    bare.IgnoredPages.reset();
    bare.SitemapSeen.reset();
    bare.Changes.reset();
    bare.PageLastStatus.reset();

    // Two hosts that differ only in case are separate entries, one full and one with its
    // collections absent; the third has no record at all.
    doc.Sites.emplace();
    (*doc.Sites)["example.com"] = site;
    (*doc.Sites)["Example.com"] = bare;
    (*doc.Sites)["gone.example"] = std::nullopt;
    // The repeated entry must stay, as the list is kept as written and not as a set.
    doc.SeenC = StrList{"0123456789abcd", std::nullopt, "0123456789abcd"};
    doc.SeenR = StrList{"r"};
    doc.SeenA.reset();
    doc.SeenF = StrList{""};
    doc.SeenI = StrList{"i1", "i2"};
    doc.SeenE = StrList{std::nullopt};
    doc.SeenS = StrList{"s"};
    doc.Ignored = StrList{"removed.example"};
    doc.Reworks = DocMap<OptString>{{"2024-05-01", "Rewrote the intro"}, {"2024-05-02", std::nullopt}};
    doc.FedLogs = std::vector<std::optional<FedLog>>{
        FedLog{std::string(32, 'a'), 70000, std::string(32, 'b'), 9, "example.com"}, std::nullopt,
        FedLog{std::nullopt, -1, std::nullopt, 0, std::nullopt}};
    return doc;
}

}  // namespace

// Every case runs twice: read by one parser, and read in parts on several threads, as large
// documents are.
class StoreJson : public ::testing::TestWithParam<bool> {
  protected:
    // SetPartsThreshold returns the former value. With 0 every document is read in parts, with
    // SIZE_MAX none is.
    void SetUp() override { saved_ = JsonCodec::SetPartsThreshold(GetParam() ? 0 : SIZE_MAX); }
    void TearDown() override { JsonCodec::SetPartsThreshold(saved_); }

  private:
    size_t saved_ = 0;
};
INSTANTIATE_TEST_SUITE_P(Readers, StoreJson, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "InParts" : "Whole"; });

TEST_P(StoreJson, BlankRecordsWriteEveryMemberInOrder) {
    EXPECT_EQ(Json::Write(TarrowDoc{}), kBlankDoc);
    EXPECT_EQ(Ctx::Write(SiteDoc{}),
              R"({"first_event":null,"last_event":null,"last_scan":null,"cov_first":null,"cov_last":null,)"
              R"("lines":0,"skipped":0,"files":[],"pages":{},"queries":[],"gsc_asof":null,"ext_refs":{},)"
              R"("cite_t":{},"disc":{},"ingest":{},"crawlers":{},"errors":[],"shadow":[],"dropped":{},)"
              R"("ignored_pages":[],"sitemap_seen":{},"changes":{},"page_last_status":{}})");
    EXPECT_EQ(Ctx::Write(PageDoc{}),
              R"({"cites":{},"visits":0,"arr":{},"arr_t":[],"forced":{},"forced_why":{},"clicks":0,"impr":0,)"
              R"("pos":0,"pos_hist":{},"click_hist":{}})");
    EXPECT_EQ(Ctx::Write(QueryRow{}), R"({"query":null,"clicks":0,"impr":0,"pos":0})");
    EXPECT_EQ(Ctx::Write(IngestDoc{}), R"({"bots":{},"first":null,"last":null})");
    // Defaults differ by member: the kind of a crawler is an empty text, while its times are null.
    EXPECT_EQ(Ctx::Write(CrawlerDoc{}), R"({"kind":"","hits":0,"first":null,"last":null})");
    EXPECT_EQ(Ctx::Write(ChangeRec{}), R"({"date":"","kind":"","labels":[]})");
    // Error and shadow rows are arrays, so the place of a value gives its meaning and unset ones
    // still take their slot.
    EXPECT_EQ(Ctx::Write(ErrRow{}), "[null,null,null,null,false]");
    EXPECT_EQ(Ctx::Write(ShadowRow{}), "[null,null,0,0,0,0]");
    EXPECT_EQ(Ctx::Write(ErrRow{"t", "b", "/p", "503", true}), R"(["t","b","/p","503",true])");
    EXPECT_EQ(Ctx::Write(ShadowRow{"2024-05-01T06", "/p", 1, 2, 3, 4}), R"(["2024-05-01T06","/p",1,2,3,4])");

    EXPECT_EQ(ReadDoc(kBlankDoc), TarrowDoc{});
    // Missing members take their defaults, so an empty object equals the fully written blank one.
    EXPECT_EQ(ReadDoc("{}"), TarrowDoc{});
    // A null root is not an error but no document, with or without white space around it.
    EXPECT_FALSE(Json::Read("null").has_value());
    EXPECT_FALSE(Json::Read(" \r\n\tnull \n").has_value());
}

TEST_P(StoreJson, FullDocumentRoundTripsToTheSameText) {
    const TarrowDoc doc = FullDoc();
    const std::string compact = Json::Write(doc);
    const TarrowDoc back = ReadDoc(compact);
    EXPECT_EQ(back, doc);
    // Comparing the text again catches what == lets pass, such as a lost sign of zero.
    EXPECT_EQ(Json::Write(back), compact);
    // Raw breaks cannot come from the texts inside, where they are escaped. The two searches after
    // this one hold only while no text in FullDoc contains a comma and a space, or a quote, a
    // colon and a space.
    EXPECT_EQ(compact.find_first_of("\r\n\t"), std::string::npos);
    EXPECT_EQ(compact.find("\": "), std::string::npos);
    EXPECT_EQ(compact.find(", "), std::string::npos);

    const std::string indented = IndentedText(doc);
    // Four spaces are two levels of two: the root and the site map.
    EXPECT_NE(indented.find("\r\n    \"example.com\": {\r\n"), std::string::npos);
    // Looks at the byte before each line feed, so that one bare line feed fails. The text opens
    // with a brace, so at - 1 does not fall before the start.
    for (size_t at = indented.find('\n'); at != std::string::npos; at = indented.find('\n', at + 1))
        ASSERT_EQ(indented[at - 1], '\r');
    const TarrowDoc fromIndented = ReadDoc(indented);
    EXPECT_EQ(fromIndented, doc);
    EXPECT_EQ(IndentedText(fromIndented), indented);
    EXPECT_EQ(Json::Write(fromIndented), compact);

    // Absent stays absent, empty stays empty, nulls inside stay null.
    EXPECT_FALSE(back.SeenA.has_value());
    EXPECT_FALSE(back.Sites->at("gone.example").has_value());
    EXPECT_FALSE(back.Sites->at("Example.com")->Pages.has_value());
    EXPECT_TRUE(back.Sites->at("example.com")->Pages->at("/blank")->Cites->empty());
    EXPECT_FALSE(back.Sites->at("example.com")->Pages->at("/sparse")->Cites.has_value());
    // The map keeps insertion order, so begin() is the page with the odd path that FullDoc adds
    // first.
    EXPECT_TRUE(
        std::signbit(back.Sites->at("example.com")->Pages->begin()->second->PosHist->at("2024-05-02")));
}

TEST_P(StoreJson, TextIsEscapedAndReadsBackUnchanged) {
    TarrowDoc doc;
    SiteDoc site;
    const std::string path = "/caf\xC3\xA9/\xF0\x9F\x98\x80?a=1&b=<2>";
    (*site.Pages)[path] = PageDoc{};
    (*site.Crawlers)["Bot"] = CrawlerDoc{"\xE2\x82\xAC", 1, std::nullopt, std::nullopt};
    (*doc.Sites)["\xC3\xBC.example"] = site;
    const std::string text = Json::Write(doc);
    EXPECT_NE(text.find(R"("\u00FC.example":)"), std::string::npos);
    // U+1F600 does not fit four hex digits and becomes a surrogate pair: less 0x10000 it is
    // 0xF600, whose upper ten bits 0x3D give D83D and whose lower ten bits 0x200 give DE00.
    EXPECT_NE(text.find(R"("/caf\u00E9/\uD83D\uDE00?a=1\u0026b=\u003C2\u003E":)"), std::string::npos);
    EXPECT_NE(text.find(R"("kind":"\u20AC")"), std::string::npos);
    // Printable ASCII only: control characters and bytes from 0x7F up must have been escaped.
    for (unsigned char c : text) EXPECT_TRUE(c >= 0x20 && c < 0x7F);
    const TarrowDoc back = ReadDoc(text);
    EXPECT_EQ(back, doc);
    EXPECT_TRUE(back.Sites->at("\xC3\xBC.example")->Pages->contains(path));

    // Escapes written by others read the same, in values and in member names.
    const TarrowDoc other =
        ReadDoc(R"({"vers\u0069on":7,"created":"caf\u00e9 \ud83d\ude00 \"q\" \/ \\","ignored":["\u0041"]})");
    EXPECT_EQ(other.Version, 7);
    EXPECT_EQ(other.Created, "caf\xC3\xA9 \xF0\x9F\x98\x80 \"q\" / \\");
    EXPECT_EQ(other.Ignored, StrList{"A"});
}

TEST_P(StoreJson, MembersMissingUnknownOrRepeated) {
    // No "version": the constructor's 2; "Version" matches nothing and is skipped.
    EXPECT_EQ(ReadDoc(R"({"created":"x"})").Version, 2);
    EXPECT_EQ(ReadDoc(R"({"Version":5})").Version, 2);
    EXPECT_EQ(ReadDoc(R"({"version":7})").Version, 7);  // the version is the loader's business

    // "sites": null is absent; no "sites" is an empty map.
    EXPECT_FALSE(ReadDoc(R"({"sites":null})").Sites.has_value());
    ASSERT_TRUE(ReadDoc(R"({"version":2})").Sites.has_value());
    EXPECT_TRUE(ReadDoc(R"({"version":2})").Sites->empty());

    // Unknown members, with any value, at every level.
    const std::string junk =
        R"("zz":{"a":[1,{"b":null},"c",true,false,-1.5e3]},"Zz":[[]],"zZ":"s","z_":0,"z":null)";
    // In each record a real member stands behind the junk, so it is read only if every unknown
    // value is skipped to its exact end.
    const TarrowDoc doc =
        ReadDoc("{" + junk + R"(,"sites":{"a":{)" + junk + R"(,"lines":5,"pages":{"/p":{)" + junk +
                R"(,"visits":3}},"queries":[{)" + junk + R"(,"query":"q"}],"ingest":{"/p":{)" + junk +
                R"(,"first":"f"}},"crawlers":{"c":{)" + junk + R"(,"hits":4}},"changes":{"/p":[{)" + junk +
                R"(,"kind":"added"}]},)" + junk + R"(}},"version":3,)" + junk + "}");
    EXPECT_EQ(doc.Version, 3);
    const SiteDoc& site = *doc.Sites->at("a");
    EXPECT_EQ(site.Lines, 5);
    EXPECT_EQ(site.Pages->at("/p")->Visits, 3);
    EXPECT_EQ((*site.Queries)[0]->Query, "q");
    EXPECT_EQ(site.Ingest->at("/p")->First, "f");
    EXPECT_EQ(site.Crawlers->at("c")->Hits, 4);
    EXPECT_EQ((*site.Changes->at("/p"))[0]->Kind, "added");
    EXPECT_EQ((*site.Changes->at("/p"))[0]->Date, "");  // missing member keeps its default

    // A repeated member takes its later value, a list as a whole.
    const TarrowDoc twice =
        ReadDoc(R"({"version":1,"ignored":["a","b"],"version":4,"ignored":["c"],"sites":null,"sites":{}})");
    EXPECT_EQ(twice.Version, 4);
    EXPECT_EQ(twice.Ignored, StrList{"c"});
    ASSERT_TRUE(twice.Sites.has_value());

    // A repeated map key keeps its first place and takes the later value.
    const TarrowDoc keys = ReadDoc(
        R"({"reworks":{"d1":"first","d2":"x","d1":"later"},"sites":{"a":{"lines":1},"b":{},"a":{"skipped":2}}})");
    ASSERT_EQ(keys.Reworks->size(), 2u);
    EXPECT_EQ(keys.Reworks->begin()->first, "d1");
    EXPECT_EQ(keys.Reworks->begin()->second, "later");
    EXPECT_EQ(keys.Sites->begin()->first, "a");
    EXPECT_EQ(keys.Sites->at("a")->Lines, 0);  // the later value whole, not a merge
    EXPECT_EQ(keys.Sites->at("a")->Skipped, 2);

    // The same for the members and hosts that a large document reads in parts.
    EXPECT_FALSE(ReadDoc(R"({"sites":{"a":{"lines":1}},"sites":null})").Sites.has_value());
    // The later value wins in both directions: a null removes what came before it, and a value
    // replaces an earlier null.
    EXPECT_EQ(ReadDoc(R"({"sites":null,"sites":{"a":{}}})").Sites->size(), 1u);
    EXPECT_FALSE(ReadDoc(R"({"seen_c":["x"],"seen_c":null})").SeenC.has_value());
    EXPECT_EQ(ReadDoc(R"({"seen_c":null,"seen_c":["y"],"seen_r":["r"]})").SeenC, StrList{"y"});
    const TarrowDoc hosts = ReadDoc(R"({"sites":{"a":null,"b":{"lines":2},"a":{"lines":3}}})");
    ASSERT_EQ(hosts.Sites->size(), 2u);
    EXPECT_EQ(hosts.Sites->begin()->first, "a");
    EXPECT_EQ(hosts.Sites->at("a")->Lines, 3);
    EXPECT_EQ(hosts.Sites->at("b")->Lines, 2);

    // A property's collections, which a large document reads in runs, join as one.
    const SiteDoc joined =
        *ReadDoc(R"({"sites":{"a":{"pages":{"/p":{"visits":1},"/\u0071":{},"/p":{"visits":2}},"lines":4,)"
                 R"("cite_t":{"k":["t"]},"cite_t":null,"errors":[],"errors":[["t","b","/p","404",true]],)"
                 R"("ingest":null,"ingest":{"/i":{"first":"f"}},"disc":{}}}})")
             .Sites->at("a");
    ASSERT_EQ(joined.Pages->size(), 2u);
    EXPECT_EQ(joined.Pages->begin()->first, "/p");
    EXPECT_EQ(joined.Pages->at("/p")->Visits, 2);
    EXPECT_TRUE(joined.Pages->contains("/q"));
    EXPECT_EQ(joined.Lines, 4);
    EXPECT_FALSE(joined.CiteT.has_value());
    ASSERT_EQ(joined.Errors->size(), 1u);
    EXPECT_TRUE((*joined.Errors)[0]->ServerError);
    EXPECT_EQ(joined.Ingest->at("/i")->First, "f");
    ASSERT_TRUE(joined.Disc.has_value());
    EXPECT_TRUE(joined.Disc->empty());

    // Map keys differing in case are different keys; the file's order is kept.
    const TarrowDoc cased = ReadDoc(R"({"sites":{"b.com":{},"B.com":{},"a.com":{}}})");
    std::string order;
    for (const auto& [host, site] : *cased.Sites) order += host + " ";
    EXPECT_EQ(order, "b.com B.com a.com ");
}

TEST_P(StoreJson, NumbersTakeOnlyTheirKind) {
    PageDoc page;
    page.Pos = 3;
    // A whole number is written without a fraction; the comma in the search shows that nothing
    // follows the 3.
    EXPECT_NE(Ctx::Write(page).find(R"("pos":3,)"), std::string::npos);
    // Members of type double take a fraction or exponent, so -0.5e1 is -5 and 1E2 is 100. An
    // integer member refuses both, even for a whole value such as 1e2.
    const auto back = Ctx::Read<PageDoc>(R"({"pos":3,"clicks":-0.5e1,"impr":1E2,"visits":-0})");
    EXPECT_EQ(back->Pos, 3.0);
    EXPECT_EQ(back->Clicks, -5.0);
    EXPECT_EQ(back->Impr, 100.0);
    EXPECT_EQ(back->Visits, 0);
    EXPECT_EQ(ReadDoc(R"({"version":-2147483648})").Version, -2147483647 - 1);
    EXPECT_EQ(ReadDoc(R"({"sites":{"a":{"lines":-9223372036854775808}}})").Sites->at("a")->Lines,
              -9223372036854775807 - 1);
    // A number too small for a double becomes 0, but one too large, such as the 1e400 in BadTexts,
    // is an error.
    EXPECT_EQ(Ctx::Read<PageDoc>(R"({"pos":1e-400})")->Pos, 0.0);
    EXPECT_EQ(Ctx::Read<PageDoc>(R"({"impr":123456789012345678901234567890})")->Impr, 1.2345678901234568e29);
}

TEST_P(StoreJson, RowsFromTheirArrays) {
    // Wraps the rows into a minimal document. The list is returned by value, so it outlives the
    // temporary document it was read from.
    auto errors = [](const std::string& rows) {
        return *ReadDoc(R"({"sites":{"a":{"errors":[)" + rows + "]}}}").Sites->at("a")->Errors;
    };
    auto shadow = [](const std::string& rows) {
        return *ReadDoc(R"({"sites":{"a":{"shadow":[)" + rows + "]}}}").Sites->at("a")->Shadow;
    };
    const ErrRow full{"t", "b", "/p", "503", true};
    EXPECT_EQ(errors(R"(["t","b","/p","503",true])"), (std::vector<std::optional<ErrRow>>{full}));
    // Elements past the fifth are skipped whatever their kind, but they must still be valid JSON,
    // as a case in BadTexts shows.
    EXPECT_EQ(errors(R"(["t","b","/p","503",true,"more",{"x":[1]}])"),
              (std::vector<std::optional<ErrRow>>{full}));
    EXPECT_EQ(errors(R"([null,null,null,null,null])"), (std::vector<std::optional<ErrRow>>{ErrRow{}}));
    EXPECT_EQ(errors(R"(["t","b","/p","404",false])")[0]->ServerError, false);
    // Anything but an array of five gives a row of defaults that stays in the list; null is absent.
    EXPECT_EQ(errors(R"(["t","b","/p","404"],{"a":1},"s",5,true,[],null)"),
              (std::vector<std::optional<ErrRow>>{ErrRow{}, ErrRow{}, ErrRow{}, ErrRow{}, ErrRow{}, ErrRow{},
                                                  std::nullopt}));
    SiteDoc site;
    // The four elements are not kept: a row that is too short is written back as five defaults.
    site.Errors = errors(R"(["t","b","/p","404"])");
    EXPECT_NE(Ctx::Write(site).find(R"("errors":[[null,null,null,null,false]])"), std::string::npos);

    // Shadow rows may vary in length: four elements are enough, and Nets and InRange are 0 when
    // missing. With three the row falls back to its defaults.
    EXPECT_EQ(shadow(R"(["b","/p",1,2])"),
              (std::vector<std::optional<ShadowRow>>{ShadowRow{"b", "/p", 1, 2, 0, 0}}));
    EXPECT_EQ(shadow(R"(["b","/p",1,2,3])"),
              (std::vector<std::optional<ShadowRow>>{ShadowRow{"b", "/p", 1, 2, 3, 0}}));
    EXPECT_EQ(shadow(R"([null,null,1,2,3,4,"x",[]])"),
              (std::vector<std::optional<ShadowRow>>{ShadowRow{std::nullopt, std::nullopt, 1, 2, 3, 4}}));
    EXPECT_EQ(shadow(R"(["b","/p",1],{},null)"),
              (std::vector<std::optional<ShadowRow>>{ShadowRow{}, ShadowRow{}, std::nullopt}));
}

struct BadText {
    std::string text;
    std::string path;  // where the failure is named; empty: not checked
};

// Gives the same order on each call, which SameFailureEitherWay needs to match results by index.
// Plain names join the path with a dot, names with other characters stand in brackets and quotes,
// and list positions count from 0.
std::vector<BadText> BadTexts() {
    // Limits are tried one step beyond the range: 9223372036854775808 for lines and 2147483648 for
    // visits. Where a text has two faults, the expected path is that of the first in the text, as
    // with lines in both a and b.
    return {
        {R"({"sites":{"a":{"lines":3.0}}})", "$.sites.a.lines"},
        {R"({"sites":{"a":{"lines":"3"}}})", "$.sites.a.lines"},
        {R"({"sites":{"a":{"lines":1e2}}})", "$.sites.a.lines"},
        {R"({"sites":{"a":{"lines":null}}})", "$.sites.a.lines"},
        {R"({"sites":{"a":{"lines":9223372036854775808}}})", "$.sites.a.lines"},
        {R"({"sites":{"a":{"pages":{"/p":{"visits":null}}}}})", "$.sites.a.pages['/p'].visits"},
        {R"({"sites":{"a":{"pages":{"/p":{"visits":2147483648}}}}})", "$.sites.a.pages['/p'].visits"},
        {R"({"sites":{"a":{"pages":{"/p":{"cites":{"ChatGPT":1.5}}}}}})",
         "$.sites.a.pages['/p'].cites.ChatGPT"},
        {R"({"sites":{"a":{"pages":{"/p":{"pos":"1"}}}}})", "$.sites.a.pages['/p'].pos"},
        {R"({"sites":{"a":{"pages":{"/p":{"pos":null}}}}})", "$.sites.a.pages['/p'].pos"},
        {R"({"sites":{"a":{"pages":{"/p":{"pos":1e400}}}}})", "$.sites.a.pages['/p'].pos"},
        {R"({"sites":{"a":{"pages":{"/p":{"arr_t":[["t",1]]}}}}})", "$.sites.a.pages['/p'].arr_t[0][1]"},
        {R"({"version":-2147483649})", "$.version"},
        {R"({"version":+1})", "$.version"},
        {R"({"version":true})", "$.version"},
        {R"({"created":5})", "$.created"},
        {R"({"created":'x'})", ""},
        {R"({"seen_c":"x"})", "$.seen_c"},
        {R"({"seen_c":["a",1]})", "$.seen_c[1]"},
        {R"({"sites":[]})", "$.sites"},
        {R"({"sites":{"a":5}})", "$.sites.a"},
        {R"({"reworks":{"d":1}})", "$.reworks.d"},
        {R"({"sites":{"a":{"errors":[["t","b","/p",404,true]]}}})", "$.sites.a.errors[0][3]"},
        {R"({"sites":{"a":{"errors":[["t","b","/p","404","yes"]]}}})", "$.sites.a.errors[0][4]"},
        {R"({"sites":{"a":{"errors":[["t","b","/p","404",true,tru]]}}})", "$.sites.a.errors[0][5]"},
        {R"({"sites":{"a":{"shadow":[["b","/p",null,1]]}}})", "$.sites.a.shadow[0][2]"},
        {R"({"sites":{"a":{"shadow":[["b","/p",1,2,3.5]]}}})", "$.sites.a.shadow[0][4]"},
        {R"({"sites":{"a":{"shadow":[["b","/p",1,2,3,null]]}}})", "$.sites.a.shadow[0][5]"},
        {R"({"sites":{"a":{"shadow":[[1,"/p",1,2]]}}})", "$.sites.a.shadow[0][0]"},
        {R"({"sites":{"a":{"shadow":[{"x":[1,]}]}}})", ""},
        {R"({"sites":{"a":{"lines":"x"},"b":{"lines":"y"}}})", "$.sites.a.lines"},
        {R"({"sites":{"a":5,"b":[]}})", "$.sites.a"},
        {R"({"sites":{"a":{"pages":[]}}})", "$.sites.a.pages"},
        {R"({"sites":{"a":{"errors":{}}}})", "$.sites.a.errors"},
        {R"({"sites":{"a":{"pages":{"/p":{},"/q":{"visits":"x"}}}}})", "$.sites.a.pages['/q'].visits"},
        {R"({"sites":{"a":{"pages":{"/p":{"visits":"x"}},"lines":"y"}}})", "$.sites.a.pages['/p'].visits"},
        {R"({"sites":{"a":{"lines":"y","pages":{"/p":{"visits":"x"}}}}})", "$.sites.a.lines"},
        {R"({"sites":{"a":{"cite_t":{"k1":["t"],"k2":["t",]}}}})", ""},
        {R"({"sites":{"a":{"cite_t":{"k1":["t"] "k2":["t"]}}}})", ""},
        {R"({"seen_c":[1],"version":2,})", "$.seen_c[0]"},
        {R"({"seen_c":["a"],"seen_r":["b",2],"seen_a":[3]})", "$.seen_r[1]"},
        // Not one well-formed JSON value.
        {R"({"seen_c":["a",]})", ""},
        {R"({"version":2,})", ""},
        {R"({"version":2 /* c */})", ""},
        {"// c\n{}", ""},
        {"{} {}", ""},
        {"{}x", ""},
        {R"({"version":2}})", ""},
        {R"({"version" 2})", ""},
        {R"({"version":2 "created":null})", ""},
        {R"({"version":2)", ""},
        {"", ""},
        {"   ", ""},
        {"nul", ""},
        {"null null", ""},
        {R"({"zz":[1,2,}]})", ""},
        {R"({"zz":{"y":tru}})", "$.zz.y"},
        {R"({"zz":01})", "$.zz"},
        {R"({"zz":-})", "$.zz"},
        {R"({"zz":1.})", "$.zz"},
        {R"({"zz":NaN})", "$.zz"},
        {R"({"zz":"\uD800"})", "$.zz"},
        {R"({"zz":"\uDC00\uD800"})", "$.zz"},
        {R"({"zz":"\x"})", "$.zz"},
        {R"({"created":"\uD83D"})", "$.created"},
        {"{\"created\":\"a\x01"
         "b\"}",
         ""},
        {"{\"created\":\"\xFF\"}", ""},
        {"{\"zz\":\"\xC3\x28\"}", ""},
        {R"({"created":"abc})", ""},
        // A root of another kind.
        {"[]", "$"},
        {R"("text")", "$"},
        {"5", "$"},
        {"true", "$"},
    };
}

TEST_P(StoreJson, MalformedTextFailsAsAWhole) {
    for (const auto& c : BadTexts()) {
        const auto failure = ReadFailure(c.text);
        // The path check below dereferences the failure, so the test stops here when a text reads
        // after all.
        ASSERT_TRUE(failure.has_value()) << c.text;
        EXPECT_NE(std::string(failure->what()).find("could not be read"), std::string::npos) << c.text;
        if (!c.path.empty()) {
            EXPECT_EQ(failure->Path(), c.path) << c.text << "\n" << failure->what();
        }
    }
}

// Written in parts or by one writer, a document is the same text.
TEST(StoreJsonParts, SameTextEitherWay) {
    // The text from a single writer is taken first and serves as the reference for the parts.
    const size_t saved = JsonCodec::SetPartsThreshold(SIZE_MAX);
    TarrowDoc noSites = FullDoc();
    noSites.Sites.reset();
    const std::string whole = Json::Write(FullDoc()), wholeNoSites = Json::Write(noSites);
    JsonCodec::SetPartsThreshold(0);
    EXPECT_EQ(Json::Write(FullDoc()), whole);
    EXPECT_EQ(Json::Write(noSites), wholeNoSites);
    EXPECT_EQ(Json::Write(TarrowDoc{}), kBlankDoc);
    JsonCodec::SetPartsThreshold(saved);
}

// Whatever length the runs of a property's maps take, they read as the same document.
TEST(StoreJsonParts, SameDocumentWhateverTheRunLength) {
    const std::string text = Json::Write(FullDoc());
    for (size_t threshold : {0, 40, 400, 4000, 40000}) {
        const size_t saved = JsonCodec::SetPartsThreshold(threshold);
        const std::optional<TarrowDoc> doc = Json::Read(text);
        // Put back before the ASSERT, which may leave the test.
        JsonCodec::SetPartsThreshold(saved);
        ASSERT_TRUE(doc.has_value()) << threshold;
        EXPECT_TRUE(*doc == FullDoc()) << threshold;
    }
}

// Both readers name the same place for every malformed text.
TEST(StoreJsonParts, SameFailureEitherWay) {
    const size_t saved = JsonCodec::SetPartsThreshold(SIZE_MAX);
    std::vector<std::optional<JsonReadError>> whole;
    for (const auto& c : BadTexts()) whole.push_back(ReadFailure(c.text));
    JsonCodec::SetPartsThreshold(0);
    size_t i = 0;
    for (const auto& c : BadTexts()) {
        const auto parts = ReadFailure(c.text);
        ASSERT_TRUE(parts && whole[i]) << c.text;
        EXPECT_EQ(parts->Path(), whole[i]->Path()) << c.text;
        // The offset is compared for texts without an expected path too, so their failure is tied
        // to one place in both readers.
        EXPECT_EQ(parts->Offset(), whole[i]->Offset()) << c.text;
        ++i;
    }
    JsonCodec::SetPartsThreshold(saved);
}

TEST_P(StoreJson, FailureNamesPathAndByte) {
    const auto failure = ReadFailure(R"({"sites":{"a.com":{"lines":3.0}}})");
    ASSERT_TRUE(failure.has_value());
    EXPECT_EQ(failure->Path(), "$.sites['a.com'].lines");
    // Counted from 0: 18 bytes run up to the colon behind "a.com", and 9 more cover the brace,
    // "lines" and its colon, so 3.0 starts at byte 27.
    EXPECT_EQ(failure->Offset(), 27u);
    EXPECT_STREQ(
        failure->what(),
        "The JSON text could not be read at $.sites['a.com'].lines (byte 27): expected an integer, found a "
        "number with a fraction or exponent");
    const auto utf8 = ReadFailure("{\"created\":\"ab\xFF\"}");
    ASSERT_TRUE(utf8.has_value());
    // The offset is that of the bad byte itself: 12 bytes up to the opening quote of the value,
    // then a and b.
    EXPECT_EQ(utf8->Offset(), 14u);
}

TEST_P(StoreJson, NestingUpTo64Levels) {
    auto nested = [](int arrays) { return std::string(arrays, '[') + std::string(arrays, ']'); };
    // The root object is the first level.
    EXPECT_NO_THROW(Json::Read(R"({"zz":)" + nested(63) + "}"));
    EXPECT_THROW(Json::Read(R"({"zz":)" + nested(64) + "}"), JsonReadError);
    // In a row's place: root, sites, a site, errors, the row.
    const std::string row = R"({"sites":{"a":{"errors":[)";
    // Four levels lie above the row, so 60 arrays reach 64 and 61 go past it.
    EXPECT_NO_THROW(Json::Read(row + nested(60) + "]}}}"));
    EXPECT_THROW(Json::Read(row + nested(61) + "]}}}"), JsonReadError);
    // Far past the limit and never closed: the read must end in the ordinary error however long
    // the run of brackets is.
    EXPECT_THROW(Json::Read(row + std::string(100000, '[') + "]}}}"), JsonReadError);
}

TEST_P(StoreJson, WriteFailsOnNonFiniteNumbersAndNoDocument) {
    TarrowDoc doc;
    SiteDoc site;
    PageDoc page;
    // JSON has no form for NaN or infinity, so the write fails as a whole.
    page.Pos = std::nan("");
    (*site.Pages)["/p"] = page;
    (*doc.Sites)["a"] = site;
    EXPECT_THROW(Json::Write(doc), JsonWriteError);
    (*(*doc.Sites)["a"]->Pages)["/p"]->Pos = 1;
    (*(*doc.Sites)["a"]->Pages)["/p"]->PosHist->insert({"d", -INFINITY});
    // Pos was set to 1 just before, so only the infinity in the map can cause this failure. The
    // edits go through doc because it holds its own copy of the site.
    EXPECT_THROW(Json::Write(doc), JsonWriteError);
    try {
        // The cast picks the overload that takes a pointer. The exception carries the type name as
        // its text.
        Json::Write(static_cast<const TarrowDoc*>(nullptr));
        FAIL();
    } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(), "TarrowDoc");
    }
    const TarrowDoc blank;
    EXPECT_EQ(Json::Write(&blank), kBlankDoc);
}

TEST_P(StoreJson, ReadsInPlaceOrFromACopyAlike) {
    const std::string compact = Json::Write(FullDoc());
    std::string spacious;
    spacious.reserve(compact.size() + Json::kReadPadding);
    // Assigning into reserved room keeps the larger capacity, and the ASSERT confirms it, since
    // the case means nothing without the padding.
    spacious = compact;
    ASSERT_GE(spacious.capacity(), compact.size() + Json::kReadPadding);
    EXPECT_EQ(ReadDoc(spacious), FullDoc());
    // A view tells nothing about spare room behind it, unlike a string with its capacity.
    EXPECT_EQ(Json::Read(std::string_view(compact)), FullDoc());
    // shrink_to_fit is only a request, so this string may keep some room; the result must be the
    // same in either case.
    std::string tight = compact;
    tight.shrink_to_fit();
    EXPECT_EQ(ReadDoc(tight), FullDoc());
    // A failure reports the same place either way.
    std::string bad = R"({"sites":{"a":{"lines":"3"}}})";
    std::string roomy;
    roomy.reserve(bad.size() + Json::kReadPadding);
    roomy = bad;
    EXPECT_EQ(ReadFailure(roomy)->Offset(), ReadFailure(std::string(bad))->Offset());
}

TEST_P(StoreJson, MethodFileShapes) {
    MethodKey key;
    key["FAQ"] = "Question & answer";
    key["x"] = std::nullopt;
    // The indented layout uses CRLF and two spaces a level, and escapes the ampersand just as the
    // compact one does.
    EXPECT_EQ(CtxIndent::Write(key), "{\r\n  \"FAQ\": \"Question \\u0026 answer\",\r\n  \"x\": null\r\n}");
    EXPECT_EQ(Ctx::Write(key), R"({"FAQ":"Question \u0026 answer","x":null})");
    EXPECT_EQ(Ctx::Read<MethodKey>(CtxIndent::Write(key)), key);
    EXPECT_EQ(CtxIndent::Write(MethodKey{}), "{}");

    Manifest manifest;
    // Each host holds an optional map, which must be made present before paths can be put in.
    manifest["example.com"].emplace();
    (*manifest["example.com"])["/a"] = StrList{"FAQ", std::nullopt};
    (*manifest["example.com"])["/b"] = StrList{};
    (*manifest["example.com"])["/c"] = std::nullopt;
    manifest["empty.com"] = StrListMap{};
    manifest["none.com"] = std::nullopt;
    const std::string text = CtxIndent::Write(manifest);
    EXPECT_EQ(
        text,
        "{\r\n  \"example.com\": {\r\n    \"/a\": [\r\n      \"FAQ\",\r\n      null\r\n    ],\r\n"
        "    \"/b\": [],\r\n    \"/c\": null\r\n  },\r\n  \"empty.com\": {},\r\n  \"none.com\": null\r\n}");
    // The layout matters for writing alone: both readers take the indented text.
    EXPECT_EQ(Ctx::Read<Manifest>(text), manifest);
    EXPECT_EQ(CtxIndent::Read<Manifest>(text), manifest);
    EXPECT_FALSE(Ctx::Read<Manifest>("null").has_value());
    // A path needs a list; a lone text is not taken as a list of one.
    EXPECT_THROW(Ctx::Read<Manifest>(R"({"h":{"/a":"FAQ"}})"), JsonReadError);
    EXPECT_THROW(Ctx::Read<Manifest>(R"({"h":[]})"), JsonReadError);
    EXPECT_THROW(Ctx::Read<MethodKey>(R"({"a":1})"), JsonReadError);

    EXPECT_EQ(CtxIndent::Write(StrList{"a", std::nullopt}), "[\r\n  \"a\",\r\n  null\r\n]");
    EXPECT_EQ(CtxIndent::Write(std::string("a+b")), "\"a\\u002Bb\"");
    EXPECT_EQ(Ctx::Read<std::string>(" \"caf\\u00E9\" "), "caf\xC3\xA9");
    EXPECT_FALSE(Ctx::Read<std::string>("null").has_value());
    // White space around a value is fine, but a second value or a stray bracket is not.
    EXPECT_THROW(Ctx::Read<std::string>("\"a\" \"b\""), JsonReadError);
    EXPECT_THROW(Ctx::Read<std::string>("\"a\"]"), JsonReadError);
    EXPECT_THROW(Ctx::Read<std::string>(""), JsonReadError);
    EXPECT_EQ(Ctx::Read<int32_t>(" 5 "), 5);
    EXPECT_EQ(Ctx::Read<int64_t>("-9223372036854775808"), -9223372036854775807 - 1);
    EXPECT_EQ(Ctx::Read<double>("2.5e0"), 2.5);
    EXPECT_THROW(Ctx::Read<int32_t>("5.0"), JsonReadError);
    // A number has no absent form, unlike the text above, for which null gives an empty optional.
    EXPECT_THROW(Ctx::Read<int32_t>("null"), JsonReadError);
    EXPECT_THROW(Ctx::Read<int32_t>("1,2"), JsonReadError);
    EXPECT_THROW(Ctx::Read<double>("[1]"), JsonReadError);
    EXPECT_EQ(Ctx::Write(int64_t{-5}), "-5");
    EXPECT_EQ(Ctx::Write(0.25), "0.25");
    // A row read alone follows the rule for rows in a list: a value of the wrong kind gives
    // defaults, null gives absence.
    EXPECT_EQ(Ctx::Read<ErrRow>(R"("x")"), ErrRow{});
    EXPECT_FALSE(Ctx::Read<ErrRow>("null").has_value());
    EXPECT_EQ(Ctx::Read<ShadowRow>(R"(["b","/p",1,2])"), (ShadowRow{"b", "/p", 1, 2, 0, 0}));
}
