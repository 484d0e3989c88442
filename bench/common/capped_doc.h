#pragma once
// A synthetic store document at the store's caps, the same on every run: seven lists of
// 400,000 seen keys, three properties with 60,000 timeline entries each, 20,000 pages with
// their histories, 3,000 error rows and 800 swarm rows per property.

#include "core/store/doc.h"

namespace Tarrow::Bench {

Tarrow::Core::TarrowDoc CappedDoc();

}  // namespace Tarrow::Bench
