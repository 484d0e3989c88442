#pragma once
// The one CSV dialect of the system: the reader behind the Search Console import and the
// writer of every CSV export. Written files are UTF-8 without a byte-order mark, fields are
// separated by commas and every line, the last one included, ends with LF.

#include "core/base/str.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace Tarrow::Core::Csv {

using Record = std::vector<std::string>;

// One cell of an exported row: a text, a whole number or nothing.
struct Value {
    Value() = default;
    Value(std::nullptr_t) {}
    Value(std::string s) : v(std::move(s)) {}
    Value(std::string_view s) : v(std::string(s)) {}
    Value(const char* s) {
        if (s) v = std::string(s);
    }
    Value(const std::optional<std::string>& s) {
        if (s) v = *s;
    }
    Value(const Str& s) {
        if (s) v = s.String();
    }
    Value(int64_t n) : v(n) {}
    Value(int32_t n) : v(static_cast<int64_t>(n)) {}

    std::variant<std::monostate, std::string, int64_t> v;
};

// Splits CSV text into records of unquoted fields, in the order of the text. Never fails.
// CR is dropped wherever it stands outside quotes; a leading byte-order mark and empty
// records are dropped.
std::vector<Record> SplitRecords(std::string_view text);

// The walk behind SplitRecords, for readers that keep the fields their own way: calls
// `sink.Field(text)` at the end of each field (the view is valid only during the call) and
// `sink.End()` at the end of each record, empty ones included; the sink drops what it drops.
template <class Sink>
void Walk(std::string_view text, Sink& sink) {
    if (text.empty()) return;
    if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
    // Every byte that steers the reader is ASCII, so the UTF-8 bytes can be walked one by one.
    std::string field;
    bool quoted = false;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (quoted) {
            if (c != '"') {
                field += c;
            } else if (i + 1 < text.size() && text[i + 1] == '"') {
                field += '"';
                ++i;
            } else {
                quoted = false;
            }
            continue;
        }
        switch (c) {
            case '"':
                quoted = true;
                break;
            case ',':
                sink.Field(field);
                field.clear();
                break;
            case '\r':
                break;
            case '\n':
                sink.Field(field);
                field.clear();
                sink.End();
                break;
            default:
                field += c;
        }
    }
    sink.Field(field);
    sink.End();
}

// The field as written: quoted, with inner quotes doubled, when it holds a comma, a double
// quote, LF or CR; otherwise unchanged.
// A whole number is written in plain decimal digits, nothing as the empty field.
std::string Field(const Value& value);

// Writes stamp lines (when given), the header and the rows to `path`, replacing the file and
// creating its folder. A text cell (stamp and header lines included) that begins with = + - @
// TAB or CR and is no plain number ("-5", "+3", "-0.5") gets a leading apostrophe, so that a
// spreadsheet shows it instead of running it. The text is built whole and replaces the file
// through a temporary file, so a failure leaves an existing file untouched. Throws
// std::system_error or std::filesystem::filesystem_error when the folder or the file cannot be
// written.
void Write(const std::string& path, const std::vector<std::string>& header,
           const std::vector<std::vector<Value>>& rows,
           const std::optional<std::vector<std::string>>& stamp = std::nullopt);

}  // namespace Tarrow::Core::Csv
