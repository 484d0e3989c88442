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
