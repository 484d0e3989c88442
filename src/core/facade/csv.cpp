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

void AppendField(std::string& out, std::string_view text) {
    if (text.find_first_of(",\"\n\r") == std::string_view::npos) {
        out += text;
        return;
    }
    out += '"';
    for (char c : text) {
        if (c == '"') out += '"';
        out += c;
    }
    out += '"';
}

void AppendValue(std::string& out, const Value& value) {
    if (const auto* text = std::get_if<std::string>(&value.v)) {
        AppendField(out, *text);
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
            AppendField(text, line);
            text += '\n';
        }
    for (size_t i = 0; i < header.size(); ++i) {
        if (i) text += ',';
        AppendField(text, header[i]);
    }
    text += '\n';
    for (const auto& row : rows) {
        for (size_t i = 0; i < row.size(); ++i) {
            if (i) text += ',';
            AppendValue(text, row[i]);
        }
        text += '\n';
    }
    Files::WriteExport(path, text);
}

}  // namespace Tarrow::Core::Csv
