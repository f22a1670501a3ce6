/*
 * Turns quantised object gains into bits in two passes that share one check and one write order:
 * payload_bit_size counts the bits, write_payload puts them into the real writer. The check ties
 * the gain array to the resolution flag, the sample rate and the streams, which
 * objects_match_streams follows through the configuration's object groups. make_header runs
 * without that check.
 */
#include "comp/zu/encoder/pdu/transformation/poc.h"

#include <algorithm>

#include "comp/zu/poc/bands.h"
#include "comp/zu/schema/composer.h"

namespace vimo::zu::encoder::pdu::transformation::poc {

namespace {

bool check_payload(const Payload& p, std::span<const uint64_t> streams, const view::View& view) {
  // Only the rates with POC band tables (32, 44.1 and 48 kHz).
  if (zu::poc::band_count(view.header.sample_rate) == 0) return false;
  const Array3<uint32_t>& g = p.gains;
  if (g.bands != (p.is_frequency_resolution_high ? kFineBands : kCoarseBands)) return false;
  // One gain plane per stream. An array without frames or without bands makes the product zero and
  // is refused.
  if (g.planes == 0 || g.frames * g.bands == 0 || g.planes != streams.size() || !g.holds_shape()) return false;
  // emit gives the step two bits, so 3 is the largest value that fits.
  if (p.quantisation_step > 3) return false;
  return objects_match_streams(view.config, p.object_groups, streams);
}

template <typename Sink, typename Planes>
bool emit(Sink& w, const Payload& p, Planes&& planes) {
  // The && chain fixes the bit order and stops at the first failed write; the part before the
  // planes is 1 + 1 + 2 = 4 bits.
  return w.write_bit(p.is_frequency_resolution_high) && w.write_bit(p.is_time_resolution_high) &&
         w.write_uint(p.quantisation_step, 2) && planes();
}

}  // namespace

bool objects_match_streams(const vimo_zu_schema_Config_t* config, std::span<const uint64_t> groups,
                           std::span<const uint64_t> streams) {
  if (config == nullptr) return false;
  const schema::Composer composer(config);
  uint64_t next = 0;
  for (uint64_t i = 0; i < groups.size(); ++i) {
    // Searches only the entries before i: with groups 3, 5, 3 the last one is found at position 0
    // and the list is refused.
    if (std::find(groups.begin(), groups.begin() + static_cast<int64_t>(i), groups[i]) !=
        groups.begin() + static_cast<int64_t>(i))
      return false;
    const vimo_zu_schema_ObjectGroup_t* group = composer.object_group_at(groups[i]);
    if (group == nullptr || (group->objects.count > 0 && group->objects.data == nullptr)) return false;
    // next runs on across the groups, and its bounds test must come before the read that advances
    // it.
    for (uint64_t o = 0; o < group->objects.count; ++o)
      if (next >= streams.size() || group->objects.data[o].audio_stream_idx != streams[next++]) return false;
  }
  // Streams left over after the last object fail as well.
  return next == streams.size();
}

std::optional<uint64_t> PDU::payload_bit_size(view::View& view, StreamIndexMapper) {
  const Payload& p = payload();
  if (!check_payload(p, stream_indices(), view)) return std::nullopt;
  std::optional<uint64_t> coded;
  schema::BitCounter w;
  // The planes are measured apart from w, which holds just the 4 leading bits; if coded is 100,
  // the total is 104.
  if (!emit(w, p, [&] { return (coded = measure_gain_planes(view, "poc_gains", p.bed_index, p.gains)).has_value(); }))
    return std::nullopt;
  const uint64_t total = w.bit_size() + *coded;
  if (total > schema::kMaxStreamBits) return std::nullopt;
  if (view::TraceRecord* record = append_pdu_trace(view, "poc", asset_id_)) {
    record->set("bit_size", total);
    record->set("nr_poc_objects", p.gains.planes);
  }
  return total;
}

bool PDU::write_payload(schema::BitWriter& w, view::View& view, StreamIndexMapper) {
  const Payload& p = payload();
  if (!check_payload(p, stream_indices(), view)) return false;
  return emit(w, p, [&] { return write_gain_planes(w, view, "poc_gains", p.bed_index, p.gains); });
}

std::optional<vimo_zu_schema_pdu_poc_Header_t> PDU::make_header(uint64_t base, const memory::Manager&) const {
  vimo_zu_schema_pdu_poc_Header_t header{};
  header.audio_stream_idx_range = range_from(base);
  header.bed_idx = static_cast<uint32_t>(payload().bed_index);
  header.variant = 0;
  return header;
}

}  // namespace vimo::zu::encoder::pdu::transformation::poc
