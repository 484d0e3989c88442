// Reading a large store document in parts on several threads. Each list of the document, each
// collection of a property and each run of about a megabyte of a property's map is one complete
// JSON value, or a run of members, inside the text; a first pass checks the document's own
// object and the properties' objects, reads their small members and marks those values, then
// each value is read on a worker with a parser of its own, and the results are put together in
// file order (a repeated member, host or map key keeps the later value, and the first place). The
// read still fails as a whole; when several parts fail, the failure earliest in the text is the
// one reported.

#include "core/store/json_reader.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <thread>

namespace Tarrow::Core::JsonCodec {

namespace {

using namespace Parsing;

std::atomic<size_t> gPartsFrom{size_t{4} << 20};

// A record's field table, by index.
template <class R>
constexpr size_t kFieldCount = std::tuple_size_v<std::remove_cvref_t<decltype(Fields<R>::list)>>;
template <class R, size_t I>
using MemberOf = std::remove_cvref_t<decltype(std::declval<R&>().*(std::get<I>(Fields<R>::list).member))>;
template <class R>
constexpr auto kNames =
    std::apply([](const auto&... f) { return std::array<std::string_view, kFieldCount<R>>{f.name...}; },
               Fields<R>::list);
// The index of the member named `key`; kFieldCount<R> for none.
template <class R>
size_t FieldOf(std::string_view key) {
    for (size_t k = 0; k < kFieldCount<R>; ++k)
        if (kNames<R>[k] == key) return k;
    return kFieldCount<R>;
}

constexpr auto& kDocFields = Fields<TarrowDoc>::list;
constexpr size_t kDocFieldCount = kFieldCount<TarrowDoc>;
template <size_t I>
using DocMember = MemberOf<TarrowDoc, I>;
constexpr auto& kDocNames = kNames<TarrowDoc>;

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

constexpr auto& kSiteFields = Fields<SiteDoc>::list;
constexpr size_t kSiteFieldCount = kFieldCount<SiteDoc>;
template <size_t I>
using SiteMember = MemberOf<SiteDoc, I>;
constexpr auto& kSiteNames = kNames<SiteDoc>;

// The bracket that opens a member a worker may read: '{' for a map, '[' for a list, 0 otherwise.
template <class M>
constexpr char OpenOf() {
    if constexpr (IsOptional<M>::value && !std::is_same_v<M, OptString>) {
        using X = typename M::value_type;
        if constexpr (IsDocMap<X>::value) return '{';
        if constexpr (IsVector<X>::value) return '[';
    }
    return 0;
}
template <size_t... I>
constexpr std::array<char, kSiteFieldCount> SiteOpens(std::index_sequence<I...>) {
    return {OpenOf<SiteMember<I>>()...};
}
constexpr auto kSiteOpen = SiteOpens(std::make_index_sequence<kSiteFieldCount>{});

// A map of records, which is read in runs: its entries are large enough that marking each one
// costs little beside reading it. Other maps are read whole, by one worker each.
template <class M>
constexpr bool InRuns() {
    if constexpr (OpenOf<M>() == '{')
        return Record<typename Unwrap<typename M::value_type::mapped_type>::type>;
    return false;
}
template <size_t... I>
constexpr std::array<bool, kSiteFieldCount> SiteRuns(std::index_sequence<I...>) {
    return {InRuns<SiteMember<I>>()...};
}
constexpr auto kSiteRuns = SiteRuns(std::make_index_sequence<kSiteFieldCount>{});

struct Part {
    std::string_view text;            // the value, inside the whole text; for a run, the members
    size_t field;                     // the document's member it belongs to
    std::string host;                 // for a property: its key under "sites"
    size_t member = kSiteFieldCount;  // for a collection of a property: which one
    bool run = false;                 // a run of the members of a property's map
    std::optional<StrList> list;
    std::optional<SiteDoc> site;  // the property, or the one member read
    std::optional<Failure> failure;
    std::exception_ptr error;
};

// One property under "sites", as the first pass met it.
struct SiteRec {
    std::string host;
    size_t whole = std::string::npos;           // the part that reads it whole (it is no object)
    std::optional<SiteDoc> here;                // the members read in the first pass
    std::vector<size_t> from[kSiteFieldCount];  // the parts that give a member, in order; none: as read here
};

// Reads a property's member part into the member of a blank record.
template <size_t... I>
void ReadMember(od::parser& parser, Part& p, std::string_view text, size_t room, ptrdiff_t shift,
                std::index_sequence<I...>) {
    (void)((p.member == I ? (
                                [&] {
                                    if constexpr (OpenOf<SiteMember<I>>() != 0) {
                                        using X = typename SiteMember<I>::value_type;
                                        p.site.emplace();
                                        (*p.site).*(std::get<I>(kSiteFields).member) =
                                            ReadDocument<X>(parser, text, room, shift, 3);
                                    }
                                }(),
                                true)
                          : false) ||
           ...);
}

// A member that the first pass found to be an empty map.
template <size_t... I>
void SetEmpty(SiteDoc& site, size_t member, std::index_sequence<I...>) {
    (void)((member == I ? (
                              [&] {
                                  if constexpr (OpenOf<SiteMember<I>>() == '{')
                                      (site.*(std::get<I>(kSiteFields).member)).emplace();
                              }(),
                              true)
                        : false) ||
           ...);
}

// Moves the entries of a map that is dropped afterwards to the end of another; a key already
// there keeps its place and takes the value.
template <class V>
void MoveEntries(DocMap<V>& from, DocMap<V>& to) {
    auto& entries = const_cast<std::vector<std::pair<std::string, V>>&>(from.values_container());
    for (auto& [key, value] : entries) to.insert_or_assign(std::move(key), std::move(value));
    from.clear();
}

// The property put together from the first pass and its parts.
template <size_t... I>
SiteDoc JoinSite(SiteRec& rec, std::vector<Part>& parts, std::index_sequence<I...>) {
    SiteDoc site = std::move(*rec.here);
    (
        [&] {
            constexpr auto member = std::get<I>(kSiteFields).member;
            const std::vector<size_t>& from = rec.from[I];
            if constexpr (OpenOf<SiteMember<I>>() != 0) {
                if (from.empty()) return;
                auto& to = site.*member;
                to = std::move((*parts[from[0]].site).*member);
                if constexpr (OpenOf<SiteMember<I>>() == '{') {
                    size_t total = to->size();
                    for (size_t k = 1; k < from.size(); ++k)
                        total += ((*parts[from[k]].site).*member)->size();
                    to->reserve(total);
                    for (size_t k = 1; k < from.size(); ++k)
                        MoveEntries(*((*parts[from[k]].site).*member), *to);
                }
            }
        }(),
        ...);
    return site;
}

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

// Marks the parts of one property for the workers, reading its small members here. A value
// that is no object is read whole by a worker.
void FirstPassSite(Reader& r, od::value& sv, SiteRec& rec, std::vector<Part>& parts) {
    const std::string_view tok = sv.raw_json_token();
    if (tok[0] != '{') {
        parts.push_back(Part{ValueText(r, sv), kSites, rec.host, kSiteFieldCount, false, {}, {}, {}, {}});
        rec.whole = parts.size() - 1;
        return;
    }
    const size_t runBytes = std::max<size_t>(1, gPartsFrom.load() / 4);
    try {
        Cursor sc{r, sv, 2};
        r.Enter(sc, tok);
        od::object site;
        r.Check(sv.get_object().get(site), tok.data());
        rec.here.emplace();
        for (auto mr : site) {
            od::field mf;
            r.Check(std::move(mr).get(mf));
            const std::string_view key = r.KeyOf(mf);
            od::value& mv = mf.value();
            Cursor mc{r, mv, 3};
            try {
                const size_t m = FieldOf<SiteDoc>(key);
                const std::string_view mtok = mv.raw_json_token();
                const char open = m < kSiteFieldCount ? kSiteOpen[m] : 0;
                if (open != 0 && mtok[0] == open && !kSiteRuns[m]) {
                    parts.push_back(Part{ValueText(r, mv), kSites, rec.host, m, false, {}, {}, {}, {}});
                    rec.from[m] = {parts.size() - 1};
                } else if (open != 0 && mtok[0] == open) {
                    // A map is read in runs of members of about runBytes each.
                    rec.from[m].clear();
                    r.Enter(mc, mtok);
                    od::object map;
                    r.Check(mv.get_object().get(map), mtok.data());
                    const char* runFrom = nullptr;
                    const char* runTo = nullptr;
                    auto emit = [&] {
                        parts.push_back(Part{std::string_view(runFrom, static_cast<size_t>(runTo - runFrom)),
                                             kSites,
                                             rec.host,
                                             m,
                                             true,
                                             {},
                                             {},
                                             {},
                                             {}});
                        rec.from[m].push_back(parts.size() - 1);
                        runFrom = nullptr;
                    };
                    for (auto er : map) {
                        od::field ef;
                        r.Check(std::move(er).get(ef));
                        const char* keyQuote = ef.key().raw() - 1;
                        const std::string_view value = ValueText(r, ef.value());
                        if (!runFrom) runFrom = keyQuote;
                        runTo = value.data() + value.size();
                        if (static_cast<size_t>(runTo - runFrom) >= runBytes) emit();
                    }
                    if (runFrom) emit();
                    if (rec.from[m].empty())
                        SetEmpty(*rec.here, m, std::make_index_sequence<kSiteFieldCount>{});
                } else if (m < kSiteFieldCount) {
                    ReadField(r, mc, *rec.here, m, std::make_index_sequence<kSiteFieldCount>{});
                    rec.from[m].clear();
                } else {
                    r.Skip(mc);  // a member no record knows
                }
            } catch (Failure& fail) {
                fail.path.emplace_back(std::string(key), std::string::npos);
                throw;
            }
        }
    } catch (Failure& fail) {
        fail.path.emplace_back(rec.host, std::string::npos);
        throw;
    }
}

void ReadPart(od::parser& parser, Part& p, const char* base, size_t capacity) {
    const auto offset = static_cast<size_t>(p.text.data() - base);
    const size_t room = capacity - offset;
    try {
        if (p.run) {
            // The members alone are no JSON value: read them between braces of their own.
            std::string wrapped;
            wrapped.reserve(p.text.size() + 2 + Json::kReadPadding);
            wrapped.append("{").append(p.text).append("}");
            ReadMember(parser, p, wrapped, wrapped.capacity(), static_cast<ptrdiff_t>(offset) - 1,
                       std::make_index_sequence<kSiteFieldCount>{});
        } else if (p.member < kSiteFieldCount) {
            ReadMember(parser, p, p.text, room, static_cast<ptrdiff_t>(offset),
                       std::make_index_sequence<kSiteFieldCount>{});
        } else if (p.field == kSites) {
            p.site = ReadDocument<SiteDoc>(parser, p.text, room, static_cast<ptrdiff_t>(offset), 2);
        } else {
            p.list = ReadDocument<StrList>(parser, p.text, room, static_cast<ptrdiff_t>(offset), 1);
        }
    } catch (Failure& f) {
        if (p.member < kSiteFieldCount)
            f.path.emplace_back(std::string(kSiteNames[p.member]), std::string::npos);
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
    // Each worker keeps its parser, and the buffers it grew for its first part, the largest.
    std::atomic<size_t> next{0};
    JsonCodec::OnWorkers(order.size(), [&] {
        od::parser parser;
        for (size_t i; (i = next.fetch_add(1)) < order.size();)
            ReadPart(parser, parts[order[i]], base, capacity);
    });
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
    std::vector<SiteRec> siteRecs;  // the properties of the last "sites" read in parts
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
                    const size_t field = FieldOf<TarrowDoc>(key);
                    const char open = fv.raw_json_token()[0];
                    if (field < kDocFieldCount && kIsList[field] && open == '[') {
                        parts.push_back(
                            Part{ValueText(r, fv), field, {}, kSiteFieldCount, false, {}, {}, {}, {}});
                        listFrom[field] = parts.size() - 1;
                    } else if (field == kSites && open == '{') {
                        r.Enter(c, fv.raw_json_token());
                        od::object sites;
                        r.Check(fv.get_object().get(sites));
                        sitesInParts = true;
                        siteRecs.clear();
                        for (auto sr : sites) {
                            od::field sf;
                            r.Check(std::move(sr).get(sf));
                            SiteRec& rec = siteRecs.emplace_back();
                            rec.host = r.KeyOf(sf);
                            FirstPassSite(r, sf.value(), rec, parts);
                        }
                    } else if (field < kDocFieldCount) {
                        ReadField(r, c, out, field, std::make_index_sequence<kDocFieldCount>{});
                        if (kIsList[field]) listFrom[field] = std::string::npos;
                        if (field == kSites) sitesInParts = false, siteRecs.clear();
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
        std::vector<std::optional<SiteDoc>> joined(siteRecs.size());
        JsonCodec::ForEach(siteRecs.size(), [&](size_t i) {
            SiteRec& rec = siteRecs[i];
            if (rec.whole != std::string::npos)
                joined[i] = std::move(parts[rec.whole].site);
            else
                joined[i] = JoinSite(rec, parts, std::make_index_sequence<kSiteFieldCount>{});
        });
        out.Sites.emplace();
        out.Sites->reserve(siteRecs.size());
        for (size_t i = 0; i < siteRecs.size(); ++i)
            out.Sites->insert_or_assign(std::move(siteRecs[i].host), std::move(joined[i]));
    }
    return out;
}

}  // namespace Parsing

}  // namespace Tarrow::Core::JsonCodec
