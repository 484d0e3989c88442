#include "app/intelligence/fanout_memo.h"

#include "core/base/culture.h"

#include <mutex>
#include <unordered_map>
#include <utility>

namespace Tarrow::App {

namespace {

// What a fan-out's start text and the order of fan-outs depend on besides the document.
struct CultureKey {
    std::string TimeSeparator;
    std::string Collation;
    bool operator==(const CultureKey&) const = default;
};

CultureKey CurrentKey() {
    const Core::Culture& c = Core::Culture::Current();
    return {c.TimeSeparator, c.Collation};
}

struct Memo {
    std::mutex Lock;
    // The document the fan-outs are of; a weak reference, so the memo never keeps a document
    // alive, and an expired one is never mistaken for a new document at the same address.
    std::weak_ptr<const Core::TarrowDoc> Doc;
    CultureKey Culture;
    std::unordered_map<std::string, Core::Store::SharedFanOuts> ByHost;
};

Memo& TheMemo() {
    static Memo memo;
    return memo;
}

bool Same(const std::weak_ptr<const Core::TarrowDoc>& kept,
          const std::shared_ptr<const Core::TarrowDoc>& doc) {
    return !kept.expired() && !kept.owner_before(doc) && !doc.owner_before(kept) &&
           kept.lock().get() == doc.get();
}

}  // namespace

Core::Store::SharedFanOuts FanOutsOf(const std::shared_ptr<const Core::TarrowDoc>& doc,
                                     const std::string& host) {
    if (!doc) return std::make_shared<const std::vector<Core::Store::FanOut>>();
    Memo& memo = TheMemo();
    const CultureKey culture = CurrentKey();
    {
        std::lock_guard guard(memo.Lock);
        if (!Same(memo.Doc, doc) || !(memo.Culture == culture)) {
            memo.Doc = doc;
            memo.Culture = culture;
            memo.ByHost.clear();
        } else if (const auto it = memo.ByHost.find(host); it != memo.ByHost.end()) {
            return it->second;
        }
    }
    // Found outside the lock; two callers racing for one host find the same fan-outs.
    auto found = std::make_shared<const std::vector<Core::Store::FanOut>>(
        Core::Store::FanOuts(*doc, host, Core::Store::kBurstWindow));
    std::lock_guard guard(memo.Lock);
    if (Same(memo.Doc, doc) && memo.Culture == culture) memo.ByHost.emplace(host, found);
    return found;
}

Core::Store::FanOutSource FanOutSourceOf(std::shared_ptr<const Core::TarrowDoc> doc) {
    return [doc = std::move(doc)](const std::string& host) { return FanOutsOf(doc, host); };
}

}  // namespace Tarrow::App
