// Reading and writing the CSV dialect.

#include "core/facade/csv.h"

#include "core/base/files.h"

#include <charconv>

namespace Tarrow::Core::Csv {

namespace {

struct RecordSink {
    std::vector<Record> out;
    Record record;
    void Field(std::string_view field) { record.emplace_back(field); }
    void End() {
        if (record.size() > 1 || !record.front().empty()) out.push_back(std::move(record));
        record.clear();
    }
};

// A plain number with an optional sign and one decimal point or comma ("-5", "+3", "-0,5"): a
// spreadsheet reads it as the number it is.
bool IsNumber(std::string_view text) {
    if (!text.empty() && (text[0] == '+' || text[0] == '-')) text.remove_prefix(1);
    const auto digits = [&text] {
        size_t n = 0;
        while (n < text.size() && text[n] >= '0' && text[n] <= '9') ++n;
        text.remove_prefix(n);
        return n > 0;
    };
    if (!digits()) return false;
    if (text.empty()) return true;
    if (text[0] != '.' && text[0] != ',') return false;
    text.remove_prefix(1);
    return digits() && text.empty();
}

// A cell a spreadsheet would take for a formula. Hosts, paths and subjects come from whoever
// sends requests to the site, so they are never trusted to begin harmlessly.
bool LooksLikeFormula(std::string_view text) {
    if (text.empty()) return false;
    switch (text[0]) {
        case '=':
        case '+':
        case '-':
        case '@':
        case '\t':
        case '\r':
            return !IsNumber(text);
        default:
            return false;
    }
}

// `guard`: a text that a spreadsheet would take for a formula is written behind an apostrophe.
void AppendField(std::string& out, std::string_view text, bool guard = false) {
    const std::string_view mark = guard && LooksLikeFormula(text) ? "'" : "";
    if (text.find_first_of(",\"\n\r") == std::string_view::npos) {
        out += mark;
        out += text;
        return;
    }
    out += '"';
    out += mark;
    for (char c : text) {
        if (c == '"') out += '"';
        out += c;
    }
    out += '"';
}

void AppendValue(std::string& out, const Value& value, bool guard = false) {
    if (const auto* text = std::get_if<std::string>(&value.v)) {
        AppendField(out, *text, guard);
    } else if (const auto* number = std::get_if<int64_t>(&value.v)) {
        char digits[24];
        const auto res = std::to_chars(digits, digits + sizeof digits, *number);
        out.append(digits, res.ptr);
    }
}

}  // namespace

std::vector<Record> SplitRecords(std::string_view text) {
    RecordSink sink;
    Walk(text, sink);
    return std::move(sink.out);
}

std::string Field(const Value& value) {
    std::string out;
    AppendValue(out, value);
    return out;
}

void Write(const std::string& path, const std::vector<std::string>& header,
           const std::vector<std::vector<Value>>& rows,
           const std::optional<std::vector<std::string>>& stamp) {
    std::string text;
    if (stamp)
        for (const std::string& line : *stamp) {
            AppendField(text, line, true);
            text += '\n';
        }
    for (size_t i = 0; i < header.size(); ++i) {
        if (i) text += ',';
        AppendField(text, header[i], true);
    }
    text += '\n';
    for (const auto& row : rows) {
        for (size_t i = 0; i < row.size(); ++i) {
            if (i) text += ',';
            AppendValue(text, row[i], true);
        }
        text += '\n';
    }
    Files::WriteExport(path, text);
}

}  // namespace Tarrow::Core::Csv
