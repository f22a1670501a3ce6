/*
 * Turns one variant of a channel bed into a list of Q23 gain paths from source channels to target
 * channels. set_bed() loads each channel's first record into the coefficients, layer gains and top
 * modes. fill() then starts a row at unity for each record in the source mask, runs it through the
 * steps of the layout plan and turns the slots still set into entries. The plan is cached and has
 * to be dropped whenever the masks or the loaded downmix data change. A context keeps only a
 * pointer to the bed, so the bed must stay alive and unchanged between set_bed() and the last
 * fill().
 */
#include "comp/zu/mix/channel_mix.h"

#include <algorithm>
#include <limits>
#include <utility>

#include "comp/base/channel_mask.h"
#include "comp/base/layout_mask.h"
#include "comp/base/zu/quantize.h"
#include "comp/zu/mix/gain_q23.h"

namespace vimo::zu {
namespace {

using namespace layout::ch;

// Width of a row and one past the highest channel id, so each id also fits into a 32-bit channel
// mask.
constexpr uint32_t kChannelCount = 31;
// Channels whose primary gain scales the value gathered in them. For the channels in kUpperFolds
// the primary gain replaces the coefficient of their own fold instead.
constexpr uint32_t kEarLevel = 0xC0C01F7u;
constexpr uint32_t kUpperFolds =
    (1u << HL) | (1u << HR) | (1u << HC) | (1u << HLs) | (1u << HRs) | (1u << HCs) | (1u << HLb) | (1u << HRb);

constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
constexpr int64_t kMin = std::numeric_limits<int64_t>::min();

// trunc(a * b / 2^23) in 128 bits; results beyond 64 bits saturate.
int64_t q23_mul(int64_t a, int64_t b) {
  // Dividing before narrowing keeps large products exact. With both gains at -3 dB, 5938680 *
  // 5938680 / 0x800000 is 4204263.7, which is cut to 4204263.
  const __int128 p = static_cast<__int128>(a) * b / kQ23Unity;
  return p > kMax ? kMax : p < kMin ? kMin : static_cast<int64_t>(p);
}

int64_t q23_add(int64_t a, int64_t b) {
  int64_t sum = 0;
  if (!__builtin_add_overflow(a, b, &sum)) return sum;
  // Overflow needs two operands of the same sign, so the sign of a alone tells which limit was
  // passed.
  return a > 0 ? kMax : kMin;
}

int64_t g(const vimo_IntegralGain_t& gain) { return gain_to_linear_q23(gain); }

// The fixed gains products of the top downmix rules: the pair is multiplied
// first, then the result scales the gain or the sum of gains.
int64_t fixed(uint32_t a, uint32_t b) { return q23_mul(*fixed_gain_q23(a), *fixed_gain_q23(b)); }

// Has to pass before an id is used as an array index or a shift count.
bool valid_id(int32_t id) { return id >= 0 && static_cast<uint32_t>(id) < kChannelCount; }

// Coefficient slots a channel's own downmix data may change, and so the
// slots to restore before another record of that channel is loaded.
struct OwnSlots {
  // Only the first count elements of slots are real. The rest are zero-filled, and 0 is itself a
  // slot of TL, so a loop over the whole array would reset a foreign coefficient.
  int32_t channel;
  std::array<int32_t, 16> slots;
  uint32_t count;
};
// Has to match the slots that load_mono_top(), load_stereo_top() and load_layer_gains() write; a
// slot missing here would keep the previous record's value after a reload. The slots plan()
// overrides need no row, as plan() writes each of them afresh from the gain or the default.
constexpr OwnSlots kOwnSlots[] = {
    {Ls, {84, 86}, 2},
    {Rs, {85, 87}, 2},
    {Cs, {77, 78}, 2},
    {Lb, {69}, 1},
    {Rb, {70}, 1},
    {HCs, {41, 42}, 2},
    {HLb, {36}, 1},
    {HRb, {37}, 1},
    {BL, {61}, 1},
    {BR, {62}, 1},
    {BC, {58}, 1},
    {BLs, {54}, 1},
    {BRs, {55}, 1},
    {Lw, {65, 67}, 2},
    {Rw, {66, 68}, 2},
    {T, {16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31}, 16},
    {TL, {0, 2, 4, 6, 8, 10, 12}, 7},
    {TR, {1, 3, 5, 7, 9, 11, 13}, 7},
};

}  // namespace

// Types outside 1 to 4, 0 included, give an empty result. fixed() dereferences the result
// unchecked, so it may only be called with these four.
std::optional<int64_t> fixed_gain_q23(uint32_t type) {
  switch (type) {
    case 1:
      return 0x800000;
    case 2:
      return 0x5A827A;
    case 3:
      return 0x49E69D;
    case 4:
      return 0x400000;
    default:
      return std::nullopt;
  }
}

// ---- default coefficients -------------------------------------------------

ChannelMix::Coefficients ChannelMix::make_default_coefficients() {
  static const int64_t k0 = gain_to_linear_q23({0, 0});
  static const int64_t k3 = gain_to_linear_q23({0, -30});
  static const int64_t k45 = gain_to_linear_q23({0, -45});
  static const int64_t k6 = gain_to_linear_q23({0, -60});
  // Used for the second intra-layer gain of Lw, Rw, Ls and Rs. A step through such a slot still
  // yields a path, with gain 0, until a record brings its own gains.
  static const int64_t kMute = 0;
  // {first slot, last slot, gain}, covering 0 to 110 in order.
  const struct {
    // Both ends are inclusive.
    uint32_t first, last;
    int64_t gain;
  } runs[] = {
      {0, 1, k0},    {2, 5, k3},   {6, 7, k0},    {8, 11, k3},    {12, 13, k0},   {14, 15, k3},    {16, 16, k0},
      {17, 19, k45}, {20, 23, k6}, {24, 24, k0},  {25, 27, k45},  {28, 31, k6},   {32, 35, k3},    {36, 40, k0},
      {41, 42, k3},  {43, 48, k0}, {49, 50, k3},  {51, 58, k0},   {59, 60, k3},   {61, 66, k0},    {67, 68, kMute},
      {69, 70, k0},  {71, 78, k3}, {79, 80, k6},  {81, 81, k0},   {82, 85, k3},   {86, 87, kMute}, {88, 91, k0},
      {92, 97, k3},  {98, 98, k0}, {99, 100, k3}, {101, 103, k0}, {104, 105, k3}, {106, 110, k0},
  };
  // Zero-filled first, so a slot left out of the runs would be silent rather than undefined.
  Coefficients c{};
  for (const auto& run : runs)
    for (uint32_t s = run.first; s <= run.last; ++s) c[s] = run.gain;
  return c;
}

const ChannelMix::Coefficients& ChannelMix::default_coefficients() {
  static const Coefficients table = make_default_coefficients();
  return table;
}

// ---- context: loading ------------------------------------------------------

ChannelMix::Context::Context(uint8_t mode) : mode_(mode) {}

// Clears gains, modes and coefficients before reading the records, because load_channel() writes
// only what a record carries and would leave values of the previous bed in place. The first record
// of an id supplies the channel's data and stream.
bool ChannelMix::Context::set_bed(const vimo_zu_schema_BedConfigChannels_t* bed, uint32_t i) {
  if (bed == nullptr) return false;
  // A count above the capacity is cut to it, so data[i] stays inside the array.
  const uint64_t count = std::min<uint64_t>(bed->variants.count, bed->variants.capacity());
  if (count == 0 || i >= count) return false;
  bed_ = bed;
  plan_valid_ = false;
  primary_scale_ = {};
  secondary_scale_ = {};
  primary_fold_ = {};
  secondary_fold_ = {};
  top_modes_ = TopModes{};
  coefficients_ = default_coefficients();
  // Read from the first variant's mask, whichever variant is loaded. load_channel() uses the flag
  // to decide what a primary gain means.
  has_elevated_ = (bed->variants.data[0] & kElevatedMask) != 0;
  variant_bit_ = 1u << i;
  loaded_ = {};
  first_record_ = {};
  streams_ = {};
  for (uint64_t k = 0; k < bed->channels.count; ++k) {
    const auto& record = bed->channels.data[k];
    // Records of other variants are skipped before the id check, so an invalid id there does not
    // fail the load.
    if ((record.variant_mask & variant_bit_) == 0) continue;
    const int32_t id = record.id;
    if (!valid_id(id)) return false;
    // A repeated id is neither loaded nor checked here; fill() loads its data when it reaches that
    // record.
    if (loaded_[id]) continue;
    if (!load_channel(record)) return false;
    first_record_[id] = k;
    loaded_[id] = true;
    streams_[id] = record.audio_stream_idx;
  }
  source_mask_ = bed->variants.data[i];
  return true;
}

// Adds one record's downmix data on top of what is loaded. A record without any succeeds and
// leaves the current values alone.
bool ChannelMix::Context::load_channel(const vimo_zu_schema_Channel_t& channel) {
  if (!channel.downmix.has_value()) return true;
  const auto& d = channel.downmix.value;
  const int32_t id = channel.id;
  if (!load_mono_top(d) || !load_stereo_top(id, d) || !load_layer_gains(id, d)) return false;
  // With heights, primary and secondary gains act at different points of channel_row(). They are
  // only stored here; plan() decides from the two layouts whether they take effect.
  if (has_elevated_) {
    if (d.primary_gain.has_value()) {
      const uint32_t bit = 1u << id;
      if ((bit & kUpperFolds) != 0) primary_fold_[id] = g(d.primary_gain.value);
      if ((bit & kEarLevel) != 0) primary_scale_[id] = g(d.primary_gain.value);
    }
    if (d.secondary_gain.has_value()) store_secondary_gain(id, g(d.secondary_gain.value));
  } else if (d.primary_gain.has_value()) {
    // Without a height layer there is one downmix step only; the primary
    // gain plays the part of the secondary.
    store_secondary_gain(id, g(d.primary_gain.value));
  }
  return true;
}

bool ChannelMix::Context::load_mono_top(const vimo_zu_schema_ChannelDownmix_t& downmix) {
  // Slots of one direction: the four corners, the centre and the trio
  // (centre, left surround, right surround).
  struct Slots {
    uint32_t corners, centre, trio;
  };
  // Each kind gives explicit gains for one group and derives the other two groups from them, so
  // all eight slots are set whichever fold the planner picks. Four corner gains of -6 dB (4204263)
  // sum to 16817052: the centre gets half, 8408526, and each slot of the trio gets 4854663.
  const auto load = [this](const vimo_zu_schema_MonoTopDownmix_t& m, Slots s) {
    auto& c = coefficients_;
    switch (m.tag) {
      case VIMO_ZU_SCHEMA_TOP_DOWNMIX_Corners: {
        const int64_t gains[4] = {g(m.corners.ch_L), g(m.corners.ch_R), g(m.corners.ch_Ls), g(m.corners.ch_Rs)};
        int64_t sum = 0;
        for (uint32_t k = 0; k < 4; ++k) {
          c[s.corners + k] = gains[k];
          sum = q23_add(sum, gains[k]);
        }
        c[s.centre] = q23_mul(sum, fixed(1, 4));
        // The fixed pair is truncated before it scales the sum: 4843165 / 2 becomes 2421582.
        // Multiplying in another order could change the last bit of the result.
        for (uint32_t k = 0; k < 3; ++k) c[s.trio + k] = q23_mul(sum, fixed(3, 4));
        return true;
      }
      case VIMO_ZU_SCHEMA_TOP_DOWNMIX_Trio: {
        const int64_t gains[3] = {g(m.trio.ch_C), g(m.trio.ch_Ls), g(m.trio.ch_Rs)};
        int64_t sum = 0;
        for (uint32_t k = 0; k < 3; ++k) {
          c[s.trio + k] = gains[k];
          sum = q23_add(sum, gains[k]);
        }
        for (uint32_t k = 0; k < 4; ++k) c[s.corners + k] = q23_mul(sum, fixed(4, 3));
        c[s.centre] = q23_mul(sum, fixed(1, 3));
        return true;
      }
      case VIMO_ZU_SCHEMA_TOP_DOWNMIX_Front: {
        const int64_t gain = g(m.front.ch_C);
        c[s.centre] = gain;
        for (uint32_t k = 0; k < 4; ++k) c[s.corners + k] = q23_mul(gain, fixed(1, 4));
        for (uint32_t k = 0; k < 3; ++k) c[s.trio + k] = q23_mul(gain, fixed(1, 3));
        return true;
      }
      default:
        // Mid ends here too: a mono top accepts Corners, Trio and Front only.
        return false;
    }
  };
  if (downmix.mono_top_to_lower.has_value()) {
    // The mode has to be stored along with the coefficients, since plan() hands it to the planner,
    // which chooses the steps by it.
    top_modes_.mono_top_to_lower = static_cast<int32_t>(downmix.mono_top_to_lower.value.tag);
    // The numbers are the first corner slot, the centre slot and the first trio slot: corners 28
    // to 31, centre 24, trio 25 to 27.
    if (!load(downmix.mono_top_to_lower.value, {28, 24, 25})) return false;
  }
  if (downmix.mono_top_to_height.has_value()) {
    top_modes_.mono_top_to_height = static_cast<int32_t>(downmix.mono_top_to_height.value.tag);
    if (!load(downmix.mono_top_to_height.value, {20, 16, 17})) return false;
  }
  return true;
}

bool ChannelMix::Context::load_stereo_top(int32_t id, const vimo_zu_schema_ChannelDownmix_t& downmix) {
  // Left and right slots alternate: c[8 + s] is slot 8 for TL and slot 9 for TR.
  const uint32_t s = id == TR ? 1 : 0;
  auto& c = coefficients_;
  if (downmix.stereo_top_to_lower.has_value()) {
    const auto& m = downmix.stereo_top_to_lower.value;
    top_modes_.stereo_top_to_lower = static_cast<int32_t>(m.tag);
    if (m.tag == VIMO_ZU_SCHEMA_TOP_DOWNMIX_Corners) {
      c[8 + s] = g(m.corners.ch_X);
      c[10 + s] = g(m.corners.ch_Xs);
      // With gains of -3 dB and -6 dB the sum is 5938680 + 4204263 = 10142943, and scaling it by
      // 0x5A827A gives 7172144.
      c[12 + s] = q23_mul(q23_add(c[8 + s], c[10 + s]), fixed(1, 2));
    } else if (m.tag == VIMO_ZU_SCHEMA_TOP_DOWNMIX_Front) {
      c[12 + s] = g(m.front.ch_X);
      c[8 + s] = c[10 + s] = q23_mul(c[12 + s], fixed(2, 1));
    } else {
      return false;
    }
  }
  if (downmix.stereo_top_to_height.has_value()) {
    const auto& m = downmix.stereo_top_to_height.value;
    top_modes_.stereo_top_to_height = static_cast<int32_t>(m.tag);
    if (m.tag == VIMO_ZU_SCHEMA_TOP_DOWNMIX_Corners) {
      c[2 + s] = g(m.corners.ch_X);
      c[4 + s] = g(m.corners.ch_Xs);
      // Slots 6 and 0 hold the gains that the Front and Mid kinds set directly; Corners derives
      // one shared value for both.
      c[6 + s] = c[0 + s] = q23_mul(q23_add(c[2 + s], c[4 + s]), fixed(1, 2));
    } else if (m.tag == VIMO_ZU_SCHEMA_TOP_DOWNMIX_Front) {
      const int64_t gain = g(m.front.ch_X);
      c[6 + s] = gain;
      c[2 + s] = c[4 + s] = q23_mul(gain, fixed(1, 2));
      c[0 + s] = q23_mul(gain, fixed(1, 1));
    } else if (m.tag == VIMO_ZU_SCHEMA_TOP_DOWNMIX_Mid) {
      const int64_t gain = g(m.mid.ch_T);
      c[0 + s] = gain;
      c[6 + s] = q23_mul(gain, fixed(1, 1));
      c[2 + s] = c[4 + s] = q23_mul(gain, fixed(1, 2));
    } else {
      return false;
    }
  }
  return true;
}

bool ChannelMix::Context::load_layer_gains(int32_t id, const vimo_zu_schema_ChannelDownmix_t& downmix) {
  auto& c = coefficients_;
  if (downmix.intra_layer_gains.has_value()) {
    const auto& gains = downmix.intra_layer_gains.value;
    // The count has to match the channel id before the gains are assigned to slots. Ls takes two,
    // so a record with one fails the load.
    if (gains.count != schema::intra_layer_gain_count(static_cast<vimo_channel_Id_t>(id))) return false;
    const int64_t first = gains.count > 0 ? g(gains.data[0]) : 0;
    const int64_t second = gains.count > 1 ? g(gains.data[1]) : 0;
    switch (id) {
      case Ls:
        c[84] = first, c[86] = second;
        break;
      case Rs:
        c[85] = first, c[87] = second;
        break;
      case Lw:
        c[65] = first, c[67] = second;
        break;
      case Rw:
        c[66] = first, c[68] = second;
        break;
      case Cs:
        c[77] = c[78] = first;
        break;
      case Lb:
        c[69] = first;
        break;
      case Rb:
        c[70] = first;
        break;
      case HCs:
        c[41] = c[42] = first;
        break;
      case HLb:
        c[36] = first;
        break;
      case HRb:
        c[37] = first;
        break;
      default:
        break;
    }
  }
  if (downmix.primary_gain.has_value()) {
    // A bottom channel's primary gain is its fold into the ear level.
    const int64_t gain = g(downmix.primary_gain.value);
    switch (id) {
      case BL:
        c[61] = gain;
        break;
      case BR:
        c[62] = gain;
        break;
      case BC:
        c[58] = gain;
        break;
      case BLs:
        c[54] = gain;
        break;
      case BRs:
        c[55] = gain;
        break;
      default:
        break;
    }
  }
  return true;
}

// Sorts the gain by its effect. For the first group it replaces the coefficient of the channel's
// own fold; for L and R it scales what has gathered in them before the last range of steps. Gains
// of other ids are dropped without an error.
void ChannelMix::Context::store_secondary_gain(int32_t id, int64_t gain) {
  switch (id) {
    case C:
    case Ls:
    case Rs:
    case Cs:
    case Lb:
    case Rb:
    case LC:
    case RC:
      secondary_fold_[id] = gain;
      break;
    case L:
    case R:
      secondary_scale_[id] = gain;
      break;
    default:
      break;
  }
}

// Puts one channel's gains and slots back to their defaults, then loads the given record, so
// nothing of the record loaded before shows through. first_record_ and streams_ stay as they are,
// and paths into this channel still lead to the first record's stream.
bool ChannelMix::Context::reload_channel(const vimo_zu_schema_Channel_t& channel) {
  const int32_t id = channel.id;
  // New top modes can change the steps, and plan() copies the layer gains into the coefficients,
  // so the old plan no longer fits.
  plan_valid_ = false;
  primary_scale_[id].reset();
  secondary_scale_[id].reset();
  primary_fold_[id].reset();
  secondary_fold_[id].reset();
  const Coefficients& defaults = default_coefficients();
  for (const OwnSlots& own : kOwnSlots) {
    if (own.channel != id) continue;
    for (uint32_t k = 0; k < own.count; ++k) coefficients_[own.slots[k]] = defaults[own.slots[k]];
  }
  const TopModes modes;
  if (id == T) {
    top_modes_.mono_top_to_height = modes.mono_top_to_height;
    top_modes_.mono_top_to_lower = modes.mono_top_to_lower;
  } else if (id == TL || id == TR) {
    top_modes_.stereo_top_to_height = modes.stereo_top_to_height;
    top_modes_.stereo_top_to_lower = modes.stereo_top_to_lower;
  }
  return load_channel(channel);
}

// ---- context: planning and filling ------------------------------------------

bool ChannelMix::Context::plan() {
  // The cached plan holds until set_bed(), reload_channel() or a new mask pair in fill() clears
  // the flag.
  if (plan_valid_) return true;
  if (!source_mask_ || !target_mask_) return false;
  vimo::layout::DownmixOptions options;
  options.mono_top_to_height = top_modes_.mono_top_to_height;
  options.mono_top_to_lower = top_modes_.mono_top_to_lower;
  options.stereo_top_to_height = top_modes_.stereo_top_to_height;
  options.stereo_top_to_lower = top_modes_.stereo_top_to_lower;
  options.height_surround_fold = 0;
  options.height_surround_lower = 0;
  if (!vimo::layout::plan_downmix(options, plan_, *source_mask_, *target_mask_)) return false;

  // The result is one past the last leading step that passes the test, ready to serve as the end
  // of a half-open range in channel_row().
  const auto end_of = [this](auto in_stage) {
    uint64_t k = 0;
    while (k < plan_.count && in_stage(plan_.steps[k].from)) ++k;
    return k;
  };
  stage1_end_ = end_of([](int32_t f) { return f >= BL && f <= BRs; });
  stage2_end_ = end_of([](int32_t f) { return ((kElevatedMask >> f) & 1u) != 0; });

  const uint32_t source_kind = layout_kind_of(plan_.source_mask);
  const uint32_t result_kind = layout_kind_of(plan_.result_mask);
  // From kind 3 to 2 only the primary gains apply, from 3 to 1 both, from 2 to 1 only the
  // secondary, and with an unchanged kind neither.
  apply_primary_ = source_kind == 3 && result_kind <= 2;
  apply_secondary_ = result_kind <= 1 && source_kind >= 2;

  // The layer gains replace the folds they stand for while their layer is
  // mixed away; otherwise the folds keep their defaults.
  const Coefficients& defaults = default_coefficients();
  const auto override_slot = [&](uint32_t slot, const std::optional<int64_t>& gain, bool on) {
    // Falling back to the default also removes an override left by an earlier plan with other
    // masks.
    coefficients_[slot] = on && gain ? *gain : defaults[slot];
  };
  const std::pair<uint32_t, int32_t> primary[] = {{52, HL},  {53, HR},  {51, HC},  {43, HLs},
                                                  {44, HRs}, {40, HCs}, {38, HLb}, {39, HRb}};
  for (const auto& [slot, id] : primary) override_slot(slot, primary_fold_[id], apply_primary_);
  // C and Cs are listed twice because one gain replaces both of their slots.
  const std::pair<uint32_t, int32_t> secondary[] = {{96, C},  {97, C},  {82, Ls}, {83, Rs}, {79, Cs},
                                                    {80, Cs}, {75, Lb}, {76, Rb}, {90, LC}, {91, RC}};
  for (const auto& [slot, id] : secondary) override_slot(slot, secondary_fold_[id], apply_secondary_);

  plan_valid_ = true;
  return true;
}

// Runs the steps in [begin, end) over the row. A channel's incoming steps have to precede its
// outgoing ones within the range, as whatever arrives later is cleared with the channel at the
// end.
bool ChannelMix::Context::apply_steps(uint64_t begin, uint64_t end, Row& row) const {
  uint32_t folded = 0;
  for (uint64_t k = begin; k < end; ++k) {
    const auto& step = plan_.steps[k];
    if (!row[step.from]) continue;
    // A step onto itself would add to the value and then clear it, losing the channel.
    if (step.from == step.to) return false;
    const int64_t add = q23_mul(coefficients_[step.slot], *row[step.from]);
    row[step.to] = q23_add(row[step.to].value_or(0), add);
    // The source is only marked here, so it can feed several targets: C at 0x800000 gives 5938680
    // to L and again to R at -3 dB, and is cleared after the loop.
    folded |= 1u << step.from;
  }
  for (uint32_t f = 0; f < kChannelCount; ++f)
    if ((folded >> f) & 1u) row[f].reset();
  return true;
}

// Computes the paths of one source channel: the row starts with unity in c alone, and the slots
// still set at the end are the targets. The place of each scaling between the ranges matters. HL
// folded at -6 dB into an L with a secondary gain of -3 dB becomes 4204263 and then 2976390, while
// a channel folded into L after the scaling keeps its own gain.
bool ChannelMix::Context::channel_row(int32_t c, Row& row) {
  if (!plan()) return false;
  row = {};
  row[c] = kQ23Unity;
  const auto scale = [&row](const Gains& gains) {
    for (uint32_t j = 0; j < kChannelCount; ++j)
      if (row[j] && gains[j]) row[j] = q23_mul(*row[j], *gains[j]);
  };
  if (!apply_steps(0, stage1_end_, row)) return false;
  if (apply_primary_) scale(primary_scale_);
  if (!apply_steps(stage1_end_, stage2_end_, row)) return false;
  if (apply_secondary_) scale(secondary_scale_);
  return apply_steps(stage2_end_, plan_.count, row);
}

// A failure part way leaves the entries of earlier records in the list, so its content counts only
// when the result is true.
bool ChannelMix::Context::fill(ChannelMix& list, uint32_t source, uint32_t target) {
  (void)list.entries.resize(0);  // shrinking never fails
  list.source_channels = 0;
  list.target_channels = 0;
  if (bed_ == nullptr) return false;
  // Building several lists for the same mask pair reuses the plan.
  if (source_mask_ != source || target_mask_ != target) plan_valid_ = false;
  source_mask_ = source;
  target_mask_ = target;

  for (uint64_t k = 0; k < bed_->channels.count; ++k) {
    const auto& record = bed_->channels.data[k];
    const int32_t id = record.id;
    // The variant test has to come first: set_bed() checked the ids of this variant's records
    // only, and the shift needs a valid id.
    if ((record.variant_mask & variant_bit_) == 0 || ((source >> id) & 1u) == 0) continue;
    Row row;
    if (first_record_[id] == k) {
      if (!channel_row(id, row)) return false;
    } else {
      // Another record of a loaded channel: mix it with its own downmix
      // data, then put the first record's data back.
      if (!reload_channel(record) || !channel_row(id, row)) return false;
      if (!reload_channel(bed_->channels.data[first_record_[id]])) return false;
    }
    for (uint32_t j = 0; j < kChannelCount; ++j) {
      if (!row[j]) continue;
      // The plan may keep a channel the target lacks, such as TL with a target of L and R. That
      // fails the build instead of dropping the signal unnoticed.
      if (((target >> j) & 1u) == 0) return false;
      // For a second L record in stream 300, mode 1 keeps the path to L in stream 300, while mode
      // 0 sends it to the first L record's stream.
      const auto target_stream =
          mode_ == 1 && static_cast<int32_t>(j) == id ? std::optional<uint64_t>(record.audio_stream_idx) : streams_[j];
      // A set slot yields an entry even when its gain is 0, so a muted path stays visible in the
      // list.
      if (!list.entries.push_back({record.audio_stream_idx, id, target_stream, static_cast<int32_t>(j), *row[j]}))
        return false;
      list.source_channels |= 1u << id;
      list.target_channels |= 1u << j;
    }
  }

  // Paths that stay in their own stream come first: qualifying entries from
  // the back are swapped into the first slot that does not qualify.
  const auto stays = [](const Entry& e) { return e.target_stream && *e.target_stream == e.source_stream; };
  uint64_t first = 0;
  uint64_t last = list.entries.size();
  while (true) {
    while (first < last && stays(list.entries[first])) ++first;
    while (last > first && !stays(list.entries[last - 1])) --last;
    // The range is now either empty or has a misplaced entry at both ends. The order is not
    // preserved: with A and B leaving their stream and C and D staying, A B C D becomes D C B A.
    if (last - first < 2) break;
    std::swap(list.entries[first], list.entries[last - 1]);
    ++first;
    --last;
  }
  return true;
}

std::optional<ChannelMix> ChannelMix::Context::mix(uint32_t source, uint32_t target, memory::Manager manager) {
  ChannelMix list(std::move(manager));
  if (!fill(list, source, target)) return std::nullopt;
  return std::optional<ChannelMix>(std::move(list));
}

// ---- the mix ---------------------------------------------------------------

std::optional<ChannelMix> ChannelMix::create(const vimo_zu_schema_BedConfigChannels_t* bed, uint32_t i, uint32_t target,
                                             std::optional<uint32_t> source, memory::Manager manager) {
  ChannelMix list(std::move(manager));
  if (!compute(list, bed, i, target, source)) return std::nullopt;
  return std::optional<ChannelMix>(std::move(list));
}

bool ChannelMix::compute(ChannelMix& list, const vimo_zu_schema_BedConfigChannels_t* bed, uint32_t i, uint32_t target,
                         std::optional<uint32_t> source) {
  Context context(0);
  if (!context.set_bed(bed, i)) return false;
  // Read only after set_bed() has accepted bed and i.
  const uint32_t variant = bed->variants.data[i];
  // The intersection drops requested channels that the variant does not have.
  return context.fill(list, source ? variant & *source : variant, target);
}

// The gains are multiplied in place, so a second call on the same mix scales it again.
bool ChannelMix::apply_channel_gains(const vimo_zu_schema_BedConfigChannels_t* bed, uint32_t i) {
  if (bed == nullptr || i >= std::min<uint64_t>(bed->variants.count, bed->variants.capacity())) return false;
  const uint32_t bit = 1u << i;
  // The first matching record of the variant wins.
  const auto gain_of = [&](auto matches) {
    for (const auto& record : bed->channels)
      if ((record.variant_mask & bit) != 0 && matches(record)) return record.gain;
    return vimo_IntegralGain_t{0, 0};
  };
  for (Entry& e : entries) {
    const vimo_IntegralGain_t source = gain_of([&](const vimo_zu_schema_Channel_t& r) {
      return r.audio_stream_idx == e.source_stream && r.id == e.source_channel;
    });
    const vimo_IntegralGain_t target = gain_of([&](const vimo_zu_schema_Channel_t& r) {
      return r.id == e.target_channel && (!e.target_stream || r.audio_stream_idx == *e.target_stream);
    });
    if (target.is_mute) return false;
    // Starts as muted, which brings the entry's gain to 0 when the source is muted.
    vimo_IntegralGain_t combined{1, 0};
    if (!source.is_mute) {
      // The difference of two 32-bit values can exceed 32 bits, so it is taken in 64 bits and
      // clamped. A source at -50 cB into a target at -20 cB gives -30 cB.
      const int64_t cb = int64_t{source.value_in_cB} - target.value_in_cB;
      const int64_t clamped = cb > std::numeric_limits<int32_t>::max()   ? std::numeric_limits<int32_t>::max()
                              : cb < std::numeric_limits<int32_t>::min() ? std::numeric_limits<int32_t>::min()
                                                                         : cb;
      combined = {0, static_cast<int32_t>(clamped)};
    }
    e.gain = q23_mul(e.gain, gain_to_linear_q23(combined));
  }
  return true;
}

bool ChannelMix::every_group_has_gain() const {
  uint64_t k = 0;
  while (k < entries.size()) {
    const uint64_t stream = entries[k].source_stream;
    bool any = false;
    // Continues to the end of the run even after a gain is found, so that k stands on the first
    // entry of the next run.
    for (; k < entries.size() && entries[k].source_stream == stream; ++k) any = any || entries[k].gain != 0;
    if (!any) return false;
  }
  return true;
}

// The masks are zeroed along with the moved entries, so the emptied list does not claim channels
// it no longer has paths for.
void ChannelMix::adopt(ChannelMix& list) noexcept {
  entries = std::move(list.entries);
  source_channels = std::exchange(list.source_channels, 0);
  target_channels = std::exchange(list.target_channels, 0);
}

// Replacing the manager with an empty one is what releases the storage; the destructor relies on
// this too.
void ChannelMix::reset() noexcept {
  entries.set_manager(memory::Manager());
  source_channels = 0;
  target_channels = 0;
}

}  // namespace vimo::zu
