/*
 * Turns a document's dynamic state into the metadata that a codec stream carries block by block.
 * build_block_metadata has to run first: it maps document beds, channels, objects and programmes
 * to stream indices, gathers the minimum downmix gains and builds the state that the later calls
 * share. map_bed_updates then sets what holds beyond a single block, the reference gains and the
 * top downmix movements. apply_block replays a block's timed updates into the state, writes one
 * object entry per subblock and ends in finish_block, which writes bed, downmix, LFE and loudness
 * values. A failing call leaves its reason in failure_.
 */
#include "comp/zu/schema/codec_metadata_builder.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <sstream>

#include "comp/base/channel_mask.h"
#include "comp/base/zu/block_size.h"
#include "comp/base/zu/quantize.h"
#include "comp/vpm/detail/items.h"
#include "comp/vpm/enum_text.h"
#include "comp/vpm/lookup.h"
#include "comp/vpm/model/downmix_target.h"
#include "comp/vpm/model/integral_gain.h"
#include "comp/vpm/model/subblocks.h"
#include "comp/vpm/validation/message_parts.h"
#include "comp/zu/mix/channel_mix.h"
#include "comp/zu/schema/vpm_conversions.h"

namespace vimo::vpm::v1 {
namespace model {
namespace {

using detail::items;

// These limits are in centibels, tenths of a dB, so -120 stands for -12 dB. A floor lifts lower
// gains and also replaces a mute; the one cap, kObjectGroupReferenceCap, only lowers a gain and
// leaves a mute alone.
constexpr int32_t kObjectGainFloor = -120;
constexpr int32_t kBedChannelFloor = -60;
constexpr int32_t kBedReferenceFloor = -210;
constexpr int32_t kObjectGroupReferenceCap = 210;
constexpr int32_t kLayerDownmixMinimum = -180;
constexpr int32_t kMixedVariantDownmixMinimum = -120;
// Bit positions are channel ids, so this names channels 3 and 20. floor_mixed_variant_ keeps them
// out of the channels it asks the mix to fold.
constexpr uint32_t kLfeChannels = (1u << 3) | (1u << 20);

// A muted stream gain takes the minimum; a muted minimum is none.
void apply_minimum(vimo::Optional<vimo_IntegralGain_t>& gain, const vimo_IntegralGain_t& minimum) {
  // An absent gain stays absent: a minimum never adds a field to the stream.
  if (!gain.has_value()) return;
  // With a minimum of -180, a mute and a gain of -200 both become -180, while -90 stays. If both
  // sides are muted, the copy leaves the gain muted.
  if (gain.value.is_mute)
    gain.value = minimum;
  else if (!minimum.is_mute)
    gain.value.value_in_cB = std::max(gain.value.value_in_cB, minimum.value_in_cB);
}

// A mute counts as lower than the floor and turns into an audible gain at the floor. With a floor
// of -60, a mute and -75 give -60, and -10 stays.
void floor_gain(vimo_IntegralGain_t& gain, int32_t floor) {
  if (gain.is_mute)
    gain = {0, floor};
  else
    gain.value_in_cB = std::max(gain.value_in_cB, floor);
}

// Adds the channels to the mask and floors their gains.
void floor_channels(std::array<vimo_IntegralGain_t, VIMO_CHANNEL_ID_COUNT>& gains, uint32_t& mask, uint32_t channels,
                    int32_t floor) {
  // Mask and gains build up over several calls. A channel floored at -180 by one call and at -120
  // by another ends at -120 in either order, because floor_gain keeps the higher value.
  mask |= channels;
  for (uint32_t id = 0; id < VIMO_CHANNEL_ID_COUNT; ++id)
    if ((channels >> id) & 1u) floor_gain(gains[id], floor);
}

// The pieces of a failure text, streamed one after the other.
template <typename... Pieces>
std::string text(const Pieces&... pieces) {
  // Pieces follow the stream's own formatting, so a value of a char-sized integer type would print
  // as a character. Widen such a value before passing it.
  std::ostringstream out;
  (out << ... << pieces);
  return out.str();
}

// Falls back to the bare number when the id has no label, so a failure text still tells which
// channel is meant.
std::string channel_label(int32_t id) {
  const char* label = validation::channel_short_label(id);
  return label != nullptr ? std::string(label) : std::to_string(id);
}

// Takes a plain number because top_refusal passes the tag found in the stream, which may lie
// outside the enumeration; such a tag is printed as its number.
std::string movement_text(uint32_t movement) {
  const char* name = text_of(static_cast<vimo_vpm_v1_TopDownmixMovement_t>(movement));
  return name != nullptr ? std::string(name) : std::to_string(movement);
}

// "has a gain of 0.5 dB", "is muted" or "has no gain".
std::string bed_gain_text(const vimo::Optional<vimo_Gain_t>& gain) {
  if (!gain.has_value()) return "has no gain";
  return gain.value.is_mute ? std::string("is muted") : text("has a gain of ", gain.value.value_in_dB, " dB");
}

std::optional<uint32_t> stream_bed_of(const vimo_zu_schema_Config_t& stream, const StreamIndexTables& tables,
                                      uint32_t bed_id) {
  // A stream bed without a document bed gives an empty optional, which compares unequal to any id
  // and is passed over. The first match wins.
  for (uint32_t s = 0; s < stream.data.beds.count; ++s)
    if (tables.bed_id(s) == bed_id) return s;
  return std::nullopt;
}

// The span points into the variant, so it must not outlive it. An ambisonics variant has no case
// here and gives an empty span, which leaves map_bed_updates with no channel to visit.
std::span<const vimo_vpm_v1_Channel_t> variant_channels(const vimo_vpm_v1_BedVariant_t& variant) {
  switch (variant.channels.tag) {
    case VIMO_VPM_V1_BED_CHANNELS_PLAIN:
      return items(variant.channels.plain.channels);
    case VIMO_VPM_V1_BED_CHANNELS_VIMO_CODEC:
      return items(variant.channels.vimo_codec.channels);
    case VIMO_VPM_V1_BED_CHANNELS_BINAURAL:
      return variant.channels.binaural.channels;
    default:
      return {};
  }
}

// The Top downmix gains of one movement, the defaults when the update marks
// them default; the gain count the movement needs when the update carries
// another number of gains.
std::optional<uint32_t> top_gains(const vimo_vpm_v1_TopDownmix_t& update, uint32_t count, float default_db,
                                  vimo_IntegralGain_t* out) {
  // The count is checked before the first write, so a refused update leaves the stream's gains as
  // they were. An update marked default is accepted whatever count it carries, because its gains
  // are not read.
  if (!update.is_default && update.gains.count != count) return count;
  // `out` is the first of `count` gains that lie next to each other in the stream record. A count
  // of 4 starting at ch_L therefore fills ch_L and the three gains after it, and their order must
  // match the update's.
  for (uint32_t i = 0; i < count; ++i)
    out[i] = to_integral_downmix_gain(update.is_default ? vimo_Gain_t{0, default_db} : update.gains.data[i]);
  return std::nullopt;
}

// Why an update does not fit the movement `tag` the stream declares: the
// movement is none this channel carries, or `needed` gains were due.
std::optional<std::string> top_refusal(uint32_t tag, std::optional<uint32_t> needed,
                                       const vimo_vpm_v1_TopDownmix_t& update, bool known) {
  // The unknown movement has to be tested first: `needed` is empty in that case too, and testing
  // it first would report success.
  if (!known) return text("the stream declares movement ", movement_text(tag), ", which this channel cannot carry");
  if (!needed) return std::nullopt;
  return text("the ", movement_text(tag), " movement takes ", *needed, " gains, the update has ", update.gains.count);
}

// Writes the gains of the movement the stream declares; the failure text
// when the update does not fit it.
std::optional<std::string> write_mono_top(vimo::Optional<vimo_zu_schema_MonoTopDownmix_t>& stream,
                                          const vimo::Optional<vimo_vpm_v1_TopDownmix_t>& update) {
  // A missing declaration or a missing update is not a failure; gains already in the stream stay
  // in force.
  if (!stream.has_value() || !update.has_value()) return std::nullopt;
  auto& d = stream.value;
  std::optional<uint32_t> needed;
  // The stream's tag picks the movement, since the update carries gains but no movement. The
  // number of gains is thus the only sign that the two belong together. Default updates give four
  // gains of -6 dB, three of -4.5 dB or one of 0 dB.
  switch (d.tag) {
    case VIMO_ZU_SCHEMA_TOP_DOWNMIX_Corners:
      needed = top_gains(update.value, 4, -6.0f, &d.corners.ch_L);
      break;
    case VIMO_ZU_SCHEMA_TOP_DOWNMIX_Trio:
      needed = top_gains(update.value, 3, -4.5f, &d.trio.ch_C);
      break;
    case VIMO_ZU_SCHEMA_TOP_DOWNMIX_Front:
      needed = top_gains(update.value, 1, 0.0f, &d.front.ch_C);
      break;
    default:
      return top_refusal(d.tag, needed, update.value, false);
  }
  return top_refusal(d.tag, needed, update.value, true);
}

std::optional<std::string> write_stereo_top(vimo::Optional<vimo_zu_schema_StereoTopDownmix_t>& stream,
                                            const vimo::Optional<vimo_vpm_v1_TopDownmix_t>& update) {
  if (!stream.has_value() || !update.has_value()) return std::nullopt;
  auto& d = stream.value;
  std::optional<uint32_t> needed;
  // Works like write_mono_top with the stereo movements: default updates give two gains of -3 dB
  // for the first movement and a single 0 dB for the other two.
  switch (d.tag) {
    case VIMO_ZU_SCHEMA_TOP_DOWNMIX_Corners:
      needed = top_gains(update.value, 2, -3.0f, &d.corners.ch_X);
      break;
    case VIMO_ZU_SCHEMA_TOP_DOWNMIX_Front:
      needed = top_gains(update.value, 1, 0.0f, &d.front.ch_X);
      break;
    case VIMO_ZU_SCHEMA_TOP_DOWNMIX_Mid:
      needed = top_gains(update.value, 1, 0.0f, &d.mid.ch_T);
      break;
    default:
      return top_refusal(d.tag, needed, update.value, false);
  }
  return top_refusal(d.tag, needed, update.value, true);
}

// Declares a movement in the stream with zero gains; "Default" (or no
// movement) leaves the stream as it is. The movement itself when the
// channel cannot carry it.
template <typename Downmix>
std::optional<uint32_t> declare_movement(vimo::Optional<Downmix>& stream,
                                         const vimo::Optional<vimo_vpm_v1_TopDownmixMovement_t>& movement,
                                         std::initializer_list<vimo_vpm_v1_TopDownmixMovement_t> accepted,
                                         bool& declared) {
  // `declared` is left untouched here and is only ever set to true, so a caller can pass one flag
  // through several calls and learn whether any of them declared something.
  if (!movement.has_value() || movement.value == VIMO_VPM_V1_TOP_DOWNMIX_MOVEMENT_DEFAULT) return std::nullopt;
  // The refusal comes before any write, so a movement outside the list leaves the stream record
  // unchanged.
  if (std::find(accepted.begin(), accepted.end(), movement.value) == accepted.end())
    return static_cast<uint32_t>(movement.value);
  stream.valid = 1;
  // Clearing has to come before the tag is set, as it wipes the whole record, tag included.
  std::memset(static_cast<void*>(&stream.value), 0, sizeof(Downmix));
  // The document's movement number becomes the stream's tag unchanged. The two enumerations must
  // therefore agree in their values, because write_mono_top and write_stereo_top switch on the
  // stream's names.
  stream.value.tag = static_cast<uint32_t>(movement.value);
  declared = true;
  return std::nullopt;
}

// The short-term and momentary maxima of the two downmix sets are sent in
// different blocks where they would fall together: the later one moves to
// the block end; if both would fall into the next block of the encode's
// grid, the earlier one is sent now.
template <typename Schedule>
void align_downmix_maxima(Schedule& schedule, BlockRange range, BlockRange next) {
  // Ranges are half open: a time equal to range.end already belongs to the next block, which is
  // what makes moving a value to range.end a postponement.
  const auto inside = [](int64_t t, int64_t start, int64_t end) { return t >= start && t < end; };
  // Each level is handled on its own. For a block from 0 to 2000 with due times 100 and 500, the
  // value at 500 moves to 2000 and only the other one goes out now. On equal times the secondary
  // set moves.
  for (const uint32_t level : {5u, 6u}) {
    auto& primary = schedule[2][level];
    auto& secondary = schedule[3][level];
    if (!primary.scheduled || !secondary.scheduled) continue;
    if (inside(primary.time, range.start, range.end) && inside(secondary.time, range.start, range.end)) {
      (secondary.time >= primary.time ? secondary : primary).time = range.end;
    }
    // With the next block from 2000 to 4000 and due times 2100 and 2500, the value at 2100 moves
    // to the start of the current block and is sent at once. On equal times the primary set moves.
    if (inside(primary.time, next.start, next.end) && inside(secondary.time, next.start, next.end)) {
      (primary.time <= secondary.time ? primary : secondary).time = range.start;
    }
  }
}

}  // namespace

// The three ids together identify one entry, because build_block_metadata refuses a channel that
// appears twice. Null means that the stream does not carry the channel, which callers treat as a
// reason to skip it. The pointer leads into channels_ and must not be kept across a rebuild.
const CodecMetadataBuilder::ChannelEntry* CodecMetadataBuilder::find_channel_(uint32_t bed_id, uint32_t variant_id,
                                                                              int32_t channel_id) const {
  for (const auto& entry : channels_)
    if (entry.bed_id == bed_id && entry.variant_id == variant_id && entry.channel_id == channel_id) return &entry;
  return nullptr;
}

CodecMetadataBuilder::MinimumDownmix& CodecMetadataBuilder::minimum_downmix_of_(uint32_t stream_bed,
                                                                                uint32_t variant_bit) {
  // There is one record for each stream bed and variant bit, so both floor lists raise the same
  // minima when they name the same variant.
  for (auto& record : minimum_downmix_)
    if (record.stream_bed == stream_bed && record.variant_bit == variant_bit) return record;
  MinimumDownmix record;
  record.stream_bed = stream_bed;
  record.variant_bit = variant_bit;
  // Muted entries matter here: floor_gain turns a mute into the floor it is given, whereas an
  // initial 0 would win over every negative floor.
  for (auto& gain : record.primary) gain = {1, 0};  // no minimum yet
  record.secondary = record.primary;
  // The reference leads into a growing list. Finish with it before asking for another record, as
  // adding one may move the others.
  minimum_downmix_.push_back(record);
  return minimum_downmix_.back();
}

namespace {

// The channel configuration of a listed stream bed variant, or why there is
// none.
const vimo_zu_schema_BedConfigChannels_t* listed_channels(const vimo_zu_schema_Config_t& stream, const BedVariant& pair,
                                                          std::string& why) {
  // The order of the checks matters: the bed index guards the access to the bed, and the tag
  // guards the reading of `channels`. `why` is written only when the result is null.
  if (pair.bed >= stream.data.beds.count) {
    why = text("stream bed ", pair.bed, " of ", stream.data.beds.count);
    return nullptr;
  }
  const auto& bed = stream.data.beds.data[pair.bed];
  if (bed.config.tag != VIMO_ZU_SCHEMA_BED_CONFIG_Channels) {
    why = text("stream bed ", pair.bed, " has no channel configuration");
    return nullptr;
  }
  const auto& channels = bed.config.channels;
  // The count is limited to what the list can hold, so a larger count in the stream cannot lead
  // past its storage.
  const uint64_t variant_count = std::min<uint64_t>(channels.variants.count, channels.variants.capacity());
  if (pair.variant >= variant_count) {
    why = text("stream bed ", pair.bed, " has ", variant_count, " variants, not variant ", pair.variant);
    return nullptr;
  }
  return &channels;
}

}  // namespace

// The layers of the variant's layout: the lower layer (the primary downmix
// of the upper channels lands there) and the base (the secondary downmix).
vimo_ReturnCode_t CodecMetadataBuilder::floor_layer_downmix_(const vimo_zu_schema_Config_t& stream,
                                                             const BedVariant& pair) {
  std::string why;
  const auto* channels = listed_channels(stream, pair, why);
  if (channels == nullptr) return fail_(VIMO_RC_OUT_OF_RANGE, "minimum layer downmix gains: " + why);
  // Example: a layout of 0x3f has the base 0x3 and the same lower and upper class, 0x3f. The
  // second branch below then gives channels 0 and 1 a primary minimum of -180.
  const LayoutClasses classes = classify_layout(channels->variants.data[pair.variant]);
  MinimumDownmix& record = minimum_downmix_of_(pair.bed, pair.variant);
  // Upper channels are those outside the lower class. Adding bit 9 to 0x3f gives 0x23f: the
  // primary minimum then covers 0x3f and the secondary one 0x3. A layout with neither upper nor
  // extra lower channels gets a record but no minimum.
  if ((classes.upper & ~classes.lower) != 0) {
    floor_channels(record.primary, record.primary_mask, classes.lower, kLayerDownmixMinimum);
    floor_channels(record.secondary, record.secondary_mask, classes.base, kLayerDownmixMinimum);
  } else if ((classes.lower & ~classes.base) != 0) {
    floor_channels(record.primary, record.primary_mask, classes.base, kLayerDownmixMinimum);
  }
  return VIMO_RC_OK;
}

// The channels that the variant's mix into its downmix target folds, and
// the variant's channels they land on.
vimo_ReturnCode_t CodecMetadataBuilder::floor_mixed_variant_(const vimo_zu_schema_Config_t& stream,
                                                             const BedVariant& pair) {
  std::string why;
  const auto* channels = listed_channels(stream, pair, why);
  if (channels == nullptr) return fail_(VIMO_RC_OUT_OF_RANGE, "minimum downmix gains of a mix: " + why);
  const uint32_t layout = channels->variants.data[pair.variant];
  // Without a target there is nothing to fold into, and a listed variant of that kind is an error,
  // not a variant to skip.
  const auto target = downmix_target(layout);
  if (!target)
    return fail_(VIMO_RC_UNSUPPORTED_LAYOUT,
                 text("stream bed ", pair.bed, " variant ", pair.variant, ": the layout has no downmix target"));
  vimo::zu::ChannelMix list(vimo::memory::Manager::heap());
  // Only channels that the target lacks are folded, and the LFE channels are left out. A layout of
  // 0x3f with a target of 0x3 asks for 0x34, which is channels 2, 4 and 5.
  if (!vimo::zu::ChannelMix::compute(list, channels, pair.variant, *target, layout & ~*target & ~kLfeChannels))
    return fail_(VIMO_RC_UNSUPPORTED_LAYOUT,
                 text("stream bed ", pair.bed, " variant ", pair.variant, " cannot be mixed into its downmix target"));
  uint32_t named = 0;
  for (const auto& entry : list.entries) {
    named |= 1u << entry.source_channel;
    // A target channel is named only if the variant itself carries it; otherwise the variant has
    // no channel of its own whose gain could take the minimum.
    if ((layout >> entry.target_channel) & 1u) named |= 1u << entry.target_channel;
  }
  MinimumDownmix& record = minimum_downmix_of_(pair.bed, pair.variant);
  // The same channels get both minima. Where floor_layer_downmix_ has already set -180 for one of
  // them, -120 replaces it as the higher value.
  floor_channels(record.primary, record.primary_mask, named, kMixedVariantDownmixMinimum);
  floor_channels(record.secondary, record.secondary_mask, named, kMixedVariantDownmixMinimum);
  return VIMO_RC_OK;
}

// Returns the code it was given, so that a caller can record the reason and leave in a single
// statement.
vimo_ReturnCode_t CodecMetadataBuilder::fail_(vimo_ReturnCode_t code, std::string why) {
  failure_ = std::move(why);
  return code;
}

// The dynamic state names an object by its id alone, so the group is no part of the key and the
// first entry with the id is used.
const CodecMetadataBuilder::ObjectEntry* CodecMetadataBuilder::find_object_(uint32_t object_id) const {
  for (const auto& entry : objects_)
    if (entry.object_id == object_id) return &entry;
  return nullptr;
}

// keep_loudness carries grid, intervals, spreading and schedules over from the previous build, so
// loudness continues without a restart. A failure can leave the maps partly filled, so the builder
// needs a successful build before blocks are applied.
vimo_ReturnCode_t CodecMetadataBuilder::build_block_metadata(const vimo_zu_schema_Config_t& stream,
                                                             const vimo_vpm_v1_Config_t& config,
                                                             const StreamIndexTables& tables, bool keep_loudness,
                                                             FloorLists floors, vimo::memory::Manager lists) {
  failure_.clear();
  lists_ = std::move(lists);
  floors_ = std::move(floors);
  channels_.clear();
  objects_.clear();
  stream_beds_.clear();

  // Channel map.
  for (uint32_t s = 0; s < stream.data.beds.count; ++s) {
    const auto& bed = stream.data.beds.data[s];
    const auto bed_id = tables.bed_id(s);
    // The bed is recorded before the configuration is looked at. finish_block checks the gain of
    // each carried bed, including beds that have no channels.
    if (bed_id) stream_beds_.push_back({*bed_id, s});
    if (!bed_id || bed.config.tag != VIMO_ZU_SCHEMA_BED_CONFIG_Channels) continue;
    const auto& channels = bed.config.channels.channels;
    for (uint32_t c = 0; c < channels.count; ++c) {
      const uint32_t mask = channels.data[c].variant_mask;
      // Without a variant bit the channel could not be tied to a document variant, and `variant`
      // would still be empty when it is read below.
      if (mask == 0)
        return fail_(VIMO_RC_UNEXPECTED_VALUE, text("stream bed ", s, " channel ", c, " belongs to no variant"));
      std::optional<uint32_t> variant;
      // Several stream variants may stand for one document variant, but a channel must lead to
      // exactly one. With a mask of 0b101, bits 0 and 2 must both give the same variant id.
      for (uint32_t bit = 0; bit < 8; ++bit) {
        if (((mask >> bit) & 1u) == 0) continue;
        const auto id = tables.variant_id(s, bit);
        if (!id)
          return fail_(VIMO_RC_NOT_FOUND,
                       text("stream bed ", s, " variant bit ", bit, " names no variant of bed ", *bed_id));
        if (variant && *variant != *id)
          return fail_(VIMO_RC_UNEXPECTED_VALUE,
                       text("stream bed ", s, " channel ", c, " belongs to variants ", *variant, " and ", *id));
        variant = id;
      }
      // A duplicate would hide behind the first entry in find_channel_, and its stream channel
      // would never receive a gain.
      if (find_channel_(*bed_id, *variant, channels.data[c].id) != nullptr)
        return fail_(VIMO_RC_UNEXPECTED_VALUE, text("bed ", *bed_id, " variant ", *variant, " carries channel ",
                                                    channel_label(channels.data[c].id), " twice"));
      channels_.push_back({channels.data[c].id, *variant, *bed_id, s, c});
    }
  }

  // Object map.
  for (const auto& group : items(config.object_groups)) {
    const auto g = tables.object_group_index(group.id);
    // A group that the stream does not carry is skipped with all its objects. Once a group is
    // carried, each of its objects needs a stream object, and a missing one is a failure.
    if (!g) continue;
    if (*g >= stream.data.object_groups.count)
      return fail_(VIMO_RC_OUT_OF_RANGE, text("object group ", group.id, " maps to stream group ", *g, " of ",
                                              stream.data.object_groups.count));
    for (const auto& object : items(group.objects)) {
      const auto o = tables.object_index(*g, object.id);
      if (!o)
        return fail_(VIMO_RC_NOT_FOUND,
                     text("object ", object.id, " of object group ", group.id, " has no stream object"));
      objects_.push_back({*o, *g, object.id});
    }
  }

  // Minimum downmix gains of the listed variants.
  minimum_downmix_.clear();
  // The lists may run in either order, as each one only raises minima. A failure here stops the
  // build before the dynamic state is replaced.
  for (const auto& pair : floors_.sasc_beds_dmx_gains) VIMO_RETURN_IF_ERROR(floor_layer_downmix_(stream, pair));
  for (const auto& pair : floors_.pcc_beds_dmx_gains) VIMO_RETURN_IF_ERROR(floor_mixed_variant_(stream, pair));

  // A fresh state on memory of its own: the previous state's goes with the
  // previous manager.
  state_memory_ = vimo::memory::Manager::heap();
  if (!state_memory_) return fail_(VIMO_RC_OUT_OF_MEMORY, "no memory for the dynamic state");
  if (!State::build(config, state_memory_, state_))
    return fail_(VIMO_RC_ERROR, "the dynamic state of the document could not be built");
  // There is one entry per programme of the state, empty where the stream carries none. The list
  // must stay parallel to state_.programs because finish_block reads both with the same index.
  program_indices_.clear();
  for (const auto& program : items(state_.programs))
    program_indices_.push_back(tables.program_index(program.reference));

  if (!keep_loudness) {
    // The scheduler looks one block ahead on the encode's own grid, whose
    // alternating sizes make neighbouring blocks differ in length.
    const bool alternating = zu::schema::is_alternating_block_size_id(stream.header.block_size_id);
    // write_loudness_ later asks this grid for the block that follows the current one, so a block
    // size without a grid is refused here and not in the middle of encoding.
    if (const auto rc = grid_.set_block_size(stream.header.block_size, alternating); rc != VIMO_RC_OK)
      return fail_(rc, text("block size ", stream.header.block_size, " gives no block grid"));
    intervals_ = loudness_intervals(stream.header.sample_rate);
    spreading_.reset();
    // New schedules start without due times; write_loudness_ fills in each one when its value
    // first appears. There is one per programme in the stream header, and finish_block skips
    // indices past the end.
    schedules_.assign(stream.header.nr_programs, ProgramSchedule{});
    first_block_after_reset_ = true;
  }
  return VIMO_RC_OK;
}

// Needs the channel map and the floor lists of a preceding build_block_metadata. It has to run
// before blocks are applied, because apply_channel_downmix writes top gains only into movements
// declared here.
vimo_ReturnCode_t CodecMetadataBuilder::map_bed_updates(const vimo_vpm_v1_Config_t& config,
                                                        vimo_zu_schema_Config_t& stream,
                                                        const StreamIndexTables& tables) {
  failure_.clear();
  for (const auto& program : items(config.programs)) {
    const auto p = tables.program_index(program.id);
    if (!p) continue;
    if (*p >= stream.data.programs.count)
      return fail_(VIMO_RC_OUT_OF_RANGE, text("programme ", program.id, " maps to stream programme ", *p, " of ",
                                              stream.data.programs.count));
    auto& target = stream.data.programs.data[*p];
    for (const auto& reference : items(program.references)) {
      // Switch groups have no gain to write here, so these references are passed over; an unknown
      // type further down is a failure.
      if (reference.type == VIMO_VPM_V1_GROUP_TYPE_SWITCH_GROUP) continue;
      if (reference.type == VIMO_VPM_V1_GROUP_TYPE_BED) {
        const auto s = stream_bed_of(stream, tables, reference.value);
        // A bed that the stream does not carry is skipped. If it is carried, the stream programme
        // must refer to it as well, otherwise the document's gain would be lost without notice.
        if (!s) continue;
        auto it = std::find_if(target.beds.begin(), target.beds.end(), [&](const auto& r) { return r.ref_idx == *s; });
        if (it == target.beds.end())
          return fail_(VIMO_RC_NOT_FOUND, text("programme ", program.id, " refers to bed ", reference.value,
                                               ", its stream programme does not"));
        it->gain = to_integral_gain(reference.gain);
      } else if (reference.type == VIMO_VPM_V1_GROUP_TYPE_OBJECT_GROUP) {
        const auto g = tables.object_group_index(reference.value);
        if (!g) continue;
        auto it = std::find_if(target.object_groups.begin(), target.object_groups.end(),
                               [&](const auto& r) { return r.ref_idx == *g; });
        if (it == target.object_groups.end())
          return fail_(VIMO_RC_NOT_FOUND, text("programme ", program.id, " refers to object group ", reference.value,
                                               ", its stream programme does not"));
        it->gain = to_integral_gain(reference.gain);
      } else {
        return fail_(VIMO_RC_UNEXPECTED_VALUE,
                     text("programme ", program.id, " has a reference of unknown type ", reference.type));
      }
    }
  }

  // Limits come after all document gains have been copied, since the copies would overwrite them.
  // The position in floors_.programs is the stream programme index, so a list longer than the
  // stream's is refused even if its extra entries are empty.
  for (uint32_t p = 0; p < floors_.programs.size(); ++p) {
    if (p >= stream.data.programs.count)
      return fail_(VIMO_RC_OUT_OF_RANGE,
                   text("reference floors for stream programme ", p, " of ", stream.data.programs.count));
    auto& program = stream.data.programs.data[p];
    for (const uint32_t index : floors_.programs[p].bed_ref_gains) {
      auto it =
          std::find_if(program.beds.begin(), program.beds.end(), [&](const auto& r) { return r.ref_idx == index; });
      if (it == program.beds.end())
        return fail_(VIMO_RC_NOT_FOUND,
                     text("stream programme ", p, " has no reference to stream bed ", index, " to floor"));
      // A muted bed reference becomes -210 and is no longer muted.
      floor_gain(it->gain, kBedReferenceFloor);
    }
    for (const uint32_t index : floors_.programs[p].object_group_ref_gains) {
      auto it = std::find_if(program.object_groups.begin(), program.object_groups.end(),
                             [&](const auto& r) { return r.ref_idx == index; });
      if (it == program.object_groups.end())
        return fail_(VIMO_RC_NOT_FOUND,
                     text("stream programme ", p, " has no reference to stream object group ", index, " to cap"));
      // The cap works downwards: 250 becomes 210, 100 stays, and a mute remains a mute, as it is
      // already below any cap.
      if (!it->gain.is_mute) it->gain.value_in_cB = std::min(it->gain.value_in_cB, kObjectGroupReferenceCap);
    }
  }

  for (const auto& bed : items(config.beds)) {
    const auto s = stream_bed_of(stream, tables, bed.id);
    if (!s) continue;
    auto& stream_bed = stream.data.beds.data[*s];
    // A bed without variants also leaves this true and is skipped. A single variant with channels
    // is enough to require a channel configuration in the stream bed.
    bool all_ambisonics = true;
    for (const auto& variant : items(bed.variants))
      all_ambisonics = all_ambisonics && variant.channels.tag == VIMO_VPM_V1_BED_CHANNELS_AMBISONICS;
    if (all_ambisonics) continue;
    if (stream_bed.config.tag != VIMO_ZU_SCHEMA_BED_CONFIG_Channels)
      return fail_(VIMO_RC_UNEXPECTED_VALUE,
                   text("bed ", bed.id, " has channels but its stream bed ", *s, " has no channel configuration"));
    for (const auto& variant : items(bed.variants)) {
      for (const auto& channel : variant_channels(variant)) {
        const ChannelEntry* entry = find_channel_(bed.id, variant.id, channel.id);
        // A document channel outside the stream is skipped. The entry's channel index can be used
        // directly below, as long as `stream` is laid out like the one the map was built from.
        if (entry == nullptr) continue;
        auto& target = stream_bed.config.channels.channels.data[entry->stream_channel];
        const std::optional<uint32_t> refused = declare_top_downmix(target, channel);
        if (refused)
          return fail_(VIMO_RC_UNEXPECTED_VALUE,
                       text("channel ", channel_label(channel.id), " of bed ", bed.id, " variant ", variant.id,
                            ": the stream cannot carry the top downmix movement ", movement_text(*refused)));
      }
    }
  }
  return VIMO_RC_OK;
}

template <typename T>
bool CodecMetadataBuilder::size_list_(vimo::Vector<T>& list, ListCapacity& capacity, uint32_t count) {
  // Memory is reused only if the list still points at the array recorded for it and that array is
  // large enough. With room for 4, counts of 2 and then 4 reuse it, while 8 allocates anew. A list
  // whose pointer was changed elsewhere also gets new memory.
  if (capacity.data != list.data || capacity.capacity < count || list.data == nullptr) {
    auto* data = static_cast<T*>(lists_.allocate(uint64_t{count} * sizeof(T), 8));
    if (data == nullptr) return false;
    list.data = data;
    capacity = {data, count};
  }
  // The recorded capacity stays at the allocated size when the count shrinks, so a later block
  // with more subblocks can grow back without a new allocation.
  list.count = count;
  // Reused entries still hold an earlier block's values. Clearing them gives objects without an
  // element in the state zeroed entries instead of old ones.
  std::memset(static_cast<void*>(list.data), 0, count * sizeof(T));
  return true;
}

vimo_ReturnCode_t CodecMetadataBuilder::emit_subblock_(vimo_zu_schema_Config_t& stream, uint32_t q) {
  // Writes the state as it stands now into entry q. apply_block has to size the lists beyond q
  // first and apply the updates of subblock q before this call.
  for (const auto& element : items(state_.objects)) {
    const ObjectEntry* entry = find_object_(element.reference);
    if (entry == nullptr) continue;
    // Indices are checked against the stream given for this block, which need not be the object
    // that the map was built from.
    if (entry->stream_group >= stream.data.object_groups.count)
      return fail_(VIMO_RC_OUT_OF_RANGE, text("object ", element.reference, " maps to stream group ",
                                              entry->stream_group, " of ", stream.data.object_groups.count));
    auto& group = stream.data.object_groups.data[entry->stream_group];
    if (entry->stream_object >= group.objects.count)
      return fail_(VIMO_RC_OUT_OF_RANGE, text("object ", element.reference, " maps to stream object ",
                                              entry->stream_object, " of ", group.objects.count));
    auto& object = group.objects.data[entry->stream_object];
    // All three values must be known before the first is written. There is no default for an
    // object whose position was never set.
    if (!element.gain.has_value() || !element.position.has_value() || !element.spread.has_value())
      return fail_(VIMO_RC_UNEXPECTED_STATE,
                   text("object ", element.reference, " has no gain, position or spread in the dynamic state"));
    object.gains.data[q].value = to_integral_gain(element.gain.value);
    const auto& p = element.position.value;
    const auto& s = element.spread.value;
    object.positions.data[q].value = {p.x, p.y, p.z};
    object.spreads.data[q].value = {s.x, s.y, s.z};
  }
  // Floors follow the copies of the same subblock, which would otherwise overwrite them. They
  // reach all objects of a listed group, not only those found in the state.
  for (const uint32_t g : floors_.object_groups) {
    if (g >= stream.data.object_groups.count)
      return fail_(VIMO_RC_OUT_OF_RANGE,
                   text("floored stream object group ", g, " of ", stream.data.object_groups.count));
    for (auto& object : stream.data.object_groups.data[g].objects)
      floor_gain(object.gains.data[q].value, kObjectGainFloor);
  }
  return VIMO_RC_OK;
}

vimo_ReturnCode_t CodecMetadataBuilder::apply_block(vimo_zu_schema_Config_t& stream, UpdatesView updates,
                                                    BlockRange range, uint32_t requested_subblocks,
                                                    const StreamIndexTables&) {
  failure_.clear();
  if (!updates.engaged || updates.first == nullptr || updates.last <= updates.first)
    return fail_(VIMO_RC_INVALID_ARGUMENT, "a block needs at least one update");
  // An update at time 0 fixes the state for the start of the block. The single-subblock case below
  // relies on it: one update at 0 means that nothing changes within the block.
  if (updates.first->time != 0)
    return fail_(VIMO_RC_INVALID_ARGUMENT,
                 text("the first update of a block is at ", updates.first->time, ", not at its start"));
  const std::size_t n = static_cast<std::size_t>(updates.last - updates.first);
  // A single update needs one subblock whatever was requested, and a request for 0 counts as 1.
  // With three updates and a request for 4, the block gets 4.
  uint32_t count = n == 1 ? 1 : std::max<uint32_t>(requested_subblocks, 1);
  // The header stores the count in eight bits, so 256 would wrap to 0.
  if (count > UINT8_MAX) return fail_(VIMO_RC_OUT_OF_RANGE, text(count, " metadata subblocks, at most 255"));
  stream.header.nr_subblocks = static_cast<uint8_t>(count);

  std::size_t flat = 0;
  for (const auto& group : stream.data.object_groups) flat += group.objects.count;
  // Capacities are kept by running object number over all groups. If the total changes, the
  // records are dropped and the lists are allocated anew; a mere reordering is caught by the
  // pointer comparison in size_list_.
  if (capacities_.size() != flat) capacities_.assign(flat, {});
  flat = 0;
  for (auto& group : stream.data.object_groups) {
    for (auto& object : group.objects) {
      auto& caps = capacities_[flat++];
      if (!size_list_(object.gains, caps[0], count) || !size_list_(object.positions, caps[1], count) ||
          !size_list_(object.spreads, caps[2], count))
        return fail_(VIMO_RC_OUT_OF_MEMORY, "no memory for the subblock lists of the objects");
    }
  }

  const uint64_t length = stream.header.block_size;
  std::size_t next = 0;
  bool new_track = false;
  for (uint32_t q = 0; q < count; ++q) {
    // The end is exclusive. If two subblocks end at 1024 and 2048, updates at 0 and 1023 both
    // shape the first one, which carries the state after the later of them, and an update at 1024
    // belongs to the second.
    const uint64_t end = subblock_end(q, length, count);
    while (next < n && updates.first[next].time < end) {
      const auto& update = updates.first[next];
      // The loop consumes updates strictly from the front, so an earlier time further back would
      // be applied to the wrong subblock. Equal times are allowed and are applied in list order.
      if (next > 0 && update.time < updates.first[next - 1].time)
        return fail_(VIMO_RC_INVALID_ARGUMENT, text("update at ", update.time, " follows one at ",
                                                    updates.first[next - 1].time, ": updates go in time order"));
      // Updates change the state in place. If a later step fails, those applied before it remain
      // in the state.
      if (!state_.apply_update(update))
        return fail_(VIMO_RC_UNEXPECTED_VALUE,
                     text("the update at ", update.time, " does not fit the document's dynamic state"));
      // One update that starts a track is enough, wherever it lies in the block.
      new_track = new_track || update.start_new_track != 0;
      ++next;
    }
    // A subblock without updates of its own is still written and repeats the state reached so far.
    VIMO_RETURN_IF_ERROR(emit_subblock_(stream, q));
  }
  // Updates remain only if their time is at or past the end of the last subblock. Dropping them
  // would lose a change of state.
  if (next < n)
    return fail_(VIMO_RC_OUT_OF_RANGE,
                 text("update at ", updates.first[next].time, " lies past the block of ", length, " samples"));
  // Runs after all updates, so the values that exist once per block come from the state at the
  // block's end.
  VIMO_RETURN_IF_ERROR(finish_block(stream, range, new_track));
  // Comes last so that it sees the object lists with their floors applied, and it is not reached
  // when the block fails.
  refresh_object_summaries(history_, stream);
  return VIMO_RC_OK;
}

vimo_ReturnCode_t CodecMetadataBuilder::write_channel_(vimo_zu_schema_Config_t& stream, const ChannelEntry& entry,
                                                       const vimo_vpm_v1_ChannelUpdate_t& channel) {
  auto& bed = stream.data.beds.data[entry.stream_bed].config.channels;
  // Only the channel index is checked here. The caller must already have made sure that the bed
  // exists and has a channel configuration.
  if (entry.stream_channel >= bed.channels.count)
    return fail_(VIMO_RC_OUT_OF_RANGE, text("stream bed ", entry.stream_bed, " has no channel ", entry.stream_channel));
  auto& target = bed.channels.data[entry.stream_channel];
  // A function rather than a string, so that the text is put together only on failure and not for
  // each channel of each block.
  const auto where = [&] {
    return text("channel ", channel_label(channel.id), " of bed ", entry.bed_id, " variant ", entry.variant_id);
  };
  if (!channel.gain.has_value())
    return fail_(VIMO_RC_UNEXPECTED_STATE, text(where(), " has no gain in the dynamic state"));
  target.gain = to_integral_gain(channel.gain.value);
  // Without a downmix in the state, the stream's downmix record keeps what it holds.
  if (!channel.downmix.has_value()) return VIMO_RC_OK;
  // The returned text is the tail of a sentence that starts with the channel, hence the plain
  // joining without a separator.
  if (const auto refused = apply_channel_downmix(bed, target, channel.id, channel.downmix.value))
    return fail_(VIMO_RC_UNEXPECTED_VALUE, where() + *refused);
  return VIMO_RC_OK;
}

std::optional<uint32_t> declare_top_downmix(vimo_zu_schema_Channel_t& target, const vimo_vpm_v1_Channel_t& channel) {
  using M = vimo_vpm_v1_TopDownmixMovement_t;
  // The downmix record becomes present only with a movement to carry.
  bool declared = false;
  std::optional<uint32_t> refused;
  if (channel.id == VIMO_CHANNEL_ID_TOP) {
    const std::initializer_list<M> movements = {VIMO_VPM_V1_TOP_DOWNMIX_MOVEMENT_CORNERS,
                                                VIMO_VPM_V1_TOP_DOWNMIX_MOVEMENT_TRIO,
                                                VIMO_VPM_V1_TOP_DOWNMIX_MOVEMENT_FRONT};
    // Works on the record's value while the record may still be marked absent, which is why it is
    // marked present only at the end.
    refused =
        declare_movement(target.downmix.value.mono_top_to_height, channel.downmix.top_to_height, movements, declared);
    // The first refusal wins: a movement to the lower layer is not looked at once the one to the
    // height layer was refused.
    if (!refused)
      refused =
          declare_movement(target.downmix.value.mono_top_to_lower, channel.downmix.top_to_lower, movements, declared);
  } else if (channel.id == VIMO_CHANNEL_ID_TOP_LEFT || channel.id == VIMO_CHANNEL_ID_TOP_RIGHT) {
    // A left or right top channel accepts other movements than the single top channel: the third
    // one here takes the place of the trio. Channels with any other id leave the function
    // unchanged and without a refusal.
    const std::initializer_list<M> movements = {VIMO_VPM_V1_TOP_DOWNMIX_MOVEMENT_CORNERS,
                                                VIMO_VPM_V1_TOP_DOWNMIX_MOVEMENT_FRONT,
                                                VIMO_VPM_V1_TOP_DOWNMIX_MOVEMENT_MID};
    refused =
        declare_movement(target.downmix.value.stereo_top_to_height, channel.downmix.top_to_height, movements, declared);
    if (!refused)
      refused =
          declare_movement(target.downmix.value.stereo_top_to_lower, channel.downmix.top_to_lower, movements, declared);
  }
  // A record without a movement stays absent, and apply_channel_downmix then ignores top gains for
  // that channel.
  if (declared) target.downmix.valid = 1;
  return refused;
}

std::optional<std::string> apply_channel_downmix(const vimo_zu_schema_BedConfigChannels_t& bed,
                                                 vimo_zu_schema_Channel_t& target, vimo_channel_Id_t id,
                                                 const vimo_vpm_v1_ChannelDownmixUpdate_t& downmix) {
  bool height = false;
  // True if one of the variants that the channel belongs to has an elevated channel. With a
  // variant mask of 0b10, only the layout at index 1 counts, whatever index 0 holds.
  for (uint32_t i = 0; i < bed.variants.count && i < bed.variants.capacity(); ++i)
    height = height || (((target.variant_mask >> i) & 1u) && (bed.variants.data[i] & kElevatedMask));
  if (id == VIMO_CHANNEL_ID_TOP || id == VIMO_CHANNEL_ID_TOP_LEFT || id == VIMO_CHANNEL_ID_TOP_RIGHT) {
    // Top channels never gain a record here; the stream needs a movement declared beforehand to
    // say what the gains mean.
    if (!target.downmix.has_value()) return std::nullopt;
    auto& out = target.downmix.value;
    const bool mono = id == VIMO_CHANNEL_ID_TOP;
    // Both directions are independent, and the first one that does not fit ends the call, with the
    // height layer written before the lower one.
    for (const bool to_height : {true, false}) {
      const auto& update = to_height ? downmix.top_to_height : downmix.top_to_lower;
      const auto refused =
          mono ? write_mono_top(to_height ? out.mono_top_to_height : out.mono_top_to_lower, update)
               : write_stereo_top(to_height ? out.stereo_top_to_height : out.stereo_top_to_lower, update);
      if (refused) return text(", top downmix to the ", to_height ? "height" : "lower", " layer: ", *refused);
    }
    return std::nullopt;
  }
  const bool primary = downmix.primary_gain.has_value() && !downmix.primary_gain.value.is_default;
  // The secondary gain is dropped without a failure when none of the channel's variants has an
  // elevated channel.
  const bool secondary = downmix.secondary_gain.has_value() && !downmix.secondary_gain.value.is_default && height;
  const bool intra = downmix.intra_layer_gains.has_value() && !downmix.intra_layer_gains.value.is_default &&
                     downmix.intra_layer_gains.value.values.count > 0;
  // Defaults are expressed by leaving the record out, so a channel that returns to its defaults
  // loses the record an earlier block gave it.
  if (!primary && !secondary && !intra) {
    target.downmix = {};
    return std::nullopt;
  }
  target.downmix.valid = 1;
  auto& out = target.downmix.value;
  if (primary) out.primary_gain = {1, to_integral_downmix_gain(downmix.primary_gain.value.value)};
  if (secondary) out.secondary_gain = {1, to_integral_downmix_gain(downmix.secondary_gain.value.value)};
  if (intra) {
    const auto& values = downmix.intra_layer_gains.value.values;
    // The stream's list has room for two gains, so the count must be checked before the copy.
    if (values.count > 2)
      return text(" has ", values.count, " intra-layer downmix gains, the stream carries at most 2");
    out.intra_layer_gains.valid = 1;
    out.intra_layer_gains.value.count = values.count;
    for (uint64_t i = 0; i < values.count; ++i)
      out.intra_layer_gains.value.data[i] = to_integral_downmix_gain(values.data[i]);
  }
  return std::nullopt;
}

vimo_ReturnCode_t CodecMetadataBuilder::write_loudness_(vimo_zu_schema_Program_t& program,
                                                        const vimo_vpm_v1_ProgramUpdate_t& state,
                                                        ProgramSchedule& schedule, BlockRange range) {
  // The record is emptied for each block, so a value reaches the stream only in blocks where it
  // falls due. Standard, method and normalization are written again in each block whose programme
  // has loudness.
  program.loudness = {};
  if (!state.loudness.has_value()) return VIMO_RC_OK;
  const auto& loudness = state.loudness.value;
  program.loudness.valid = 1;
  auto& out = program.loudness.value;
  if (!zu::schema::convert_loudness_standard(loudness.standard, out.standard) ||
      !zu::schema::convert_loudness_method(loudness.method, out.method) ||
      !zu::schema::convert_loudness_normalization(loudness.normalization, out.normalization))
    return fail_(VIMO_RC_UNEXPECTED_VALUE,
                 text("programme ", state.reference, " has loudness standard ", loudness.standard, ", method ",
                      loudness.method, " or normalization ", loudness.normalization, " that the stream cannot carry"));
  // The index into `sets`, `targets` and the schedule is the same, so the order here must stay
  // programme, album, primary downmix, secondary downmix; align_downmix_maxima relies on the last
  // two being 2 and 3.
  const vimo::Optional<vimo_vpm_v1_LoudnessDataSet_t>* sets[4] = {
      &loudness.programme_data_set, &loudness.album_data_set, &loudness.primary_downmix_data_set,
      &loudness.secondary_downmix_data_set};
  vimo::Optional<vimo_zu_user_LoudnessDataSet_t>* targets[4] = {
      &out.programme_data_set, &out.album_data_set, &out.primary_downmix_data_set, &out.secondary_downmix_data_set};
  for (uint32_t d = 0; d < 4; ++d) {
    if (!sets[d]->has_value()) continue;
    for (uint32_t level = 0; level < VIMO_VPM_V1_LOUDNESS_LEVEL_COUNT; ++level) {
      const auto& value = sets[d]->value.levels[level];
      // The two downmix sets carry only some kinds of level. Others are never scheduled, which
      // also keeps them out of the sending loop below.
      if (!value.has_value() || (d >= 2 && !vimo::zu::schema::is_downmix_level_kind(level))) continue;
      Due& due = schedule[d][level];
      // Due times are set only once, when a value first appears. This pass covers all sets before
      // anything is sent, so that the alignment below sees the complete schedule.
      if (!due.scheduled) due = {first_due_time(level, intervals_[level], range.start, range.end, spreading_), true};
    }
  }
  // The block that contains range.end is the following one, because ranges do not include their
  // end.
  BlockRange next{};
  if (const auto rc = grid_.block_containing(next, range.end); rc != VIMO_RC_OK)
    return fail_(rc, text("the block grid has no block at ", range.end));
  // Has to stand between scheduling and sending: it moves due times into or out of the current
  // block.
  align_downmix_maxima(schedule, range, next);
  for (uint32_t d = 0; d < 4; ++d) {
    if (!sets[d]->has_value()) continue;
    for (uint32_t level = 0; level < VIMO_VPM_V1_LOUDNESS_LEVEL_COUNT; ++level) {
      const auto& value = sets[d]->value.levels[level];
      Due& due = schedule[d][level];
      // A value is sent only in the block that contains its due time; a later due time waits for
      // its own block.
      if (!value.has_value() || !due.scheduled || due.time < range.start || due.time >= range.end) continue;
      targets[d]->valid = 1;
      targets[d]->value.levels[level] = value;
      // The next due time never falls into the block just written. With a block from 0 to 2048, a
      // due time of 500 and an interval of 1000, the sum 1500 is raised to 2048, so a value goes
      // out at most once per block.
      due.time = std::max(due.time + intervals_[level], range.end);
    }
  }
  return VIMO_RC_OK;
}

void CodecMetadataBuilder::write_integrated_loudness_(vimo_zu_schema_Config_t& stream) {
  // Only the default programme is served, and an index without a stream programme is ignored.
  const uint32_t p = stream.header.default_program_idx;
  if (p >= stream.data.programs.count) return;
  for (std::size_t i = 0; i < state_.programs.count; ++i) {
    if (program_indices_[i] != p || !state_.programs.data[i].loudness.has_value()) continue;
    auto& out = stream.data.programs.data[p].loudness;
    // The value is added to a record that write_loudness_ has made for this block, so it has to
    // run after that method, which empties the record first.
    if (!out.has_value()) continue;
    const auto& loudness = state_.programs.data[i].loudness.value;
    const vimo::Optional<vimo_vpm_v1_LoudnessDataSet_t>* sets[2] = {&loudness.programme_data_set,
                                                                    &loudness.album_data_set};
    vimo::Optional<vimo_zu_user_LoudnessDataSet_t>* targets[2] = {&out.value.programme_data_set,
                                                                  &out.value.album_data_set};
    for (int d = 0; d < 2; ++d) {
      // Level 0 of the programme and album sets is written without regard to the schedule, and its
      // due time is left as it was.
      if (!sets[d]->has_value() || !sets[d]->value.levels[0].has_value()) continue;
      targets[d]->valid = 1;
      targets[d]->value.levels[0] = sets[d]->value.levels[0];
    }
  }
}

vimo_ReturnCode_t CodecMetadataBuilder::finish_block(vimo_zu_schema_Config_t& stream, BlockRange range,
                                                     bool starts_new_track) {
  failure_.clear();
  for (const auto& element : items(state_.beds)) {
    // Beds that the stream does not carry are skipped before the gain check, so they may have any
    // gain.
    const auto carried = std::find_if(stream_beds_.begin(), stream_beds_.end(),
                                      [&](const auto& b) { return b.first == element.reference; });
    if (carried == stream_beds_.end()) continue;
    // The stream has no bed gain: a bed must stay at exactly 0 dB.
    if (!element.gain.has_value() || element.gain.value.is_mute || element.gain.value.value_in_dB != 0.0f)
      return fail_(VIMO_RC_UNEXPECTED_VALUE,
                   text("bed ", element.reference, " variant ", element.variant_id, " ", bed_gain_text(element.gain),
                        "; the stream carries no bed gain, so a bed's gain must stay at 0 dB"));
    // A bed without channels in the state needs no channel configuration, but it has passed the
    // gain check above.
    if (element.channels.count == 0) continue;
    const uint32_t s = carried->second;
    if (s >= stream.data.beds.count || stream.data.beds.data[s].config.tag != VIMO_ZU_SCHEMA_BED_CONFIG_Channels)
      return fail_(VIMO_RC_UNEXPECTED_VALUE, text("bed ", element.reference, " has channels but its stream bed ", s,
                                                  " has no channel configuration"));
    for (const auto& channel : items(element.channels)) {
      const ChannelEntry* entry = find_channel_(element.reference, element.variant_id, channel.id);
      if (entry != nullptr) VIMO_RETURN_IF_ERROR(write_channel_(stream, *entry, channel));
    }
  }

  // Follows the channel gains written above and covers all channels of the listed variant,
  // including those without an element in the state. A muted channel becomes -60.
  for (const auto& [bed_index, bit] : floors_.channel_gains) {
    if (bed_index >= stream.data.beds.count)
      return fail_(VIMO_RC_OUT_OF_RANGE, text("floored stream bed ", bed_index, " of ", stream.data.beds.count));
    auto& bed = stream.data.beds.data[bed_index];
    if (bed.config.tag != VIMO_ZU_SCHEMA_BED_CONFIG_Channels) continue;
    for (auto& channel : bed.config.channels.channels)
      if ((channel.variant_mask >> bit) & 1u) floor_gain(channel.gain, kBedChannelFloor);
  }

  for (const auto& record : minimum_downmix_) {
    if (record.stream_bed >= stream.data.beds.count) continue;  // checked when the record was made
    auto& bed = stream.data.beds.data[record.stream_bed];
    if (bed.config.tag != VIMO_ZU_SCHEMA_BED_CONFIG_Channels) continue;
    // Minima are applied in every block, since write_channel_ may have replaced the downmix gains
    // just before. They touch only gains that are present.
    for (auto& channel : bed.config.channels.channels) {
      if (((channel.variant_mask >> record.variant_bit) & 1u) == 0 || !channel.downmix.has_value()) continue;
      const auto id = static_cast<uint32_t>(channel.id);
      // The id is used both as a shift and as an array index, so ids outside the table are passed
      // over.
      if (id >= VIMO_CHANNEL_ID_COUNT) continue;
      if ((record.primary_mask >> id) & 1u) apply_minimum(channel.downmix.value.primary_gain, record.primary[id]);
      if ((record.secondary_mask >> id) & 1u) apply_minimum(channel.downmix.value.secondary_gain, record.secondary[id]);
    }
  }

  for (const auto& element : items(state_.objects)) {
    const ObjectEntry* entry = find_object_(element.reference);
    if (entry == nullptr) continue;
    // The LFE gain exists once per object and block, unlike the gains per subblock that
    // emit_subblock_ writes.
    if (!element.lfe_gain.has_value())
      return fail_(VIMO_RC_UNEXPECTED_STATE,
                   text("object ", element.reference, " has no LFE gain in the dynamic state"));
    if (entry->stream_group >= stream.data.object_groups.count ||
        entry->stream_object >= stream.data.object_groups.data[entry->stream_group].objects.count)
      return fail_(VIMO_RC_OUT_OF_RANGE,
                   text("object ", element.reference, " maps to stream object ", entry->stream_object,
                        " of stream group ", entry->stream_group, ", which the stream does not have"));
    stream.data.object_groups.data[entry->stream_group].objects.data[entry->stream_object].lfe_gain =
        to_integral_gain(element.lfe_gain.value);
  }

  // Leaving here also keeps first_block_after_reset_ set, so the first block that does carry
  // loudness still gets the level 0 values.
  if (!loudness_enabled_) return VIMO_RC_OK;
  for (std::size_t i = 0; i < state_.programs.count; ++i) {
    const auto& p = program_indices_[i];
    // Covers state programmes that the stream lacks as well as indices without a schedule.
    if (!p || *p >= stream.data.programs.count || *p >= schedules_.size()) continue;
    VIMO_RETURN_IF_ERROR(
        write_loudness_(stream.data.programs.data[*p], state_.programs.data[i], schedules_[*p], range));
  }
  // Comes after the loop because write_loudness_ clears each programme's record; called earlier,
  // its values would be lost.
  if (starts_new_track || first_block_after_reset_) write_integrated_loudness_(stream);
  first_block_after_reset_ = false;
  return VIMO_RC_OK;
}

LayoutClasses classify_layout(uint32_t layout) {
  // Constants are bit masks over channel ids: kLeftRight covers ids 0 and 1, the others their
  // single shifted bits.
  constexpr uint32_t kMono = 1u << 30, kCenter = 1u << 2, kLeftRight = 3, kLfe = (1u << 3) | (1u << 20);
  uint32_t base = 0;
  // LFE channels do not count when the base is chosen: 0xc, channel 2 with channel 3, has the base
  // 0x4. The first test also takes a layout of nothing but LFE channels. Layouts outside the three
  // forms, such as 0 or 0x5, come back as all three classes and so get no layer minimum.
  if (layout != 0 && (layout & ~(kMono | kLfe)) == 0)
    base = kMono;
  else if (layout != 0 && (layout & ~(kCenter | kLfe)) == 0)
    base = kCenter;
  else if ((layout & kLeftRight) == kLeftRight)
    base = kLeftRight;
  else
    return {layout, layout, layout};
  // The second mask lies within the third and lacks bits 9, 10, 11, 13 and 14, so exactly these
  // channels make the upper class larger than the lower one. Bits 6, 15 to 19 and 21 to 25 are in
  // neither mask and do not affect the two classes.
  return {base, layout & 0xfc1011bfu, layout & 0xfc107fbfu};
}

}  // namespace model

// Finds the element whose names take the most bytes together, scales that length by b / a and
// returns how many bits the rounded-up result needs.
uint32_t max_name_text_sizes(const vimo_vpm_v1_Config_t& config, uint32_t a, uint32_t b) {
  using detail::items;
  uint64_t longest = 0;
  auto total = [](const vimo::Vector<vimo_vpm_v1_Name_t>& names) {
    uint64_t sum = 0;
    // Lengths are in bytes without the terminator, and a name without text counts as 0.
    for (const auto& name : items(names)) sum += name.value != nullptr ? std::strlen(name.value) : 0;
    return sum;
  };
  // The maximum is taken per element, not per name: a programme with names of 5 and 7 bytes counts
  // as 12.
  for (const auto& p : items(config.programs)) longest = std::max(longest, total(p.names));
  for (const auto& bed : items(config.beds)) longest = std::max(longest, total(bed.names));
  for (const auto& s : items(config.switch_groups)) longest = std::max(longest, total(s.names));
  for (const auto& g : items(config.object_groups)) longest = std::max(longest, total(g.names));
  // Guards the division below.
  if (a == 0) return 0;
  // Rounding goes up so that a fraction still gets its room. With a = 2, b = 3 and a longest total
  // of 5, 7.5 becomes 8.
  const float x = std::ceil(static_cast<float>(b) * static_cast<float>(longest) / static_cast<float>(a));
  uint64_t value = static_cast<uint64_t>(x);
  // Counts the binary digits of the value: 7 needs 3, 8 needs 4, and 0 gives 0, which is the
  // result for a document without names.
  uint32_t bits = 0;
  while (value != 0) ++bits, value >>= 1;
  return bits;
}

}  // namespace vimo::vpm::v1
