/*
 * Turns a snapshot of accumulated nanoseconds into report rows, walking the instrument table by id
 * and looking up each label in a name table built on first use.
 */
#include "v3denc/core/profile/profiling_marks.h"

#include <array>
#include <string>

#include "core/io/naft/thread_format.h"

namespace vimo::v3denc::v1::encoder {

namespace {

struct PctTag {};

// Built once; no code of this system records into the instrument table, so
// the labels of the engine's timed steps are plain numbered names.
const std::array<std::string, profile::instrument::kCount>& instrument_names() {
  static const auto names = [] {
    std::array<std::string, profile::instrument::kCount> n;
    for (int i = 0; i < profile::instrument::kCount; ++i) n[i] = "instrument_" + std::to_string(i);
    n[0] = "All";
    n[1] = "Unknown";
    // Replaces the numbered names of ids 281 to 290, so the table needs at least 291 entries.
    for (int i = 0; i < 10; ++i) n[281 + i] = "tmp_" + std::to_string(i);
    return n;
  }();
  return names;
}

}  // namespace

const char* instrument_name(uint32_t id) {
  // The pointer stays valid after the call, because the name table is static and constant.
  return id < static_cast<uint32_t>(profile::instrument::kCount) ? instrument_names()[id].c_str() : "";
}

void write_profiling_marks(const profile::instrument::Snapshot& snapshot, const ProfilingSummary& summary) {
  for (uint32_t i = 0; i < static_cast<uint32_t>(profile::instrument::kCount); ++i) {
    const uint64_t t = snapshot.time_ns[i];
    if (t == 0) continue;
    // The division runs in double and is narrowed afterwards: 250000000 ns becomes 0.25 s.
    const float d = static_cast<float>(static_cast<double>(t) / 1e9);
    // With a total of 0.5 s, a duration of 0.125 s gives 25.
    const double pct = static_cast<double>(d) * 100.0 / static_cast<double>(*summary.total_seconds);
    naft::Scope mark = summary.profiling->open_member("Mark", true);
    mark.write_cstring_ptr_value_for_literal_key("name", instrument_name(i), 0);
    mark.write_float_value_for_key("duration", d, 0);
    mark.write_key_value("pct", naft::format_in_thread_stream<PctTag>(pct), false, nullptr);
    // Closing before the next pass keeps the rows siblings under the profiling node.
    mark.close();
  }
}

}  // namespace vimo::v3denc::v1::encoder
