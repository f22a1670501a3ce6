/*
 * Plans the mixing steps of one stream coding group. Initialization checks the group, derives the
 * layer masks, opens the object panners and finds the group's location, then on request lists the
 * streams and plans. Planning seeds a coefficient per stream and runs the downmix to layer 2, the
 * object rendering and the downmixes to layers 1 and 0, each appending steps. The coefficients and
 * the current mask carry the result of one stage into the next, so the stages cannot be reordered.
 * A failing stage returns false, in some cases with a text that names the element.
 */
#include "comp/zu/sasc/planner.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <type_traits>
#include <utility>

#include "comp/vpm/detail/schema_fields.h"

#include "comp/zu/mix/gain_q23.h"
#include "comp/zu/poc/program_gains.h"
#include "comp/zu/schema/element_streams.h"
#include "core/std/debug_check.h"

namespace vimo::zu::sasc::scg {

namespace {

constexpr int64_t kQ23 = kQ23Unity;
constexpr uint32_t kChannelCount = 31;

// The result points into the configuration and lives no longer than it. An index past the list and
// a bed of another kind both give null.
const vimo_zu_schema_BedConfigChannels_t* channel_bed(const vimo_zu_schema_Config_t& config, uint64_t bed) {
  if (bed >= config.data.beds.count) return nullptr;
  const auto& b = config.data.beds.data[bed];
  return b.config.tag == VIMO_ZU_SCHEMA_BED_CONFIG_Channels ? &b.config.channels : nullptr;
}

// The count is capped at the fixed capacity, so a larger count cannot admit a variant index that
// has no element.
uint64_t variant_count(const vimo_zu_schema_BedConfigChannels_t& bed) {
  return std::min<uint64_t>(bed.variants.count, bed.variants.capacity());
}

// Variant 2 with a mask of binary 0101 is in, variant 1 is not. The range test comes first, so 8
// and above are out whatever the mask holds.
bool in_variant(const vimo_zu_schema_Channel_t& channel, uint32_t variant) {
  return variant < 8 && ((channel.variant_mask >> variant) & 1u) != 0;
}

// The range test also keeps the shift below the width of the mask; a shift by 32 or more would be
// undefined.
bool has_id(uint32_t mask, int32_t id) { return id >= 0 && id < 32 && ((mask >> id) & 1u) != 0; }

// a * b / c in 128 bits, truncating; none when c is 0 or the result does not
// fit in 64 bits.
std::optional<int64_t> mul_div(int64_t a, int64_t b, int64_t c) {
  if (c == 0) return std::nullopt;
  // Widening one operand before the multiplication makes the product 128 bits wide, so only the
  // quotient can be out of range. Truncation is toward zero: 7 * -1 / 2 gives -3.
  const __int128 r = static_cast<__int128>(a) * b / c;
  if (r > INT64_MAX || r < INT64_MIN) return std::nullopt;
  return static_cast<int64_t>(r);
}

std::string element_name(const char* what, uint64_t index) { return std::string(what) + " " + std::to_string(index); }

std::string muted_channel(int32_t id, uint64_t bed) {
  return "channel " + std::to_string(id) + " of " + element_name("bed", bed) +
         " is muted: its stream coding group cannot be planned";
}

// The comparison walk of same_planning_input, over the member lists the
// configuration's deep copies use.
struct SameValues {
  // The overloads for optionals and lists below are more specialized and are chosen ahead of this
  // one. Other structures go through their field walk, which is handed this object and so leads
  // back to these overloads for the members.
  template <typename T>
  bool operator()(const T& a, const T& b) {
    if constexpr (std::is_arithmetic_v<T> || std::is_enum_v<T> || vpm::v1::detail::is_plain_v<T>) {
      return std::memcmp(&a, &b, sizeof(T)) == 0;
    } else if constexpr (std::is_array_v<T>) {
      for (std::size_t i = 0; i < std::extent_v<T>; ++i)
        if (!(*this)(a[i], b[i])) return false;
      return true;
    } else {
      return vpm::v1::detail::Fields<T>::visit(*this, a, b);
    }
  }

  template <typename T>
  bool operator()(const vimo::Optional<T>& a, const vimo::Optional<T>& b) {
    if (a.valid != b.valid) return false;
    return a.valid == 0 || (*this)(a.value, b.value);
  }

  template <typename T, std::size_t N>
  bool operator()(const vimo::StaticVector<T, N>& a, const vimo::StaticVector<T, N>& b) {
    // Once the counts are equal, one comparison with N bounds both lists.
    if (a.count != b.count || a.count > N) return false;
    for (uint64_t i = 0; i < a.count; ++i)
      if (!(*this)(a.data[i], b.data[i])) return false;
    return true;
  }

  template <typename T>
  bool operator()(const vimo::Vector<T>& a, const vimo::Vector<T>& b) {
    // The data pointers themselves are never compared, so a deep copy equals its source, and two
    // empty lists are equal whatever they point to.
    if (a.count != b.count) return false;
    if (a.count == 0) return true;
    if (a.data == nullptr || b.data == nullptr) return false;
    for (uint64_t i = 0; i < a.count; ++i)
      if (!(*this)(a.data[i], b.data[i])) return false;
    return true;
  }

  bool fail() { return false; }
};

}  // namespace

bool same_planning_input(const vimo_zu_schema_Config_t& a, const vimo_zu_schema_Config_t& b) {
  // The block's length and place in the stream, and the extensions a block
  // carries now and then, change from block to block and mean nothing to a
  // plan: they are left out.
  vimo_zu_schema_ConfigHeader_t header = a.header;
  // Giving the copy the other header's values makes these fields compare equal, while the header's
  // remaining fields still take part in the walk.
  header.block_size = b.header.block_size;
  header.truncated_block_size = b.header.truncated_block_size;
  header.stream_switch = b.header.stream_switch;
  header.nr_extensions = b.header.nr_extensions;
  SameValues same;
  return same(header, b.header) && same(a.data.programs, b.data.programs) && same(a.data.beds, b.data.beds) &&
         same(a.data.object_groups, b.data.object_groups) && same(a.data.switch_groups, b.data.switch_groups);
}

Location locate(uint64_t bed, std::span<const uint32_t> object_groups, const vimo_zu_schema_Config_t& config) {
  return poc::locate_program(config, bed, object_groups);
}

// Returning false lets a caller record the reason and leave in a single return statement.
bool Planner::fail(std::string text) {
  failure_ = std::move(text);
  return false;
}

// Grows the table so that the stream number can serve as its index. UINT64_MAX is refused because
// adding one would wrap to a size of zero. Growth may move the elements, so a slot pointer should
// not be used after a later call.
std::optional<int64_t>* Planner::coefficient_slot(uint64_t stream) {
  if (stream >= coefficients_.size()) {
    if (stream == UINT64_MAX || !coefficients_.resize(stream + 1)) return nullptr;
  }
  return &coefficients_[stream];
}

// Unlike coefficient_slot this never grows the table: an unknown stream simply has no coefficient.
std::optional<int64_t> Planner::coefficient(uint64_t stream) const {
  return stream < coefficients_.size() ? coefficients_[stream] : std::nullopt;
}

vimo_ReturnCode_t Planner::initialize(const vimo_zu_schema_pdu_sasc_Header_t& record,
                                      const vimo_zu_schema_Config_t& config, memory::Manager manager, bool plan_now,
                                      bool list) {
  failure_.clear();
  if (!manager) return VIMO_FAIL(VIMO_RC_ERROR, "no memory manager");
  manager_ = manager;
  steps_.set_manager(manager);
  entries_.set_manager(manager);
  coefficients_.set_manager(manager);
  object_groups_.set_manager(manager);
  coefficient_count_ = 0;
  mix_ = ChannelMix(manager);

  if (record.element.tag != VIMO_ZU_SCHEMA_PDU_SASC_ELEMENT_ChannelBed) {
    (void)fail("the element of a stream coding group is not a channel bed");
    return VIMO_FAIL(VIMO_RC_ERROR, "the element of a stream coding group is not a channel bed");
  }
  const auto& element = record.element.channel_bed;
  bed_ = element.schema_idx;
  variant_ = element.variant;
  drop_lfe_ = element.skip_lfe != 0;
  const uint64_t group_count = element.linked_object_group_idxs.count;
  if (group_count != 0 && element.linked_object_group_idxs.data == nullptr)
    return VIMO_FAIL(VIMO_RC_ERROR, "linked object groups counted but not given");
  // Room for the whole list is reserved here, which is why the results of the push_back calls are
  // dropped.
  if (!object_groups_.reserve(group_count)) return VIMO_FAIL(VIMO_RC_ERROR, "no memory for the object groups");
  for (uint64_t k = 0; k < group_count; ++k) (void)object_groups_.push_back(element.linked_object_group_idxs.data[k]);

  const auto* bed = channel_bed(config, bed_);
  if (bed == nullptr || variant_ >= variant_count(*bed)) {
    (void)fail(element_name("bed", bed_) + " is not a channel bed with variant " + std::to_string(variant_));
    return VIMO_FAIL(VIMO_RC_ERROR, "the bed is not a channel bed with the variant");
  }
  // The masks must be known before the panners are opened, since each panner is opened for the
  // layer-2 mask.
  masks_ = layout::classify_mask(drop_lfe_, bed->variants.data[variant_]);
  full_mask_ = masks_.full;

  panners_.clear();
  // One panner is opened per object, group by group. render_objects walks the groups in the same
  // order with a running number, so both loops must keep that order.
  for (const uint32_t g : object_groups_) {
    if (g >= config.data.object_groups.count) {
      (void)fail(element_name("object group", g) + " does not exist");
      return VIMO_FAIL(VIMO_RC_ERROR, "a linked object group does not exist");
    }
    const auto& objects = config.data.object_groups.data[g].objects;
    panners_.reserve(panners_.size() + objects.count);
    for (uint64_t k = 0; k < objects.count; ++k) {
      auto panner = std::make_unique<lyrpan::RoomCentricPanner>();
      VIMO_RETURN_IF_ERROR(panner->open(masks_.layer2));
      panners_.push_back(std::move(panner));
    }
  }

  location_ = locate(bed_, {object_groups_.data(), object_groups_.size()}, config);

  if (list) {
    (void)entries_.resize(0);
    uint64_t index = 0;
    // The index is captured by reference and moves on with each accepted stream, which ties the
    // listing order to the positions in the upsampling lists.
    const Visitor visit = [&](uint64_t stream, uint32_t) { return add_stream_entry(record, stream, index); };
    if (!list_streams(record.element, config, std::nullopt, visit))
      return VIMO_FAIL(VIMO_RC_ERROR, "the streams could not be listed");
  }
  // Planning comes after the listing because downmix_step looks up companion streams in entries_,
  // and after locate because render_objects reads location_.
  if (plan_now && !plan_bed(config)) return VIMO_FAIL(VIMO_RC_ERROR, "the bed could not be planned");
  return VIMO_RC_OK;
}

bool Planner::list_streams(const vimo_zu_schema_pdu_sasc_ElementDescription_t& element,
                           const vimo_zu_schema_Config_t& config, std::optional<uint32_t> layers,
                           const Visitor& visitor) {
  return for_each_element_stream(StreamElement::of(element), config, layers, visitor);
}

// The third stream listed has index 2 and takes element 2 of each upsampling list. An absent
// element leaves that companion unset but still uses up its position.
bool Planner::add_stream_entry(const vimo_zu_schema_pdu_sasc_Header_t& record, uint64_t stream, uint64_t& index) {
  StreamEntry entry;
  entry.stream = stream;
  const uint64_t lists = std::min<uint64_t>(record.upsample_info.count, 2);
  for (uint64_t l = 0; l < lists; ++l) {
    const auto& streams = record.upsample_info.data[l].streams;
    if (index >= streams.count || streams.data == nullptr) return false;
    const auto& item = streams.data[index];
    if (!item.has_value()) continue;
    (l == 0 ? entry.companion_a : entry.companion_b) = item.value;
  }
  if (!entries_.push_back(std::move(entry))) return false;
  ++index;
  return true;
}

bool Planner::plan_bed(const vimo_zu_schema_Config_t& config) {
  (void)steps_.resize(0);
  failure_.clear();
  config_ = &config;
  channels_ = channel_bed(config, bed_);
  if (channels_ == nullptr) return fail(element_name("bed", bed_) + " is not a channel bed");
  context_.emplace(1);
  if (!context_->set_bed(channels_, variant_)) return false;

  current_mask_ = full_mask_;
  for (auto& c : coefficients_) c.reset();
  coefficient_count_ = 0;
  // The variant's channels within the full mask start at unity. Channels that share a stream use
  // one slot, so the stream is counted once.
  for (const auto& channel : channels_->channels) {
    if (!in_variant(channel, variant_) || !has_id(current_mask_, static_cast<int32_t>(channel.id))) continue;
    auto* slot = coefficient_slot(channel.audio_stream_idx);
    if (slot == nullptr) return false;
    if (!slot->has_value()) ++coefficient_count_;
    *slot = kQ23;
  }
  // Objects are rendered between the two downmixes: their target channels are those of layer 2,
  // and the steps for layers 1 and 0 then carry them further down. The first failure skips the
  // remaining stages.
  bool ok = downmix_step(2) && render_objects() && downmix_step(1);
  if (ok) {
    // The mode is changed after the layer-1 step, so of the three downmixes only the last runs
    // under mode 0.
    context_->set_mode(0);
    ok = downmix_step(0);
  }
  context_.reset();
  channels_ = nullptr;
  config_ = nullptr;
  return ok;
}

// Fills the mix from the current mask to the layer's mask, applies the channel gains and turns the
// mix entries into steps. On success the current mask is the layer's mask, ready for the next
// stage.
bool Planner::downmix_step(uint32_t layer) {
  if (!context_ || channels_ == nullptr || layer > 3) return false;
  const uint32_t masks[4] = {masks_.base, masks_.layer1, masks_.layer2, masks_.full};
  const uint32_t target = masks[layer];
  if (!context_->fill(mix_, current_mask_, target)) return false;
  if (!mix_.apply_channel_gains(channels_, variant_)) {
    // The mix refuses a muted target: say which one.
    for (const auto& channel : channels_->channels)
      if (in_variant(channel, variant_) && channel.gain.is_mute != 0 &&
          has_id(mix_.target_channels, static_cast<int32_t>(channel.id)))
        return fail(muted_channel(channel.id, bed_));
    return false;
  }
  const uint32_t reached = mix_.target_channels;
  // A downmix may only drop channels. From a current mask of binary 0111, a result of 1001 brings
  // in bit 3 and is refused.
  if ((reached & ~current_mask_) != 0) return false;
  current_mask_ = reached;
  if (current_mask_ != target) return false;

  for (const auto& e : mix_.entries) {
    if (!e.target_stream) return false;
    const uint64_t s = e.source_stream;
    const uint64_t t = *e.target_stream;
    auto* cs = coefficient_slot(s);
    if (cs == nullptr) return false;
    if (!cs->has_value()) {
      *cs = kQ23;
      ++coefficient_count_;
    }
    // An entry from a stream into itself rescales it, and its coefficient follows: at unity, a
    // gain of one half leaves one half. Later entries in this loop already see the new value.
    if (s == t) {
      const auto scaled = mul_div(**cs, e.gain, kQ23);
      if (!scaled) return false;
      *cs = *scaled;
      if (!append({s, s, e.gain, layer})) return false;
      continue;
    }
    // The value is copied out because fetching the target's slot may grow the table and leave cs
    // dangling.
    const int64_t source_coefficient = **cs;
    auto* ct = coefficient_slot(t);
    if (ct == nullptr) return false;
    if (!ct->has_value()) {
      *ct = kQ23;
      ++coefficient_count_;
    }
    if (**ct == 0) return false;
    // The step gain is the entry gain times the source coefficient, divided by the target
    // coefficient. With a gain of 0.5, a source at 1 and a target at 0.5 the step gets 1. A zero
    // target coefficient was refused above, as it cannot be divided by.
    const auto relative = mul_div(e.gain, source_coefficient, kQ23);
    if (!relative) return false;
    const auto u = mul_div(*relative, kQ23, **ct);
    if (!u) return false;
    if (!append({s, t, *u, layer})) return false;
    // Without a stream listing there are no companions to look up, and the plan holds the main
    // steps alone.
    if (entries_.size() == 0) continue;
    const StreamEntry* from = nullptr;
    const StreamEntry* to = nullptr;
    for (const auto& entry : entries_) {
      if (entry.stream == s && from == nullptr) from = &entry;
      if (entry.stream == t && to == nullptr) to = &entry;
    }
    if (from == nullptr || to == nullptr) return false;
    // The companions repeat the step with the same gain and layer, but only in an upsampling stage
    // where both streams have one.
    if (from->companion_a && to->companion_a && !append({*from->companion_a, *to->companion_a, *u, layer}))
      return false;
    if (from->companion_b && to->companion_b && !append({*from->companion_b, *to->companion_b, *u, layer}))
      return false;
  }
  return true;
}

// Adds each object to the layer-2 channels its panner gives a nonzero share. The gain combines the
// group's reference relative to the bed's, the channel's own gain, the pan value and the target
// stream's coefficient.
bool Planner::render_objects() {
  if (!context_ || channels_ == nullptr || config_ == nullptr) return false;
  const auto& config = *config_;
  const auto bed_gain = reference_gain_of_bed(location_, bed_, config);
  if (!bed_gain) return fail(element_name("bed", bed_) + " has no reference where its group is presented");
  if (bed_gain->is_mute != 0)
    return fail("the reference of " + element_name("bed", bed_) + " is muted: its objects cannot be planned");
  // The cast comes before the minus sign, so the negation is done in 64 bits.
  const int64_t compensation = -static_cast<int64_t>(bed_gain->value_in_cB);

  uint64_t number = 0;
  for (const uint32_t g : object_groups_) {
    if (g >= config.data.object_groups.count) return false;
    const auto group_gain = reference_gain_of_object_group(location_, g, config);
    if (!group_gain) return fail(element_name("object group", g) + " has no reference where its group is presented");
    // With a group at -30 cB and a bed at -10 cB this is -20 cB; a channel gain of -5 cB then
    // makes the combined gain -15 cB.
    const int64_t w = group_gain->value_in_cB + compensation;
    const bool w_muted = group_gain->is_mute != 0;
    for (const auto& object : config.data.object_groups.data[g].objects) {
      if (number >= panners_.size()) return false;
      float pan[kChannelCount] = {};
      if (!panners_[number++]->pan_object(pan, object, 0)) return false;
      for (uint32_t j = 0; j < kChannelCount; ++j) {
        if (!has_id(masks_.layer2, static_cast<int32_t>(j)) || pan[j] == 0.0F) continue;
        const auto stream = context_->stream_of(static_cast<int32_t>(j));
        if (!stream) return false;
        const auto c = coefficient(*stream);
        if (!c || *c == 0) return false;
        const vimo_zu_schema_Channel_t* channel = nullptr;
        // The stream alone does not settle the channel: the record must also belong to the variant
        // and carry the id j, because its own gain is taken out below.
        for (const auto& record : channels_->channels)
          if (in_variant(record, variant_) && record.audio_stream_idx == *stream &&
              static_cast<uint32_t>(record.id) == j) {
            channel = &record;
            break;
          }
        if (channel == nullptr) return false;
        if (channel->gain.is_mute != 0) return fail(muted_channel(channel->id, bed_));
        const int64_t combined = w - channel->gain.value_in_cB;
        int64_t p = 0;
        // A muted group keeps p at zero. Its steps are still appended, with a gain of zero.
        if (!w_muted) {
          if (combined > INT32_MAX || combined < INT32_MIN) return false;
          p = gain_to_linear_q23({0, static_cast<int32_t>(combined)});
        }
        // Adding one half before the floor rounds to the nearest Q23 value.
        const double scaled = std::floor(static_cast<double>(pan[j]) * static_cast<double>(kQ23) + 0.5);
        // The negated comparison refuses NaN as well, and the limit lies below INT64_MAX, so the
        // cast that follows is defined.
        if (!(std::fabs(scaled) < 9.0e18)) return false;
        const auto s = static_cast<int64_t>(scaled);
        // Dividing by the coefficient allows for the scaling already planned for the target: with
        // p at unity and a coefficient of one half the factor is 2, and a pan of 0.5 brings the
        // step gain back to 1.
        const auto factor = mul_div(p, kQ23, *c);
        if (!factor) return false;
        const auto gain = mul_div(*factor, s, kQ23);
        if (!gain || !append({object.audio_stream_idx, *stream, *gain, 2})) return false;
      }
    }
  }
  return true;
}

}  // namespace vimo::zu::sasc::scg
