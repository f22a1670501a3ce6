#pragma once
// The working state of one planning run: for every bed and object group the
// programme plays, its candidate variants from the unit's asset store, in
// the order they are tried, and the one chosen. The first choice is the
// cheapest usable variant; refinement then moves each element to richer
// variants while the selection stays consistent and within the budget.

#include <cstdint>
#include <optional>
#include <vector>

#include "comp/base/zu/schema_types.h"
#include "comp/zu/decoder/pdu/asset_store.h"
#include "comp/zu/decoder/planner/program_selection.h"
#include "core/std/return_code.h"

namespace vimo::zu::decoder::v1::planner {

struct Candidate {
  bool available = false;
  uint64_t coverage = 0;
  int32_t preference = 0;  // lower sorts earlier
  uint64_t rate_score = 0;
  Variant* asset = nullptr;
  uint64_t asset_index = 0;
};

struct ElementState {
  enum Mode : uint32_t { kLoudspeakers = 0, kBinaural = 1, kBinauralized = 2 };

  uint64_t index = 0;
  const vimo_zu_schema_Bed_t* bed = nullptr;            // beds
  const vimo_zu_schema_ObjectGroup_t* group = nullptr;  // object groups
  uint32_t mode = kLoudspeakers;
  std::vector<Candidate> candidates;
  uint64_t selected = 0;  // == candidates.size(): nothing selected
  bool consumed = false;  // object groups: contained in a selected bed variant
  bool active = false;
  bool interactive = false;
  vimo_IntegralGain_t gain{};
  float x = 0.0f, y = 0.0f, z = 0.0f;  // object groups: position offsets

  // None when inactive, consumed or nothing is selected.
  const Candidate* selected_candidate() const;
  bool has_selection() const { return active && !consumed && selected < candidates.size(); }
};

// Four refinement targets: the layout of loudspeaker beds, of binaural beds,
// the ambisonic channels kept and the device sample rate.
struct Targets {
  uint32_t main_layout = 0;
  uint32_t second_layout = 0;
  uint32_t ambisonics_mask = 15;
  uint32_t sample_rate = 0;
};

class Selection;

// The decoding budget of the profile, in stream cost units.
struct Budget {
  uint64_t limit = 0;
  bool enabled = false;
  bool objects_allowed = true;
  std::vector<uint64_t> beds_default;
  std::vector<uint64_t> beds_binaural;

  // The cost of every stream the selection decodes.
  std::optional<uint64_t> cost(const Selection& selection) const;
  bool admits(Selection& selection) const;
};

// Per stream: 0 up to 1 kHz, 0.5 up to 24 kHz, 1 up to 48 kHz, 2 up to
// 96 kHz, else 4.
float stream_cost(const StreamEntry& entry);

class Selection {
 public:
  struct Flags {
    bool hdmi = false;
    bool headphones = false;
    bool binaural = false;       // requested and permitted by the profile
    bool fallback_only = false;  // plan the programme's fallback bed alone
  };

  // 0, 1 or 119 (a fallback bed asked for but not named).
  vimo_ReturnCode_t build(AssetStore& store, const ProgramSelection& programs, const vimo_zu_schema_Config_t& config,
                          Flags flags);
  bool activate_bed(const BedRenderEntry& ref, Flags flags);
  bool activate_object_group(const ObjectGroupRenderEntry& ref, Flags flags);
  bool pick_first();
  bool is_consistent();
  bool set_included(const Candidate& candidate, bool value);
  // Marks the chosen variants and what they need in the asset store.
  bool publish();
  // Refines towards the targets; 0, 1 or 119.
  vimo_ReturnCode_t refine(Budget& budget, const Targets& targets);

  bool refine_bed_coverage(uint32_t target, Budget& budget, const std::vector<uint64_t>& beds);
  bool refine_ambisonic_coverage(uint32_t target, Budget& budget);
  bool refine_bed_rate(uint32_t rate, Budget& budget);
  bool refine_ambisonic_rate(uint32_t rate, Budget& budget);
  bool refine_object_rate(uint32_t rate, Budget& budget);

  // Switches a channel bed to another candidate; false (nothing changed)
  // when the new variant's object groups cannot be included.
  bool switch_bed(ElementState& state, uint64_t to);

  std::vector<ElementState> channel_beds;
  std::vector<ElementState> ambisonic_beds;
  std::vector<ElementState> object_groups;
  AssetStore* store = nullptr;
  const vimo_zu_schema_Program_t* programme = nullptr;
  const vimo_zu_schema_Config_t* config = nullptr;

 private:
  template <typename Better>
  bool pass(std::vector<ElementState>& states, const std::vector<uint64_t>* subset, bool beds, Budget& budget,
            Better better);
};

}  // namespace vimo::zu::decoder::v1::planner
