// The Search Console import: pages and queries sheets, loose or zipped, into the scan result.

#include "core/base/culture.h"
#include "core/base/format.h"
#include "core/base/line_reader.h"
#include "core/base/text.h"
#include "core/base/zip_reader.h"
#include "core/engine/engine.h"
#include "core/facade/csv.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <system_error>

namespace Tarrow::Core {

// Fills a sheet from the CSV walk: the first kept record is the header, each later one a row;
// a record of one empty field is dropped, as SplitRecords drops it.
struct CsvSheetBuilder {
    CsvSheet& sheet;
    std::vector<std::string> header;
    bool inHeader = true;
    size_t fields = 0;       // of the current record
    bool firstEmpty = false;  // the current record's first field is empty
    size_t begin = 0;         // where the current record's cells begin
    size_t cells = 0;

    static CsvSheet Read(std::string_view text) {
        CsvSheet sheet;
        // At most one row per line: reserved once, so the offsets never grow by doubling.
        const size_t lines = static_cast<size_t>(std::count(text.begin(), text.end(), '\n')) + 1;
        sheet.ends_.reserve(std::min(lines, kMaxCsvCells));
        CsvSheetBuilder builder{sheet, {}};
        Csv::Walk(text, builder);
        return sheet;
    }

    void Field(std::string_view field) {
        if (fields++ == 0) firstEmpty = field.empty();
        if (inHeader) {
            if (++cells > kMaxCsvCells) throw CsvTooLarge("more than " + std::to_string(kMaxCsvCells) + " cells");
            header.emplace_back(field);
            return;
        }
        if (fields > sheet.width_) return;
        for (size_t n = field.size();; n >>= 7) {
            if (n < 0x80) {
                sheet.cells_ += static_cast<char>(n);
                break;
            }
            sheet.cells_ += static_cast<char>((n & 0x7F) | 0x80);
        }
        sheet.cells_ += field;
    }
    void End() {
        const bool dropped = fields == 1 && firstEmpty;
        const size_t kept = std::min(fields, sheet.width_);
        fields = 0;
        if (inHeader) {
            if (dropped) {
                header.clear();
                cells = 0;
                return;
            }
            for (size_t j = 0; j < header.size(); ++j) sheet.columns_[header[j]] = j;  // a later same name wins
            sheet.width_ = header.size();
            inHeader = false;
            return;
        }
        if (dropped) {
            sheet.cells_.resize(begin);
            return;
        }
        cells += kept;
        if (cells > kMaxCsvCells) throw CsvTooLarge("more than " + std::to_string(kMaxCsvCells) + " cells");
        if (sheet.cells_.size() > UINT32_MAX) throw CsvTooLarge("too large to index");
        sheet.ends_.push_back(static_cast<uint32_t>(sheet.cells_.size()));
        begin = sheet.cells_.size();
    }
};

CsvRow CsvSheet::at(size_t row) const {
    if (row >= ends_.size()) throw std::out_of_range("no such row");
    return CsvRow(this, row);
}

std::optional<std::string_view> CsvRow::Find(std::string_view column) const {
    const auto it = sheet_->columns_.find(column);
    if (it == sheet_->columns_.end()) return std::nullopt;
    const std::string& cells = sheet_->cells_;
    size_t at = row_ == 0 ? 0 : sheet_->ends_[row_ - 1];
    const size_t end = sheet_->ends_[row_];
    for (size_t j = 0; at < end; ++j) {
        size_t n = 0;
        for (int shift = 0;; shift += 7) {
            const auto b = static_cast<unsigned char>(cells[at++]);
            n |= static_cast<size_t>(b & 0x7F) << shift;
            if (b < 0x80) break;
        }
        if (j == it->second) return std::string_view(cells).substr(at, n);
        at += n;
    }
    return std::string_view();
}

}  // namespace Tarrow::Core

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

CsvSheet ReadCsv(std::string_view text) {
    return CsvSheetBuilder::Read(text);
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
    std::optional<CsvSheet> pages, queries;
    if (const auto it = set.find(std::string(kPages)); it != set.end()) pages = ReadCsv(it->second);
    if (const auto it = set.find(std::string(kQueries)); it != set.end()) queries = ReadCsv(it->second);
    std::string host;
    if (pages) {
        Str hostText;
        for (const CsvRow& row : *pages) {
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
    if (queries) {
        std::vector<QueryRow> rows;
        for (const CsvRow& row : *queries) {
            std::string_view query;
            if (const auto top = row.Find("Top queries"))
                query = *top;
            else if (const auto plain = row.Find("Query"))
                query = *plain;
            if (query.empty()) continue;
            rows.push_back(QueryRow{std::string(query), Num(row, "Clicks"), Num(row, "Impressions"),
                                       Num(row, "Position")});
        }
        std::stable_sort(rows.begin(), rows.end(),
                         [](const QueryRow& a, const QueryRow& b) { return a.Impr > b.Impr; });
        if (!rows.empty())
            result.GscQueries.insert_or_assign(host.empty() ? "unknown" : host, std::move(rows));
    }
}

namespace {

std::string TooLargeNote(const std::string& path) {
    return "Left out " + path + ": it holds more than " +
           Format::Number(static_cast<int64_t>(kMaxCsvCells), "N0", Culture::Invariant()) +
           " cells, more than any Search Console export.";
}

}  // namespace

void ParseGscFiles(const std::vector<std::string>& paths, ScanResult& result) {
    SheetSet loose;
    std::vector<std::string> loosePaths;
    for (const std::string& path : paths) {
        if (Text::EndsWithIgnoreCase(path, ".zip")) {
            SheetSet archive;
            try {
                archive = ReadArchive(path);
            } catch (const std::exception&) {
                continue;  // a damaged or unreadable archive is left out, without a message
            }
            try {
                Ingest(archive, result);
            } catch (const CsvTooLarge&) {
                result.Notes.push_back(TooLargeNote(path));
            }
        } else if (Text::EndsWithIgnoreCase(path, ".csv")) {
            std::string name = LooseName(path);
            if (!IsReadSheet(name)) continue;  // no other loose sheet is ever imported
            try {
                loose.insert_or_assign(std::move(name), ReadLoose(path));
                loosePaths.push_back(path);
            } catch (const std::exception&) {
                // an unreadable loose sheet is left out, without a message
            }
        }
    }
    if (loose.empty()) return;
    try {
        Ingest(loose, result);
    } catch (const CsvTooLarge&) {
        // The loose sheets are one set: the one past the cap takes the other with it.
        for (const std::string& path : loosePaths) result.Notes.push_back(TooLargeNote(path));
    }
}

}  // namespace Tarrow::Core::Engine
