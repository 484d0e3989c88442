#pragma once
// The generated JSON codec behind Ctx and CtxIndent: one field table per record (JSON name and
// member, in declaration order), from which the writer below and the reader in json_reader.h
// are built at compile time.

#include "core/base/json_write.h"
#include "core/store/doc.h"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <tuple>
#include <type_traits>
#include <vector>

namespace Tarrow::Core::JsonCodec {

// Runs `work` on up to eight threads, this one among them, for a job of `parts` parts; each
// call of `work` takes parts until none is left. Fewer threads than asked is no failure.
template <class F>
void OnWorkers(size_t parts, F&& work) {
    const size_t cores = std::max<size_t>(1, std::thread::hardware_concurrency());
    const size_t threads = std::min<size_t>({parts, cores, 8});
    std::vector<std::thread> pool;
    try {
        for (size_t t = 1; t < threads; ++t) pool.emplace_back(work);
    } catch (...) {
        // No more threads to be had: the ones there are, and this one, share the parts.
    }
    work();
    for (auto& t : pool) t.join();
}

// Runs job(0) .. job(n - 1) on the workers; the first failure is passed on once all have ended.
template <class F>
void ForEach(size_t n, F&& job) {
    std::atomic<size_t> next{0};
    std::mutex failMutex;
    std::exception_ptr failure;
    OnWorkers(n, [&] {
        for (size_t i; (i = next.fetch_add(1)) < n;) {
            try {
                job(i);
            } catch (...) {
                std::lock_guard lock(failMutex);
                if (!failure) failure = std::current_exception();
            }
        }
    });
    if (failure) std::rethrow_exception(failure);
}

template <class R, class M>
struct Field {
    std::string_view name;
    M R::*member;
    // A member added to the format later is left out while it holds nothing, so that a document
    // that does not use it is written as before.
    bool omitEmpty = false;
};
// Spelled out for compilers without deduction for aggregates (the fuzz build's clang).
template <class R, class M>
Field(std::string_view, M R::*) -> Field<R, M>;
template <class R, class M>
Field(std::string_view, M R::*, bool) -> Field<R, M>;

// Whether a member is left out of the text: one marked so, absent or empty.
template <class F, class R>
bool Omitted(const F& f, const R& record) {
    const auto& m = record.*(f.member);
    if constexpr (requires { m->empty(); })
        return f.omitEmpty && (!m || m->empty());
    else
        return false;
}

template <class R>
struct Fields;

template <>
struct Fields<TarrowDoc> {
    using D = TarrowDoc;
    static constexpr std::tuple list{
        Field{"version", &D::Version}, Field{"created", &D::Created},        Field{"updated", &D::Updated},
        Field{"sites", &D::Sites},     Field{"seen_c", &D::SeenC},           Field{"seen_r", &D::SeenR},
        Field{"seen_a", &D::SeenA},    Field{"seen_f", &D::SeenF},           Field{"seen_i", &D::SeenI},
        Field{"seen_e", &D::SeenE},    Field{"seen_s", &D::SeenS},           Field{"ignored", &D::Ignored},
        Field{"reworks", &D::Reworks}, Field{"fed_logs", &D::FedLogs, true},
    };
};

template <>
struct Fields<FedLog> {
    using D = FedLog;
    static constexpr std::tuple list{
        Field{"head", &D::Head},   Field{"bytes", &D::Bytes}, Field{"hash", &D::Hash},
        Field{"lines", &D::Lines}, Field{"host", &D::Host},
    };
};

template <>
struct Fields<SiteDoc> {
    using D = SiteDoc;
    static constexpr std::tuple list{
        Field{"first_event", &D::FirstEvent},
        Field{"last_event", &D::LastEvent},
        Field{"last_scan", &D::LastScan},
        Field{"cov_first", &D::CovFirst},
        Field{"cov_last", &D::CovLast},
        Field{"lines", &D::Lines},
        Field{"skipped", &D::Skipped},
        Field{"files", &D::Files},
        Field{"pages", &D::Pages},
        Field{"queries", &D::Queries},
        Field{"gsc_asof", &D::GscAsOf},
        Field{"ext_refs", &D::ExtRefs},
        Field{"cite_t", &D::CiteT},
        Field{"disc", &D::Disc},
        Field{"ingest", &D::Ingest},
        Field{"crawlers", &D::Crawlers},
        Field{"errors", &D::Errors},
        Field{"shadow", &D::Shadow},
        Field{"dropped", &D::Dropped},
        Field{"ignored_pages", &D::IgnoredPages},
        Field{"sitemap_seen", &D::SitemapSeen},
        Field{"changes", &D::Changes},
        Field{"page_last_status", &D::PageLastStatus},
    };
};

template <>
struct Fields<PageDoc> {
    using D = PageDoc;
    static constexpr std::tuple list{
        Field{"cites", &D::Cites},
        Field{"visits", &D::Visits},
        Field{"arr", &D::Arr},
        Field{"arr_t", &D::ArrT},
        Field{"forced", &D::Forced},
        Field{"forced_why", &D::ForcedWhy},
        Field{"clicks", &D::Clicks},
        Field{"impr", &D::Impr},
        Field{"pos", &D::Pos},
        Field{"pos_hist", &D::PosHist},
        Field{"click_hist", &D::ClickHist},
    };
};

template <>
struct Fields<QueryRow> {
    using D = QueryRow;
    static constexpr std::tuple list{
        Field{"query", &D::Query},
        Field{"clicks", &D::Clicks},
        Field{"impr", &D::Impr},
        Field{"pos", &D::Pos},
    };
};

template <>
struct Fields<IngestDoc> {
    using D = IngestDoc;
    static constexpr std::tuple list{Field{"bots", &D::Bots}, Field{"first", &D::First},
                                     Field{"last", &D::Last}};
};

template <>
struct Fields<CrawlerDoc> {
    using D = CrawlerDoc;
    static constexpr std::tuple list{
        Field{"kind", &D::Kind},
        Field{"hits", &D::Hits},
        Field{"first", &D::First},
        Field{"last", &D::Last},
    };
};

template <>
struct Fields<ChangeRec> {
    using D = ChangeRec;
    static constexpr std::tuple list{Field{"date", &D::Date}, Field{"kind", &D::Kind},
                                     Field{"labels", &D::Labels}};
};

template <class T>
concept Record = requires {
    Fields<T>::list;
};

template <class T>
struct IsDocMap : std::false_type {};
template <class V>
struct IsDocMap<DocMap<V>> : std::true_type {};

template <class T>
struct IsVector : std::false_type {};
template <class E>
struct IsVector<std::vector<E>> : std::true_type {};

template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};

// The positional array forms of the two row records.
struct ErrRowConverter {
    static void Write(JsonWriter& w, const ErrRow& row);
    template <class Cursor>
    static ErrRow Read(Cursor& at);
};
struct ShadowRowConverter {
    static void Write(JsonWriter& w, const ShadowRow& row);
    template <class Cursor>
    static ShadowRow Read(Cursor& at);
};

// ---- writing

template <class T>
void Write(JsonWriter& w, const T& v);

inline void WriteOne(JsonWriter& w, const OptString& s) {
    s ? w.String(*s) : w.Null();
}
inline void WriteOne(JsonWriter& w, const std::string& s) {
    w.String(s);
}
inline void WriteOne(JsonWriter& w, int32_t v) {
    w.Int(v);
}
inline void WriteOne(JsonWriter& w, int64_t v) {
    w.Int(v);
}
inline void WriteOne(JsonWriter& w, double v) {
    w.Double(v);
}
inline void WriteOne(JsonWriter& w, bool v) {
    w.Bool(v);
}
inline void WriteOne(JsonWriter& w, const ErrRow& row) {
    ErrRowConverter::Write(w, row);
}
inline void WriteOne(JsonWriter& w, const ShadowRow& row) {
    ShadowRowConverter::Write(w, row);
}

template <class T>
void Write(JsonWriter& w, const T& v) {
    if constexpr (IsOptional<T>::value && !std::is_same_v<T, OptString>) {
        if (v)
            Write(w, *v);
        else
            w.Null();
    } else if constexpr (IsVector<T>::value) {
        w.BeginArray();
        for (const auto& e : v) Write(w, e);
        w.EndArray();
    } else if constexpr (IsDocMap<T>::value) {
        w.BeginObject();
        for (const auto& [key, value] : v) {
            w.Key(key);
            Write(w, value);
        }
        w.EndObject();
    } else if constexpr (Record<T>) {
        w.BeginObject();
        std::apply(
            [&](const auto&... f) {
                ((Omitted(f, v) ? void() : (w.PlainKey(f.name), Write(w, v.*(f.member)))), ...);
            },
            Fields<T>::list);
        w.EndObject();
    } else {
        WriteOne(w, v);
    }
}

// A generous estimate of the compact text's size, to set room aside once: room never written
// costs no memory, while growing the text copies it. Numbers count their longest form; a long
// list or map is judged by a sample of its entries, with a quarter more for safety.
template <class T>
size_t Estimate(const T& v);

template <class Seq, class Size>
size_t EstimateRange(const Seq& seq, Size&& entrySize) {
    constexpr size_t kSample = 64;
    const size_t n = seq.size();
    if (n <= 4 * kSample) {
        size_t sum = 2;
        for (const auto& e : seq) sum += entrySize(e);
        return sum;
    }
    size_t sum = 0;
    for (size_t i = 0; i < kSample; ++i) sum += entrySize(seq[i * n / kSample]);
    return 2 + sum * n / kSample * 5 / 4;
}

template <class T>
size_t Estimate(const T& v) {
    if constexpr (std::is_same_v<T, OptString>) {
        return v ? v->size() + 2 : 4;
    } else if constexpr (IsOptional<T>::value) {
        return v ? Estimate(*v) : 4;
    } else if constexpr (IsVector<T>::value) {
        return EstimateRange(v, [](const auto& e) { return Estimate(e) + 1; });
    } else if constexpr (IsDocMap<T>::value) {
        return EstimateRange(v.values_container(),
                             [](const auto& kv) { return kv.first.size() + 4 + Estimate(kv.second); });
    } else if constexpr (Record<T>) {
        return std::apply(
            [&](const auto&... f) {
                return (size_t{2} + ... + (f.name.size() + 4 + Estimate(v.*(f.member))));
            },
            Fields<T>::list);
    } else if constexpr (std::is_same_v<T, ErrRow>) {
        return 13 + Estimate(v.Time) + Estimate(v.Bot) + Estimate(v.Path) + Estimate(v.Status);
    } else if constexpr (std::is_same_v<T, ShadowRow>) {
        return 6 * 12 + Estimate(v.Bucket) + Estimate(v.Path);
    } else if constexpr (std::is_same_v<T, std::string>) {
        return v.size() + 2;
    } else {
        return 25;  // a number or a boolean
    }
}

// ---- reading (json_reader.h, json_read.cpp); instantiated for the types of Ctx and CtxIndent

// Reads one whole text. `capacity` is how many bytes are readable from `text.data()`; with
// kReadPadding spare bytes the text is parsed in place.
template <class T>
std::optional<T> Read(std::string_view text, size_t capacity);

// A store document of at least this many bytes of text is read and written in parts on several
// threads. SetPartsThreshold returns the size it replaces; tests use it to take both roads.
size_t PartsThreshold();
size_t SetPartsThreshold(size_t bytes);

// Writes the document compact, each property and each list written on a worker of its own and
// then joined in order: the same text as Write.
void WriteInParts(JsonWriter& w, const TarrowDoc& doc);

}  // namespace Tarrow::Core::JsonCodec
