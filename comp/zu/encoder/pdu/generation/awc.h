#pragma once
// The adaptive waveform coding PDU: audio streams as time-domain linear
// prediction. Per time subblock each stream carries its prediction
// coefficient codes and its residuals, the residuals LDC-coded through one
// vector facade per stream and subblock; a subblock may carry a list of
// stream-pair rotations. The lossless form carries integer residuals, the
// transparent form quantised ones with a scale factor per stream and
// subblock.
//
// Payload layout, least significant bit first: the resampling offset, the
// bit-depth mode (lossless only) and its value, the order, the subblock
// count and sizes, the rotation lists, the per-stream bit depths (mode 2),
// then per subblock and stream the coefficient and residual flags, the
// coefficient codes, the residuals and the scale factor (transparent).
//
// The transparent form has an extended variant: an order field of 0 is
// followed by the order in 4 more bits, and each scale factor by its
// precision code in one bit before it. It is written when some scale factor
// has another precision than the default of the configuration's bit depth,
// and for an order of 1 (which the short form cannot tell from the escape).
//
// The same writer serves the core encoder, which codes the residuals through
// the view's facades, and the serialiser task, which appends residuals the
// LDC tasks coded already (write_coded_payload).

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "comp/zu/encoder/pdu/interface.h"
#include "comp/zu/ldc/bit_widths.h"
#include "comp/zu/ldc/vector_facade.h"
#include "comp/zu/schema/chunked_writer.h"

namespace vimo::zu::encoder::pdu::generation::awc {

// A rotation of two streams (positions in the payload's stream list).
struct PcaPair {
  uint64_t a = 0;
  uint64_t b = 0;
  uint32_t angle = 0;  // lossless: 0 to 63; transparent: 1 to 16
};

struct Subblock {
  uint32_t sample_count = 0;  // after decimation
  // Applied by readers in list order; written last entry first.
  std::vector<PcaPair> pca;
};

struct SubblockStream {
  bool has_prediction_coefficients = false;  // false: every code is 32 (zero)
  std::vector<uint32_t> coefficients;        // lpc_order codes of 6 bits
  bool has_prediction_errors = false;        // false: an all-zero residual
  std::vector<int32_t> errors;               // sample_count residuals
  uint32_t scale_factor = 0;                 // transparent form only, 8 bits
  // Transparent form: the precision code of the scale factor, 1 when its
  // step counts least significant bits of the stream, 0 when it counts 256
  // of them. Empty: the default of the configuration's bit depth.
  std::optional<uint32_t> precision;
};

struct StreamPart {
  uint64_t audio_stream_idx = 0;
  uint32_t bit_depth = 0;                 // 1 to the configuration's bit depth
  std::vector<SubblockStream> subblocks;  // one per subblock of the payload
};

struct Payload {
  uint32_t resample_offset = 0;  // below resample_factor
  // 0: every stream has the configuration's bit depth; 1: every stream has
  // bit_depth_value; 2: each stream its own (lossless only: transparent is 0).
  uint32_t bit_depth_mode = 0;
  uint32_t bit_depth_value = 0;
  uint32_t lpc_order = 1;  // 1 to 16; at least 2 in the transparent form
  std::vector<Subblock> subblocks;
  std::vector<StreamPart> streams;  // in the order of the PDU's stream list
  bool is_lossless = true;
  uint32_t resample_factor = 1;  // 1, 2 or 4
};

// What the layout takes from the configuration.
struct Frame {
  uint32_t bit_depth = 0;     // of the configuration
  uint64_t samples = 0;       // per stream in the block, after decimation
  uint64_t group_length = 0;  // default residual group: 20 ms after decimation

  // The block of a configuration header decimated by `factor` from `offset`
  // (no samples for a factor of 0 or an offset past the block).
  static Frame of(const vimo_zu_schema_ConfigHeader_t& header, uint64_t factor, uint64_t offset);
};

// Appends the LDC-coded residuals of stream position i in subblock j.
using AppendCoded = std::function<bool(binary::BitWriter& out, uint64_t i, uint64_t j)>;

// The payload with residuals coded elsewhere: every field as the PDU writes
// it, the residuals of each stream-subblock with has_prediction_errors
// appended by `coded` (its `errors` list is not read). The coded residuals
// must use the groups readers assume: the first group of subblock 0 holds
// lpc_order values, every other group frame.group_length. False, with the
// fields written so far left in `out`, on a payload the PDU would refuse.
[[nodiscard]] bool write_coded_payload(binary::BitWriter& out, const Payload& p, std::span<const uint64_t> streams,
                                       const Frame& frame, const AppendCoded& coded);

class PDU;

// One subblock's rotation list: the has-pca bit, the pair count less one and
// the pairs from the last to the first. False on a pair a reader rejects
// (position outside the streams, a stream paired with itself, more than
// N - 1 pairs) or an angle outside its form's range.
template <typename Sink>
[[nodiscard]] bool write_pca(const ldc::BitWidths& widths, Sink& writer, std::span<const PcaPair> pca,
                             bool is_lossless);

// The coder key of one stream's residuals in one subblock.
constexpr uint64_t facade_key(std::string_view name, const StreamPart& stream, uint64_t subblock) {
  return coder_key(name, stream.audio_stream_idx, subblock);
}

// The residual facade of a key bound to `errors`, made or replaced under the
// table's lock when the key holds none or another class. Null when the
// groups cannot be stored.
ldc::vector::encoder::Facade<1, int>* load_errors_facade(ldc::FacadeTable& table, uint64_t key,
                                                         std::span<const int32_t> errors,
                                                         const ldc::Techniques& techniques,
                                                         std::span<const uint64_t> groups);

class PDU final : public ProtocolDataUnit<Payload, Type::awc, vimo_zu_schema_pdu_awc_Header_t> {
 public:
  PDU(Payload payload, std::span<const uint64_t> streams, uint64_t asset_id)
      : ProtocolDataUnit(std::move(payload), streams), asset_id_(asset_id) {}

  // The payload's bits; prepares and codes the residual facades in the view
  // (each key coded at most once while the view's size cache holds it).
  // Empty exactly when write_payload would fail.
  std::optional<uint64_t> payload_bit_size(view::View& view, StreamIndexMapper mapper) override;
  // Writes the payload with the facades payload_bit_size prepared; false on
  // an inconsistent payload or when a facade's bits differ from its size.
  bool write_payload(schema::BitWriter& w, view::View& view, StreamIndexMapper mapper) override;
  std::optional<vimo_zu_schema_pdu_awc_Header_t> make_header(uint64_t base,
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

}  // namespace vimo::zu::encoder::pdu::generation::awc

// The payload record and a subblock's rotation items under the schema's names.
using vimo_zu_schema_pdu_awc_Payload_t = vimo::zu::encoder::pdu::generation::awc::Payload;
using vimo_zu_schema_pdu_awc_SubblockICC_t = std::vector<vimo::zu::encoder::pdu::generation::awc::PcaPair>;
