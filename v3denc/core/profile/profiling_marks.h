#pragma once
// The rows of the encoder's profiling summary: one "Mark" node per
// instrument that accumulated any time, with its name, its time in seconds
// and its share of the total.

#include <cstdint>

#include "core/io/naft/writer.h"
#include "core/io/profile/instrument.h"

namespace vimo::v3denc::v1::encoder {

struct ProfilingSummary {
  const float* total_seconds;  // the summary's total duration
  naft::Scope* profiling;      // the open "Profiling" node
};

// Label of an instrument id: "All" (0), "Unknown" (1), "tmp_0".."tmp_9"
// (281..290), "instrument_<id>" for the engine's other timed steps; the empty
// text for an id outside the table.
const char* instrument_name(uint32_t id);

// Rows in instrument id order (not sorted by duration); instruments without
// time are skipped.
void write_profiling_marks(const ::vimo::profile::instrument::Snapshot& snapshot, const ProfilingSummary& summary);

}  // namespace vimo::v3denc::v1::encoder
