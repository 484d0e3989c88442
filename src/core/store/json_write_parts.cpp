// Writing a large store document in parts: each property under "sites" and each list of the
// document is written on a worker into a text of its own, and the document's own object is then
// written around those texts in order. The text is the same as a writer on one thread makes.

#include "core/store/json_codec.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <thread>
#include <variant>

namespace Tarrow::Core::JsonCodec {

namespace {

struct Piece {
    std::variant<const SiteDoc*, const StrList*> value;
    std::string text;
    std::exception_ptr error;
};

template <class F>
void ForEachMember(const TarrowDoc& doc, F&& f) {
    std::apply(
        [&](const auto&... field) {
            ((Omitted(field, doc) ? void() : f(field.name, doc.*(field.member))), ...);
        },
        Fields<TarrowDoc>::list);
}

using SitesMap = DocMap<std::optional<SiteDoc>>;

}  // namespace

void WriteInParts(JsonWriter& w, const TarrowDoc& doc) {
    std::vector<Piece> pieces;
    ForEachMember(doc, [&](std::string_view, const auto& member) {
        using M = std::remove_cvref_t<decltype(member)>;
        if constexpr (std::is_same_v<M, std::optional<StrList>>) {
            if (member) pieces.push_back(Piece{&*member, {}, {}});
        } else if constexpr (std::is_same_v<M, std::optional<SitesMap>>) {
            if (member)
                for (const auto& [host, site] : *member)
                    if (site) pieces.push_back(Piece{&*site, {}, {}});
        }
    });

    std::atomic<size_t> next{0};
    auto work = [&] {
        for (size_t i; (i = next.fetch_add(1)) < pieces.size();) {
            Piece& p = pieces[i];
            try {
                JsonWriter part;
                std::visit(
                    [&](const auto* value) {
                        const size_t n = Estimate(*value);
                        part.ExpectSize(n + n / 64 + 256);
                        Write(part, *value);
                    },
                    p.value);
                p.text = part.Take();
            } catch (...) {
                p.error = std::current_exception();
            }
        }
    };
    OnWorkers(pieces.size(), work);
    for (const auto& p : pieces)
        if (p.error) std::rethrow_exception(p.error);

    size_t at = 0;
    auto raw = [&] {
        w.RawValue(pieces[at].text);
        std::string().swap(pieces[at++].text);  // let go of each part once it is in the text
    };
    w.BeginObject();
    ForEachMember(doc, [&](std::string_view name, const auto& member) {
        using M = std::remove_cvref_t<decltype(member)>;
        w.PlainKey(name);
        if constexpr (std::is_same_v<M, std::optional<StrList>>) {
            if (member)
                raw();
            else
                w.Null();
        } else if constexpr (std::is_same_v<M, std::optional<SitesMap>>) {
            if (!member) {
                w.Null();
                return;
            }
            w.BeginObject();
            for (const auto& [host, site] : *member) {
                w.Key(host);
                if (site)
                    raw();
                else
                    w.Null();
            }
            w.EndObject();
        } else {
            Write(w, member);
        }
    });
    w.EndObject();
}

}  // namespace Tarrow::Core::JsonCodec
