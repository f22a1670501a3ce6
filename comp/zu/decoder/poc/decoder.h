#pragma once
// vimo::zu::poc::Decoder: recovers audio objects that were folded into a
// channel bed. Per 512-sample sub-block the bed channels are analysed by
// the parametric short-time transform; each object's band energy follows
// from its parameter (a level against the bed's total band energy) and its
// panning; the object is cut out of the one bed channel its panning favours
// (with hysteresis), the objects' energy is taken out of the bed channels,
// and both are synthesised. Objects and bed come out 512 samples late;
// during start-up the bed passes through delayed and the objects are silent.

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "comp/zu/decoder/pcc/stft.h"
#include "comp/zu/mix/object_panner.h"

namespace vimo::zu::poc {

// Parameters of one access unit: idx[object][unit][band].
struct Payload {
  uint32_t fine_bands = 0;
  uint32_t short_frames = 0;
  uint32_t time_resolution = 0;  // step index 0 to 3
  std::array<uint64_t, 3> shape{};
  std::vector<uint32_t> values;

  uint32_t at(uint64_t object, uint64_t unit, uint64_t band) const {
    return values[(object * shape[1] + unit) * shape[2] + band];
  }
};

struct ObjectRef {
  uint64_t group = 0;
  uint64_t object = 0;
  float gain = 1.0f;  // the group reference's linear gain
};

struct Configuration {
  uint64_t block_length = 0;  // samples per access unit at the decoder's rate
  uint64_t sample_rate = 0;   // the decoder's rate: 32000, 44100 or 48000
  uint64_t full_rate = 0;     // the stream's rate, a whole multiple
  const vimo_zu_schema_Config_t* config = nullptr;
  uint64_t bed = 0;
  uint32_t variant = 0;
  std::vector<ObjectRef> objects;
  uint32_t updates_per_block = 1;  // panning updates (metadata subblocks)
  uint32_t startup = 0;            // start-up sub-blocks
};

class Decoder {
 public:
  static constexpr uint64_t kHop = decoder::kStftHop;
  using Buffers = std::array<float*, VIMO_CHANNEL_ID_COUNT>;

  // 1 for a rate without bands, a bed that is not a channel bed, a missing
  // variant, a layout the panner cannot place, a block below 512 samples or
  // a rate that does not divide the stream's.
  vimo_ReturnCode_t initialize(const Configuration& configuration, const pxc::Table& table,
                               const lyrpan::RoomCentricPanner::Table* panner = nullptr);
  [[nodiscard]] bool configure(uint32_t fine_bands, uint32_t short_frames, uint32_t step_index);
  // The configuration of the coming unit: the bed gains and the objects'
  // metadata are read from each unit's own records (those of an earlier
  // unit need not live on). Null keeps the current one.
  void set_config(const vimo_zu_schema_Config_t* config) {
    if (config != nullptr) configuration_.config = config;
  }
  // One access unit: the bed channels (by channel id) are read and
  // overwritten with the bed output; one output per object.
  [[nodiscard]] bool run(std::span<float* const> objects, const Buffers& bed, uint64_t length, const Payload& payload);
  // The held 512 samples: objects get theirs, bed channels theirs copied
  // (or added with `add`).
  [[nodiscard]] bool flush(std::span<float* const> objects, const Buffers& bed, uint64_t length, bool add);

  uint32_t carrier_mask() const { return mask_; }
  uint64_t band_count() const { return edges_.empty() ? 0 : edges_.size() - 1; }
  uint32_t chosen(uint64_t object) const { return chosen_[object]; }

 private:
  [[nodiscard]] bool refresh_gains();
  [[nodiscard]] bool update_panning(uint64_t position);
  void analyse_bed(uint64_t a, uint64_t g, bool startup, const Buffers& bed, uint64_t offset);
  [[nodiscard]] bool estimate(uint64_t unit, const Payload& payload);
  [[nodiscard]] bool reconstruct_objects(uint64_t a, uint64_t g);
  void reconstruct_bed(uint64_t a);
  [[nodiscard]] bool synthesise(std::span<float* const> objects, const Buffers& bed, uint64_t offset, int phase);

  Configuration configuration_;
  lyrpan::RoomCentricPanner panner_;
  std::span<const uint64_t> edges_;
  uint32_t mask_ = 0;
  std::vector<uint32_t> channels_;  // bed channel ids, ascending
  std::array<int32_t, 31> ordinal_{};
  uint64_t ratio_ = 1;
  uint64_t unit_length_ = 1024;
  uint64_t subs_per_unit_ = 2;
  float step_ = 0.75f;
  uint32_t levels_ = 40;
  std::array<float, 31> current_{};
  std::array<float, 31> previous_{};
  std::array<std::vector<std::array<float, 31>>, 2> pan_;
  uint32_t pan_index_ = 0;
  uint64_t last_update_ = 0;
  bool last_valid_ = false;
  uint64_t pan_counter_ = 511;
  uint32_t startup_ = 0;
  std::vector<uint32_t> chosen_;
  std::vector<decoder::StftAnalysis> analysis_;
  std::vector<decoder::StftSynthesis> bed_synthesis_;
  std::vector<decoder::StftSynthesis> object_synthesis_;
  std::vector<decoder::Spectrum> xbed_;            // [sub-block][ordinal]
  std::vector<float> ebed_;                        // [sub-block][ordinal][band]
  std::vector<float> total_;                       // [band]
  std::vector<float> eobj_;                        // [object][band]
  std::vector<decoder::Spectrum> object_spectra_;  // [object]
  std::vector<decoder::Spectrum> bed_spectra_;     // [ordinal]
  decoder::Spectrum y_{};
  std::array<float, kHop> scratch_{};
};

}  // namespace vimo::zu::poc

namespace vimo::zu::decoder::poc {

// The element's steps sit beside the core they set up; names of the core's
// own namespace are found through this one too, so that decoder code can
// keep naming the core as poc::.
using namespace ::vimo::zu::poc;  // NOLINT(google-build-using-namespace)

// What a poc element's core is set up for: the rate it runs at, the bed and
// carrier variant the objects were folded into, and the object groups whose
// objects it recovers, group after group.
struct CoreSettings {
  uint64_t frame_samples = 0;  // block size at the base rate
  uint32_t base_rate = 0;
  uint32_t bed = 0;
  uint32_t variant = 0;
  std::span<const uint32_t> groups;
  const vimo_zu_schema_Config_t* config = nullptr;
  uint32_t startup = 0;  // 10 when the element takes a running stream over
};

// Sets the core up and lists the streams of the objects it produces, in the
// core's object order. 1 without the decoder's shared table, without a
// configuration, for a missing group or programme gain, or the core's own
// failure.
vimo_ReturnCode_t configure_core(::vimo::zu::poc::Decoder& core, const CoreSettings& settings, const pxc::Table* table,
                                 std::vector<uint64_t>& object_streams);

}  // namespace vimo::zu::decoder::poc
