/*
 * Folds rendered beds in place with matrices whose coefficients are scaled by the downmix gains in
 * the bed's metadata. Initialisation checks the planned channel mask and, for stereo, plans the
 * fold of the remaining channels. The first update of a unit refreshes the coefficients,
 * processing then mixes the samples and narrows the slot's masks to the channels that are left.
 * The timing description mirrors this by giving each output the merged timing of the whole bed.
 */
#include "comp/zu/decoder/render/ltrt.h"

#include "comp/base/channel_mask.h"
#include "comp/zu/mix/gain_q23.h"
#include "core/std/debug_check.h"

namespace vimo::zu::decoder::v1::render::operation {

namespace ltrt {

namespace {

constexpr uint32_t kStereoRequired = 0x33;      // L R Ls Rs
// Bits 7 and 8, Lb and Rb, are absent, so a bed still holding them is refused here, while the 0x3F
// left by the surround encoder fits.
constexpr uint32_t kStereoAllowed = 0xC1C007F;  // L R C LFE Ls Rs Cs LC RC LFE2 Lw Rw
constexpr uint32_t kSurroundRequired = 0x1B3;   // L R Ls Rs Lb Rb
constexpr uint32_t kSurroundAllowed = 0x1BF;    // and C, LFE

// The integer gain is in Q23, where 8388608 (2 to the 23rd) is 1.0.
float factor(const vimo_IntegralGain_t& gain) {
  return static_cast<float>(static_cast<double>(gain_to_linear_q23(gain)) / 8388608.0);
}

// The first channel bed of the unit's render configuration.
const BedEntry* first_channel_bed(const Config& config) {
  // Skips ambisonic entries, null beds and other configuration tags, so callers may read
  // config.channels of a non-null result without further checks.
  for (const BedEntry& e : config.beds)
    if (e.bed != nullptr && !e.ambisonic && e.bed->config.tag == VIMO_ZU_SCHEMA_BED_CONFIG_Channels) return &e;
  return nullptr;
}

// Calls f(record) for the first record of each channel id of the entry's
// selected variant.
template <typename F>
void for_each_counted(const BedEntry& entry, F f) {
  // Read without a check: the entry must come from first_channel_bed, which has tested the pointer
  // and the tag.
  const vimo_zu_schema_BedConfigChannels_t& bed = entry.bed->config.channels;
  // An unusable variant leaves f uncalled, and the callers then keep their default gains.
  if (entry.variant >= 8 || entry.variant >= bed.variants.count) return;
  // Starts as the variant's channel mask and loses a bit for each id served. With 0x33 and records
  // for ids 0, 0 and 4, the second 0 finds its bit cleared and is skipped.
  uint32_t remaining = bed.variants.data[entry.variant];
  for (uint64_t k = 0; k < bed.channels.count; ++k) {
    const vimo_zu_schema_Channel_t& c = bed.channels.data[k];
    // A negative id becomes a large unsigned value here and is caught by the test against 30,
    // which must stand before the shift by id.
    const auto id = static_cast<uint32_t>(c.id);
    if (((c.variant_mask >> entry.variant) & 1U) == 0 || id > 30 || ((remaining >> id) & 1U) == 0) continue;
    remaining &= ~(1U << id);
    f(c);
  }
}

// 0x3F passes; 0x7 fails for want of Ls and Rs; 0x1BF fails because 0x180 lies outside the allowed
// set.
bool stereo_mask_ok(uint32_t mask) {
  return (mask & kStereoRequired) == kStereoRequired && (mask & ~kStereoAllowed) == 0;
}

}  // namespace

bool StereoCore::configure(uint32_t input_mask) {
  if (!stereo_mask_ok(input_mask)) return false;
  input_mask_ = input_mask;
  plan_ = {};
  // Ls and Rs (0x30) are left out because run adds them with its own matrix; kept in, they would
  // be folded twice. An input of 0x3F is planned as 0xF into 0x3.
  if (!layout::plan_downmix(layout::DownmixOptions{}, plan_, input_mask & ~0x30U, 0x3)) return false;
  // Builds the mix with default gains, so the encoder can run before any metadata arrives.
  return apply(StereoGains{});
}

bool StereoCore::apply(const StereoGains& g) {
  // At the default surround gain of 0.7071 Ls enters L at about -0.871 and R at 0.49, and Rs
  // enters L at -0.49 and R at 0.871. The squares add up to about 1, so each surround keeps its
  // power across the pair.
  ls_to_left = -1.232f * g.left_surround;
  rs_to_left = -0.693f * g.right_surround;
  ls_to_right = 0.693f * g.left_surround;
  rs_to_right = 1.232f * g.right_surround;
  left_gain = g.left;
  right_gain = g.right;
  // Rebuilt from the unchanged plan on every call, because the loop below overwrites gains in the
  // mix.
  if (!layout::Mix::from_plan(mix_, plan_, layout::default_mix_table())) return false;
  // The folds the downmix data may set replace the planner's defaults.
  for (uint64_t i = 0; i < mix_.count; ++i) {
    layout::MixEntry& e = mix_.entries[i];
    // Only folds that end in L or R are overridden; an entry with another target keeps the planned
    // gain. A centre folded into both sides gets the same gain in each.
    if (e.target != 0 && e.target != 1) continue;
    switch (e.source) {
      case VIMO_CHANNEL_ID_CENTER:
        e.gain = g.centre;
        break;
      case VIMO_CHANNEL_ID_CENTER_SURROUND:
        e.gain = g.centre_surround;
        break;
      case VIMO_CHANNEL_ID_LEFT_CENTER:
        e.gain = g.left_centre;
        break;
      case VIMO_CHANNEL_ID_RIGHT_CENTER:
        e.gain = g.right_centre;
        break;
      default:
        break;
    }
  }
  return true;
}

bool StereoCore::run(const layout::MixBuffers<float>& view) const {
  float* l = view.channels[0];
  float* r = view.channels[1];
  const float* ls = view.channels[4];
  const float* rs = view.channels[5];
  // Tested before the first write, so a bed lacking one of the four is refused unchanged.
  if (l == nullptr || r == nullptr || ls == nullptr || rs == nullptr) return false;
  const uint32_t n = view.sample_count;
  for (uint32_t i = 0; i < n; ++i) {
    l[i] = l[i] * left_gain + ls[i] * ls_to_left + rs[i] * rs_to_left;
    r[i] = r[i] * right_gain + rs[i] * rs_to_right + ls[i] * ls_to_right;
  }
  // Must follow the loop, so that left_gain and right_gain scale only the bed's own L and R and
  // not the channels folded in here.
  return layout::Mix::apply_float(mix_, view);
}

std::optional<StereoGains> stereo_gains(const Config& config) {
  const BedEntry* entry = first_channel_bed(config);
  // No channel bed differs from a bed without gains: here the caller keeps its current gains,
  // while a bed without downmix data returns the defaults and so resets them.
  if (entry == nullptr) return std::nullopt;
  const vimo_zu_schema_BedConfigChannels_t& bed = entry->bed->config.channels;
  // Elevated channels in the first variant select the secondary gains, otherwise the primary ones
  // count. There is no fallback between the two: a missing gain leaves the default.
  const bool height = bed.variants.count > 0 && (bed.variants.data[0] & kElevatedMask) != 0;
  StereoGains g;
  for_each_counted(*entry, [&](const vimo_zu_schema_Channel_t& c) {
    if (!c.downmix.has_value()) return;
    const auto& gain = height ? c.downmix.value.secondary_gain : c.downmix.value.primary_gain;
    if (!gain.has_value()) return;
    const float f = factor(gain.value);
    switch (c.id) {
      case VIMO_CHANNEL_ID_LEFT:
        g.left = f;
        break;
      case VIMO_CHANNEL_ID_RIGHT:
        g.right = f;
        break;
      case VIMO_CHANNEL_ID_CENTER:
        g.centre = f;
        break;
      case VIMO_CHANNEL_ID_LEFT_SURROUND:
        g.left_surround = f;
        break;
      case VIMO_CHANNEL_ID_RIGHT_SURROUND:
        g.right_surround = f;
        break;
      case VIMO_CHANNEL_ID_CENTER_SURROUND:
        g.centre_surround = f;
        break;
      case VIMO_CHANNEL_ID_LEFT_CENTER:
        g.left_centre = f;
        break;
      case VIMO_CHANNEL_ID_RIGHT_CENTER:
        g.right_centre = f;
        break;
      default:
        break;
    }
  });
  return g;
}

}  // namespace ltrt

namespace {

// Hands over the slot's sample pointers, not copies, so writing through the view changes the bed
// itself.
layout::MixBuffers<float> view_of(const RenderBuffers& slots, BedSlot& slot) {
  layout::MixBuffers<float> view;
  view.sample_count = static_cast<uint32_t>(slots.segment_length());
  const BedView held = BedWriter(slots, slot).view();
  for (uint32_t c = 0; c < 31; ++c) view.channels[c] = held.channels[c];
  return view;
}

}  // namespace

vimo_ReturnCode_t LtRtStereoEncoder::initialize() {
  if (!description_.bed.has_value()) return VIMO_FAIL(VIMO_RC_ERROR, "stereo matrix encoder without a bed");
  return core_.configure(description_.channel_mask)
             ? VIMO_RC_OK
             : VIMO_FAIL(VIMO_RC_ERROR, "stereo matrix encoder channel mask refused");
}

vimo_ReturnCode_t LtRtStereoEncoder::update(const RenderUnit& unit) {
  // The bed's downmix gains hold for the whole unit.
  if (unit.config == nullptr || !unit.first) return VIMO_RC_OK;
  const std::optional<ltrt::StereoGains> gains = ltrt::stereo_gains(*unit.config);
  // Gains of the previous unit, or the defaults, stay in force.
  if (!gains.has_value()) return VIMO_RC_OK;
  return core_.apply(*gains) ? VIMO_RC_OK : VIMO_FAIL(VIMO_RC_ERROR, "stereo matrix downmix gains refused");
}

vimo_ReturnCode_t LtRtStereoEncoder::process(RenderBuffers& slots, const RenderUnit&) {
  BedSlot* slot = slots.at(description_.bed);
  if (slot == nullptr || !slot->in_use) return VIMO_FAIL(VIMO_RC_ERROR, "stereo matrix bed slot missing or unused");
  if (!core_.run(view_of(slots, *slot))) return VIMO_FAIL(VIMO_RC_ERROR, "stereo matrix encoding of the bed refused");
  // The folded channels leave both masks together, so unwritten keeps no bit for a channel that
  // channel_mask has dropped: 0x3F becomes 0x3.
  slot->channel_mask &= 0x3U;
  slot->unwritten &= 0x3U;
  return VIMO_RC_OK;
}

vimo_ReturnCode_t LtRtSurroundEncoder::initialize() {
  const uint32_t mask = description_.channel_mask;
  // Only C and LFE are optional: 0x1B3 and 0x1BF pass, while 0x3F fails for want of the back
  // channels.
  if (!description_.bed.has_value() || (mask & ltrt::kSurroundRequired) != ltrt::kSurroundRequired ||
      (mask & ~ltrt::kSurroundAllowed) != 0)
    return VIMO_FAIL(VIMO_RC_ERROR,
                     "surround matrix encoder without a bed, or its channel mask lacks or exceeds the surround layout");
  return VIMO_RC_OK;
}

vimo_ReturnCode_t LtRtSurroundEncoder::update(const RenderUnit& unit) {
  if (unit.config == nullptr || !unit.first) return VIMO_RC_OK;
  const BedEntry* entry = ltrt::first_channel_bed(*unit.config);
  if (entry == nullptr) return VIMO_RC_OK;
  // Start at unity for each unit, so a bed without intra-layer gains does not inherit those of the
  // unit before.
  float lb = 1.0f;
  float rb = 1.0f;
  ltrt::for_each_counted(*entry, [&](const vimo_zu_schema_Channel_t& c) {
    if (c.id != VIMO_CHANNEL_ID_LEFT_BACK && c.id != VIMO_CHANNEL_ID_RIGHT_BACK) return;
    if (!c.downmix.has_value() || !c.downmix.value.intra_layer_gains.has_value()) return;
    const auto& gains = c.downmix.value.intra_layer_gains.value;
    // Only the first gain is used, and an empty list has none to read.
    if (gains.count == 0) return;
    (c.id == VIMO_CHANNEL_ID_LEFT_BACK ? lb : rb) = ltrt::factor(gains.data[0]);
  });
  // A gain of 0.5 gives 0.4355 and 0.245. At unity the two squares add up to about 1, which keeps
  // the back channel's power across Ls and Rs.
  lb_to_ls = 0.871f * lb;
  lb_to_rs = 0.49f * lb;
  rb_to_ls = 0.49f * rb;
  rb_to_rs = 0.871f * rb;
  return VIMO_RC_OK;
}

vimo_ReturnCode_t LtRtSurroundEncoder::process(RenderBuffers& slots, const RenderUnit&) {
  BedSlot* slot = slots.at(description_.bed);
  if (slot == nullptr || !slot->in_use) return VIMO_FAIL(VIMO_RC_ERROR, "surround matrix bed slot missing or unused");
  const layout::MixBuffers<float> view = view_of(slots, *slot);
  float* ls = view.channels[4];
  float* rs = view.channels[5];
  const float* lb = view.channels[7];
  const float* rb = view.channels[8];
  if (ls == nullptr || rs == nullptr || lb == nullptr || rb == nullptr)
    return VIMO_FAIL(VIMO_RC_ERROR, "surround matrix channel missing from the bed slot");
  for (uint32_t i = 0; i < view.sample_count; ++i) {
    ls[i] += rb[i] * rb_to_ls + lb[i] * lb_to_ls;
    rs[i] += lb[i] * lb_to_rs + rb[i] * rb_to_rs;
  }
  slot->channel_mask &= 0x3FU;
  slot->unwritten &= 0x3FU;
  return VIMO_RC_OK;
}

namespace {

// The encoders mix every channel of the slot into their outputs: each
// output reports the folded timing of the slot.
vimo_ReturnCode_t describe_matrix(BedTimings& beds, const description::BedSlot& slot, uint32_t outputs) {
  TimingTable* table = bed_timing(beds, slot);
  if (table == nullptr) return VIMO_FAIL(VIMO_RC_ERROR, "matrix encoder bed timing missing");
  // Merged before the loop below clears the records it reads.
  const Ratio folded = merge_all(*table);
  if (folded.valid == 0 || table->records.size() < outputs)
    return VIMO_FAIL(VIMO_RC_ERROR, "matrix encoder timing not folded, or fewer records than outputs");
  // Clears the channels folded away as well; with two outputs only records 0 and 1 are valid
  // afterwards.
  for (Ratio& r : table->records) r.valid = 0;
  for (uint32_t c = 0; c < outputs; ++c) table->records[c] = folded;
  return VIMO_RC_OK;
}

}  // namespace

vimo_ReturnCode_t LtRtStereoEncoder::describe(BedTimings& beds, const TimingTable&) const {
  return describe_matrix(beds, description_.bed, 2);
}

vimo_ReturnCode_t LtRtSurroundEncoder::describe(BedTimings& beds, const TimingTable&) const {
  return describe_matrix(beds, description_.bed, 6);
}

}  // namespace vimo::zu::decoder::v1::render::operation
