#pragma once
// Shared between the lab's source files.

#include "core/instruments/instrument_file.h"
#include "core/instruments/lab.h"

#include <optional>
#include <vector>

namespace Tarrow::Core::Lab {

extern const InstrumentFile::Codec<std::vector<Experiment>> kCodec;

// The start and end of an experiment's window; none when its t0 is absent or does not parse.
struct Window {
    Time::Instant Start, End;
};
std::optional<Window> WindowOf(const Experiment& x);

}  // namespace Tarrow::Core::Lab
