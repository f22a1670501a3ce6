#pragma once
// The pre-processing model: prepares a unit's signal before the waveform
// coder sees it. When a unit is planned it moves the gains the
// configuration carries for the unit's parametric bed channels and objects
// out of the configuration; when the unit's search begins it applies them
// to the unit's streams (objects with a ramp from the previous block's last
// gain), then decimates the unit's LFE streams into an LFE PDU, codes its
// parametric channel bed (a PCC PDU and the carrier downmix in place) and
// its object groups (a POC PDU), hands its carrier-codec bed's side
// information to a VCC PDU with the transcoder's carrier in the unit's
// streams, and plans the stream-coding groups of its sample-rate scalable
// beds (one SASC PDU each). Every other slot succeeds.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "comp/zu/encoder/model/interface.h"
#include "comp/zu/encoder/pdu/generation/lfe.h"
#include "comp/zu/encoder/pdu/interface.h"
#include "comp/zu/encoder/view.h"
#include "comp/zu/pcc/encoder.h"
#include "comp/zu/poc/encoder.h"
#include "comp/zu/stream/streams.h"
#include "comp/zu/vcc/transcoder.h"

namespace vimo::zu::encoder::model::pre_processing {

struct ChannelGain {
  uint64_t stream = 0;
  float gain = 1.0f;
};

struct ObjectGain {
  uint64_t stream = 0;
  // Linear, one per metadata subblock.
  std::vector<float> gains;
  // The gain the previous block ended with.
  float last = 1.0f;
};

// The carrier variant slot the planner gives a parametrically coded bed;
// the original layout stays in slot 0.
inline constexpr int32_t kPccCarrierVariant = 1;

// A parametric channel encoder with the memory it allocates from.
struct PccEncoder {
  memory::Manager manager;
  pcc::Encoder encoder;
};

// A channel-keyed collection of views of the listed unit streams, each
// {stream index, channel id}, taken from `primary` or, when absent there,
// from `secondary` (the block's staged input, which keeps the streams the
// unit's own list leaves out). No samples are copied; none when a stream is
// missing from both or a view cannot be made.
template <typename T>
std::optional<streams::details::Streams<T, vimo_channel_Id_t>> make_channel_views(
    streams::details::Streams<T, uint64_t>& primary, streams::details::Streams<T, uint64_t>* secondary,
    const std::vector<std::pair<uint64_t, uint32_t>>& list);

class Model : public Interface {
 public:
  // The coding tools keep their objects in the view's store of persistent
  // objects, which outlives the model's units.
  explicit Model(view::View& view) : view_(view) {}
  vimo_ReturnCode_t plan_unit(Context& context, schema::Composer& composer, const planner::UnitPlan& unit) override;
  bool begin_search(Context& context) override;

  const std::vector<ChannelGain>& channel_gains() const { return channel_gains_; }
  const std::vector<ObjectGain>& object_gains() const { return object_gains_; }
  const view::ToolStore& store() const { return view_.persistent_objects; }
  // Transient flags of the PCC stage by channel id, as the last run left them.
  const streams::details::ByteChannels& transient_flags() const { return flags_; }

  // The parametric channel coding of the unit's bed: true when the unit
  // codes none or its sample kind has no stage.
  bool run_pcc(Context& context);
  // The parametric object coding of the unit's object groups into its
  // carrier bed: true when the unit codes none.
  bool run_poc(Context& context);

  // The carrier codec of the unit's bed at planning: feeds the block's
  // channels of the bed (the original layout to a bed to be coded, the
  // carrier to one that arrives coded) to the bed's transcoder, made on
  // first use. 0 for a unit without a carrier-codec plan; 1 on failure, or
  // the codec's own code. A bed that arrives coded needs a composer that
  // can edit the configuration.
  vimo_ReturnCode_t plan_vcc(Context& context, schema::Composer& composer, const planner::UnitPlan& unit);
  // At the unit's search: the transcoder's pending payload becomes the
  // unit's VCC PDU, its carrier replaces the unit's carrier streams, and
  // the streams the PDU carries leave the unit. True for a unit without a
  // plan.
  bool run_vcc(Context& context, const planner::UnitPlan& unit);
  // The bed's transcoder of a plan mode (0 coded input, 1 coded output);
  // null before its first block.
  const zu::vcc::RingOfPayloads* transcoder(int32_t mode, uint64_t bed) const;

 private:
  bool run_poc_int(Context& context, const planner::UnitPlan& unit);
  bool run_poc_float(Context& context, const planner::UnitPlan& unit);
  template <typename T>
  bool run_poc_(Context& context, const planner::UnitPlan& unit);
  template <typename T>
  bool encode_pcc(Context& context, const planner::UnitPlan& unit);
  // Hands the delayed bed channels and the transient flags to the encoder.
  bool pcc_encode_step(pcc::Encoder& encoder, pcc::Result& result, streams::details::IntChannels& delayed);
  bool pcc_encode_step(pcc::Encoder& encoder, pcc::Result& result, streams::details::FloatChannels& delayed);
  // Mixes the original layout into the carrier layout in place on the
  // unit's streams (Q23 gains; integers cut toward zero per product).
  template <typename T>
  bool downmix_to_carrier_(Context& context, const vimo_zu_schema_BedConfigChannels_t& channels, uint32_t original,
                           uint32_t carrier, uint32_t carrier_mask);
  template <typename S>
  bool apply_gains_(S& streams, S& lfe_streams, S* input, const planner::UnitPlan& unit);
  // Delays the LFE streams by what the latency leaves over the decimation
  // filters, decimates and quantises them to 16 bits into an LFE PDU of the
  // current solution.
  bool run_lfe_(Context& context, const planner::UnitPlan& unit);
  // Plans every SASC bed of the unit (the planner stays in the unit cache
  // for the waveform coder) and adds its SASC PDU to the current solution.
  bool run_sasc_(Context& context, const planner::UnitPlan& unit);

  std::vector<ChannelGain> channel_gains_;
  std::vector<ObjectGain> object_gains_;
  // Reused for every ramp.
  std::vector<float> ramp_;
  // Reused for every decimated LFE stream.
  std::vector<float> decimated_;
  // The LFE PDUs of earlier blocks, filled again once nothing holds them.
  pdu::Recycler<pdu::generation::lfe::PDU> lfe_pdus_;

  view::View& view_;
  // Shared by every unit: one stream per channel detected so far.
  streams::details::ByteChannels flags_;
  // The integer kind's delayed bed channels as float, for the PCC encoder.
  streams::details::FloatChannels float_input_;
  pcc::Result pcc_result_;
  // The integer kind's bed and objects as float, for the POC encoder.
  streams::details::FloatChannels poc_bed_;
  streams::details::FloatStreams poc_objects_;
  poc::Result poc_result_;
  // Carrier-codec transcoders by bed: beds that arrive coded, beds to be
  // coded.
  std::map<uint64_t, std::unique_ptr<zu::vcc::TransCoder>> transcoders_;
  std::map<uint64_t, std::unique_ptr<zu::vcc::BedEncoder>> bed_encoders_;
  // Views of a bed variant's channels, remade for every use.
  zu::vcc::Channels vcc_views_;
  // Carrier downmix sums, one block per carrier channel.
  std::vector<int64_t> int_mix_;
  std::vector<float> float_mix_;
};

}  // namespace vimo::zu::encoder::model::pre_processing

namespace vimo::zu::encoder::model::pre_processing {

// A decimated LFE sample as a 16-bit step count: rounded half up, clamped
// to -32768 .. 32767, NaN as 0.
int32_t quantize_lfe(float x);

}  // namespace vimo::zu::encoder::model::pre_processing

namespace vimo::zu {

// Metadata subblocks per block for a subblock duration: the power of two
// nearest to block size / (rate x duration), the lower one on a tie, and 1
// when a block is not longer than the duration.
uint32_t subblock_count_for_duration(uint64_t block_size, int64_t duration_ms, uint32_t sample_rate);

}  // namespace vimo::zu
