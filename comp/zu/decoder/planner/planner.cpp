/*
 * Chooses which beds and object groups to play on an output device and builds the chain of render
 * steps for them. make_planner picks the class for the device and validates its parameters; plan()
 * then makes up to two attempts, the second limited to fallbacks. For a config with programs, an
 * attempt selects candidates, lets the device fix its layouts in check_selection, tests the budget
 * and publishes the choice. The selection becomes a render config, which build_chain turns into
 * steps. Layouts and modes set in check_selection are read again in build_chain, so that order
 * matters.
 */
#include "comp/zu/decoder/planner/planner.h"

#include <algorithm>
#include <bit>

#include "comp/base/layout_mask.h"
#include "comp/codec/carrier_lists.h"
#include "comp/codec/layouts.h"
#include "comp/zu/config/carrier_search.h"
#include "comp/zu/mix/layout_mixing.h"
#include "comp/zu/mix/sample_gain.h"
#include "core/std/debug_check.h"

namespace vimo::zu::decoder::v1 {

namespace planner {

using namespace render::description;

// Latency in samples at the given rate, with f scaling the figures for double and quadruple rates.
// At 96000 a block of 2048 is a multiple of 1024 * 2 and gives 2560 samples, while a block of 1024
// gives 512. A length of 0 also counts as a multiple; a missing length does not.
SampleTime base_latency(uint32_t sample_rate, std::optional<uint32_t> block_length) {
  uint32_t f = 0;
  switch (sample_rate) {
    case 32000:
    case 44100:
    case 48000:
      f = 1;
      break;
    case 88200:
    case 96000:
      f = 2;
      break;
    case 176400:
    case 192000:
      f = 4;
      break;
    default:
      return {256, sample_rate};
  }
  const bool whole = block_length.has_value() && *block_length % (1024 * f) == 0;
  return {static_cast<uint64_t>(whole ? 1280 * f : 256 * f), sample_rate};
}

// validate() reads parameters_, so they are stored first. If a check fails, make_planner discards
// the planner.
vimo_ReturnCode_t Base::initialize(const StaticParameters& parameters) {
  budget_ = Budget{};
  parameters_ = parameters;
  VIMO_RETURN_IF_ERROR(lookup_profile(parameters_, profile_));
  return validate();
}

vimo_ReturnCode_t Base::set_sample_rate(uint32_t rate) {
  sample_rate_ = rate;
  return VIMO_RC_OK;
}

vimo_ReturnCode_t Base::set_binaural(const bool& requested) {
  if (requested != binaural_) changed_ = true;
  VIMO_RETURN_IF_ERROR(check_binaural(requested));
  binaural_ = requested;
  return VIMO_RC_OK;
}

// Sample type 0 is accepted with any bit depth, type 1 with 16 or 24 bits. The rate is compared
// with the profile's maximum if one is given, and the profile's own rule decides on the layout.
vimo_ReturnCode_t Base::validate_common() {
  switch (parameters_.sample_type) {
    case 0:
      break;
    case 1:
      if (parameters_.bit_depth != 16 && parameters_.bit_depth != 24) return VIMO_ZU_V1_DECODER_RC_BIT_DEPTH_MISMATCH;
      break;
    default:
      return VIMO_ZU_V1_DECODER_RC_SAMPLE_TYPE_INVALID;
  }
  VIMO_RETURN_IF_ERROR(lookup_profile(parameters_, profile_));
  if (parameters_.has_sample_rate != 0 && parameters_.sample_rate > profile_.max_sample_rate)
    return VIMO_ZU_V1_DECODER_RC_UNSUPPORTED_SAMPLE_RATE;
  if (profile_.layout_rule == nullptr) return VIMO_FAIL(VIMO_RC_ERROR, "profile without a layout rule");
  if (!profile_.layout_rule(parameters_.channel_layout)) return VIMO_ZU_V1_DECODER_RC_UNSUPPORTED_OUTPUT_LAYOUT;
  return VIMO_RC_OK;
}

// pick_first runs on each call, so a selection can be refined for one layout to measure it and
// then again for the final one.
vimo_ReturnCode_t Base::refine_for(Selection& selection, uint32_t main) {
  if (!selection.pick_first()) return VIMO_FAIL(VIMO_RC_ERROR, "selection without a candidate for every element");
  return selection.refine(budget_, Targets{main, second_layout(), ambisonics_mask(), sample_rate_});
}

vimo_ReturnCode_t Base::check_selection(Selection& selection) { return refine_for(selection, main_layout()); }

// Finds the channels the content needs by refining the selection for the limit and joining the
// masks of the selected candidates. The selection stays refined for that limit, so callers refine
// it again once their layout is known.
vimo_ReturnCode_t Base::content_bits(Selection& selection, uint32_t limit, uint32_t& bits) {
  const vimo_ReturnCode_t rc = refine_for(selection, limit);
  if (rc != VIMO_RC_OK) return rc;
  bits = 0;
  // Object groups and ambisonic beds count as a fixed set of channels; 0x7fb7 leaves out bit 3,
  // which object_lfe treats as an lfe channel.
  for (const ElementState& s : selection.object_groups)
    if (s.selected_candidate() != nullptr) bits |= 0x7fb7;
  for (const ElementState& s : selection.ambisonic_beds)
    if (s.selected_candidate() != nullptr) bits |= 0x7fb7;
  for (const ElementState& s : selection.channel_beds)
    if (const Candidate* c = s.selected_candidate()) bits |= c->asset->channel_mask;
  // With limit 0x7fbf, content 0x1000003 has bit 24 outside it, so the mask is replaced by one
  // that a mix reaches within the limit, or the call fails.
  if ((bits & ~limit) != 0) {
    const std::optional<uint32_t> reached = mix_target_mask(bits, limit);
    if (!reached.has_value())
      return VIMO_FAIL(VIMO_RC_ERROR, "channel mask that no mix reaches within the layout's limit");
    bits = *reached;
  }
  return VIMO_RC_OK;
}

// Without a program the entry lists stay empty. The bed and group pointers are copied from the
// selection, so what they point to must outlive the result.
std::shared_ptr<render::Config> Base::render_config(const Selection& selection, const vimo_zu_schema_Config_t& config,
                                                    bool any_program) {
  auto out = std::make_shared<render::Config>();
  float highest = 0.0f;
  if (any_program) {
    // Channel beds go first, then ambisonic ones. Chain steps refer to entries by their index in
    // out->beds, so the order must not change afterwards.
    for (int ambisonic = 0; ambisonic < 2; ++ambisonic) {
      for (const ElementState& s : ambisonic == 0 ? selection.channel_beds : selection.ambisonic_beds) {
        const Candidate* c = s.selected_candidate();
        if (c == nullptr) continue;
        render::BedEntry e;
        e.bed = s.bed;
        e.ambisonic = ambisonic != 0;
        e.binaural = s.mode == ElementState::kBinaural;
        e.gain = s.gain;
        e.variant = ambisonic != 0 ? 0 : c->asset->layout_variant;
        e.channel_mask = ambisonic != 0 ? s.bed->config.ambisonics.variants[0] : c->asset->channel_mask;
        out->all_flagged = out->all_flagged && c->asset->usable != 0;
        highest = std::max(highest, c->asset->rate);
        out->beds.push_back(e);
      }
    }
    for (const ElementState& s : selection.object_groups) {
      const Candidate* c = s.selected_candidate();
      if (c == nullptr) continue;
      render::ObjectGroupEntry e;
      e.group = s.group;
      e.binaural = s.mode == ElementState::kBinaural;
      e.gain = s.gain;
      const vimo_zu_schema_Position_t offset{s.x, s.y, s.z};
      for (const vimo_zu_schema_Object_t& o : s.group->objects) {
        // Positions are copied before the group's offset is applied, so the schema keeps its own
        // values and planning again does not add the offset twice.
        std::vector<vimo_zu_schema_ExtPosition_t> positions(o.positions.begin(), o.positions.end());
        for (vimo_zu_schema_ExtPosition_t& p : positions) offset_position(p.value, offset);
        e.positions.push_back(std::move(positions));
      }
      highest = std::max(highest, c->asset->rate);
      out->all_flagged = out->all_flagged && c->asset->usable != 0;
      out->object_groups.push_back(std::move(e));
    }
  }
  out->introduction_length = config.header.block_size;
  out->introduction_steps = config.header.nr_subblocks;
  const uint32_t maximum = static_cast<uint32_t>(highest);
  // The highest rate among the selected candidates, capped by the output rate: 96000 and 48000
  // with an output of 192000 give 96000, with an output of 48000 they give 48000. Without a
  // candidate the header's rate is used.
  out->sample_rate = maximum == 0 ? config.header.sample_rate : std::min(sample_rate_, maximum);
  return out;
}

// One try at a plan. A config without programs skips the selection, the budget and the publishing,
// and goes to build_chain with no entries.
vimo_ReturnCode_t Base::attempt(AssetStore& store, const vimo_zu_schema_Config_t& config,
                                const ProgramSelection& programs, bool fallback_only, PlanResult& out) {
  Selection selection;
  const bool any_program = config.data.programs.count > 0;
  if (any_program) {
    const Selection::Flags flags{parameters_.target_device == kTargetHdmi,
                                 parameters_.target_device == kTargetHeadphones,
                                 binaural_ && profile_.binaural_admitted != 0, fallback_only};
    VIMO_RETURN_IF_ERROR(selection.build(store, programs, config, flags));
    programme_ = selection.programme;
    VIMO_RETURN_IF_ERROR(check_selection(selection));
    // The budget is tested before publishing, so a selection that exceeds it is not written to the
    // store.
    if (!budget_.admits(selection)) return VIMO_ZU_V1_DECODER_RC_UNABLE_TO_PLAN;
    if (!selection.publish()) return VIMO_FAIL(VIMO_RC_ERROR, "selection not published to the asset store");
  }
  std::shared_ptr<render::Config> rc = render_config(selection, config, any_program);
  auto plan = std::make_shared<render::Plan>();
  if (!build_chain(*plan, *rc) || !plan->present) return VIMO_FAIL(VIMO_RC_ERROR, "render chain not built or empty");
  out.code = VIMO_RC_OK;
  out.changed = changed_;
  // Cleared on success alone; a failed first attempt leaves the flag raised for the second.
  changed_ = false;
  out.config = std::move(rc);
  out.plan = std::move(plan);
  return VIMO_RC_OK;
}

// Any error of the first attempt leads to the fallback-only one, whose code is then the result.
// config_ is set first because prefers_fallback_bed and MultiChannel::build_chain read it.
PlanResult Base::plan(AssetStore& store, const vimo_zu_schema_Config_t& config, const ProgramSelection& programs) {
  config_ = &config;
  programme_ = nullptr;
  // Variants above the profile's maximum rate are marked absent in the caller's store before
  // selection, and the mark is not undone here.
  for (auto rows : {store.bed_rows(), store.object_rows()})
    for (VariantRow& row : rows)
      for (Variant& v : row.variants)
        if (v.rate > static_cast<float>(profile_.max_sample_rate)) v.present = 0;
  budget_.limit = profile_.stream_budget;
  budget_.enabled = true;
  budget_.objects_allowed = profile_.objects_admitted != 0;
  PlanResult result;
  const bool skip_first = programs.program.has_value() && prefers_fallback_bed(*programs.program);
  if (!skip_first) {
    result.code = attempt(store, config, programs, false, result);
    if (result.code == VIMO_RC_OK) return result;
  }
  result.code = attempt(store, config, programs, true, result);
  return result;
}

namespace {

AmbisonicsBedExtractor ambisonics_extractor(uint64_t entry, BedSlot bed) {
  AmbisonicsBedExtractor d;
  d.bed_entry = entry;
  d.bed = bed;
  return d;
}
template <typename D>
D on_bed(BedSlot bed) {
  D d;
  d.bed = bed;
  return d;
}
template <typename D>
D encoder(BedSlot bed, uint32_t mask) {
  D d;
  d.bed = bed;
  d.channel_mask = mask;
  return d;
}

// The working state of one chain build.
struct ChainBuild {
  explicit ChainBuild(render::Plan& p) : plan(p) {}

  render::Plan& plan;
  std::array<bool, 5> used{};
  // Taken when the first content needs it, so an empty output means that no step has drawn
  // anything yet; silence() relies on this.
  BedSlot output;
  uint32_t filled = 0;
  std::array<std::optional<float>, 31> gains{};
  bool ok = true;

  // Hands out the lowest free slot of the five, or nothing when all are taken.
  BedSlot take() {
    for (uint64_t i = 0; i < used.size(); ++i) {
      if (!used[i]) {
        used[i] = true;
        return i;
      }
    }
    return std::nullopt;
  }
  void give(const BedSlot& s) {
    if (s.has_value()) used[*s] = false;
  }
  bool take_output() {
    if (!output.has_value()) output = take();
    return output.has_value();
  }
  template <typename D>
  void add(const D& d) {
    // After the first failure nothing more is added, and finish() reports it.
    ok = ok && plan.chain.add(d);
  }

  void channel_beds(const render::Config& config, uint32_t layout, bool binaural) {
    for (uint64_t i = 0; ok && i < config.beds.size(); ++i) {
      const render::BedEntry& e = config.beds[i];
      // The loop index is stored as bed_entry, so entries are skipped here and must not be
      // filtered out of the list beforehand.
      if (e.ambisonic || e.binaural != binaural) continue;
      const std::optional<layout::Mix> mix = downmix_matrix(e.channel_mask, layout);
      if (!mix.has_value() || !take_output()) {
        ok = false;
        return;
      }
      const auto sums = target_gain_sums(*mix);
      // Beds are compared, not added up: sums of 1.0 and 1.7 for one channel keep 1.7.
      for (uint32_t c = 0; c < 31; ++c)
        if (sums[c].has_value()) gains[c] = std::max(gains[c].value_or(0.0f), *sums[c]);
      ChannelBedExtractor d;
      d.bed_entry = i;
      d.bed = output;
      d.layout = mix->target_mask;
      d.channel_mask = e.channel_mask;
      d.enabled = true;
      add(d);
      for (uint64_t k = 0; k < mix->count; ++k) filled |= 1u << mix->entries[k].target;
    }
  }

  // Each bed passes through a scratch slot: it is extracted there and decoded into the output,
  // then the slot is reset and given back. The next bed can reuse it, so this needs no more than
  // one slot besides the output, however many beds there are.
  void ambisonic_beds(const render::Config& config, bool binaural, uint32_t layout) {
    std::optional<uint32_t> mask;
    for (uint64_t i = 0; ok && i < config.beds.size(); ++i) {
      const render::BedEntry& e = config.beds[i];
      if (!e.ambisonic || e.binaural != binaural) continue;
      if (!take_output()) {
        ok = false;
        return;
      }
      const BedSlot s = take();
      if (!s.has_value()) {
        ok = false;
        return;
      }
      add(ambisonics_extractor(i, s));
      if (!mask.has_value()) mask = e.channel_mask;
      AmbisonicsDecoder d;
      d.input_bed = s;
      d.output_bed = output;
      d.layout = layout;
      d.ambisonics_mask = *mask;
      d.channel_order = static_cast<uint32_t>(e.bed->config.ambisonics.channel_order);
      add(d);
      filled |= layout;
      add(on_bed<BedResetter>(s));
      give(s);
    }
  }

  // Adds one step per object, identified by group and object index. The layout counts as filled
  // for a matching group even when the group has no objects.
  void objects(const render::Config& config, bool binaural, uint32_t layout) {
    for (uint64_t g = 0; ok && g < config.object_groups.size(); ++g) {
      const render::ObjectGroupEntry& e = config.object_groups[g];
      if (e.binaural != binaural) continue;
      if (!take_output()) {
        ok = false;
        return;
      }
      filled |= layout;
      for (uint64_t k = 0; k < e.group->objects.count; ++k) {
        ObjectRenderer d;
        d.bed = output;
        d.channel_mask = layout;
        d.object_group = g;
        d.object = k;
        add(d);
      }
    }
  }

  // Mixes lfe in a step of its own, since the layouts given to objects() have bits 3 and 20 clear.
  // A layout of 0x3f leaves bit 3, so the ids are {3}; a layout with neither bit, or a config
  // without object groups, adds nothing.
  void object_lfe(const render::Config& config, uint32_t layout) {
    const uint32_t lfe = layout & ((1u << 3) | (1u << 20));
    if (!ok || config.object_groups.empty() || lfe == 0) return;
    if (!take_output()) {
      ok = false;
      return;
    }
    ObjectLFEMixer d;
    d.bed = output;
    for (int32_t id : {3, 20})
      if ((lfe >> id) & 1) d.lfe_ids[d.lfe_channels++] = id;
    add(d);
    filled |= lfe;
  }

  // True when nothing was drawn and an empty bed takes its place, in which case callers leave out
  // the headroom step. After an earlier failure add() drops the step and finish() returns false.
  bool silence() {
    if (output.has_value()) return false;
    output = take();
    add(on_bed<EmptyBedCreator>(output));
    return true;
  }

  void headroom(const StaticParameters& p) {
    if (p.headroom_disabled != 0) return;
    HeadroomProcessor d = encoder<HeadroomProcessor>(output, filled);
    d.time_constant = p.headroom;
    add(d);
  }

  // Marks the plan present once the build has succeeded; attempt() demands both the return value
  // and this flag.
  bool finish(const render::Config& config, uint32_t mask, uint32_t layout) {
    if (!ok || !output.has_value()) return false;
    plan.output_bed = output;
    plan.sample_rate = config.sample_rate;
    plan.channel_mask = mask;
    plan.output_layout = layout;
    plan.gains = gains;
    plan.present = true;
    return true;
  }
};

bool any_binaural(const render::Config& config) {
  for (const auto& b : config.beds)
    if (b.binaural) return true;
  for (const auto& g : config.object_groups)
    if (g.binaural) return true;
  return false;
}

}  // namespace

vimo_ReturnCode_t MultiChannel::check_binaural(const bool& requested) {
  return requested ? VIMO_ZU_V1_DECODER_RC_BINAURAL_INVALID_FOR_OUTPUT_DEVICE : VIMO_RC_OK;
}

// Measures the content with all 31 channel bits allowed, lets choose_ltrt pick the layouts from
// the result, then refines for the layout to render. Without a programme the mode is 0 and both
// layouts are the output's.
vimo_ReturnCode_t MultiChannel::check_selection(Selection& selection) {
  uint32_t bits = 0;
  VIMO_RETURN_IF_ERROR(content_bits(selection, 0x7fffffff, bits));
  LtRtChoice choice{0, parameters_.channel_layout, parameters_.channel_layout};
  if (selection.programme != nullptr) choice = choose_ltrt(bits, parameters_.channel_layout, *selection.programme);
  ltrt_mode_ = static_cast<int32_t>(choice.encoder_mode);
  render_layout_ = choice.render_mask;
  final_layout_ = choice.output_mask;
  return refine_for(selection, render_layout_);
}

bool MultiChannel::build_chain(render::Plan& plan, const render::Config& config) {
  if (any_binaural(config)) return false;
  ChainBuild b{plan};
  // Without programs check_selection does not run, so layouts and a mode left by an earlier plan
  // are replaced here by those of plain output.
  if (config_ == nullptr || config_->data.programs.count == 0 || programme_ == nullptr) {
    ltrt_mode_ = 0;
    render_layout_ = final_layout_ = parameters_.channel_layout;
  }
  const uint32_t r = render_layout_;
  if (r != 0) {
    b.channel_beds(config, r, false);
    b.ambisonic_beds(config, false, r);
    b.objects(config, false, r & 0xffeffff7u);
    b.object_lfe(config, r);
  }
  if (b.silence()) return b.finish(config, b.filled, parameters_.channel_layout);
  if (ltrt_mode_ == 1 || ltrt_mode_ == 2) {
    // The encoder turns the rendered channels into the final ones, so each final channel takes the
    // largest gain among the rendered: 1.0 and 1.7 give 1.7. Old gains are cleared before the new
    // ones are set, since the two layouts can share bits.
    std::optional<float> g;
    for (uint32_t c = 0; c < 31; ++c) {
      if (((b.filled >> c) & 1) && b.gains[c].has_value()) g = std::max(g.value_or(*b.gains[c]), *b.gains[c]);
      if ((b.filled >> c) & 1) b.gains[c].reset();
    }
    for (uint32_t c = 0; c < 31; ++c)
      if ((final_layout_ >> c) & 1) b.gains[c] = g;
    if (ltrt_mode_ == 1) {
      b.add(encoder<LtRtStereoEncoder>(b.output, b.filled));
    } else {
      b.add(encoder<LtRtSurroundEncoder>(b.output, b.filled));
    }
    // Set after the encoder step, which needs the mask of its input, and before headroom, which
    // works on the encoded channels.
    b.filled = final_layout_;
  } else if (ltrt_mode_ != 0) {
    return false;
  }
  b.headroom(parameters_);
  return b.finish(config, b.filled, parameters_.channel_layout);
}

// Sends plan() straight to the fallback attempt when binaural is on and the program's fallback bed
// is a channel bed with a binauralized variant. A missing or out-of-range index gives false.
bool Headphones::prefers_fallback_bed(uint64_t program) const {
  if (!binaural_ || config_ == nullptr || program >= config_->data.programs.count) return false;
  const auto& fallback = config_->data.programs.data[program].fallback_bed_idx;
  if (!fallback.has_value() || fallback.value >= config_->data.beds.count) return false;
  const vimo_zu_schema_Bed_t& bed = config_->data.beds.data[fallback.value];
  return bed.config.tag == VIMO_ZU_SCHEMA_BED_CONFIG_Channels && bed.config.channels.binauralized_variant.has_value();
}

vimo_ReturnCode_t Headphones::validate() {
  VIMO_RETURN_IF_ERROR(validate_common());
  const uint32_t h = parameters_.channel_layout;
  // Bits 24 and 25 must both be set, along with bits 0 and 1 or bit 2: 0x3000003 and 0x3000004
  // pass, 0x3 does not.
  const bool pair = (h & 0x3000000u) == 0x3000000u;
  const bool front = (h & 0x3u) == 0x3u || (h & 0x4u) != 0;
  return pair && front ? VIMO_RC_OK : VIMO_ZU_V1_DECODER_RC_CHANNEL_LAYOUT_INVALID_FOR_OUTPUT_DEVICE;
}

// Entries flagged binaural are rendered on the layout's channels other than bits 24 and 25; the
// rest become two channels that the combiner then brings into the same bed as those two bits.
bool Headphones::build_chain(render::Plan& plan, const render::Config& config) {
  const uint32_t h = parameters_.channel_layout;
  if (h == 0) return false;
  const uint32_t d = h & 0xfcffffffu;
  ChainBuild a{plan};
  a.channel_beds(config, d, true);
  a.objects(config, true, d & 0x7fb7u);
  // Ambisonics keep to the channels that beds and objects have already filled, or to 0x7fbf when
  // there are none, within the layout.
  a.ambisonic_beds(config, true, (a.filled != 0 ? a.filled : 0x7fbfu) & d);
  // The two-channel part renders into its own bed with its own gains.
  ChainBuild b{plan};
  // Both builders draw on one set of slots and append to one chain. This copy keeps b off a's
  // slots, and the copy back below keeps a off b's output.
  b.used = a.used;
  b.channel_beds(config, 3, false);
  b.ambisonic_beds(config, false, 3);
  b.objects(config, false, 3);
  a.ok = a.ok && b.ok;
  a.used = b.used;
  if (b.output.has_value()) {
    // Both input channels must be filled, and neither bit 24 nor bit 25 may be in use already.
    // Without any binaural entry, a's output slot is first taken here.
    if (b.filled != 3 || (a.filled & 0x3000000u) != 0) return false;
    if (!a.take_output()) return false;
    a.filled |= 0x3000000u;
    a.gains[24] = b.gains[0];
    a.gains[25] = b.gains[1];
    BinauralCombiner combiner = on_bed<BinauralCombiner>(a.output);
    combiner.binaural_bed = b.output;
    a.add(combiner);
    a.add(on_bed<BedResetter>(b.output));
    a.give(b.output);
  }
  if (!a.silence()) a.headroom(parameters_);
  return a.finish(config, a.filled, h);
}

vimo_ReturnCode_t Ambisonics::check_binaural(const bool& requested) {
  return requested ? VIMO_ZU_V1_DECODER_RC_BINAURAL_INVALID_FOR_OUTPUT_DEVICE : VIMO_RC_OK;
}

// The masks have 4, 9 and 16 low bits set, the (n + 1) squared channels of ambisonic orders 1 to
// 3.
vimo_ReturnCode_t Ambisonics::validate() {
  VIMO_RETURN_IF_ERROR(validate_common());
  const uint32_t c = parameters_.channel_layout;
  return c == 15 || c == 511 || c == 65535 ? VIMO_RC_OK
                                           : VIMO_ZU_V1_DECODER_RC_CHANNEL_LAYOUT_INVALID_FOR_OUTPUT_DEVICE;
}

// Ambisonic beds are extracted straight into the output without a decoder, and other entries add
// no step.
bool Ambisonics::build_chain(render::Plan& plan, const render::Config& config) {
  if (any_binaural(config)) return false;
  ChainBuild b{plan};
  if (parameters_.channel_layout != 0) {
    for (uint64_t i = 0; i < config.beds.size(); ++i) {
      if (!config.beds[i].ambisonic) continue;
      if (!b.take_output()) return false;
      b.add(ambisonics_extractor(i, b.output));
      b.filled |= config.beds[i].channel_mask;
    }
  }
  if (!b.silence()) b.headroom(parameters_);
  return b.finish(config, b.filled, parameters_.channel_layout);
}

// For example, (0, 2) gives false, while (0, 4), (0, -1) and (1, 2) give true.
bool hdmi_format_flag(int32_t first, int32_t second) {
  if (first != 0) return true;
  // Profile types 0 to 3 carry the original with value 0, types 4 and 5 with
  // value 3, any other type not at all; the flag is clear exactly when it
  // is carried with a value other than 3.
  return !(second >= 0 && second <= 3);
}

namespace {

// The order matters: a position found here indexes allowed_, whose flags are also paired with
// kStandardLayoutMasks. The union of the entries is 0x1bf, the mask that validate() applies to the
// channel layout.
constexpr std::array<uint32_t, 7> kHdmiLayouts = {3, 11, 51, 55, 63, 439, 447};

// The carrier search the HDMI output shares with the encoder's VimoCodec
// groups: the allowed layouts only, each on its own or with an original it
// carries, and every carried original inside the device's channel layout.
vimo::zu::CarrierSearch hdmi_search(uint32_t rate, uint32_t channel_layout, const std::array<uint32_t, 7>& allowed,
                                    int32_t quality) {
  vimo::zu::CarrierSearch s;
  s.sample_rate = rate;
  s.allowed_mask = channel_layout;
  s.restrict = true;
  s.layouts.flags = allowed;
  s.use_layouts = true;
  // The second output setting names the VimoCodec quality; one outside the
  // enumeration reads as Default.
  s.carrier_kind = quality >= 0 && quality <= 5 ? static_cast<uint32_t>(quality) : 0u;
  return s;
}

}  // namespace

vimo_ReturnCode_t HDMI::check_binaural(const bool& requested) {
  return requested ? VIMO_ZU_V1_DECODER_RC_BINAURAL_INVALID_FOR_OUTPUT_DEVICE : VIMO_RC_OK;
}

vimo_ReturnCode_t HDMI::validate() {
  VIMO_RETURN_IF_ERROR(validate_common());
  if (parameters_.sample_type != 1) return VIMO_ZU_V1_DECODER_RC_SAMPLE_TYPE_MISMATCH;
  if (parameters_.bit_depth != 24) return VIMO_ZU_V1_DECODER_RC_BIT_DEPTH_MISMATCH;
  std::optional<vimo::layout::StandardLayouts> given;
  if (parameters_.has_hdmi_layouts != 0) {
    vimo::layout::StandardLayouts r;
    for (uint64_t k = 0; k < 7; ++k) r.flags[k] = parameters_.hdmi_layouts.flags[k];
    given = r;
  }
  const vimo::layout::StandardLayouts allowed =
      vimo::layout::contained_layouts(given, parameters_.channel_layout & 0x1bfu);
  bool any = false;
  for (uint64_t k = 0; k < 7; ++k) {
    if (allowed.flags[k] == 0) continue;
    any = true;
    const uint32_t m = vimo::layout::kStandardLayoutMasks[k];
    if ((parameters_.channel_layout & m) != m) return VIMO_ZU_V1_DECODER_RC_CHANNEL_LAYOUT_INVALID_FOR_OUTPUT_DEVICE;
  }
  // The feasibility search assumes 48000 when no rate is given; check_selection searches again
  // with the rate from set_sample_rate.
  const uint32_t rate = parameters_.has_sample_rate != 0 ? parameters_.sample_rate : 48000u;
  if (!any || !hdmi_search(rate, parameters_.channel_layout, allowed.flags, parameters_.hdmi_output[1]).is_feasible())
    return VIMO_ZU_V1_DECODER_RC_CHANNEL_LAYOUT_INVALID_FOR_OUTPUT_DEVICE;
  allowed_ = allowed.flags;
  format_flag_ = hdmi_format_flag(parameters_.hdmi_output[0], parameters_.hdmi_output[1]);
  return VIMO_RC_OK;
}

// Looks for an available candidate with hdmi_code 2 at the output rate, then switches the bed to a
// candidate with code 1, the same rate and the first one's canonical original layout. True means
// that the switch was made.
bool HDMI::pass_through(Selection& selection, ElementState& bed) {
  const Candidate* current = bed.selected_candidate();
  if (current == nullptr) return false;
  for (uint64_t j = 0; j < bed.candidates.size(); ++j) {
    const Candidate& r = bed.candidates[j];
    if (!r.available || r.asset->hdmi_code != 2 || static_cast<uint32_t>(r.asset->rate) != sample_rate_) continue;
    const uint32_t c = r.asset->channel_mask;
    uint32_t e = 0;
    if (!codec::v3::canonical_original_layout(&e, c)) continue;
    const auto at = std::find(kHdmiLayouts.begin(), kHdmiLayouts.end(), e);
    if (at == kHdmiLayouts.end() || allowed_[static_cast<uint64_t>(at - kHdmiLayouts.begin())] == 0) continue;
    // A mask that lies inside one allowed layout is passed over and left to the ordinary rendering
    // path.
    bool fits = false;
    for (uint64_t k = 0; k < 7; ++k)
      if (allowed_[k] != 0 && (c & ~vimo::layout::kStandardLayoutMasks[k]) == 0) fits = true;
    if (fits) continue;
    for (uint64_t h = 0; h < bed.candidates.size(); ++h) {
      const Candidate& o = bed.candidates[h];
      if (o.asset->hdmi_code != 1 || o.asset->rate != r.asset->rate || o.asset->channel_mask != e) continue;
      if (!selection.switch_bed(bed, h)) return false;
      return true;
    }
  }
  return false;
}

vimo_ReturnCode_t HDMI::check_selection(Selection& selection) {
  // Reset first, so that a pass-through chosen for an earlier plan does not reach build_chain.
  mode_ = 0;
  pass_through_available_ = false;
  if (!selection.pick_first()) return VIMO_FAIL(VIMO_RC_ERROR, "selection without a candidate for every element");
  ElementState* only = nullptr;
  uint64_t beds = 0;
  bool others = false;
  for (ElementState& s : selection.channel_beds)
    if (s.selected_candidate() != nullptr) {
      ++beds;
      only = &s;
    }
  for (const ElementState& s : selection.ambisonic_beds) others = others || s.selected_candidate() != nullptr;
  for (const ElementState& s : selection.object_groups) others = others || s.selected_candidate() != nullptr;
  // The bits are compared, so a target of -0.0 does not count as zero and rules out pass-through.
  const bool quiet = parameters_.loudness_enabled == 0 && std::bit_cast<uint32_t>(parameters_.target_loudness) == 0;
  if (beds == 1 && !others && quiet && only->bed->config.tag == VIMO_ZU_SCHEMA_BED_CONFIG_Channels &&
      pass_through(selection, *only)) {
    const Candidate* c = only->selected_candidate();
    if (c == nullptr) return VIMO_FAIL(VIMO_RC_ERROR, "pass-through bed without a selected candidate");
    mode_ = 1;
    pass_through_mask_ = c->asset->channel_mask;
    pass_through_available_ = true;
    return VIMO_RC_OK;
  }
  uint32_t bits = 0;
  VIMO_RETURN_IF_ERROR(content_bits(selection, 0x7fbf, bits));
  // The best carrier/original pair for the content: the carrier is the first
  // layout, the original (the carrier itself when none is carried) the
  // second, which the output takes in the HDMI format when the profile allows.
  const std::optional<vimo::zu::CarrierChoice> choice = vimo::zu::find_carrier_layout(
      bits, hdmi_search(sample_rate_, parameters_.channel_layout, allowed_, parameters_.hdmi_output[1]));
  if (!choice.has_value()) return VIMO_FAIL(VIMO_RC_ERROR, "no HDMI carrier layout for the bed channels");
  // The carried layout is rendered when all four conditions hold, otherwise the carrier's own
  // layout.
  const bool flag = format_flag_ && choice->carried_layout.has_value() &&
                    codec::v3::is_supported_sample_rate(sample_rate_) && profile_.flag_c != 0;
  chosen_layout_ = flag ? *choice->carried_layout : choice->output_layout;
  return refine_for(selection, chosen_layout_);
}

// No headroom step is added, and the reported mask is the whole chosen layout, even where nothing
// filled a channel. The gains gathered from the beds are overwritten with 1.0 for each channel of
// that mask.
bool HDMI::build_chain(render::Plan& plan, const render::Config& config) {
  ChainBuild b{plan};
  uint32_t mask = 0;
  if (mode_ == 1) {
    if (!pass_through_available_ || pass_through_mask_ == 0) return false;
    b.channel_beds(config, pass_through_mask_, false);
    mask = pass_through_mask_;
  } else if (chosen_layout_ == 0) {
    b.silence();
  } else {
    const uint32_t k = chosen_layout_;
    b.channel_beds(config, k, false);
    b.ambisonic_beds(config, false, k);
    b.objects(config, false, k & 0xffeffff7u);
    b.object_lfe(config, k);
    b.silence();
    mask = k;
  }
  for (uint32_t c = 0; c < 31; ++c)
    if ((mask >> c) & 1) b.gains[c] = 1.0f;
  return b.finish(config, mask, parameters_.channel_layout);
}

// An unknown device leaves the slot as it was. Otherwise the old planner is replaced before the
// new one is initialized, and a failure leaves the slot empty.
vimo_ReturnCode_t make_planner(std::unique_ptr<Base>& slot, const StaticParameters& parameters) {
  std::unique_ptr<Base> p;
  switch (parameters.target_device) {
    case kTargetLoudspeakers:
      p = std::make_unique<MultiChannel>();
      break;
    case kTargetHeadphones:
      p = std::make_unique<Headphones>();
      break;
    case kTargetAmbisonics:
      p = std::make_unique<Ambisonics>();
      break;
    case kTargetHdmi:
      p = std::make_unique<HDMI>();
      break;
    default:
      return VIMO_ZU_V1_DECODER_RC_TARGET_DEVICE_INVALID;
  }
  slot = std::move(p);
  const vimo_ReturnCode_t rc = slot->initialize(parameters);
  if (rc != VIMO_RC_OK) slot.reset();
  return rc;
}

}  // namespace planner

// Runs the same checks as real planning by building a planner that is dropped on return.
vimo_ReturnCode_t validate_static_parameters(const StaticParameters& parameters) {
  std::unique_ptr<planner::Base> p;
  return planner::make_planner(p, parameters);
}

}  // namespace vimo::zu::decoder::v1
