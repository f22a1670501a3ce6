/*
 * Checks decimated sample streams against the block and packs each at the smallest width that
 * holds its values. One template does both for a counting sink, a bit writer and a chunked writer,
 * so measuring and writing apply the same checks in the same order. A refusal can come after some
 * fields have been written.
 */
#include "comp/zu/encoder/pdu/generation/lfe.h"

#include <algorithm>
#include <bit>

#include "comp/zu/schema/chunk_sink.h"

namespace vimo::zu::encoder::pdu::generation::lfe {

namespace {

uint32_t width(uint64_t x) { return x <= 1 ? 0 : static_cast<uint32_t>(std::bit_width(x - 1)); }

constexpr uint32_t kMaxSampleWidth = 16;

// The checks a reader needs: an offset inside the factor, a factor the
// reader knows (carried, or the rate's default), one stream per carried
// stream, each with the block's decimated sample count, and widths the
// 4-bit field can state.
template <typename Sink>
bool emit(Sink& w, const Payload& p, uint64_t stream_count, uint32_t sample_rate, uint64_t B) {
  const uint64_t F = p.resample_factor;
  const uint64_t o = p.resample_offset;
  // Also turns away a factor of 0, since every offset is at least 0, before the division below.
  if (o >= F) return false;
  if (!p.non_default_resample_factor && F != default_resample_factor(sample_rate)) return false;
  if (p.streams.size() != stream_count) return false;
  // Rounds up: B = 960, F = 160, o = 3 gives 1116 / 160 = 6. An offset at or past the block's end
  // gives 0 instead of wrapping.
  const uint64_t count = B > o ? (B - o + F - 1) / F : 0;
  for (const StreamSamples& s : p.streams)
    if (s.samples.size() != count) return false;
  if (!w.write_uint(o, width(F))) return false;
  if (count == 0) return true;
  for (const StreamSamples& s : p.streams) {
    // An all-zero stream has width 0, which a field holding the width less one cannot express, so
    // it takes 1 bit per sample.
    const uint32_t sw = std::max<uint32_t>(1, sample_width(s.samples));
    if (sw > kMaxSampleWidth || !w.write_uint(sw - 1, 4)) return false;
    // Measuring needs only the number of bits, added in pieces of up to 64: 960 one-bit samples
    // take 15 pieces.
    if constexpr (std::is_same_v<Sink, schema::BitCounter>) {
      // Every sample fits its width by construction.
      if (count * sw > schema::kMaxStreamBits) return false;
      for (uint64_t left = count * sw; left > 0;) {
        const uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(left, 64));
        if (!w.put(0, n)) return false;
        left -= n;
      }
    } else {
      if (!w.write_signed_values(s.samples.data(), s.samples.size(), sw)) return false;
    }
  }
  return true;
}

}  // namespace

uint32_t sample_width(std::span<const int32_t> samples) {
  int32_t high = 0, low = 0;
  for (int32_t v : samples) {
    high = std::max(high, v);
    low = std::min(low, v);
  }
  if (high == 0 && low == 0) return 0;
  uint32_t bits = static_cast<uint32_t>(std::bit_width(static_cast<uint32_t>(high)));
  if (low < 0) {
    // -m - 1 without overflow: the complement of m.
    bits = std::max(bits, static_cast<uint32_t>(std::bit_width(~static_cast<uint32_t>(low))));
  }
  // Adds the sign bit. 127 gives 7 + 1 = 8; -129 has the complement 128 and gives 8 + 1 = 9; -1
  // gives 0 + 1 = 1.
  return bits + 1;
}

std::optional<uint64_t> PDU::payload_bit_size(view::View& view, StreamIndexMapper) {
  schema::BitCounter counter;
  if (!emit(counter, payload(), stream_indices().size(), view.header.sample_rate, view.header.block_size))
    return std::nullopt;
  return counter.bit_size();
}

bool PDU::write_payload(schema::BitWriter& w, view::View& view, StreamIndexMapper) {
  return emit(w, payload(), stream_indices().size(), view.header.sample_rate, view.header.block_size);
}

bool write_payload_fields(binary::BitWriter& out, const Payload& payload, uint64_t stream_count, uint32_t sample_rate,
                          uint64_t block_size) {
  schema::ChunkSink sink(out);
  return emit(sink, payload, stream_count, sample_rate, block_size);
}

std::optional<vimo_zu_schema_pdu_lfe_Header_t> PDU::make_header(uint64_t base, const memory::Manager&) const {
  vimo_zu_schema_pdu_lfe_Header_t header{};
  header.audio_stream_idx_range = range_from(base);
  header.non_default_resample_factor = payload().non_default_resample_factor ? 1 : 0;
  header.resample_factor = payload().non_default_resample_factor ? static_cast<uint32_t>(payload().resample_factor) : 0;
  return header;
}

}  // namespace vimo::zu::encoder::pdu::generation::lfe
