// Writing the store document and the method files.

#include "core/store/json.h"
#include "core/store/json_codec.h"

#include <stdexcept>
#include <type_traits>

namespace Tarrow::Core {

namespace JsonCodec {

// The row is an array of five values with no member names, so position alone tells them apart:
// moving or inserting a line here changes the stored format.
void ErrRowConverter::Write(JsonWriter& w, const ErrRow& row) {
    w.BeginArray();
    WriteOne(w, row.Time);
    WriteOne(w, row.Bot);
    WriteOne(w, row.Path);
    WriteOne(w, row.Status);
    w.Bool(row.ServerError);
    w.EndArray();
}

// Also positional: bucket and path first, then the four counts in this order.
void ShadowRowConverter::Write(JsonWriter& w, const ShadowRow& row) {
    w.BeginArray();
    WriteOne(w, row.Bucket);
    WriteOne(w, row.Path);
    w.Int(row.Ips);
    w.Int(row.Hits);
    w.Int(row.Nets);
    w.Int(row.InRange);
    w.EndArray();
}

}  // namespace JsonCodec

namespace {
template <class T>
std::string WriteText(const T& value, JsonLayout layout) {
    JsonWriter w(layout, "\r\n");
    if (layout == JsonLayout::Compact) {
        const size_t n = JsonCodec::Estimate(value);
        // Room for the estimate plus a 64th of it and 256 more: an estimate of 6400 asks for 6400
        // + 100 + 256 = 6756.
        w.ExpectSize(n + n / 64 + 256);
        // Has to be decided at compile time, since WriteInParts takes only a TarrowDoc and the
        // call would not compile for other types.
        if constexpr (std::is_same_v<T, TarrowDoc>) {
            if (n >= JsonCodec::PartsThreshold()) {
                JsonCodec::WriteInParts(w, value);
                // Returning here keeps the document from being written a second time below.
                return w.Take();
            }
        }
    }
    JsonCodec::Write(w, value);
    return w.Take();
}
}  // namespace

template <CtxType T>
std::string Ctx::Write(const T& value) {
    return WriteText(value, JsonLayout::Compact);
}

template <CtxIndentType T>
std::string CtxIndent::Write(const T& value) {
    return WriteText(value, JsonLayout::Indented);
}

// The template bodies are visible only in this source file, so a type that other files write needs
// a line here, or linking fails.
#define TARROW_CTX_WRITE(T) template std::string Ctx::Write<T>(const T&);
TARROW_CTX_WRITE(TarrowDoc)
TARROW_CTX_WRITE(SiteDoc)
TARROW_CTX_WRITE(PageDoc)
TARROW_CTX_WRITE(QueryRow)
TARROW_CTX_WRITE(IngestDoc)
TARROW_CTX_WRITE(CrawlerDoc)
TARROW_CTX_WRITE(ChangeRec)
TARROW_CTX_WRITE(ErrRow)
TARROW_CTX_WRITE(ShadowRow)
TARROW_CTX_WRITE(MethodKey)
TARROW_CTX_WRITE(Manifest)
TARROW_CTX_WRITE(StrListMap)
TARROW_CTX_WRITE(StrList)
TARROW_CTX_WRITE(std::string)
TARROW_CTX_WRITE(int32_t)
TARROW_CTX_WRITE(int64_t)
TARROW_CTX_WRITE(double)
#undef TARROW_CTX_WRITE

#define TARROW_CTX_INDENT_WRITE(T) template std::string CtxIndent::Write<T>(const T&);
TARROW_CTX_INDENT_WRITE(Manifest)
TARROW_CTX_INDENT_WRITE(StrListMap)
TARROW_CTX_INDENT_WRITE(MethodKey)
TARROW_CTX_INDENT_WRITE(StrList)
TARROW_CTX_INDENT_WRITE(std::string)
#undef TARROW_CTX_INDENT_WRITE

std::string Json::Write(const TarrowDoc& doc) {
    return Ctx::Write(doc);
}

std::string Json::Write(const TarrowDoc* doc) {
    // Null is refused before the dereference below.
    if (!doc) throw std::invalid_argument("TarrowDoc");
    return Ctx::Write(*doc);
}

}  // namespace Tarrow::Core
