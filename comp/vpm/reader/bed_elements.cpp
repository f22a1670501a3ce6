// Beds with their loudspeaker, ambisonics or binaural channels, the gain texts
// used throughout a document and the channel downmix elements.

#include <cstring>

#include "comp/vpm/detail/present.h"
#include "comp/vpm/model/state.h"
#include "comp/vpm/reader/elements.h"
#include "comp/vpm/validation/message_parts.h"
#include "core/audio/channel_names.h"

namespace vimo::vpm::v1::reader::xml {
namespace {

using detail::present;

// Content types: position in this table selects the payload.
constexpr const char* kContentTypes[] = {"Plain", "Ambisonics-FuMa", "Ambisonics-AmbiX", "VimoCodec", "Binaural"};

// The position of a name becomes the vimo_vpm_v1_TopDownmixMovement_t value in read_top_downmix,
// so the order must follow that enum.
constexpr const char* kMovements[] = {"Corners", "Trio", "Front", "Mid", "Default"};

constexpr vimo_Gain_t kMuted{1, 0.0f};

// Decides what "Default" means: 0 dB for kGain, muted for kLfe, and no accepted word at all for
// kWithoutDefault.
enum class GainForm { kGain, kLfe, kWithoutDefault };

// The gain texts: "Mute", "Default" (where accepted) or a number of dB.
// `is_default` reports a "Default" text.
bool read_gain_text(ElementContext& ctx, GainForm form, vimo_Gain_t& out, bool& is_default) {
  is_default = false;
  const char* text = ctx.current()->GetText();
  const bool accepts_default = form != GainForm::kWithoutDefault;
  // GetText returns null for an element without text, so this test has to come before the string
  // comparisons.
  if (text == nullptr || *text == '\0') {
    if (accepts_default)
      ctx.error() << "Expected either \"Default\", \"Mute\" or floating point value for gain, not an empty field";
    else
      ctx.error() << "Expected either \"Mute\" or floating point value for gain, not an empty field";
    return false;
  }
  if (std::strcmp(text, "Mute") == 0) {
    out = kMuted;
    return true;
  }
  if (accepts_default && std::strcmp(text, "Default") == 0) {
    is_default = true;
    out = form == GainForm::kLfe ? kMuted : vimo_Gain_t{0, 0.0f};
    return true;
  }
  float value = 0.0f;
  // With kWithoutDefault the word "Default" also ends up here and is reported as not being a
  // number.
  if (ctx.current()->QueryFloatText(&value) != tinyxml2::XML_SUCCESS) {
    if (accepts_default)
      ctx.error() << "Expected floating point value for gain (or 'Mute' or 'Default'), not '" << text << "'";
    else
      ctx.error() << "Expected floating point value for gain (or 'Mute'), not '" << text << "'";
    return false;
  }
  out = {0, value};
  return true;
}

// A Binaural bed carries a left and a right ear signal. Channels given in
// the document supply their source references; without them the records
// still name both ears, so that validation judges the sources.
bool read_binaural_channels(ElementContext& ctx, vimo_vpm_v1_BedConfigurationBinauralChannels_t& binaural) {
  // These ids are starting values: a Channel element replaces the id of its own record through
  // "target", so with a single Channel the second record keeps the right ear.
  binaural.channels[0].id = VIMO_CHANNEL_ID_LEFT;
  binaural.channels[1].id = VIMO_CHANNEL_ID_RIGHT;
  return ctx.optional_child("Channels", [&] {
    // Bounds the index used below, because the two channel records are part of the bed and are not
    // allocated to fit the document.
    if (ctx.count_children("Channel") > 2) {
      ctx.error() << "Up to " << uint32_t{2} << " binaural channels can be declared";
      return false;
    }
    return ctx.for_each_child("Channel", [&](uint64_t i) {
      auto& channel = binaural.channels[i];
      if (ctx.required_attribute("target") == nullptr) return false;
      channel.id = channel_id_of(ctx.current()->Attribute("target"));
      if (channel.id == VIMO_CHANNEL_ID_NONE) return false;
      return ctx.required_child("SourceIdRef", [&] { return ctx.read_unsigned_text(channel.source_id); });
    });
  });
}

bool read_ambisonics_channels(ElementContext& ctx, vimo_vpm_v1_BedConfigurationAmbisonicsChannels_t& ambisonics) {
  if (!read_binaural_rendering_mode(ctx, ambisonics.binaural_rendering_mode)) return false;
  // The order is set to 1 whatever number of channels follows; the count is not used to derive it.
  ambisonics.order = 1;
  return ctx.required_child("Channels", [&] {
    const uint64_t count = ctx.count_children("Channel");
    if (count == 0) {
      ctx.error() << "At least one Ambisonics Channel is required";
      return false;
    }
    // Checked before allocating, so a document with too many channels is refused without reserving
    // memory for them.
    if (count > max_ambisonics_channels) {
      ctx.error() << "Up to " << max_ambisonics_channels << " ambisonics channels can be declared";
      return false;
    }
    if (!ctx.allocate(ambisonics.channels, count)) return false;
    return ctx.for_each_child("Channel",
                              [&](uint64_t i) { return read_ambisonics_channel(ctx, ambisonics.channels.data[i]); });
  });
}

// "Primary", "Secondary" and "IntraLayer" of a channel's "Downmix".
bool read_layer_downmix_gains(ElementContext& ctx, vimo_vpm_v1_ChannelDownmixUpdate_t& update) {
  // Shared by "Primary" and "Secondary". The gain is marked present before its value is read, and
  // an element that exists must hold a "Gain" child, even if that child just says "Default".
  auto downmix_gain = [&](vimo::Optional<vimo_vpm_v1_ChannelDownmixGain_t>& gain) {
    gain = present(vimo_vpm_v1_ChannelDownmixGain_t{});
    return ctx.required_child("Gain", [&] { return read_downmix_gain(ctx, gain.value); });
  };
  if (!ctx.optional_child("Primary", [&] { return downmix_gain(update.primary_gain); })) return false;
  if (!ctx.optional_child("Secondary", [&] { return downmix_gain(update.secondary_gain); })) return false;
  return ctx.optional_child("IntraLayer", [&] {
    // Marked present first, so an "IntraLayer" element without gains still counts as given, and
    // read_intra_layer_gains then sets its default flag.
    update.intra_layer_gains = present(vimo_vpm_v1_IntraLayerGains_t{});
    return read_intra_layer_gains(ctx, update.intra_layer_gains.value);
  });
}

}  // namespace

vimo_channel_Id_t channel_id_of(const char* text) { return vimo::channel::id_of(text); }

// Accepts exactly "Ambi" plus one capital letter from the table and returns the letter's position:
// "AmbiW" gives 0, "AmbiY" gives 2 and "AmbiR" gives 4. Null, longer texts and other letters give
// the NONE id.
vimo_ambisonics_channel_Id_t ambisonics_id_of(const char* text) {
  static constexpr char kLetters[] = "WXYZRSTUVKLMNOPQ";
  // The order of these tests matters. Four matching characters prove that text[4] can be read, and
  // a text[4] other than the terminator proves the same for text[5]. Without the terminator test,
  // strchr would also match the end of kLetters and yield an index past the last letter.
  if (text == nullptr || std::strncmp(text, "Ambi", 4) != 0 || text[4] == '\0' || text[5] != '\0')
    return VIMO_AMBISONICS_CHANNEL_ID_NONE;
  const char* letter = std::strchr(kLetters, text[4]);
  if (letter == nullptr) return VIMO_AMBISONICS_CHANNEL_ID_NONE;
  return static_cast<vimo_ambisonics_channel_Id_t>(letter - kLetters);
}

// Splits a bed element in two: identity, names and channel layout go to `bed`, while the gains and
// downmix values go to `update`, which refers back to the bed by id. One variant is created, and
// its channel payload is chosen by the content type.
bool read_bed(ElementContext& ctx, vimo_vpm_v1_Bed_t& bed, vimo_vpm_v1_BedUpdate_t& update) {
  if (ctx.required_attribute("id") == nullptr || !ctx.read_unsigned_attribute("id", bed.id)) return false;
  update.reference = bed.id;
  // Must equal the id given to the single variant below.
  update.variant_id = 0;
  if (!ctx.optional_child("Names", [&] { return read_names(ctx, bed.names); })) return false;
  // A bed without a "Gain" element plays at 0 dB, and the update still carries that gain as
  // present.
  update.gain = present(vimo_Gain_t{0, 0.0f});
  if (!ctx.optional_child("Gain", [&] { return read_gain(ctx, update.gain.value); })) return false;
  if (!ctx.optional_field("GainInteractivity", bed.gain_interactivity, &read_gain_interactivity)) return false;
  // Index 0 is "Plain", the type of a bed that names none.
  int32_t content_type = 0;
  if (!ctx.optional_child("ContentType", [&] { return ctx.read_enum_text(kContentTypes, content_type); })) return false;
  if (!ctx.allocate(bed.variants, 1)) return false;
  vimo_vpm_v1_BedVariant_t& variant = bed.variants.data[0];
  variant.id = 0;
  auto& channels = variant.channels;
  // The cases are positions in kContentTypes. Plain and VimoCodec share one payload type and
  // differ in the tag and the union member used; the two ambisonics types differ in channel order
  // alone. Reordering the table means renumbering these cases.
  switch (content_type) {
    case 0:
    case 3: {
      // The tag has to match the payload selected on the next line, since readers of the variant
      // go by it.
      channels.tag = content_type == 0 ? VIMO_VPM_V1_BED_CHANNELS_PLAIN : VIMO_VPM_V1_BED_CHANNELS_VIMO_CODEC;
      auto& payload = content_type == 0 ? channels.plain : channels.vimo_codec;
      return read_bed_channels(ctx, payload, update);
    }
    case 1:
    case 2:
      channels.tag = VIMO_VPM_V1_BED_CHANNELS_AMBISONICS;
      channels.ambisonics.channel_order =
          content_type == 1 ? VIMO_VPM_V1_CHANNEL_ORDER_FUMA : VIMO_VPM_V1_CHANNEL_ORDER_AMBIX;
      return read_ambisonics_channels(ctx, channels.ambisonics);
    default:
      channels.tag = VIMO_VPM_V1_BED_CHANNELS_BINAURAL;
      return read_binaural_channels(ctx, channels.binaural);
  }
}

bool read_bed_channels(ElementContext& ctx, vimo_vpm_v1_BedConfigurationChannels_t& channels,
                       vimo_vpm_v1_BedUpdate_t& update) {
  if (!read_binaural_rendering_mode(ctx, channels.binaural_rendering_mode)) return false;
  return ctx.required_child("Channels", [&] {
    const uint64_t count = ctx.count_children("Channel");
    if (count == 0) return false;
    if (count > max_bed_channels) {
      ctx.error() << "Up to " << max_bed_channels << " channels can be declared";
      return false;
    }
    // The two lists run in parallel: entry i of both comes from the same Channel element, so they
    // need the same length.
    if (!ctx.allocate(channels.channels, count) || !ctx.allocate(update.channels, count)) return false;
    return ctx.for_each_child(
        "Channel", [&](uint64_t i) { return read_channel(ctx, channels.channels.data[i], update.channels.data[i]); });
  });
}

// Fills the fixed description and the changeable values of one channel together. The id comes
// first because the update repeats it and the default downmix depends on it.
bool read_channel(ElementContext& ctx, vimo_vpm_v1_Channel_t& channel, vimo_vpm_v1_ChannelUpdate_t& update) {
  if (ctx.required_attribute("target") == nullptr) return false;
  channel.id = channel_id_of(ctx.current()->Attribute("target"));
  if (channel.id == VIMO_CHANNEL_ID_NONE) return false;
  update.id = channel.id;
  update.gain = present(vimo_Gain_t{0, 0.0f});
  if (!ctx.optional_child("Gain", [&] { return read_gain(ctx, update.gain.value); })) return false;
  if (!ctx.optional_child("OnScreen", [&] { return ctx.read_bool_text(channel.is_on_screen); })) return false;
  // Starts from the defaults for this loudspeaker; a "Downmix" element then overwrites the parts
  // it names and leaves the others as they are.
  update.downmix = present(model::default_channel_downmix(channel.id));
  if (!ctx.optional_child("Downmix", [&] { return read_channel_downmix(ctx, channel.downmix, update.downmix.value); }))
    return false;
  return ctx.required_child("SourceIdRef", [&] { return ctx.read_unsigned_text(channel.source_id); });
}

bool read_ambisonics_channel(ElementContext& ctx, vimo_vpm_v1_AmbisonicsChannel_t& channel) {
  if (ctx.required_attribute("target") == nullptr) return false;
  channel.id = ambisonics_id_of(ctx.current()->Attribute("target"));
  if (channel.id == VIMO_AMBISONICS_CHANNEL_ID_NONE) return false;
  return ctx.required_child("SourceIdRef", [&] { return ctx.read_unsigned_text(channel.source_id); });
}

// Form used where a channel is declared: besides the gains it stores the movement of both top
// downmixes in `declared`.
bool read_channel_downmix(ElementContext& ctx, vimo_vpm_v1_ChannelDownmix_t& declared,
                          vimo_vpm_v1_ChannelDownmixUpdate_t& update) {
  if (!ctx.optional_child("TopToHeight",
                          [&] { return read_top_downmix(ctx, &declared.top_to_height, update.top_to_height); }))
    return false;
  if (!ctx.optional_child("TopToLower",
                          [&] { return read_top_downmix(ctx, &declared.top_to_lower, update.top_to_lower); }))
    return false;
  return read_layer_downmix_gains(ctx, update);
}

// Form used for an update alone. Passing null for the movement tells read_top_downmix not to ask
// for a "movement" attribute.
bool read_channel_downmix_update(ElementContext& ctx, vimo_vpm_v1_ChannelDownmixUpdate_t& update) {
  if (!ctx.optional_child("TopToHeight", [&] { return read_top_downmix(ctx, nullptr, update.top_to_height); }))
    return false;
  if (!ctx.optional_child("TopToLower", [&] { return read_top_downmix(ctx, nullptr, update.top_to_lower); }))
    return false;
  return read_layer_downmix_gains(ctx, update);
}

bool read_top_downmix(ElementContext& ctx, vimo::Optional<vimo_vpm_v1_TopDownmixMovement_t>* movement,
                      vimo::Optional<vimo_vpm_v1_TopDownmix_t>& update) {
  // Replaces any default downmix with an empty one before the gains are read, so old and new gains
  // cannot mix.
  update = present(vimo_vpm_v1_TopDownmix_t{});
  if (movement != nullptr) {
    movement->valid = 1;
    if (ctx.required_attribute("movement") == nullptr) return false;
    const char* text = ctx.current()->Attribute("movement");
    int32_t value = 5;  // outside the table: judged by validation
    // The loop has no early exit, which is harmless because the names differ and at most one can
    // match.
    for (int32_t i = 0; i < 5; ++i)
      if (std::strcmp(text, kMovements[i]) == 0) value = i;
    movement->value = static_cast<vimo_vpm_v1_TopDownmixMovement_t>(value);
  }
  return read_top_downmix_gains(ctx, update.value);
}

// Having no "Gain" children is the way to ask for the default gains, which is why the word
// "Default" is refused inside the list. With two children, for example, count becomes 2 and
// is_default 0.
bool read_top_downmix_gains(ElementContext& ctx, vimo_vpm_v1_TopDownmix_t& out) {
  const uint64_t count = ctx.count_children("Gain");
  // The gains live in a fixed array, so a larger count must be refused before it is stored or used
  // as an index.
  if (count > out.gains.capacity()) return false;
  out.gains.count = count;
  out.is_default = count == 0 ? 1 : 0;
  return ctx.for_each_child("Gain", [&](uint64_t i) { return read_gain_without_default(ctx, out.gains.data[i]); });
}

// Follows the same rules as read_top_downmix_gains: an empty list means default, and the fixed
// capacity limits the count.
bool read_intra_layer_gains(ElementContext& ctx, vimo_vpm_v1_IntraLayerGains_t& out) {
  const uint64_t count = ctx.count_children("Gain");
  if (count > out.values.capacity()) return false;
  out.values.count = count;
  out.is_default = count == 0 ? 1 : 0;
  return ctx.for_each_child("Gain", [&](uint64_t i) { return read_gain_without_default(ctx, out.values.data[i]); });
}

// Drops the "Default" flag, so afterwards a "Default" text cannot be told from a written 0 dB.
bool read_gain(ElementContext& ctx, vimo_Gain_t& out) {
  bool is_default = false;
  return read_gain_text(ctx, GainForm::kGain, out, is_default);
}

// Here "Default" means muted, the same value read_object assumes when the element is absent.
bool read_lfe_gain(ElementContext& ctx, vimo_Gain_t& out) {
  bool is_default = false;
  return read_gain_text(ctx, GainForm::kLfe, out, is_default);
}

// Keeps the "Default" flag beside the gain, so that a default can be told from an explicit "Mute"
// although both hold a muted value.
bool read_downmix_gain(ElementContext& ctx, vimo_vpm_v1_ChannelDownmixGain_t& out) {
  bool is_default = false;
  if (!read_gain_text(ctx, GainForm::kGain, out.value, is_default)) return false;
  out.is_default = is_default ? 1 : 0;
  // kGain has just turned "Default" into 0 dB; this replaces it with mute.
  if (is_default) out.value = kMuted;
  return true;
}

// For gain lists, where the default is expressed by leaving the list empty.
bool read_gain_without_default(ElementContext& ctx, vimo_Gain_t& out) {
  bool is_default = false;
  return read_gain_text(ctx, GainForm::kWithoutDefault, out, is_default);
}

}  // namespace vimo::vpm::v1::reader::xml
