#pragma once
// Shared between the forecasts' source files.

#include "core/instruments/fx.h"
#include "core/instruments/instrument_file.h"

#include <vector>

namespace Tarrow::Core::Fx {

extern const InstrumentFile::Codec<std::vector<Forecast>> kCodec;

}  // namespace Tarrow::Core::Fx
