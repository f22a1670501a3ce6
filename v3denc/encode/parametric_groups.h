#pragma once
// Builders of the parametric groups of a Zu task plan. A parametric channel
// group mixes a bed's original variant down into its carrier variant (the
// audio a coding group then codes) and measures, per band, what the carrier
// loses of the channels it no longer holds; a parametric object group
// renders objects into a bed's channels and measures them against it. Each
// hands back the entry that carries the group's audio and the one whose
// output is the group's PDU.

#include <cstdint>
#include <optional>
#include <vector>

#include "comp/zu/schema/managed_config.h"
#include "core/std/return_code.h"
#include "v3denc/encode/group_builders.h"
#include "v3denc/task/plan.h"
#include "v3denc/task/zu/entries.h"

namespace vimo::v3denc::v1::encode::zu {

// A parametric channel group as the plan's entries name its streams: the
// bed's original variant and its carrier variant, each as (stream, channel
// id) pairs in the encode's own stream numbering, and the coded stream
// indices of the channels the carrier lacks (the PDU's streams).
struct PccGroup {
  uint64_t bed = 0;
  uint32_t original_variant = 0;
  uint32_t carrier_variant = 0;
  uint32_t original_layout = 0;  // the channel ids of `original`
  task::IxPairs original;
  task::IxPairs carrier;
  uint32_t parametric_mask = 0;  // channels of the original the carrier lacks
  uint64_t first_coded = 0;      // the PDU's streams: first_coded .. last_coded - 1
  uint64_t last_coded = 0;
  uint64_t divisor = 1;
  std::optional<uint64_t> input;
  bool high_frequency_resolution = false;
  bool high_time_resolution = false;
};

// Describes `step` over the Zu configuration `zu` (which holds the carrier
// variant the configuration added) and `elements` (stream -> coded stream
// index). The carrier leaves out the LFE channels when the original does
// (they are coded on their own). 1 when the bed or a variant is missing, a
// channel has no stream, nothing is parametric, or the parametric channels'
// coded indices are not consecutive.
vimo_ReturnCode_t pcc_group_of(const algo::zu::ParametricChannels& step, const ::vimo::zu::schema::ManagedConfig& zu,
                               const ElementMap& elements, PccGroup& out);

// What the parametric builders connect to.
struct ParametricLinks {
  EntryPtr input = nullptr;       // float samples of the group's streams at its rate
  EntryPtr time_range = nullptr;  // at the group's rate
  EntryPtr config = nullptr;      // the plan's configuration producer
  // Streams the group's coding group reads besides the carrier's: taken
  // from `input` unchanged and merged with the carrier.
  std::vector<uint64_t> pass_through;
};

struct ParametricOutputs {
  EntryPtr audio = nullptr;
  EntryPtr pdu = nullptr;
};

// The downmix into the carrier, transient detection of the original's
// streams, the parameter analysis, their LDC coding and the PDU. 1 (nothing
// usable added) for a rate without parametric band tables, a block the
// analysis frames do not divide, or a missing link.
vimo_ReturnCode_t append_pcc_tasks(task::Plan& plan, const PccGroup& group, const ::vimo::zu::schema::ManagedConfig& zu,
                                   uint64_t sample_rate, uint64_t block_size, const ParametricLinks& links,
                                   ParametricOutputs& out);

// A parametric object group: the carrier bed and its variant, the object
// groups coded against it, and the coded stream indices of the objects.
struct PocGroup {
  uint64_t bed = 0;
  int32_t variant = 0;
  std::vector<uint32_t> object_groups;
  uint64_t first_coded = 0;
  uint64_t last_coded = 0;
  uint64_t object_count = 0;
  uint64_t divisor = 1;
  std::optional<uint64_t> input;
  bool high_frequency_resolution = false;
  bool high_time_resolution = false;
  std::vector<uint64_t> input_streams;  // what the analysis reads: objects and bed channels
};

// Describes `step`; 1 when an object's stream has no coded index or the
// objects' coded indices are not consecutive in list order.
vimo_ReturnCode_t poc_group_of(const algo::zu::ParametricObjects& step, const ElementMap& elements, PocGroup& out);

// The object analysis with its carrier (the bed with the objects rendered
// in), the LDC coding of the objects' parameters and the PDU. 1 when the
// configuration of the analysis cannot be made or a link is missing.
vimo_ReturnCode_t append_poc_tasks(task::Plan& plan, const PocGroup& group, const ::vimo::zu::schema::ManagedConfig& zu,
                                   const ElementMap& elements, uint64_t sample_rate, uint64_t block_size,
                                   const ParametricLinks& links, ParametricOutputs& out);

}  // namespace vimo::v3denc::v1::encode::zu
