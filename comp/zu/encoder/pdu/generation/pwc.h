#pragma once
// The perceptual waveform coding PDU: per 1024-sample frame and stream group,
// the band resolution, the stream pairs coded together for bandwidth
// extension, band-wise pair rotations, the coded line count and the scale
// factors; per stream its gain, its quantised spectral lines and its
// bandwidth-extension settings, gains and powers. The scale factors, lines,
// gains and powers are LDC-coded through matrix facades in the view.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "comp/zu/encoder/pdu/generation/awc.h"
#include "comp/zu/encoder/pdu/interface.h"
#include "comp/zu/ldc/facade.h"

namespace vimo::zu::encoder::pdu::generation::pwc {

// A row-major matrix (row stride = columns).
template <typename T>
struct Matrix {
  uint64_t rows = 0;
  uint64_t columns = 0;
  std::vector<T> data;

  bool empty() const { return rows == 0 || columns == 0; }
  bool holds_shape() const { return data.size() >= rows * columns; }
};

// A pair whose second stream codes its BWE data as the difference to the
// first's (positions within the group).
struct Pair {
  uint64_t first_ix = 0;
  uint64_t second_ix = 0;
};

inline constexpr uint64_t kRotationBands = 5;

struct Pca {
  uint64_t first = 0;
  uint64_t second = 0;
  bool per_band = false;
  std::vector<uint32_t> angles;  // kRotationBands codes of 5 bits; only the first without per_band
};

struct Stream {
  uint64_t audio_stream_idx = 0;
  Matrix<int32_t> coefficients;  // windows x lines
  int32_t stream_gain = 0;       // -16 to 16
  uint32_t bwe_section = 0;      // 0 to 2
  Matrix<int32_t> bwe_gains;     // windows x (S - bwe_first_band); empty when absent
  uint32_t bwe_gains_level = 0;  // 0 to 3
  uint64_t bwe_first_band = 0;   // below S
  uint64_t bwe_first_line = 0;   // below L
  uint64_t bwe_end_line = 0;     // 1 to L
  Matrix<int32_t> bwe_powers;    // shaped like the gains; empty when absent
  uint32_t bwe_powers_level = 0;

  bool has_gains() const { return !bwe_gains.empty(); }
  bool has_powers() const { return !bwe_powers.empty(); }
};

struct Group {
  uint32_t band_resolution = 0;  // 0 to 2
  std::vector<Pair> bwe_pairs;   // the second of a pair codes its BWE data paired
  std::vector<Pca> pca;
  uint64_t coded_lines = 0;        // 1 to L
  Matrix<uint32_t> scale_factors;  // window groups x scale-factor bands
  std::vector<Stream> streams;
};

struct Frame {
  uint32_t window_mode = 0;  // 1: eight short windows; else one long window
  std::vector<Group> groups;
};

struct Payload {
  std::vector<uint64_t> group_stream_counts;  // consecutive streams per group, summing to N
  std::vector<Frame> frames;                  // block_size / 1024
};

// Section size S of a BWE section for short or long windows, and the width
// of bwe_first_band; 0 for a section above 2.
uint64_t bwe_section_size(uint32_t section, bool short_windows);
uint32_t bwe_first_band_bits(uint32_t section, bool short_windows);

// The stream_gain code: 0 as one bit 0; else a 1, |gain| - 1 in 4 bits and
// the sign (1 for negative). False beyond +-16.
template <typename Sink>
[[nodiscard]] bool write_stream_gain(Sink& w, int32_t gain);

// The coder keys of the payload's LDC-coded parts in the view's facade table:
// the name's hash, then the components in order; the pairing flag of the
// BWE parts is hashed as a 64-bit value.
uint64_t key_scale_factors(uint64_t unit, uint64_t group, uint64_t frame);
uint64_t key_mdct_coeffs(uint64_t stream, uint64_t frame);
uint64_t key_bwe_gains(uint64_t stream, uint64_t frame, uint8_t paired);
uint64_t key_bwe_powers(uint64_t stream, uint64_t frame, uint8_t paired);

// The facade under `key` for the scale factors (unsigned), made or put in
// place of a facade of another class under one hold of the table's lock,
// then bound by `bind` to the part it codes. Null when binding fails.
template <typename Bind>
ldc::matrix::encoder::Facade<0, unsigned int>* prepare_unsigned_encoder(ldc::FacadeTable& table, uint64_t key,
                                                                        Bind&& bind) {
  return ldc::prepare_facade<ldc::matrix::encoder::Facade<0, unsigned int>>(table, key, bind);
}

// The same for the signed parts: the lines and a paired stream's BWE gains
// and powers take Facade<1, int>; an unpaired stream's take Facade<0, int>.
// Binding fails when the part's shape is smaller than its coding region.
template <typename F, typename Bind>
F* prepare_signed_encoder(ldc::FacadeTable& table, uint64_t key, Bind&& bind) {
  static_assert(std::is_same_v<F, ldc::matrix::encoder::Facade<1, int>> ||
                std::is_same_v<F, ldc::matrix::encoder::Facade<0, int>>);
  return ldc::prepare_facade<F>(table, key, bind);
}

// A group's channel-pair rotations: nothing for a group of one stream; else
// the has-rotations bit, the pair count less one, then the pairs from the
// last to the first, each its two positions, the per-band bit and one angle
// code or five. False, with what was written left in `writer`, at a rate
// without rotation bands or a pair without five angle codes.
template <typename Sink>
[[nodiscard]] bool write_pca_pairs(const ldc::BitWidths& sizes, Sink& writer, std::span<const Pca> pairs,
                                   uint64_t sample_rate);

// One stream's share of a payload's bits.
struct StreamBitSizes {
  uint64_t bwe_bits = 0;
  uint64_t audio_bits = 0;  // the BWE bits included
  uint64_t stream = 0;      // its audio stream index
};

// Puts the stream's audio and BWE bit counts into a PDU's trace record.
void trace_bit_sizes(view::TraceRecord& record, const StreamBitSizes& entry);

// Techniques of the scale factors and of the lines by the encode's
// performance kind.
ldc::Techniques scale_factor_techniques(view::PerformanceType kind);
ldc::Techniques line_techniques(view::PerformanceType kind);

class PDU final : public ProtocolDataUnit<Payload, Type::pwc, vimo_zu_schema_pdu_pwc_Header_t> {
 public:
  PDU(Payload payload, std::span<const uint64_t> streams, uint64_t asset_id)
      : ProtocolDataUnit(std::move(payload), streams), asset_id_(asset_id) {}

  // The payload's bits; prepares and codes the facades of the scale factors,
  // lines, gains and powers (each key coded at most once while the view's
  // size cache holds it). Empty exactly when write_payload would fail.
  std::optional<uint64_t> payload_bit_size(view::View& view, StreamIndexMapper mapper) override;
  bool write_payload(schema::BitWriter& w, view::View& view, StreamIndexMapper mapper) override;
  std::optional<vimo_zu_schema_pdu_pwc_Header_t> make_header(uint64_t base,
                                                             const memory::Manager& manager) const override;

  uint64_t asset_id() const { return asset_id_; }
  // refill for the unit of another asset id.
  Payload& refill(std::span<const uint64_t> streams, uint64_t asset_id) {
    asset_id_ = asset_id;
    return ProtocolDataUnit::refill(streams);
  }

 private:
  uint64_t asset_id_;
};

}  // namespace vimo::zu::encoder::pdu::generation::pwc

// The payload records under the schema's names.
using vimo_zu_schema_pdu_pwc_Payload_t = vimo::zu::encoder::pdu::generation::pwc::Payload;
using vimo_zu_schema_pdu_pwc_BWE_t = vimo::zu::encoder::pdu::generation::pwc::Pair;
