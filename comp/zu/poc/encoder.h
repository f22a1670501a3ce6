#pragma once
// vimo::zu::poc::Encoder: parametric object coding. The objects of some
// object groups are panned into the channels of a carrier bed and added to
// its audio; per frame and band an integer gain index then says how far each
// object's energy lies below the carrier's, so that a decoder that knows the
// objects can pull them back out.
//
// Sequence: configure once; per block render_objects, then analyze on the
// same block (the analysis measures the carrier with the objects in it).
// Transforms, last-hop energies and the previous speaker gains carry over
// from block to block: an encoder follows one continuous stream.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "comp/base/zu/schema_types.h"
#include "comp/zu/ldc/shape3.h"
#include "comp/zu/mix/object_panner.h"
#include "comp/zu/pcc/channel_block_view.h"
#include "comp/zu/pcc/spectrum_set.h"
#include "comp/zu/poc/bands.h"
#include "comp/zu/poc/settings.h"
#include "comp/zu/poc/stream_block_view.h"
#include "comp/zu/stream/streams.h"
#include "core/math/transform/transform_setup.h"
#include "core/std/dynamic_vector.h"
#include "core/std/memory_handle.h"

namespace vimo::zu::poc {

// One block's gain indices [object][frame][band], element (i, h, m) at
// (i * F + h) * B + m.
struct Result {
  vector::Dynamic<uint32_t> gain_indices;
  ldc::Shape3::Dims shape{};

  uint32_t at(uint64_t i, uint64_t h, uint64_t m) const { return gain_indices[(i * shape[1] + h) * shape[2] + m]; }
};

// The metadata subblock holding the sample at `offset`: floor((offset + 0.5)
// / (block length / count)); a count of 0 counts as 1.
uint64_t subblock_of(uint64_t block_length, uint64_t subblock_count, uint64_t offset);

class Encoder {
 public:
  static constexpr uint64_t kHop = 512;
  static constexpr uint32_t kChannels = lyrpan::RoomCentricPanner::kChannels;
  using FloatChannels = streams::details::FloatChannels;
  using FloatStreams = streams::details::FloatStreams;

  Encoder() = default;
  Encoder(const Encoder&) = delete;
  Encoder& operator=(const Encoder&) = delete;

  // False for an unsupported rate, object groups that share a stream, a
  // bed that is no channel bed or lacks the variant, a panner that cannot be
  // opened, a block that is no whole number of frames, a step index above 3
  // or missing memory.
  [[nodiscard]] bool configure(const Settings& settings, const Parameters& parameters);

  // Adds the objects, panned, into the carrier's channels in place. On
  // failure the carrier may hold the objects of the groups rendered before.
  [[nodiscard]] bool render_objects(const WritableChannelBlockView& carrier, const StreamBlockView& objects,
                                    const vimo_zu_schema_Config_t& config);
  // The gain indices of the block; the result takes memory from `manager`
  // only when it lacks the room.
  [[nodiscard]] bool analyze(Result& result, const ChannelBlockView& carrier, const StreamBlockView& objects,
                             const vimo_zu_schema_Config_t& config, const memory::Manager& manager);
  // The same steps fed with a channel-keyed carrier collection and a
  // stream-keyed object collection.
  [[nodiscard]] bool render_objects_streams(FloatChannels& carrier, const FloatStreams& objects,
                                            const vimo_zu_schema_Config_t& config);
  [[nodiscard]] bool analyze_streams(Result& result, const FloatChannels& carrier, const FloatStreams& objects,
                                     const vimo_zu_schema_Config_t& config, const memory::Manager& manager);

  // Why the last step failed, naming the element where one is at fault.
  const std::string& failure() const { return failure_; }

  uint64_t frame_length() const { return frame_length_; }
  uint64_t frames_per_block() const { return frames_per_block_; }
  uint64_t object_count() const { return bands_.objects().size(); }
  uint64_t band_count() const { return bands_.band_count(); }
  uint32_t bed_mask() const { return bed_mask_; }
  uint64_t max_index() const { return max_index_; }
  const Bands& bands() const { return bands_; }

 private:
  bool fail_(std::string text);
  // Clears the failure; false unless configured and both views hold one block.
  bool check_block_(uint64_t carrier_frames, uint64_t object_frames);
  // The linear factor of each bed channel's own gain; false for a muted one.
  bool channel_factors_(const vimo_zu_schema_Config_t& config);
  // Linear factor of the group relative to the bed; none when a reference is missing.
  std::optional<float> group_factor_(const vimo_zu_schema_Config_t& config, uint32_t group,
                                     const vimo_IntegralGain_t& bed_gain);
  std::optional<vimo_IntegralGain_t> bed_gain_(const vimo_zu_schema_Config_t& config);

  memory::Manager manager_;
  Bands bands_;
  vector::Dynamic<uint32_t> object_groups_;
  uint64_t block_length_ = 0;
  uint64_t frame_length_ = 0;
  uint64_t frames_per_block_ = 0;
  uint64_t hops_per_frame_ = 0;
  uint64_t bed_index_ = 0;
  int32_t bed_variant_index_ = 0;
  uint32_t bed_mask_ = 0;
  uint64_t bed_channel_count_ = 0;
  std::array<uint32_t, kChannels> bed_channels_{};  // channel ids, lowest first
  std::array<float, kChannels> channel_factor_{};   // by position in bed_channels_
  lyrpan::RoomCentricPanner panner_;

  vector::Dynamic<transform::Mdct> channel_transforms_;
  vector::Dynamic<transform::Mdct> object_transforms_;
  vector::Dynamic<pcc::SpectrumSet::Spectrum> spectra_;  // channels first, then objects
  vector::Dynamic<float> carrier_frame_;                 // [band]
  vector::Dynamic<float> carrier_last_;                  // [band]
  vector::Dynamic<float> object_frame_;                  // [object][band]
  vector::Dynamic<float> object_last_;                   // [object][band]
  vector::Dynamic<std::array<float, kChannels>> previous_gains_;
  vector::Dynamic<float> object_factor_;  // [object], per analysed hop
  vector::Dynamic<const float*> stream_pointers_;
  float step_dB_ = 0.0F;
  uint64_t max_index_ = 0;
  bool started_ = false;
  std::string failure_;
};

}  // namespace vimo::zu::poc
