// Reading the store document and the method files with simdjson's on-demand parser. Every value
// of the text is visited, also the members that no record knows, so that a text is only accepted
// when it is one well-formed JSON value; the parser itself checks UTF-8, string contents and the
// commas, colons and brackets between the values that are visited.

#include "core/store/json_reader.h"

namespace Tarrow::Core::JsonCodec {

using namespace Parsing;

template <class T>
std::optional<T> Read(std::string_view text, size_t capacity) {
    try {
        if constexpr (std::is_same_v<T, std::string> || std::is_arithmetic_v<T> ||
                      std::is_same_v<T, ErrRow> || std::is_same_v<T, ShadowRow>) {
            // A root that need not be an object or array is read as the one element of an array
            // around it; the array does not count as a level of nesting.
            std::string wrapped;
            wrapped.reserve(text.size() + 2 + Json::kReadPadding);
            wrapped.append("[").append(text).append("]");
            using Slot = std::conditional_t<std::is_arithmetic_v<T>, T, std::optional<T>>;
            auto all = ReadDocument<std::vector<Slot>>(wrapped, wrapped.capacity(), -1, -1);
            if (!all || all->size() != 1)
                throw Failure{"invalid JSON: the text must hold exactly one JSON value", 0, {}};
            return std::optional<T>(std::move(all->front()));
        } else {
            if constexpr (std::is_same_v<T, TarrowDoc>)
                if (ReadsInParts(text.size())) return ReadInParts(text, capacity);
            return ReadDocument<T>(text, capacity, 0, 0);
        }
    } catch (const Failure& f) {
        throw ToError(f);
    }
}

}  // namespace Tarrow::Core::JsonCodec

namespace Tarrow::Core {

template <CtxType T>
std::optional<T> Ctx::Read(std::string_view text) {
    return JsonCodec::Read<T>(text, text.size());
}

template <CtxIndentType T>
std::optional<T> CtxIndent::Read(std::string_view text) {
    return JsonCodec::Read<T>(text, text.size());
}

#define TARROW_CTX_READ(T) template std::optional<T> Ctx::Read<T>(std::string_view);
TARROW_CTX_READ(TarrowDoc)
TARROW_CTX_READ(SiteDoc)
TARROW_CTX_READ(PageDoc)
TARROW_CTX_READ(QueryRow)
TARROW_CTX_READ(IngestDoc)
TARROW_CTX_READ(CrawlerDoc)
TARROW_CTX_READ(ChangeRec)
TARROW_CTX_READ(ErrRow)
TARROW_CTX_READ(ShadowRow)
TARROW_CTX_READ(MethodKey)
TARROW_CTX_READ(Manifest)
TARROW_CTX_READ(StrListMap)
TARROW_CTX_READ(StrList)
TARROW_CTX_READ(std::string)
TARROW_CTX_READ(int32_t)
TARROW_CTX_READ(int64_t)
TARROW_CTX_READ(double)
#undef TARROW_CTX_READ

#define TARROW_CTX_INDENT_READ(T) template std::optional<T> CtxIndent::Read<T>(std::string_view);
TARROW_CTX_INDENT_READ(Manifest)
TARROW_CTX_INDENT_READ(StrListMap)
TARROW_CTX_INDENT_READ(MethodKey)
TARROW_CTX_INDENT_READ(StrList)
TARROW_CTX_INDENT_READ(std::string)
#undef TARROW_CTX_INDENT_READ

std::optional<TarrowDoc> Json::Read(std::string_view text) {
    return JsonCodec::Read<TarrowDoc>(text, text.size());
}

std::optional<TarrowDoc> Json::Read(const std::string& text) {
    return JsonCodec::Read<TarrowDoc>(text, text.capacity());
}

std::optional<TarrowDoc> Json::Read(const char* text) {
    return Read(std::string_view(text));
}

}  // namespace Tarrow::Core
