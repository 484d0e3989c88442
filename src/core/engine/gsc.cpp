// The Search Console import: pages and queries sheets, loose or zipped, into the scan result.

#include "core/base/line_reader.h"
#include "core/base/text.h"
#include "core/base/zip_reader.h"
#include "core/engine/engine.h"
#include "core/facade/csv.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <system_error>

namespace Tarrow::Core::Engine {

namespace {

// A real export is a few hundred kB; a sheet beyond this is no export and is left out like
// a damaged file, so that a small archive cannot unpack into all of memory.
constexpr size_t kMaxSheet = size_t(64) << 20;

constexpr std::string_view kPages = "pages.csv";
constexpr std::string_view kQueries = "queries.csv";

bool IsReadSheet(std::string_view name) {
    return name == kPages || name == kQueries;
}

// The lower-cased name after the last of the separators.
std::string NameAfter(std::string_view path, std::string_view separators) {
    const size_t slash = path.find_last_of(separators);
    return Text::ToLowerAscii(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

// An archive entry's name without folders; archives written on Windows may separate with '\'.
std::string SheetName(std::string_view entry) {
    return NameAfter(entry, "/\\");
}

// A loose file's name without folders: on this system a backslash belongs to the name.
std::string LooseName(std::string_view path) {
    return NameAfter(path, "/");
}

SheetSet ReadArchive(const std::string& path) {
    SheetSet set;
    const ZipReader zip(path);
    for (size_t i = 0, n = zip.Count(); i < n; ++i) {
        const std::string name = zip.Name(i);
        if (!Text::EndsWithIgnoreCase(name, ".csv")) continue;
        // Every sheet is read, so that a damaged one leaves the whole archive out; only the
        // two that are imported are kept.
        std::string bytes = zip.Read(i, kMaxSheet);
        std::string sheet = SheetName(name);
        if (IsReadSheet(sheet)) set.insert_or_assign(std::move(sheet), Text::DecodeWithBom(bytes));
    }
    return set;
}

std::string ReadLoose(const std::string& path) {
    const auto source = OpenFileSource(path);
    std::string bytes;
    char buf[64 * 1024];
    for (size_t n; (n = source->Read(buf, sizeof buf)) > 0;) {
        if (bytes.size() + n > kMaxSheet) throw std::length_error(path + ": too large for an export");
        bytes.append(buf, n);
    }
    return Text::RepairUtf8(bytes);
}

// ---- invariant number reading

constexpr bool IsWhite(char c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}
constexpr bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}
constexpr std::string_view kCurrency = "\xC2\xA4";  // the invariant culture's currency sign

// Surrounding white space, one sign (before or after the number), parentheses for a negative
// number, the currency sign, a decimal point and an exponent; ASCII digits only. Anything
// else is no number, and so is every value that is not finite ("NaN", "Infinity", 1e999):
// the store cannot write one, and a single such cell would make every later save fail.
std::optional<double> ParseInvariant(std::string_view s) {
    size_t i = 0;
    const size_t n = s.size();
    bool sign = false, negative = false, paren = false, closed = false, currency = false;
    const auto take = [&](std::string_view what) {
        if (s.substr(i, what.size()) != what) return false;
        i += what.size();
        return true;
    };

    for (;;) {
        if (i < n && IsWhite(s[i]) && !(i > 0 && (s[i - 1] == '+' || s[i - 1] == '-') && !currency)) {
            ++i;
        } else if (i < n && (s[i] == '+' || s[i] == '-') && !sign && !paren) {
            sign = true;
            negative = s[i++] == '-';
        } else if (i < n && s[i] == '(' && !sign && !paren) {
            paren = true;
            ++i;
        } else if (!currency && take(kCurrency)) {
            currency = true;
        } else {
            break;
        }
    }

    std::string clean;
    clean.reserve(n + 2);
    if (negative != paren) clean += '-';
    size_t digits = 0;
    for (; i < n && IsDigit(s[i]); ++i, ++digits) clean += s[i];
    if (i < n && s[i] == '.') {
        clean += s[i++];
        for (; i < n && IsDigit(s[i]); ++i, ++digits) clean += s[i];
    }
    if (digits == 0) return std::nullopt;
    if (i < n && (s[i] == 'e' || s[i] == 'E')) {
        size_t j = i + 1;
        if (j < n && (s[j] == '+' || s[j] == '-')) ++j;
        if (j < n && IsDigit(s[j])) {
            clean += 'e';
            clean.append(s.substr(i + 1, j - i - 1));
            for (i = j; i < n && IsDigit(s[i]); ++i) clean += s[i];
        }
    }

    while (i < n) {
        if (IsWhite(s[i])) {
            ++i;
        } else if ((s[i] == '+' || s[i] == '-') && !sign && !paren) {
            sign = true;
            if (s[i++] == '-') clean.insert(clean.begin(), '-');
        } else if (s[i] == ')' && paren && !closed) {
            closed = true;
            ++i;
        } else if (!currency && take(kCurrency)) {
            currency = true;
        } else {
            return std::nullopt;
        }
    }
    if (paren != closed) return std::nullopt;

    double value = 0;
    const auto [end, ec] = std::from_chars(clean.data(), clean.data() + clean.size(), value);
    // Out of range: too small for a double (reads 0 anyway) or too large (not finite).
    if (ec != std::errc() || end != clean.data() + clean.size() || !std::isfinite(value)) return std::nullopt;
    return value;
}

}  // namespace

std::vector<CsvRow> ReadCsv(std::string_view text) {
    std::vector<Csv::Record> records = Csv::SplitRecords(text);
    std::vector<CsvRow> rows;
    if (records.empty()) return rows;
    const Csv::Record& header = records.front();
    auto columns = std::make_shared<CsvRow::Columns>();
    for (size_t j = 0; j < header.size(); ++j) (*columns)[header[j]] = j;  // a later same name wins
    rows.reserve(records.size() - 1);
    for (size_t i = 1; i < records.size(); ++i) {
        Csv::Record& cells = records[i];
        if (cells.size() > header.size()) cells.resize(header.size());
        rows.emplace_back(columns, std::move(cells));
    }
    return rows;
}

double Num(const CsvRow& row, std::string_view column) {
    const std::optional<std::string_view> cell = row.Find(column);
    if (!cell) return 0;
    std::string text;
    text.reserve(cell->size());
    for (char c : *cell)
        if (c != '%' && c != ',') text += c;
    return ParseInvariant(text).value_or(0.0);
}

void Ingest(const SheetSet& set, ScanResult& result) {
    std::string host;
    if (const auto it = set.find(std::string(kPages)); it != set.end()) {
        Str hostText;
        for (const CsvRow& row : ReadCsv(it->second)) {
            std::string_view url;
            if (const auto top = row.Find("Top pages"))
                url = *top;
            else if (const auto page = row.Find("Page"))
                url = *page;
            const std::string h = HostFromUrl(url);
            if (h.empty()) continue;
            if (host.empty()) host = h;
            if (hostText.View() != h) hostText = Str(h);
            result.GscPages.insert_or_assign(
                HostKey{hostText, Str(NormPath(url))},
                PageStat{Num(row, "Clicks"), Num(row, "Impressions"), Num(row, "Position")});
        }
    }
    if (const auto it = set.find(std::string(kQueries)); it != set.end()) {
        std::vector<QueryRow> queries;
        for (const CsvRow& row : ReadCsv(it->second)) {
            std::string_view query;
            if (const auto top = row.Find("Top queries"))
                query = *top;
            else if (const auto plain = row.Find("Query"))
                query = *plain;
            if (query.empty()) continue;
            queries.push_back(QueryRow{std::string(query), Num(row, "Clicks"), Num(row, "Impressions"),
                                       Num(row, "Position")});
        }
        std::stable_sort(queries.begin(), queries.end(),
                         [](const QueryRow& a, const QueryRow& b) { return a.Impr > b.Impr; });
        if (!queries.empty())
            result.GscQueries.insert_or_assign(host.empty() ? "unknown" : host, std::move(queries));
    }
}

void ParseGscFiles(const std::vector<std::string>& paths, ScanResult& result) {
    SheetSet loose;
    for (const std::string& path : paths) {
        if (Text::EndsWithIgnoreCase(path, ".zip")) {
            SheetSet archive;
            try {
                archive = ReadArchive(path);
            } catch (const std::exception&) {
                continue;  // a damaged or unreadable archive is left out, without a message
            }
            Ingest(archive, result);
        } else if (Text::EndsWithIgnoreCase(path, ".csv")) {
            std::string name = LooseName(path);
            if (!IsReadSheet(name)) continue;  // no other loose sheet is ever imported
            try {
                loose.insert_or_assign(std::move(name), ReadLoose(path));
            } catch (const std::exception&) {
                // an unreadable loose sheet is left out, without a message
            }
        }
    }
    if (!loose.empty()) Ingest(loose, result);
}

}  // namespace Tarrow::Core::Engine
