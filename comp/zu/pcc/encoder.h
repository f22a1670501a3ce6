#pragma once
// vimo::zu::pcc::Encoder: parametric channel coding. Some channels of the
// original variant of a bed (the parametric channels) are mixed into the
// channels of a carrier variant (downmix D1); per block the encoder measures,
// band by band and frame by frame, how far each parametric channel's energy
// lies below what the fixed prediction upmix D2 of the carrier gives, as a
// quantised gain index, plus a transient flag per channel and frame.
//
// Sequence: initialize, configure, initialize_buffers; then per block
// select_bed (with the block's current bed, so gain updates reach D1/D2)
// followed by one encode step. The analysis state carries over from block to
// block: an encoder follows one continuous stream.

#include <array>
#include <cstdint>
#include <optional>
#include <utility>

#include "comp/base/zu/schema_types.h"
#include "comp/zu/pcc/band_tables.h"
#include "comp/zu/pcc/channel_block_view.h"
#include "comp/zu/pcc/downmix.h"
#include "comp/zu/pcc/settings.h"
#include "comp/zu/pcc/spectrum_set.h"
#include "core/math/transform/transform_setup.h"
#include "core/std/dynamic_vector.h"
#include "core/std/memory_handle.h"
#include "core/std/memory_pool.h"
#include "core/std/return_code.h"

namespace vimo::zu::pcc {

class Encoder {
 public:
  static constexpr uint64_t kHop = 512;
  static constexpr uint64_t kBins = SpectrumSet::kBins;
  using EnergyPair = std::pair<float, float>;  // (channel, prediction)

  Encoder() = default;
  Encoder(const Encoder&) = delete;
  Encoder& operator=(const Encoder&) = delete;

  // 0 on success; 1 when the bed cannot be selected, a channel of D1 is
  // missing from the lists, the rate is not a base rate or an allocation
  // fails; a pool or spectrum-set code is passed on.
  vimo_ReturnCode_t initialize(const Settings& settings, const memory::Manager& manager);
  // False for an unsupported rate, a step index above 3 or a failed allocation.
  [[nodiscard]] bool configure(const Parameters& parameters);
  // Derives D1 and D2 from the bed's current channel gains.
  [[nodiscard]] bool select_bed(const vimo_zu_schema_Bed_t* bed);
  bool select_band_table(uint64_t sample_rate, bool fine);

  // Sizes the analysis state for the parametric channels (transforms,
  // energy stores, transient bits, parametric spectra) and the carrier
  // transforms of encode_with_carrier. 0 or the first failing code.
  vimo_ReturnCode_t initialize_buffers(const memory::Manager& manager);
  // The carrier transforms alone.
  vimo_ReturnCode_t size_transform_buffers(const memory::Manager& manager);

  // One block: the carrier spectra are the parametric spectra mixed by D1.
  // Fails with VIMO_ZU_V1_ENCODER_RC_FRAME_SIZE_MISMATCH for a view or flag
  // set of another length, VIMO_ZU_V1_ENCODER_RC_INVALID_UNIT_BLOCK_SIZE for
  // a block that is no whole number of frames, VIMO_RC_NOT_INITIALIZED before
  // the buffers are sized, VIMO_RC_NULLPTR for a channel without samples or
  // transient marks, VIMO_RC_OUT_OF_DATA for marks shorter than the block.
  vimo_ReturnCode_t encode(Result& result, const ChannelBlockView& parametric, const TransientFlags& flags,
                           const memory::Manager& manager);
  // `encode` over a channel-keyed float collection: fails with
  // VIMO_ZU_V1_ENCODER_RC_FRAME_SIZE_MISMATCH before any analysis when a
  // stream's length differs from the collection's block size or a stream is
  // keyed by a channel id of 31 or more.
  vimo_ReturnCode_t encode_streams(Result& result, const streams::details::FloatChannels& parametric,
                                   const TransientFlags& flags, const memory::Manager& manager);
  // One block with the carrier channels' own samples as second input.
  vimo_ReturnCode_t encode_with_carrier(Result& result, const ChannelBlockView& parametric,
                                        const ChannelBlockView& carrier, const TransientFlags& flags,
                                        const memory::Manager& manager);

  // Read access.
  const Settings& settings() const { return settings_; }
  uint32_t parametric_mask() const { return parametric_mask_; }
  uint32_t carrier_mask() const { return carrier_mask_; }
  uint64_t parametric_count() const { return parametric_count_; }
  uint64_t carrier_count() const { return carrier_count_; }
  uint32_t parametric_channel(uint64_t k) const { return parametric_list_[k]; }
  uint32_t carrier_channel(uint64_t c) const { return carrier_list_[c]; }
  // Positions in the parametric list of the channels D1 mixes into carrier c.
  uint64_t membership_count(uint64_t c) const { return membership_count_[c]; }
  uint8_t membership(uint64_t c, uint64_t i) const { return membership_[c][i]; }
  const Downmix& downmix() const { return d1_; }
  const Downmix& prediction() const { return d2_; }
  const BandTable& band_table() const { return bands_; }
  uint64_t frame_length() const { return frame_length_; }
  uint64_t frames_per_block() const { return frames_per_block_; }
  float step_dB() const { return step_dB_; }
  uint32_t max_index() const { return max_index_; }
  float smoothing_coefficient() const { return smoothing_; }
  const vector::Dynamic<float>& smoothing_state() const { return smoothing_state_; }
  const vector::Dynamic<float>& square_matrix() const { return square_; }
  const Parameters& parameters() const { return parameters_; }
  void set_coherence_analysis(bool on) { parameters_.coherence_analysis = on; }

 protected:
  vimo_ReturnCode_t initialize_analysis_buffers_(const memory::Manager& manager);

 private:
  using ChannelList = std::array<uint32_t, VIMO_CHANNEL_ID_COUNT>;

  vimo_ReturnCode_t encode_(Result& result, const ChannelBlockView& parametric, const ChannelBlockView* carrier,
                            const TransientFlags& flags, const memory::Manager& manager);
  uint64_t list_channels_(uint32_t mask, uint32_t variant_bit, ChannelList& list) const;
  [[nodiscard]] bool shape_result_(Result& result, const memory::Manager& manager) const;

  Settings settings_;
  memory::Manager manager_;
  memory::manager::pool::Pool pool_;
  uint32_t parametric_mask_ = 0;
  uint32_t carrier_mask_ = 0;
  ChannelList parametric_list_{};
  ChannelList carrier_list_{};
  uint64_t parametric_count_ = 0;
  uint64_t carrier_count_ = 0;
  Downmix d1_;
  Downmix d2_;
  std::array<std::array<uint8_t, Downmix::kCapacity>, VIMO_CHANNEL_ID_COUNT> membership_{};
  std::array<uint64_t, VIMO_CHANNEL_ID_COUNT> membership_count_{};
  BandTable bands_;
  uint64_t smoothing_bands_ = 0;  // band count the smoothing state is sized for
  uint64_t frame_length_ = 0;
  uint64_t frames_per_block_ = 0;
  float step_dB_ = 0.0F;
  uint32_t max_index_ = 0;
  float smoothing_ = 0.0F;
  vector::Dynamic<float> smoothing_state_;
  vector::Dynamic<float> square_;
  Parameters parameters_;
  SpectrumSet carrier_spectra_;
  SpectrumSet predicted_spectra_;
  SpectrumSet parametric_spectra_;

  // Analysis state, sized once by initialize_buffers.
  vector::Dynamic<transform::Mdct> transforms_;
  vector::Dynamic<transform::Mdct> carrier_transforms_;
  vector::Dynamic<EnergyPair> frame_energy_;  // [k][band]
  vector::Dynamic<EnergyPair> last_hop_;      // [k][band]
  vector::Dynamic<uint32_t> last_hop_bits_;
  vector::Dynamic<uint32_t> hop_before_bits_;
  uint64_t analysis_bands_ = 0;  // band count the energy stores are sized for
};

namespace dynamic {

// The encoder of the single-input task: its carrier spectra always come from
// D1, so it sets up no carrier transforms.
class Encoder : public pcc::Encoder {
 public:
  vimo_ReturnCode_t initialize_buffers(const memory::Manager& manager) { return initialize_analysis_buffers_(manager); }
};

}  // namespace dynamic

// The first position of `value` in list[0, count); empty when absent.
[[nodiscard]] std::optional<uint64_t> find_index(uint32_t value, const uint32_t* list, uint64_t count);

}  // namespace vimo::zu::pcc
