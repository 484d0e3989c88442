#pragma once
// The JSON form of the store document and of the method files. Ctx is the compact form (the
// store document, and the reading of the method files); CtxIndent is its indented twin (the
// writing of the method files). Both read alike and strictly: exactly one JSON value, no
// comments, no trailing commas, nesting at most 64 deep, member names matched exactly, unknown
// members skipped, a repeated member or map key taking its later value. A failed read throws
// JsonReadError and returns nothing; a document holding a double that is not finite cannot be
// written (JsonWriteError).

#include "core/base/json_write.h"
#include "core/store/doc.h"

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace Tarrow::Core {

// A text that does not read; the message names the place (a path such as $.sites['a'].lines
// and the byte offset in the text).
class JsonReadError : public std::runtime_error {
  public:
    JsonReadError(const std::string& message, std::string path, size_t offset)
        : std::runtime_error(message), path_(std::move(path)), offset_(offset) {}
    const std::string& Path() const noexcept { return path_; }
    size_t Offset() const noexcept { return offset_; }

  private:
    std::string path_;
    size_t offset_;
};

template <class T, class... U>
concept JsonOneOf = (std::same_as<T, U> || ...);

// The types that the compact configuration knows as whole texts.
template <class T>
concept CtxType =
    JsonOneOf<T, TarrowDoc, SiteDoc, PageDoc, QueryRow, IngestDoc, CrawlerDoc, ChangeRec, ErrRow, ShadowRow,
              MethodKey, Manifest, StrListMap, StrList, std::string, int32_t, int64_t, double>;
// The types that the indented configuration knows: the shapes of the method files.
template <class T>
concept CtxIndentType = JsonOneOf<T, Manifest, StrListMap, MethodKey, StrList, std::string>;

namespace Ctx {
template <CtxType T>
std::string Write(const T& value);
// JSON null gives absent (a number type does not take null: the read fails).
template <CtxType T>
std::optional<T> Read(std::string_view text);
}  // namespace Ctx

namespace CtxIndent {
// Lines end with CR LF.
template <CtxIndentType T>
std::string Write(const T& value);
template <CtxIndentType T>
std::optional<T> Read(std::string_view text);
}  // namespace CtxIndent

namespace Json {

// Spare bytes after the text that let Read(const std::string&) parse it in place, without a
// copy: reserve size + kReadPadding before filling the string.
inline constexpr size_t kReadPadding = 64;

std::string Write(const TarrowDoc& doc);
// No document: fails with std::invalid_argument("TarrowDoc").
std::string Write(const TarrowDoc* doc);

// The text null gives absent.
std::optional<TarrowDoc> Read(std::string_view text);
std::optional<TarrowDoc> Read(const std::string& text);
std::optional<TarrowDoc> Read(const char* text);

}  // namespace Json

}  // namespace Tarrow::Core
