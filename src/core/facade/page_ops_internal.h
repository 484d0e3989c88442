#pragma once
// How the sitemap, rework and lookup operations of the façade reach the store document: the
// only place they load it, so that the way of loading can change in one spot.

#include "core/facade/doc_cache.h"
#include "core/store/doc.h"
#include "core/store/store.h"

#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace Tarrow::Core::Api::PageOps {

class SaveError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The document for a call that only reads: the façade's kept one while the file is unchanged.
inline DocCache::DocPtr Read() {
    return DocCache::Current();
}

// Takes the document under the store lock and hands it to `change`; saves it when `change`
// returns true. Returns what `change` returned. A failed save throws SaveError (the user's
// change is not in the file, so it must not read as done) and keeps nothing the file does not
// hold.
template <class F>
bool Change(F&& change) {
    Store::Lock lock;
    TarrowDoc doc = DocCache::Take();
    const bool changed = std::forward<F>(change)(doc);
    std::string why;
    if (!changed || Store::Save(doc, &why)) {
        DocCache::Adopt(std::move(doc));
        return changed;
    }
    DocCache::Drop();
    throw SaveError("Could not save the tarrow: " + (why.empty() ? std::string("the write failed") : why));
}

// The property of exactly that host (ordinal), or null.
inline const SiteDoc* Find(const TarrowDoc& doc, const std::string& host) {
    if (!doc.Sites) return nullptr;
    const auto it = doc.Sites->find(host);
    return it == doc.Sites->end() || !it->second ? nullptr : &*it->second;
}
inline SiteDoc* Find(TarrowDoc& doc, const std::string& host) {
    return const_cast<SiteDoc*>(Find(std::as_const(doc), host));
}

// The texts once each regardless of letter case (the first form met kept), in the current
// culture's order.
std::vector<std::string> DistinctByCulture(const std::vector<std::string>& texts);

}  // namespace Tarrow::Core::Api::PageOps
