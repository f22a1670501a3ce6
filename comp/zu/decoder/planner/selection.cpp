/*
 * Chooses a variant for each active bed and object group of a program, then raises the choices
 * step by step within a budget. build makes one state per element, fills it with candidates from
 * the store and sorts them so that the first available one is a modest start. refine begins there
 * and improves coverage, then sample rate, keeping a step only if the selection stays consistent
 * and the budget admits it. publish writes the result into the store as marks. Candidates point
 * into the store and states into the configuration, so both must stay in place after build.
 */
#include "comp/zu/decoder/planner/selection.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <set>

#include "comp/base/layout_mask.h"
#include "comp/zu/decoder/planner/requirement_marker.h"
#include "comp/zu/mix/layout_mixing.h"
#include "core/std/debug_check.h"

namespace vimo::zu::decoder::v1::planner {

const Candidate* ElementState::selected_candidate() const { return has_selection() ? &candidates[selected] : nullptr; }

float stream_cost(const StreamEntry& entry) { return rate_scale(entry.rate); }

namespace {

// Rates are compared as whole hertz, so a fraction is dropped and 44100.5 equals 44100.
uint32_t rate_of(const Candidate& c) { return static_cast<uint32_t>(c.asset->rate); }

void fill_candidates(ElementState& s, std::vector<Variant>& variants) {
  s.candidates.assign(variants.size(), Candidate{});
  for (uint64_t j = 0; j < variants.size(); ++j) {
    s.candidates[j].available = variants[j].present != 0;
    s.candidates[j].asset = &variants[j];
    // The position before sorting. It settles ties in both orders, since std::sort does not keep
    // equal elements in place.
    s.candidates[j].asset_index = j;
  }
}

bool bed_order(const Candidate& a, const Candidate& b) {
  const uint32_t ma = a.asset->channel_mask, mb = b.asset->channel_mask;
  const auto key = [](const Candidate& c, uint32_t m) {
    // Small layouts come first: within one layout kind, mask 0x3 with two channels precedes 0x3F
    // with six. Preference counts only between equal masks, where a lower value goes first, and
    // then the lower rate wins.
    return std::make_tuple(zu::layout_kind_of(m), std::popcount(m), m, c.preference, rate_of(c), c.asset_index);
  };
  return key(a, ma) < key(b, mb);
}

// The lowest rate comes first, so refinement can only climb from the start.
bool rate_order(const Candidate& a, const Candidate& b) {
  return std::make_pair(rate_of(a), a.asset_index) < std::make_pair(rate_of(b), b.asset_index);
}

}  // namespace

vimo_ReturnCode_t Selection::build(AssetStore& s, const ProgramSelection& programs, const vimo_zu_schema_Config_t& c,
                                   Flags flags) {
  store = &s;
  config = &c;
  if (!programs.program.has_value() || *programs.program >= c.data.programs.count)
    return VIMO_FAIL(VIMO_RC_ERROR, "program missing or program index beyond the configuration's");
  programme = &c.data.programs.data[*programs.program];
  const uint64_t beds = c.data.beds.count;
  channel_beds.assign(beds, ElementState{});
  ambisonic_beds.assign(beds, ElementState{});
  for (uint64_t i = 0; i < beds; ++i) {
    channel_beds[i].index = ambisonic_beds[i].index = i;
    channel_beds[i].bed = ambisonic_beds[i].bed = &c.data.beds.data[i];
  }
  object_groups.assign(c.data.object_groups.count, ElementState{});
  for (uint64_t i = 0; i < object_groups.size(); ++i) {
    object_groups[i].index = i;
    object_groups[i].group = &c.data.object_groups.data[i];
  }

  if (flags.fallback_only) {
    // In this mode the program's beds and object groups are left out and just its fallback bed
    // plays. No group is active then, so channel variants that mix in a group become unavailable.
    if (!programme->fallback_bed_idx.has_value()) return VIMO_ZU_V1_DECODER_RC_UNABLE_TO_PLAN;
    if (!activate_bed(BedRenderEntry{false, programme->fallback_bed_idx.value, {}}, flags))
      return VIMO_FAIL(VIMO_RC_ERROR, "fallback bed not activated");
  } else {
    std::vector<ObjectGroupRenderEntry> group_list;
    std::vector<BedRenderEntry> bed_list;
    // Groups have to be activated before beds, because activate_bed drops each variant that mixes
    // in a group not yet active.
    VIMO_RETURN_IF_ERROR(programs.object_group_render_list(c, group_list));
    for (const ObjectGroupRenderEntry& e : group_list)
      if (!activate_object_group(e, flags)) return VIMO_FAIL(VIMO_RC_ERROR, "object group not activated");
    VIMO_RETURN_IF_ERROR(programs.bed_render_list(c, bed_list));
    for (const BedRenderEntry& e : bed_list)
      if (!activate_bed(e, flags)) return VIMO_FAIL(VIMO_RC_ERROR, "bed not activated");
  }

  // Derived variants that leave out object groups their source mixes in
  // sort earlier when those groups are rendered differently or may be
  // changed by the listener.
  for (ElementState& s0 : channel_beds) {
    if (!s0.active) continue;
    for (Candidate& r : s0.candidates) {
      if (!r.available) continue;
      const Variant& a = *r.asset;
      // Only these kinds of derived variant are weighed; the others keep their preference.
      if (a.derivation != 2 && !(a.derived_code.has_value() && *a.derived_code == 3)) continue;
      // Finds the candidate a variant was derived from. The link's variant number is used directly
      // as an index, which works only while the candidates are in store order. A bed that is not
      // active has no candidates, so a link into it gives null.
      auto valid_link = [&](const Variant& v) -> Candidate* {
        if (!v.link.has_value() || v.link->kind != 0 || v.link->row >= channel_beds.size()) return nullptr;
        ElementState& t = channel_beds[v.link->row];
        return v.link->variant < t.candidates.size() ? &t.candidates[v.link->variant] : nullptr;
      };
      Candidate* o = valid_link(a);
      if (o == nullptr) continue;
      // Groups that the source mixes in and this variant does not, each listed once. With source
      // groups {0, 1} and own groups {1}, the list is {0}.
      std::vector<uint64_t> groups;
      for (uint64_t g : o->asset->object_groups)
        if (std::find(a.object_groups.begin(), a.object_groups.end(), g) == a.object_groups.end() &&
            std::find(groups.begin(), groups.end(), g) == groups.end())
          groups.push_back(g);
      if (groups.empty()) continue;
      // The chain of sources; a crafted stream may close it into a cycle.
      std::vector<Candidate*> chain;
      std::set<Candidate*> seen;
      for (Candidate* link = o; link != nullptr;) {
        if (!seen.insert(link).second)
          return VIMO_FAIL(VIMO_RC_ERROR, "candidate derivation cycle");  // a derivation cycle
        chain.push_back(link);
        Candidate* next = valid_link(*link->asset);
        // The chain ends at the first further source that is not available; the direct source is
        // in it either way.
        link = next != nullptr && next->available ? next : nullptr;
      }
      if (s0.mode == ElementState::kBinauralized) {
        // The binauralized case lowers the variant's own preference, moving it ahead of others
        // with the same mask.
        --r.preference;
        continue;
      }
      // True if the listener may change the bed's own gain. The loop below also sets it when a
      // left-out group is rendered in another mode than the bed, or may itself be changed.
      bool t = s0.interactive && s0.bed->gain_interactivity.has_value();
      for (uint64_t g : groups) {
        if (g >= object_groups.size() || object_groups[g].group == nullptr)
          return VIMO_FAIL(VIMO_RC_ERROR, "object group index beyond the selection's, or group missing");
        const ElementState& gs = object_groups[g];
        t = t || gs.mode != s0.mode ||
            (gs.interactive &&
             (gs.group->gain_interactivity.has_value() || gs.group->position_interactivity.has_value()));
      }
      // Here the sources get the lower preference, not the derived variant. They sort ahead of it
      // at equal masks, but refine_bed_coverage adds the preference to the coverage. At equal
      // reach 8, a source with -1 scores 7 and the derived variant 8, so refinement can move on
      // from the source to it.
      if (t)
        for (Candidate* c0 : chain) --c0->preference;
    }
  }
  // Sorting has to wait until the links are resolved, since it breaks the match between candidate
  // index and variant number.
  for (ElementState& s0 : channel_beds)
    if (s0.active) std::sort(s0.candidates.begin(), s0.candidates.end(), bed_order);
  for (auto* list : {&ambisonic_beds, &object_groups})
    for (ElementState& s0 : *list)
      if (s0.active) std::sort(s0.candidates.begin(), s0.candidates.end(), rate_order);
  return pick_first() ? VIMO_RC_OK : VIMO_FAIL(VIMO_RC_ERROR, "selection without a candidate for every element");
}

bool Selection::activate_bed(const BedRenderEntry& ref, Flags flags) {
  const uint64_t i = ref.bed;
  // Rows are looked up by bed index, and the key confirms that the row belongs to this bed. A bed
  // listed twice is filled again, so its last entry sets gain and interactivity.
  if (i >= channel_beds.size() || i >= store->bed_rows().size() || store->bed_rows()[i].key != i) return false;
  const vimo_zu_schema_Bed_t& bed = *channel_beds[i].bed;
  std::vector<Variant>& variants = store->bed_rows()[i].variants;
  if (bed.config.tag == VIMO_ZU_SCHEMA_BED_CONFIG_Ambisonics) {
    // Both bed lists have one state per bed of the configuration.
    VIMO_DASSERT(ambisonic_beds.size() == channel_beds.size());
    ElementState& s = ambisonic_beds[i];
    s.active = true;
    s.mode =
        bed.allow_binaural_rendering != 0 && flags.binaural ? ElementState::kBinaural : ElementState::kLoudspeakers;
    s.gain = ref.gain;
    s.interactive = ref.interactive;
    fill_candidates(s, variants);
    return true;
  }
  if (bed.config.tag != VIMO_ZU_SCHEMA_BED_CONFIG_Channels) return false;
  ElementState& s = channel_beds[i];
  s.active = true;
  s.gain = ref.gain;
  s.interactive = ref.interactive;
  const auto& binauralized = bed.config.channels.binauralized_variant;
  // A binauralized variant is used only on headphones; otherwise the bed falls back to binaural or
  // loudspeaker rendering.
  if (binauralized.has_value() && flags.headphones) {
    s.mode = ElementState::kBinauralized;
  } else {
    s.mode =
        bed.allow_binaural_rendering != 0 && flags.binaural ? ElementState::kBinaural : ElementState::kLoudspeakers;
  }
  fill_candidates(s, variants);
  for (Candidate& c : s.candidates) {
    const Variant& a = *c.asset;
    const bool is_binauralized =
        binauralized.has_value() && a.layout_variant == static_cast<uint32_t>(binauralized.value);
    // In binauralized mode only variants of that layout remain; in the other modes exactly those
    // are removed.
    bool ok = is_binauralized ? s.mode == ElementState::kBinauralized : s.mode != ElementState::kBinauralized;
    ok = ok && (a.hdmi_code != 1 || flags.hdmi);
    // A variant with a mixed-in group that is not playing would add unwanted sound, so each group
    // must be active.
    for (uint64_t g : a.object_groups) ok = ok && g < object_groups.size() && object_groups[g].active;
    if (!ok) c.available = false;
  }
  return true;
}

bool Selection::activate_object_group(const ObjectGroupRenderEntry& ref, Flags flags) {
  const uint64_t i = ref.object_group;
  if (i >= object_groups.size() || i >= store->object_rows().size() || store->object_rows()[i].key != i ||
      object_groups[i].index != i)
    return false;
  ElementState& s = object_groups[i];
  s.active = true;
  s.mode =
      s.group->allow_binaural_rendering != 0 && flags.binaural ? ElementState::kBinaural : ElementState::kLoudspeakers;
  s.interactive = ref.interactive;
  s.gain = ref.gain;
  s.x = ref.x;
  s.y = ref.y;
  s.z = ref.z;
  fill_candidates(s, store->object_rows()[i].variants);
  return true;
}

bool Selection::pick_first() {
  for (auto* list : {&channel_beds, &ambisonic_beds, &object_groups}) {
    for (ElementState& s : *list) {
      if (!s.active) continue;
      // One past the last index means no choice. It stays so when no candidate is available, which
      // is_consistent reports later for beds.
      s.selected = s.candidates.size();
      for (uint64_t j = 0; j < s.candidates.size(); ++j) {
        if (s.candidates[j].available) {
          s.selected = j;
          break;
        }
      }
    }
  }
  for (ElementState& g : object_groups) g.consumed = false;
  for (ElementState& s : channel_beds) {
    const Candidate* c = s.selected_candidate();
    if (c == nullptr) continue;
    for (uint64_t g : c->asset->object_groups) {
      // Refuses when a chosen bed mix holds a group that is not active or that another chosen mix
      // already holds, since that group would sound twice.
      if (g >= object_groups.size() || !object_groups[g].active || object_groups[g].consumed) return false;
      object_groups[g].consumed = true;
    }
  }
  return true;
}

bool Selection::set_included(const Candidate& candidate, bool value) {
  for (uint64_t g : candidate.asset->object_groups) {
    // Claiming a claimed group or releasing a free one is refused. Groups earlier in the list keep
    // their new value then, which is why switch_bed checks before it calls this.
    if (g >= object_groups.size() || !object_groups[g].active || object_groups[g].consumed == value) return false;
    object_groups[g].consumed = value;
  }
  return true;
}

bool Selection::is_consistent() {
  // Rebuilt from the chosen beds instead of read from the consumed flags, so the result rests on
  // the choices alone.
  std::vector<bool> contained(object_groups.size(), false);
  for (const ElementState& s : channel_beds) {
    if (!s.active) continue;
    if (!s.has_selection()) return false;
    for (uint64_t g : s.candidates[s.selected].asset->object_groups) {
      if (g >= contained.size() || contained[g]) return false;
      contained[g] = true;
    }
  }
  for (const ElementState& s : ambisonic_beds)
    if (s.active && !s.has_selection()) return false;
  for (const ElementState& s : object_groups) {
    if (!s.active) continue;
    // Each active group must be heard exactly once, either inside a chosen bed mix or through its
    // own candidate. Both or neither makes the selection inconsistent.
    if (contained[s.index] == s.has_selection()) return false;
  }
  return true;
}

bool Selection::publish() {
  // All marks are cleared first, so that nothing from an earlier trial still counts as chosen.
  for (auto rows : {store->bed_rows(), store->object_rows()})
    for (VariantRow& row : rows)
      for (Variant& v : row.variants) v.state = 0;
  for (StreamEntry& e : store->streams()) e.used = 0;
  for (auto* list : {&channel_beds, &ambisonic_beds, &object_groups})
    for (const ElementState& s : *list)
      if (const Candidate* c = s.selected_candidate(); c != nullptr && c->available) c->asset->state = 1;
  RequirementMarker marker;
  return marker.mark_required(*store);
}

bool Selection::switch_bed(ElementState& state, uint64_t to) {
  const Candidate& from = state.candidates[state.selected];
  const Candidate& next = state.candidates[to];
  // Checked first, so that a refusal leaves the selection as it was.
  for (uint64_t g : next.asset->object_groups) {
    // A group held by the current candidate will be freed by the switch, so it doesn't block the
    // next one. Going from groups {0, 1} to {1, 2} needs only group 2 to be free.
    const bool released = std::find(from.asset->object_groups.begin(), from.asset->object_groups.end(), g) !=
                          from.asset->object_groups.end();
    if (g >= object_groups.size() || !object_groups[g].active || (object_groups[g].consumed && !released)) return false;
  }
  // Release comes before claim, because set_included would refuse a shared group that is still
  // claimed.
  if (!set_included(from, false)) return false;
  state.selected = to;
  return set_included(next, true);
}

// Climbs for each element in turn from its current candidate to the next later one that is better.
// A step that fails the consistency or budget check is undone and ends the climb for that element,
// without trying further candidates. Earlier elements therefore take their share of the budget
// first. The selected index grows with each kept step, so the loop ends.
template <typename Better>
bool Selection::pass(std::vector<ElementState>& states, const std::vector<uint64_t>* subset, bool beds, Budget& budget,
                     Better better) {
  for (uint64_t k = 0; k < states.size(); ++k) {
    // Without a subset each element takes part; with one, only the listed indices do.
    if (subset != nullptr && std::find(subset->begin(), subset->end(), k) == subset->end()) continue;
    ElementState& s = states[k];
    if (!s.has_selection()) continue;
    for (;;) {
      const uint64_t saved = s.selected;
      uint64_t found = s.candidates.size();
      for (uint64_t j = saved + 1; j < s.candidates.size(); ++j) {
        if (s.candidates[j].available && better(s.candidates[j], s.candidates[saved])) {
          found = j;
          break;
        }
      }
      if (found == s.candidates.size()) break;
      if (beds) {
        if (!switch_bed(s, found)) return false;
      } else {
        s.selected = found;
      }
      if (is_consistent()) {
        // Also a check that the streams and variants the trial leads to exist; if one is missing,
        // the whole pass fails.
        if (!publish()) return false;
        if (budget.admits(*this)) continue;
      }
      if (beds) {
        // Undone through switch_bed too, so that the consumed flags return together with the
        // index.
        if (!switch_bed(s, saved)) return false;
      } else {
        s.selected = saved;
      }
      break;
    }
  }
  return true;
}

bool Selection::refine_bed_coverage(uint32_t target, Budget& budget, const std::vector<uint64_t>& beds) {
  const uint64_t t = static_cast<uint64_t>(std::popcount(target));
  for (uint64_t k : beds) {
    if (k >= channel_beds.size()) continue;
    ElementState& s = channel_beds[k];
    if (!s.has_selection()) continue;
    uint64_t w = 0;
    // The largest number of groups mixed into one candidate, counting unavailable ones too. As no
    // candidate has more, the subtraction below can't go under zero.
    for (const Candidate& c : s.candidates) w = std::max<uint64_t>(w, c.asset->object_groups.size());
    for (Candidate& c : s.candidates) {
      if (!c.available) continue;
      const std::optional<uint32_t> f = distinct_feed_count(c.asset->channel_mask, target);
      if (!f.has_value()) return false;
      // A candidate gets credit for groups it leaves out, up to the size of the target layout.
      // With t = 6, f = 4 and w = 2, one mixed group gives min(6, 5) = 5 and none gives 6.
      const uint64_t reach = std::min<uint64_t>(t, *f + w - c.asset->object_groups.size());
      // Going through int64_t keeps the sign of the preference, so the unsigned sum of 8 and -1 is
      // 7.
      c.coverage = reach + static_cast<uint64_t>(static_cast<int64_t>(c.preference));
    }
  }
  // Only candidates of the same rate compete here; rates are raised in a later step.
  return pass(channel_beds, &beds, true, budget, [](const Candidate& c, const Candidate& current) {
    return rate_of(c) == rate_of(current) && c.coverage > current.coverage;
  });
}

bool Selection::refine_ambisonic_coverage(uint32_t target, Budget& budget) {
  for (ElementState& s : ambisonic_beds) {
    if (!s.has_selection()) continue;
    // Counts the channels shared with the target, so extra ones earn nothing: target 0xF and mask
    // 0x1FF give 4.
    for (Candidate& c : s.candidates)
      if (c.available) c.coverage = static_cast<uint64_t>(std::popcount(target & c.asset->channel_mask));
  }
  return pass(ambisonic_beds, nullptr, false, budget, [](const Candidate& c, const Candidate& current) {
    return rate_of(c) == rate_of(current) && c.coverage > current.coverage;
  });
}

namespace {

void score_rates(std::vector<ElementState>& states, uint32_t rate) {
  for (ElementState& s : states) {
    if (!s.has_selection()) continue;
    // Capped at the target rate. For a target of 48000, a 96000 candidate scores 48000 as well and
    // never replaces a 48000 one.
    for (Candidate& c : s.candidates)
      if (c.available) c.rate_score = std::min(rate, rate_of(c));
  }
}

bool richer_rate(const Candidate& c, const Candidate& current) {
  // A higher rate must not cost coverage gained in the earlier step.
  return c.rate_score > current.rate_score && c.coverage >= current.coverage;
}

}  // namespace

bool Selection::refine_bed_rate(uint32_t rate, Budget& budget) {
  score_rates(channel_beds, rate);
  return pass(channel_beds, nullptr, true, budget, richer_rate);
}

bool Selection::refine_ambisonic_rate(uint32_t rate, Budget& budget) {
  score_rates(ambisonic_beds, rate);
  return pass(ambisonic_beds, nullptr, false, budget, richer_rate);
}

// Object groups have no coverage score, so the rate alone decides.
bool Selection::refine_object_rate(uint32_t rate, Budget& budget) {
  score_rates(object_groups, rate);
  return pass(object_groups, nullptr, false, budget,
              [](const Candidate& c, const Candidate& current) { return c.rate_score > current.rate_score; });
}

vimo_ReturnCode_t Selection::refine(Budget& budget, const Targets& targets) {
  // Starts again from the first available candidates, so the result does not depend on an earlier
  // refine.
  if (!pick_first()) return VIMO_FAIL(VIMO_RC_ERROR, "selection without a candidate for every element");
  if (!is_consistent()) return VIMO_ZU_V1_DECODER_RC_UNABLE_TO_PLAN;
  budget.beds_default.clear();
  budget.beds_binaural.clear();
  // Beds rendered binaurally are measured against the second layout, the rest, binauralized ones
  // included, against the main layout.
  for (const ElementState& s : channel_beds) {
    if (!s.active || s.consumed) continue;
    (s.mode == ElementState::kBinaural ? budget.beds_binaural : budget.beds_default).push_back(s.index);
  }
  const std::vector<uint64_t> defaults = budget.beds_default;
  const std::vector<uint64_t> binaural = budget.beds_binaural;
  // The order sets the priority for the budget: bed coverage, ambisonic coverage, then the rates
  // of beds, ambisonics and object groups.
  if (!refine_bed_coverage(targets.main_layout, budget, defaults) ||
      !refine_bed_coverage(targets.second_layout, budget, binaural) ||
      !refine_ambisonic_coverage(targets.ambisonics_mask, budget) || !refine_bed_rate(targets.sample_rate, budget) ||
      !refine_ambisonic_rate(targets.sample_rate, budget) || !refine_object_rate(targets.sample_rate, budget))
    return VIMO_FAIL(VIMO_RC_ERROR, "selection refinement over coverage or rate refused");
  if (!is_consistent()) return VIMO_ZU_V1_DECODER_RC_UNABLE_TO_PLAN;
  // Needed even after successful passes, since undoing a trial restores the selection but leaves
  // that trial's marks in the store.
  return publish() ? VIMO_RC_OK : VIMO_FAIL(VIMO_RC_ERROR, "refined selection not published to the asset store");
}

std::optional<uint64_t> Budget::cost(const Selection& selection) const {
  // One flag per stream, so a stream read by several chosen candidates is paid for once.
  std::vector<bool> streams(selection.store->streams().size(), false);
  for (const auto* list : {&selection.channel_beds, &selection.ambisonic_beds, &selection.object_groups}) {
    for (const ElementState& s : *list) {
      const Candidate* c = s.selected_candidate();
      if (c == nullptr || !c->available) continue;
      for (uint64_t i : c->asset->streams)
        if (i < streams.size()) streams[i] = true;
    }
  }
  float sum = 0.0f;
  for (uint64_t i = 0; i < streams.size(); ++i)
    if (streams[i]) sum += stream_cost(selection.store->streams()[i]);
  // Rounded after summing, with halves going up: streams at 48 kHz and 24 kHz cost 1 + 0.5 = 1.5,
  // which gives 2.
  return static_cast<uint64_t>(std::round(sum));
}

bool Budget::admits(Selection& selection) const {
  if (!selection.is_consistent()) return false;
  if (enabled) {
    const std::optional<uint64_t> c = cost(selection);
    // The limit is inclusive, so a cost equal to it is admitted.
    if (c.has_value() && limit < *c) return false;
  }
  // With objects not allowed, a trial passes only if no object group plays a candidate of its own.
  if (!objects_allowed)
    for (const ElementState& s : selection.object_groups)
      if (s.has_selection()) return false;
  return true;
}

}  // namespace vimo::zu::decoder::v1::planner
