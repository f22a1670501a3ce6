#pragma once
// vimo::zu::pcc::Encoder: parametric channel coding. Some channels of the
// original variant of a bed (the parametric channels) are mixed into the
// channels of a carrier variant (downmix D1); per block the encoder measures,
// band by band and frame by frame, how far each parametric channel's energy
// lies below what the fixed prediction upmix D2 of the carrier gives, as a
// quantised gain index, plus a transient flag per channel and frame.
//
// The channel lists, downmixes, band table and quantiser are the set-up it
// shares with the decoder (coder_setup.h); the encoder adds the analysis.
//
// Sequence: initialize, configure, initialize_buffers; then per block
// select_bed (with the block's current bed, so gain updates reach D1/D2)
// followed by one encode step. The analysis state carries over from block to
// block: an encoder follows one continuous stream.

#include <cstdint>
#include <utility>

#include "comp/zu/pcc/channel_block_view.h"
#include "comp/zu/pcc/coder_setup.h"
#include "comp/zu/pcc/settings.h"
#include "comp/zu/pcc/spectrum_set.h"
#include "core/math/transform/transform_setup.h"
#include "core/std/dynamic_vector.h"
#include "core/std/memory_handle.h"
#include "core/std/return_code.h"

namespace vimo::zu::pcc {

class Encoder : public CoderSetup {
 public:
  static constexpr uint64_t kHop = 512;
  static constexpr uint64_t kBins = SpectrumSet::kBins;
  using EnergyPair = std::pair<float, float>;  // (channel, prediction)

  // The set-up for the bed, then the spectra of the carrier and of the
  // prediction and the parameter smoothing state. 0 on success; the set-up's
  // code, 1 when an allocation fails, or a spectrum-set code.
  vimo_ReturnCode_t initialize(const Settings& settings, const memory::Manager& manager);
  // The set-up's configure, then the smoothing state resized to the band
  // count. False for an unsupported rate, a step index above 3 or a failed
  // allocation.
  [[nodiscard]] bool configure(const Parameters& parameters);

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

  // Read access beyond the set-up's.
  const vector::Dynamic<float>& smoothing_state() const { return smoothing_state_; }
  const vector::Dynamic<float>& square_matrix() const { return square_; }
  using CoderSetup::set_coherence_analysis;

 protected:
  vimo_ReturnCode_t initialize_analysis_buffers_(const memory::Manager& manager);

 private:
  vimo_ReturnCode_t encode_(Result& result, const ChannelBlockView& parametric, const ChannelBlockView* carrier,
                            const TransientFlags& flags, const memory::Manager& manager);
  [[nodiscard]] bool shape_result_(Result& result, const memory::Manager& manager) const;

  uint64_t smoothing_bands_ = 0;  // band count the smoothing state is sized for
  vector::Dynamic<float> smoothing_state_;
  vector::Dynamic<float> square_;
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

}  // namespace vimo::zu::pcc
