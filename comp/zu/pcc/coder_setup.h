#pragma once
// vimo::zu::pcc::CoderSetup: what both sides of the parametric channel coder
// derive from a bed and a unit's parameters. From the bed: the downmix D1 of
// the original variant's parametric channels into the carrier variant, its
// prediction upmix D2, the parametric and carrier channel lists in stream
// order and, per carrier, the parametric channels D1 mixes into it; the
// parameter smoothing coefficient of the rate. From the parameters: the band
// table, the frame length and frames per block, the quantiser step and the
// highest gain index. The encoder analyses on top of it, the decoder
// synthesises on top of it; both read the same layout, so the parameters one
// writes are the ones the other reads.
//
// Sequence: initialize, configure; select_bed again whenever the bed's
// channel gains change, so that D1 and D2 follow.

#include <array>
#include <cstdint>
#include <optional>

#include "comp/base/zu/schema_types.h"
#include "comp/zu/pcc/band_tables.h"
#include "comp/zu/pcc/downmix.h"
#include "comp/zu/pcc/settings.h"
#include "core/std/memory_handle.h"
#include "core/std/memory_pool.h"
#include "core/std/return_code.h"

namespace vimo::zu::pcc {

class CoderSetup {
 public:
  CoderSetup() = default;
  CoderSetup(const CoderSetup&) = delete;
  CoderSetup& operator=(const CoderSetup&) = delete;

  // 0 on success; 1 when the bed cannot be selected, a channel of D1 is
  // missing from the lists, the rate is not a base rate or the pool cannot
  // be set up.
  vimo_ReturnCode_t initialize(const Settings& settings, const memory::Manager& manager);
  // False for an unsupported rate or a step index above 3. The coherence
  // switch of the parameters is not taken: it stays as it was set.
  [[nodiscard]] bool configure(const Parameters& parameters);
  // Derives D1 and D2 from the bed's current channel gains.
  [[nodiscard]] bool select_bed(const vimo_zu_schema_Bed_t* bed);
  bool select_band_table(uint64_t sample_rate, bool fine);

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
  const Parameters& parameters() const { return parameters_; }

 protected:
  // The encoder's to set after configure.
  void set_coherence_analysis(bool on) { parameters_.coherence_analysis = on; }

 private:
  using ChannelList = std::array<uint32_t, VIMO_CHANNEL_ID_COUNT>;

  uint64_t list_channels_(uint32_t mask, uint32_t variant_bit, ChannelList& list) const;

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
  uint64_t frame_length_ = 0;
  uint64_t frames_per_block_ = 0;
  float step_dB_ = 0.0F;
  uint32_t max_index_ = 0;
  float smoothing_ = 0.0F;
  Parameters parameters_;
};

// The first position of `value` in list[0, count); empty when absent.
[[nodiscard]] std::optional<uint64_t> find_index(uint32_t value, const uint32_t* list, uint64_t count);

}  // namespace vimo::zu::pcc
