#pragma once
// vimo::zu::ChannelMix: the Q23 gain matrix that folds the channels of one
// variant of a channel bed into a smaller layout. It is built from the
// default mixing coefficients, the downmix data the bed carries per channel
// (top downmix modes and gains, primary, secondary and intra-layer gains)
// and the fold steps of the layout downmix planner.
//
// All gains are signed 64-bit Q23 (0x800000 = 1.0); a product of two gains
// is divided by 2^23 truncating toward zero, so a matrix is bit-identical on
// every platform.

#include <array>
#include <cstdint>
#include <optional>

#include "comp/base/downmix_plan.h"
#include "comp/base/zu/schema_types.h"
#include "core/std/dynamic_vector.h"
#include "core/std/memory_handle.h"

namespace vimo::zu {

// Q23 of the fixed gain types 1 (1.0), 2 (1/sqrt 2), 3 (1/sqrt 3) and 4 (0.5).
[[nodiscard]] std::optional<int64_t> fixed_gain_q23(uint32_t type);

class ChannelMix {
 public:
  static constexpr uint32_t kCoefficientCount = 111;
  using Coefficients = std::array<int64_t, kCoefficientCount>;

  // One path of the matrix.
  struct Entry {
    uint64_t source_stream;
    int32_t source_channel;
    std::optional<uint64_t> target_stream;  // unset when the variant has no such channel
    int32_t target_channel;
    int64_t gain;  // Q23
  };

  // Kinds of the top downmix; the planner chooses the folds of T, TL and TR
  // by them.
  struct TopModes {
    int32_t mono_top_to_height = 0;    // Corners
    int32_t mono_top_to_lower = 0;     // Corners
    int32_t stereo_top_to_height = 3;  // Mid
    int32_t stereo_top_to_lower = 0;   // Corners
    uint64_t reserved = 0;
  };

  // The state of one build: a loaded bed variant, its coefficients and gains,
  // and the plan of the last mask pair. Holds no heap memory.
  class Context {
   public:
    explicit Context(uint8_t mode);

    // Loads the channels of variant i; false when the bed is absent, has no
    // variant, i is out of range or a channel's downmix data is invalid.
    [[nodiscard]] bool set_bed(const vimo_zu_schema_BedConfigChannels_t* bed, uint32_t i);
    // Fills `list` (emptied first; it keeps its Manager) with the mix of the
    // loaded channels in `source` into `target`.
    [[nodiscard]] bool fill(ChannelMix& list, uint32_t source, uint32_t target);
    // The same into a new list that allocates through `manager`.
    [[nodiscard]] std::optional<ChannelMix> mix(uint32_t source, uint32_t target, memory::Manager manager);

    // Mode 1 keeps a channel's second record in its own stream; mode 0 folds
    // every record of an id into the first record's stream.
    void set_mode(uint8_t mode) { mode_ = mode; }
    uint8_t mode() const { return mode_; }
    // The stream of the first loaded record of channel id `id`.
    std::optional<uint64_t> stream_of(int32_t id) const {
      return id >= 0 && id < 31 ? streams_[static_cast<size_t>(id)] : std::nullopt;
    }

    const Coefficients& coefficients() const { return coefficients_; }
    const TopModes& top_modes() const { return top_modes_; }

   private:
    using Gains = std::array<std::optional<int64_t>, 31>;
    using Row = std::array<std::optional<int64_t>, 31>;

    [[nodiscard]] bool load_channel(const vimo_zu_schema_Channel_t& channel);
    bool load_mono_top(const vimo_zu_schema_ChannelDownmix_t& downmix);
    [[nodiscard]] bool load_stereo_top(int32_t id, const vimo_zu_schema_ChannelDownmix_t& downmix);
    bool load_layer_gains(int32_t id, const vimo_zu_schema_ChannelDownmix_t& downmix);
    void store_secondary_gain(int32_t id, int64_t gain);
    [[nodiscard]] bool reload_channel(const vimo_zu_schema_Channel_t& channel);
    bool plan();
    [[nodiscard]] bool channel_row(int32_t c, Row& row);
    bool apply_steps(uint64_t begin, uint64_t end, Row& row) const;

    uint8_t mode_;
    uint8_t has_elevated_ = 0;
    TopModes top_modes_;
    Coefficients coefficients_{};
    Gains primary_scale_{};
    Gains secondary_scale_{};
    Gains primary_fold_{};
    Gains secondary_fold_{};
    std::optional<uint32_t> source_mask_;
    std::optional<uint32_t> target_mask_;
    vimo::layout::DownmixPlan plan_;
    uint64_t stage1_end_ = 0;
    uint64_t stage2_end_ = 0;
    bool apply_primary_ = false;
    bool apply_secondary_ = false;
    bool plan_valid_ = false;
    std::array<uint64_t, 31> first_record_{};
    std::array<bool, 31> loaded_{};
    std::array<std::optional<uint64_t>, 31> streams_{};
    const vimo_zu_schema_BedConfigChannels_t* bed_ = nullptr;
    uint32_t variant_bit_ = 0;
  };

  ChannelMix() = default;
  explicit ChannelMix(memory::Manager manager) : entries(std::move(manager)) {}
  ChannelMix(ChannelMix&& other) noexcept { adopt(other); }
  ChannelMix& operator=(ChannelMix&& other) noexcept {
    if (this != &other) adopt(other);
    return *this;
  }
  ~ChannelMix() { reset(); }

  // Built once, on first use.
  static const Coefficients& default_coefficients();
  static Coefficients make_default_coefficients();

  // The mix of variant i's channels (restricted to `source` when given) into
  // `target`, allocating through `manager`; empty on any failure.
  [[nodiscard]] static std::optional<ChannelMix> create(const vimo_zu_schema_BedConfigChannels_t* bed, uint32_t i,
                                                        uint32_t target, std::optional<uint32_t> source,
                                                        memory::Manager manager);
  // The same into a caller's list, which brings its own Manager.
  [[nodiscard]] static bool compute(ChannelMix& list, const vimo_zu_schema_BedConfigChannels_t* bed, uint32_t i,
                                    uint32_t target, std::optional<uint32_t> source);

  // Scales every entry by its source channel's gain relative to its target
  // channel's gain in variant i (a channel not found counts as 0 cB). False
  // at the first entry whose target channel is muted; earlier entries stay
  // scaled.
  [[nodiscard]] bool apply_channel_gains(const vimo_zu_schema_BedConfigChannels_t* bed, uint32_t i);

  // True when every run of consecutive entries with the same source stream
  // has an entry with a non-zero gain (true for an empty mix).
  [[nodiscard]] bool every_group_has_gain() const;

  // Takes over the list's storage, Manager and masks; the list is left empty.
  void adopt(ChannelMix& list) noexcept;
  // Frees the entries through the Manager and drops the Manager.
  void reset() noexcept;

  vimo::vector::Dynamic<Entry> entries;
  uint32_t source_channels = 0;  // source channels that produced an entry
  uint32_t target_channels = 0;  // target channels that received one
};

}  // namespace vimo::zu
