/*
 * Checks a channel gain payload against the configuration and then sizes or writes it. Both paths
 * run check_payload and then the same emit, which fixes the bit order once; the sizing path passes
 * a BitCounter and measures the planes, the writing path passes a BitWriter and writes them.
 * payload_bit_size has to run before write_payload, since it prepares the planes.
 */
#include "comp/zu/encoder/pdu/transformation/pcc.h"

#include "comp/zu/pcc/band_tables.h"
#include "comp/zu/schema/composer.h"

namespace vimo::zu::encoder::pdu::transformation::pcc {

namespace {

// Every check of the layout; B is the band count.
bool check_payload(const Payload& p, uint64_t streams, const view::View& view, uint64_t& B) {
  if (view.config == nullptr || schema::Composer(view.config).channel_bed_at(p.bed_index) == nullptr) return false;
  if (p.quantisation_step > 3 || (p.has_selector && p.selector > 1)) return false;
  B = zu::pcc::band_count(view.header.sample_rate, p.is_frequency_resolution_high);
  const Array3<uint32_t>& g = p.gains;
  // Every stream is a row's channel; further rows belong to channels that
  // are rebuilt in a carrier's stream and have no stream of the element.
  if (B == 0 || g.bands != B || g.planes < streams || !g.holds_shape()) return false;
  // Must match exactly, because emit writes the whole vector: one extra entry would lengthen the
  // payload by a bit.
  if (p.frame_flags.size() != g.planes * g.frames) return false;
  if (p.has_band_flags) {
    const Array3<int32_t>& f = p.band_flags;
    // A zero width would pass holds_shape with empty data, yet emit reads at least one value per
    // row.
    if (f.planes == 0 || f.planes != g.planes || f.frames != g.frames || f.frames * f.bands == 0) return false;
    if ((p.per_band_flags && f.bands != B) || !f.holds_shape()) return false;
  }
  return true;
}

// The layout; `planes(w)` adds or writes the gain planes.
template <typename Sink, typename Planes>
bool emit(Sink& w, const Payload& p, Planes&& planes) {
  // The planes sit between the header and the frame flags, so the callback has to run at this
  // point for the writer.
  if (!write_flag_header(w, p) || !planes()) return false;
  for (int32_t flag : p.frame_flags)
    if (!w.write_bit(flag != 0)) return false;
  if (!w.write_bit(p.has_band_flags)) return false;
  if (!p.has_band_flags) return true;
  if (!w.write_bit(p.per_band_flags)) return false;
  const Array3<int32_t>& f = p.band_flags;
  for (uint64_t row = 0; row < f.planes * f.frames; ++row) {
    const int32_t* values = f.data.data() + row * f.bands;
    // Rows are f.bands apart even when just the first value is written, so a width of 3 without
    // per-band flags still gives one bit per row.
    for (uint64_t b = 0; b < (p.per_band_flags ? f.bands : 1); ++b)
      if (!w.write_bit(values[b] != 0)) return false;
  }
  return true;
}

}  // namespace

template <typename Sink>
bool write_flag_header(Sink& w, const Payload& p) {
  if (!w.write_bit(p.is_frequency_resolution_high) || !w.write_bit(p.is_time_resolution_high) ||
      !w.write_uint(p.quantisation_step, 2) || !w.write_bit(p.has_selector))
    return false;
  // The bit is inverted: selector 0 is written as 1.
  if (p.has_selector && !w.write_bit(p.selector == 0)) return false;
  return w.write_bit(p.extra_flag);
}

// The template body lives in this file, so other files link only against the sinks instantiated
// here; a new sink type needs its own line.
template bool write_flag_header<schema::BitWriter>(schema::BitWriter&, const Payload&);
template bool write_flag_header<schema::BitCounter>(schema::BitCounter&, const Payload&);

std::optional<uint64_t> PDU::payload_bit_size(view::View& view, StreamIndexMapper) {
  const Payload& p = payload();
  uint64_t B = 0;
  if (!check_payload(p, stream_indices().size(), view, B)) return std::nullopt;
  std::optional<uint64_t> coded;
  schema::BitCounter w;
  if (!emit(w, p, [&] { return (coded = measure_gain_planes(view, "pcc_gains", p.bed_index, p.gains)).has_value(); }))
    return std::nullopt;
  // w counted just the flags, as measuring adds nothing to it. Two channels, two frames and one
  // band flag per frame give 6 + 4 + 2 + 4 = 16 bits, plus the coded planes. coded is set here,
  // since emit succeeds only after the callback did.
  const uint64_t total = w.bit_size() + *coded;
  if (total > schema::kMaxStreamBits) return std::nullopt;
  if (view::TraceRecord* record = append_pdu_trace(view, "pcc", asset_id_)) {
    record->set("bit_size", total);
    record->set("nr_pcc_channels", p.gains.planes);
  }
  return total;
}

bool PDU::write_payload(schema::BitWriter& w, view::View& view, StreamIndexMapper) {
  const Payload& p = payload();
  uint64_t B = 0;
  if (!check_payload(p, stream_indices().size(), view, B)) return false;
  return emit(w, p, [&] { return write_gain_planes(w, view, "pcc_gains", p.bed_index, p.gains); });
}

std::optional<vimo_zu_schema_pdu_pcc_Header_t> PDU::make_header(uint64_t base, const memory::Manager&) const {
  vimo_zu_schema_pdu_pcc_Header_t header{};
  header.audio_stream_idx_range = range_from(base);
  header.bed_idx = static_cast<uint32_t>(payload().bed_index);
  header.original_variant = payload().original_variant;
  header.carrier_variant = payload().carrier_variant;
  return header;
}

}  // namespace vimo::zu::encoder::pdu::transformation::pcc
