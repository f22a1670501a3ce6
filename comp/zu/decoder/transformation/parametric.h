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
#include "core/std/debug_check.h"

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
// what the carriers handed over after them), as late as the element's
// outputs; none when the slot is taken.
AudioStream* parametric_tail(StreamPool& pool, uint64_t index, const ParametricRate& rate, uint32_t lead_in,
                             uint64_t count);
// What a carrier's decoder handed over after its last block at the end of
// a configuration (a perceptual coder's delayed samples, or an earlier
// element's last samples before a seamless switch): the used stream, made
// float, or none when the slot is free. 1 for a stream at another rate,
// that cannot be made float, or that comes later than the outputs of an
// element whose carriers come `lead_in` late.
vimo_ReturnCode_t take_carrier_tail(StreamPool& pool, uint64_t index, const ParametricRate& rate, uint32_t lead_in,
                                    const AudioStream*& tail);
// Copies the handed-over streams (one per carrier, none where nothing was
// handed over) laid out as the element's tail streams: `count` becomes
// their length (lead_in + kParametricLatency, or as far as a handed-over
// sample reaches) and `tails` one buffer of `count` samples per carrier,
// zero where nothing was handed over; `tails` is left empty when nothing
// was. 8 when the buffers cannot be allocated.
vimo_ReturnCode_t lay_out_carrier_tails(std::span<const AudioStream* const> handed, uint32_t lead_in,
                                        std::vector<std::vector<float>>& tails, uint64_t& count);
// Both for every carrier of a list (entries with a `stream`): what the
// carriers handed over, kept before the element lays their streams out
// again.
template <typename List>
vimo_ReturnCode_t take_carrier_tails(StreamPool& pool, const List& carriers, const ParametricRate& rate,
                                     uint32_t lead_in, std::vector<std::vector<float>>& tails, uint64_t& count) {
  std::vector<const AudioStream*> handed;
  try {
    handed.resize(carriers.size());
  } catch (...) {
    return VIMO_RC_OUT_OF_MEMORY;
  }
  for (uint64_t c = 0; c < carriers.size(); ++c)
    VIMO_RETURN_IF_ERROR(take_carrier_tail(pool, carriers[c].stream, rate, lead_in, handed[c]));
  return lay_out_carrier_tails(handed, lead_in, tails, count);
}
// Where an element's end of configuration starts: the context's stream
// pool, its continuation flag (a seamless switch follows) and the length of
// the carriers' tails.
struct ConfigurationEnd {
  StreamPool* pool = nullptr;
  bool continuing = false;
  uint64_t count = 0;
};
// The start both parametric elements make at the end of a configuration:
// the context's pool and flag, and what the carriers handed over taken as
// above. 1 when the context has no pool.
template <typename List>
vimo_ReturnCode_t begin_configuration_end(const pdu::UnitContext& ctx, const List& carriers, const ParametricRate& rate,
                                          uint32_t lead_in, std::vector<std::vector<float>>& tails,
                                          ConfigurationEnd& end) {
  if (ctx.pool == nullptr) return VIMO_FAIL(VIMO_RC_ERROR, "parametric configuration end without a stream pool");
  end = ConfigurationEnd{ctx.pool, ctx.continuation != 0, 0};
  return take_carrier_tails(*ctx.pool, carriers, rate, lead_in, tails, end.count);
}
// Frees a used slot, so that the element can lay its stream out anew.
void release_stream(StreamPool& pool, uint64_t index);

// The element's rendering records, when the context keeps any: a stream
// picked up after a switch names the carrier channels it fades in from.
vimo_ReturnCode_t write_parametric_records(const pdu::UnitContext& ctx, pdu::StreamRange range,
                                           const ParametricRate& rate, uint8_t continuation, uint32_t mask);

}  // namespace vimo::zu::decoder::transformation
