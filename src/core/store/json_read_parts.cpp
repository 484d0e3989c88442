// Reading a large store document in parts on several threads. Each property under "sites" and
// each list of the document is one complete JSON value inside the text; a first pass checks the
// document's own object, reads its small members and marks those values, then each value is read
// on a worker with a parser of its own, in place, and the results are put together in file order
// (a repeated member or host keeps the later value, and the first place). The read still fails as
// a whole; when several parts fail, the failure earliest in the text is the one reported.

#include "core/store/json_reader.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <thread>

namespace Tarrow::Core::JsonCodec {

namespace {

using namespace Parsing;

std::atomic<size_t> gPartsFrom{size_t{4} << 20};

constexpr auto& kDocFields = Fields<TarrowDoc>::list;
constexpr size_t kDocFieldCount = std::tuple_size_v<std::remove_cvref_t<decltype(kDocFields)>>;

template <size_t I>
using DocMember = std::remove_cvref_t<decltype(std::declval<TarrowDoc&>().*(std::get<I>(kDocFields).member))>;

constexpr auto kDocNames = std::apply(
    [](const auto&... f) { return std::array<std::string_view, kDocFieldCount>{f.name...}; }, kDocFields);

template <size_t... I>
constexpr std::array<bool, kDocFieldCount> ListMembers(std::index_sequence<I...>) {
    return {std::is_same_v<DocMember<I>, std::optional<StrList>>...};
}
constexpr auto kIsList = ListMembers(std::make_index_sequence<kDocFieldCount>{});

template <size_t... I>
constexpr size_t SitesMember(std::index_sequence<I...>) {
    size_t at = kDocFieldCount;
    ((std::is_same_v<DocMember<I>, std::optional<DocMap<std::optional<SiteDoc>>>> ? (at = I, 0) : 0), ...);
    return at;
}
constexpr size_t kSites = SitesMember(std::make_index_sequence<kDocFieldCount>{});
static_assert(kSites < kDocFieldCount);

size_t DocField(std::string_view key) {
    for (size_t k = 0; k < kDocFieldCount; ++k)
        if (kDocNames[k] == key) return k;
    return kDocFieldCount;
}

template <size_t... I>
void SetList(TarrowDoc& doc, size_t which, std::optional<StrList>&& list, std::index_sequence<I...>) {
    (void)((which == I ? (
                             [&] {
                                 if constexpr (std::is_same_v<DocMember<I>, std::optional<StrList>>)
                                     doc.*(std::get<I>(kDocFields).member) = std::move(list);
                             }(),
                             true)
                       : false) ||
           ...);
}

struct Part {
    std::string_view text;  // the value, inside the whole text
    size_t field;           // the document's member it belongs to
    std::string host;       // for a property: its key under "sites"
    std::optional<StrList> list;
    std::optional<SiteDoc> site;
    std::optional<Failure> failure;
    std::exception_ptr error;
};

// The text of the value at the cursor, which the parser then passes over.
std::string_view ValueText(const Reader& r, od::value& v) {
    const std::string_view tok = v.raw_json_token();
    std::string_view raw;
    if (tok[0] == '{') {
        od::object o;
        r.Check(v.get_object().get(o), tok.data());
        r.Check(o.raw_json().get(raw), tok.data());
    } else if (tok[0] == '[') {
        od::array a;
        r.Check(v.get_array().get(a), tok.data());
        r.Check(a.raw_json().get(raw), tok.data());
    } else {
        raw = tok;
    }
    return Trimmed(raw);
}

void ReadPart(Part& p, const char* base, size_t capacity) {
    const auto offset = static_cast<size_t>(p.text.data() - base);
    const size_t room = capacity - offset;
    try {
        if (p.field == kSites)
            p.site = ReadDocument<SiteDoc>(p.text, room, static_cast<ptrdiff_t>(offset), 2);
        else
            p.list = ReadDocument<StrList>(p.text, room, static_cast<ptrdiff_t>(offset), 1);
    } catch (Failure& f) {
        if (p.field == kSites) f.path.emplace_back(p.host, std::string::npos);
        f.path.emplace_back(std::string(kDocNames[p.field]), std::string::npos);
        p.failure = std::move(f);
    } catch (...) {
        p.error = std::current_exception();
    }
}

void ReadParts(std::vector<Part>& parts, const char* base, size_t capacity) {
    std::vector<size_t> order(parts.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::sort(order.begin(), order.end(),
              [&](size_t a, size_t b) { return parts[a].text.size() > parts[b].text.size(); });
    std::atomic<size_t> next{0};
    auto work = [&] {
        for (size_t i; (i = next.fetch_add(1)) < order.size();) ReadPart(parts[order[i]], base, capacity);
    };
    JsonCodec::OnWorkers(parts.size(), work);
}

}  // namespace

size_t PartsThreshold() {
    return gPartsFrom.load();
}

size_t SetPartsThreshold(size_t bytes) {
    return gPartsFrom.exchange(bytes);
}

namespace Parsing {

bool ReadsInParts(size_t textSize) {
    return textSize >= gPartsFrom.load();
}

std::optional<TarrowDoc> ReadInParts(std::string_view text, size_t capacity) {
    simdjson::padded_string copy;
    const char* base = text.data();
    if (capacity < text.size() + simdjson::SIMDJSON_PADDING) {
        copy = simdjson::padded_string(text);
        base = copy.data();
        capacity = copy.length() + simdjson::SIMDJSON_PADDING;
    }

    TarrowDoc out;
    std::vector<Part> parts;
    size_t listFrom[kDocFieldCount];  // the part whose value a list member takes; npos: as read here
    std::fill(std::begin(listFrom), std::end(listFrom), std::string::npos);
    bool sitesInParts = false;
    std::vector<size_t> siteParts;  // the properties of the last "sites" read in parts
    std::optional<Failure> first;

    {
        const simdjson::padded_string_view view(base, text.size(), capacity);
        od::parser parser;
        od::document doc;
        const auto scan = parser.iterate(view).get(doc);
        if (scan != simdjson::SUCCESS)
            throw Failure{std::string("invalid JSON: ") + simdjson::error_message(scan),
                          LocateScanError(text, scan),
                          {}};
        Reader r(base, text.size(), 0, doc);
        try {
            std::string_view tok;
            r.Check(doc.raw_json_token().get(tok), base);
            if (tok[0] == 'n') {
                r.ExpectNull(tok);
                if (tok.data() + tok.size() != base + text.size())
                    r.Fail(tok.data() + tok.size(), "invalid JSON: more text after the JSON value");
                return std::nullopt;
            }
            if (tok[0] != '{') r.Fail(tok.data(), std::string("expected an object, found ") + KindOf(tok));
            od::value top;
            r.Check(doc.get_value().get(top), tok.data());
            od::object root;
            r.Check(top.get_object().get(root), tok.data());
            for (auto fr : root) {
                od::field f;
                r.Check(std::move(fr).get(f));
                const std::string_view key = r.KeyOf(f);
                od::value& fv = f.value();
                Cursor c{r, fv, 1};
                try {
                    const size_t field = DocField(key);
                    const char open = fv.raw_json_token()[0];
                    if (field < kDocFieldCount && kIsList[field] && open == '[') {
                        parts.push_back(Part{ValueText(r, fv), field, {}, {}, {}, {}, {}});
                        listFrom[field] = parts.size() - 1;
                    } else if (field == kSites && open == '{') {
                        r.Enter(c, fv.raw_json_token());
                        od::object sites;
                        r.Check(fv.get_object().get(sites));
                        sitesInParts = true;
                        siteParts.clear();
                        for (auto sr : sites) {
                            od::field sf;
                            r.Check(std::move(sr).get(sf));
                            std::string host(r.KeyOf(sf));
                            od::value& sv = sf.value();
                            parts.push_back(Part{ValueText(r, sv), field, std::move(host), {}, {}, {}, {}});
                            siteParts.push_back(parts.size() - 1);
                        }
                    } else if (field < kDocFieldCount) {
                        ReadField(r, c, out, field, std::make_index_sequence<kDocFieldCount>{});
                        if (kIsList[field]) listFrom[field] = std::string::npos;
                        if (field == kSites) sitesInParts = false, siteParts.clear();
                    } else {
                        r.Skip(c);
                    }
                } catch (Failure& fail) {
                    fail.path.emplace_back(std::string(key), std::string::npos);
                    throw;
                }
            }
            const char* rest = nullptr;
            if (doc.current_location().get(rest) == simdjson::SUCCESS)
                r.Fail(rest, "invalid JSON: more text after the JSON value");
        } catch (Failure& f) {
            first = std::move(f);
        }
    }  // the first pass's parser is gone before the parts take theirs

    ReadParts(parts, base, capacity);
    for (auto& p : parts) {
        if (p.error) std::rethrow_exception(p.error);
        if (p.failure && (!first || p.failure->offset < first->offset)) first = std::move(p.failure);
    }
    if (first) throw std::move(*first);

    for (size_t field = 0; field < kDocFieldCount; ++field)
        if (listFrom[field] != std::string::npos)
            SetList(out, field, std::move(parts[listFrom[field]].list),
                    std::make_index_sequence<kDocFieldCount>{});
    if (sitesInParts) {
        out.Sites.emplace();
        out.Sites->reserve(siteParts.size());
        for (size_t i : siteParts)
            out.Sites->insert_or_assign(std::move(parts[i].host), std::move(parts[i].site));
    }
    return out;
}

}  // namespace Parsing

}  // namespace Tarrow::Core::JsonCodec
