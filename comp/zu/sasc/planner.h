#pragma once
// vimo::zu::sasc::scg::Planner: turns one stream coding group (a channel bed
// variant with its object groups) into a layered mixing plan. The full
// channel set (layer 3) is mixed down step by step to layers 2, 1 and 0;
// the group's objects are rendered into the layer-2 channels on the way.
// Every step adds a source stream, scaled by a Q23 gain, into a target stream
// (a step from a stream into itself rescales it).
//
// The encoder applies the steps in order; the decoder plans the same group
// to undo them.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "comp/base/layout_mask.h"
#include "comp/zu/mix/channel_mix.h"
#include "comp/zu/mix/object_panner.h"
#include "comp/zu/poc/bands.h"
#include "comp/zu/sasc/scg_plan.h"
#include "comp/zu/schema/pdu_types.h"
#include "core/std/dynamic_vector.h"
#include "core/std/memory_handle.h"
#include "core/std/return_code.h"

namespace vimo::zu::sasc::scg {

using Step = vimo_zu_sasc_scg_Layer_t;
using Location = ProgramLocation;

// Where the configuration presents the bed together with every listed object
// group: the default program first, then every program in order (the program
// itself before the elements of its switch groups). Not found when the
// default program index is out of range or a program names a switch group
// that does not exist.
Location locate(uint64_t bed, std::span<const uint32_t> object_groups, const vimo_zu_schema_Config_t& config);

// Whether two configurations hold the same values for a planning, member by
// member: numbers by their bits (0 and -0 differ), lists by their elements, an absent optional like any other absent
// one, a union by its tag and the member the tag selects. A union tag without a member, a list with a count but no
// elements or a count past a fixed capacity is never the same. Left out are the header's block length, truncated length
// and stream-switch sequence, which place one block in the stream, and the extensions (with their count), which some
// blocks carry: a planning reads none of them. Two configurations that are the same give the same plan of the same
// group.
[[nodiscard]] bool same_planning_input(const vimo_zu_schema_Config_t& a, const vimo_zu_schema_Config_t& b);

class Planner {
 public:
  // A stream of the group in layer order with its companion streams (the
  // streams that carry it in the first and second upsampling stage).
  struct StreamEntry {
    uint64_t stream = 0;
    std::optional<uint64_t> companion_a;
    std::optional<uint64_t> companion_b;
  };
  // Receives each listed stream with its layer; false stops the listing.
  using Visitor = std::function<bool(uint64_t stream, uint32_t layer)>;

  Planner() = default;
  Planner(Planner&&) noexcept = default;
  Planner& operator=(Planner&&) noexcept = default;
  Planner(const Planner&) = delete;
  Planner& operator=(const Planner&) = delete;

  // Takes the group of `record` (a channel bed element; any other element
  // is refused with 1), opens one panner per object for the layer-2 layout,
  // locates the group and, on request, lists its streams and plans at once.
  // All memory comes from `manager`. A failed planner is partly filled and
  // is to be discarded.
  vimo_ReturnCode_t initialize(const vimo_zu_schema_pdu_sasc_Header_t& record, const vimo_zu_schema_Config_t& config,
                               memory::Manager manager, bool plan_now, bool list_streams);

  // Rebuilds the steps and the stream coefficients from the full mask. The
  // configuration must stay alive during the call only.
  [[nodiscard]] bool plan_bed(const vimo_zu_schema_Config_t& config);

  // Lists the streams of an element in layer order. A channel bed takes an
  // explicit layer count of 0 to 3 (3 when none is given).
  [[nodiscard]] static bool list_streams(const vimo_zu_schema_pdu_sasc_ElementDescription_t& element,
                                         const vimo_zu_schema_Config_t& config, std::optional<uint32_t> layers,
                                         const Visitor& visitor);
  // Appends the stream with its companions from the record's upsampling
  // lists at position `index`, which advances; false when a list is shorter.
  [[nodiscard]] bool add_stream_entry(const vimo_zu_schema_pdu_sasc_Header_t& record, uint64_t stream, uint64_t& index);

  // The step builders of a planning: the mix from the current mask into the
  // mask of `layer`, and the objects rendered into layer 2. Valid only while
  // `plan_bed` runs.
  [[nodiscard]] bool downmix_step(uint32_t layer);
  [[nodiscard]] bool render_objects();

  std::span<const Step> steps() const { return {steps_.data(), steps_.size()}; }
  std::span<const StreamEntry> stream_entries() const { return {entries_.data(), entries_.size()}; }
  const vimo::layout::MaskLayers& layer_masks() const { return masks_; }
  uint32_t full_mask() const { return full_mask_; }
  const Location& location() const { return location_; }
  uint32_t bed_index() const { return bed_; }
  // The gain by which the stream's content has been scaled so far.
  std::optional<int64_t> coefficient(uint64_t stream) const;
  // Why the last initialisation or planning failed, naming the element;
  // empty when it did not say.
  const std::string& failure() const { return failure_; }

  // Copies the steps into a published plan.
  [[nodiscard]] bool publish(Plan& plan) const { return plan.assign(steps_.data(), steps_.size()); }

 private:
  [[nodiscard]] bool fail(std::string text);
  [[nodiscard]] std::optional<int64_t>* coefficient_slot(uint64_t stream);
  [[nodiscard]] bool append(const Step& step) { return steps_.push_back(Step(step)); }

  memory::Manager manager_;
  uint32_t bed_ = 0;
  uint32_t variant_ = 0;
  bool drop_lfe_ = false;
  vector::Dynamic<uint32_t> object_groups_;
  vector::Dynamic<Step> steps_;
  std::vector<std::unique_ptr<lyrpan::RoomCentricPanner>> panners_;
  uint32_t full_mask_ = 0;
  vimo::layout::MaskLayers masks_;
  vector::Dynamic<std::optional<int64_t>> coefficients_;
  uint64_t coefficient_count_ = 0;
  Location location_;
  vector::Dynamic<StreamEntry> entries_;
  std::string failure_;

  // Planning state, valid during plan_bed.
  const vimo_zu_schema_Config_t* config_ = nullptr;
  const vimo_zu_schema_BedConfigChannels_t* channels_ = nullptr;
  std::optional<ChannelMix::Context> context_;
  ChannelMix mix_;
  uint32_t current_mask_ = 0;
};

}  // namespace vimo::zu::sasc::scg
