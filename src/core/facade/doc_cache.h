#pragma once
// The store document as the façade last read or wrote it, kept between calls so that the
// window's refresh (status, THE TARROW data, gap, forced citations) does not read and unseal the
// whole store file once per call.
//
// The kept document is immutable and shared; it is used only while the store file is exactly the
// one it came from: same path, device, inode, size, modification and change times, and the same
// seal header (a random nonce and the tag over the whole text, new at every save). Any other file,
// a plain (unsealed) one, a missing one, or a document without properties is read afresh at
// every call. A change takes the document out of the cache (Take), and after its save either
// hands the saved document back (Adopt) or leaves the cache empty (Drop), so a failed save never
// leaves a document behind that the file does not hold.

#include "core/store/doc.h"

#include <memory>

namespace Tarrow::Core::Api::DocCache {

using DocPtr = std::shared_ptr<const TarrowDoc>;

// The document the store file holds now, as Store::Load gives it. Takes the store lock for the
// check (and the load when the file changed); the caller reads the document without it.
DocPtr Current();

// The document to change, for a caller that holds the store lock until its save: the kept one
// when it still matches the file (handed over when nobody else reads it, else copied), otherwise
// a fresh Store::Load. The cache is empty afterwards.
TarrowDoc Take();

// After a successful Store::Save of `doc` under the same store lock: keeps the document as a
// load of the new file would give it. A document whose texts the file cannot hold exactly
// (invalid UTF-8 is written as U+FFFD) is let go at its first use, and the file read instead.
void Adopt(TarrowDoc&& doc);

// Forgets the kept document: after a failed save, or when the file was deleted.
void Drop();

}  // namespace Tarrow::Core::Api::DocCache
