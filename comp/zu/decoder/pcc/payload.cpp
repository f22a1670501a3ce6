/*
 * Turns the bits of a parametric payload into header fields, index planes and flags. Both payload
 * readers reset their output and take the header first, because the frame length and band
 * resolution found there size everything after it, and both pass the matrices to one shared plane
 * reader. Fields are read strictly in stream order. A false return can leave the output partly
 * filled, so it must then be discarded.
 */
#include "comp/zu/decoder/pcc/payload.h"

#include "comp/zu/ldc/matrix_decode.h"
#include "comp/zu/ldc/value_code.h"
#include "comp/zu/pcc/band_tables.h"
#include "comp/zu/poc/bands.h"

namespace vimo::zu::decoder::parametric {

namespace {

// Frame length and count of a block; false when the frames do not fill it.
bool frames_of(uint64_t frame_samples, bool short_frames, uint64_t& n) {
  const uint64_t length = short_frames ? 512 : 1024;
  // A block of 2048 samples gives 4 short or 2 long frames; 1536 fits only short ones, 3 of them.
  if (frame_samples == 0 || frame_samples % length != 0) return false;
  n = frame_samples / length;
  return true;
}

bool bit(bitstream::Reader& r, uint32_t& out) { return r.read_flag(out); }

}  // namespace

bool read_gain_planes(bitstream::Reader& reader, uint64_t planes, uint64_t frames, uint64_t bands,
                      std::vector<uint32_t>& out) {
  out.assign(planes * frames * bands, 0);
  // Without frames or bands this succeeds without consuming a bit, so a caller that needs bands
  // must check for them itself.
  if (frames * bands == 0) return true;
  const std::vector<uint64_t> rows(frames, 1);
  const std::vector<uint64_t> columns = {bands};
  ldc::group_sizes::List split(memory::Manager::heap());
  if (!ldc::group_sizes::assign_split_first(split, columns)) return false;
  ldc::decoder::MatrixContext context(memory::Manager::heap());
  std::vector<int32_t> values(frames * bands);
  for (uint64_t p = 0; p < planes; ++p) {
    const ldc::decoder::MatrixView view{values.data(), frames, bands, static_cast<int64_t>(bands), 1};
    const ldc::decoder::MatrixGroups groups{rows, columns, rows, {split.data(), split.size()}};
    if (!ldc::decoder::decode_matrix_unsigned(reader, view, {0, frames, 0, bands}, groups, context)) return false;
    // Planes lie back to back: with 4 frames of 20 bands, plane 2 starts at index 160.
    for (uint64_t i = 0; i < values.size(); ++i) out[p * frames * bands + i] = static_cast<uint32_t>(values[i]);
  }
  return true;
}

bool read_pcc_payload(bitstream::Reader& r, uint64_t frame_samples, uint64_t base_rate, uint64_t channels,
                      uint64_t carriers, PccPayload& out) {
  out = PccPayload{};
  pcc::Parameters& p = out.parameters;
  uint32_t v = 0;
  if (!bit(r, p.is_frequency_resolution_high) || !bit(r, p.is_time_resolution_high)) return false;
  uint64_t n = 0;
  if (!frames_of(frame_samples, p.is_time_resolution_high != 0, n)) return false;
  if (!r.read_guarded(2, p.quantizer_step_ix) || !bit(r, v)) return false;
  // The second bit is stored inverted: bits 1,0 give {1, 1} and bits 1,1 give {1, 0}, while a lone
  // 0 keeps the reset value.
  if (v != 0) {
    if (!bit(r, v)) return false;
    p.setting_1 = {1, v == 0 ? 1U : 0U};
  }
  if (!bit(r, p.setting_2)) return false;
  const uint64_t bands = pcc::band_count(base_rate, p.is_frequency_resolution_high != 0);
  if (channels == 0 || bands == 0) return false;
  pcc::Result& g = out.gains;
  g.gain_indices.set_manager(memory::Manager::heap());
  g.flags.set_manager(memory::Manager::heap());
  std::vector<uint32_t> planes;
  if (!read_gain_planes(r, channels, n, bands, planes)) return false;
  if (!g.gain_indices.resize(planes.size()) || !g.flags.resize(channels * n)) return false;
  std::copy(planes.begin(), planes.end(), g.gain_indices.begin());
  g.gain_shape = {channels, n, bands};
  g.flag_shape = {channels, n};
  // The sign is tested first because a negative count cast to unsigned would pass as a huge one.
  if (r.bits_left < 0 || static_cast<uint64_t>(r.bits_left) < channels * n) return false;
  for (uint32_t& f : g.flags)
    if (!bit(r, f)) return false;
  if (!bit(r, v)) return false;
  if (v == 0) return true;
  uint32_t per_band = 0;
  if (!bit(r, per_band)) return false;
  // With 2 carriers, 4 frames and 20 bands this is 160 bits per band or 8 per frame, checked
  // before the flags are allocated.
  const uint64_t count = carriers * n * (per_band != 0 ? bands : 1);
  if (r.bits_left < 0 || static_cast<uint64_t>(r.bits_left) < count) return false;
  out.band_flags.assign(carriers * n * bands, 0);
  for (uint64_t row = 0; row < carriers * n; ++row) {
    uint32_t* values = out.band_flags.data() + row * bands;
    if (per_band != 0) {
      for (uint64_t b = 0; b < bands; ++b)
        if (!bit(r, values[b])) return false;
    } else {
      if (!bit(r, v)) return false;
      // One bit stands for the whole frame, so readers of band_flags see the same layout in both
      // modes.
      std::fill(values, values + bands, v);
    }
  }
  g.has_coherence = true;
  return true;
}

bool read_poc_payload(bitstream::Reader& r, uint64_t frame_samples, uint64_t base_rate, uint64_t objects,
                      poc::Payload& out) {
  out = poc::Payload{};
  if (!bit(r, out.fine_bands) || !bit(r, out.short_frames)) return false;
  uint64_t n = 0;
  if (!frames_of(frame_samples, out.short_frames != 0, n)) return false;
  if (!r.read_guarded(2, out.time_resolution)) return false;
  const std::span<const uint64_t> edges = poc::band_edges(base_rate, out.fine_bands != 0);
  // The test for empty edges keeps size() - 1 from wrapping; 21 edges bound 20 bands.
  const uint64_t bands = edges.empty() ? 0 : edges.size() - 1;
  out.shape = {objects, n, bands};
  return read_gain_planes(r, objects, n, bands, out.values);
}

}  // namespace vimo::zu::decoder::parametric
