#include "core/store/access.h"
#include "core/store/json.h"

#include <gtest/gtest.h>

using namespace Tarrow::Core;

// Every way a value can be missing from a document read from a file gives the reader's default.
TEST(Access, MissingValuesReadAsDefaults) {
    const auto doc = Json::Read(R"({"version":2,"ignored":null,"sites":{
        "a.com":{"ext_refs":{"x":3},"cite_t":{"k":["t",null]},"ingest":{"/n":null,"/p":{"first":"f"}}},
        "b.com":null}})");
    ASSERT_TRUE(doc);
    EXPECT_TRUE(Store::Or(doc->Ignored).empty());
    const SiteDoc* a = Store::Get(doc->Sites, "a.com");
    ASSERT_TRUE(a);
    EXPECT_FALSE(Store::Get(doc->Sites, "b.com"));  // null entry
    EXPECT_FALSE(Store::Get(doc->Sites, "A.com"));  // keys are exact
    EXPECT_FALSE(Store::Get(std::optional<DocMap<int32_t>>(), "x"));
    ASSERT_TRUE(Store::Get(a->ExtRefs, "x"));
    EXPECT_EQ(*Store::Get(a->ExtRefs, "x"), 3);
    EXPECT_FALSE(Store::Get(a->Ingest, "/n"));
    EXPECT_EQ(Store::TextOf(Store::Get(a->Ingest, "/p")->First), "f");
    EXPECT_EQ(Store::TextOf(Store::Get(a->Ingest, "/p")->Last), "");

    const auto& entry = a->CiteT->at("k");
    EXPECT_EQ(*Store::At(entry, 0), "t");
    EXPECT_FALSE(Store::At(entry, 1));  // null element
    EXPECT_FALSE(Store::At(entry, 2));  // beyond the end
    EXPECT_FALSE(Store::At(std::optional<StrList>(), 0));

    EXPECT_EQ(Store::Or(doc->Sites->at("b.com")).Lines, 0);  // a null record reads as a fresh one
    EXPECT_TRUE(Store::Or(doc->Sites->at("b.com")).Pages->empty());
}
