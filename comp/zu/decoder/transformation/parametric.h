#pragma once
// What the parametric transformation elements (pcc, poc) share: the rate
// they run at, the channel bed they work on, and how they claim their
// streams and publish the variants they rebuild in the plan's asset store.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "comp/zu/decoder/pdu/framework.h"
#include "comp/zu/decoder/transformation/stage.h"

namespace vimo::zu::decoder::transformation {

// A configuration's rate as a parametric element runs it: streams above
// 48 kHz are decoded at a half or quarter rate.
struct ParametricRate {
  uint32_t factor = 1;         // 1, 2 or 4
  uint32_t base_rate = 0;      // sample rate / factor
  uint64_t frame_samples = 0;  // block size / factor
  int32_t bit_depth = 0;
};

// None for a rate other than 32, 44.1, 48, 88.2, 96, 176.4 or 192 kHz, or a
// block size the factor does not divide.
std::optional<ParametricRate> parametric_rate(const vimo_zu_schema_Config_t& config);

// The bed record when `bed` names a channel bed of the configuration with
// more than `variant` layout variants; else null.
const vimo_zu_schema_Bed_t* channel_bed(const vimo_zu_schema_Config_t& config, uint64_t bed, uint32_t variant);

// The stream of the channel with that id in layout variant `variant`.
std::optional<uint64_t> channel_stream(const vimo_zu_schema_BedConfigChannels_t& bed, uint32_t id, uint32_t variant);

// The context's parametric transform table, or a new one; empty when that
// cannot be built.
SharedPtr<pxc::Table> parametric_table(const pdu::UnitContext& ctx);

// Claims every stream of the range at divisor d; 1 when one cannot be.
vimo_ReturnCode_t claim_range(AssetStore& store, pdu::StreamRange range, uint32_t d);

// The bed variant record of layout variant `variant` at divisor d (found or
// added); its position in the bed's row, or none.
std::optional<uint64_t> publish_bed_channel(AssetStore& store, uint64_t bed, const vimo_zu_schema_Bed_t& record,
                                            uint32_t d, uint32_t variant);

// Parametric outputs leave this many samples late.
inline constexpr uint32_t kParametricLatency = 512;

// The carrier streams a parametric element reads: connected to the pool at
// the first unit, then bound (and brought to the carrier variant's gains)
// before each run.
class ParametricStage {
 public:
  vimo_ReturnCode_t bind(StreamPool& pool, const vimo_zu_schema_BedConfigChannels_t& bed, uint32_t variant,
                         uint32_t mask, const ParametricRate& rate);
  void reset() { connected_ = false; }

 private:
  Stage stage_;
  bool connected_ = false;
};

// A carrier stream made float: none unless it holds one block at the
// element's rate. Its lead-in is its decoder's own delay (none for the
// lossless coders, 512 samples for the perceptual one); the core reads its
// carriers side by side, so `lead_in` takes the first carrier's and every
// later one must have the same (none otherwise).
AudioStream* parametric_input(StreamPool& pool, uint64_t index, const ParametricRate& rate,
                              std::optional<uint32_t>& lead_in);
// An output stream claimed as one float block at the element's rate, late
// by its carriers' lead-in and kParametricLatency; none when the slot is
// taken.
AudioStream* parametric_output(StreamPool& pool, uint64_t index, const ParametricRate& rate, uint32_t lead_in);
// A stream claimed for the end of a configuration: `count` zeroed float
// samples at the element's rate (the samples the core still holds, then
// what follows them), as late as the element's outputs; none when the slot
// is taken.
AudioStream* parametric_tail(StreamPool& pool, uint64_t index, const ParametricRate& rate, uint32_t lead_in,
                             uint64_t count);
// Copies the first out.size() samples of a carrier stream, made float, into
// `out` (zeros where it has none, or when the slot is free): what a delayed
// carrier's decoder hands out when the configuration ends. False for a
// stream at another rate or that cannot be made float.
[[nodiscard]] bool copy_carrier_tail(StreamPool& pool, uint64_t index, const ParametricRate& rate,
                                     std::span<float> out);
// The same for every carrier of a list (entries with a `stream`), into
// `tails` sized to the list and `count` samples each: what the carriers'
// decoder hands out at the end of a configuration, kept before the element
// lays their streams out again. 8 when the copies cannot be allocated, 1
// when a carrier cannot be read.
template <typename List>
vimo_ReturnCode_t copy_carrier_tails(StreamPool& pool, const List& carriers, const ParametricRate& rate, uint64_t count,
                                     std::vector<std::vector<float>>& tails) {
  try {
    tails.resize(carriers.size());
    for (std::vector<float>& t : tails) t.resize(count);
  } catch (...) {
    return VIMO_RC_OUT_OF_MEMORY;
  }
  for (uint64_t c = 0; c < carriers.size(); ++c)
    if (!copy_carrier_tail(pool, carriers[c].stream, rate, tails[c])) return VIMO_RC_ERROR;
  return VIMO_RC_OK;
}
// Frees a used slot, so that the element can lay its stream out anew.
void release_stream(StreamPool& pool, uint64_t index);

// The element's rendering records, when the context keeps any: a stream
// picked up after a switch names the carrier channels it fades in from.
vimo_ReturnCode_t write_parametric_records(const pdu::UnitContext& ctx, pdu::StreamRange range,
                                           const ParametricRate& rate, uint8_t continuation, uint32_t mask);

}  // namespace vimo::zu::decoder::transformation
