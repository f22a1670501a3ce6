#include "comp/zu/schema/config_copy.h"

#include <cstring>
#include <type_traits>

#include "comp/vpm/copy.h"

namespace vimo::zu::schema {
namespace {

template <typename T>
void zero(T& value) {
  std::memset(static_cast<void*>(&value), 0, sizeof(T));
}

// Records without arrays, optionals or unions are copied whole.
template <typename T>
bool copy_plain(T& target, const T& source) {
  static_assert(std::is_trivially_copyable_v<T>);
  std::memcpy(static_cast<void*>(&target), static_cast<const void*>(&source), sizeof(T));
  return true;
}

// The value only when the flag is set; an absent value is zero whatever the
// source held.
template <typename T, typename F>
bool copy_optional(vimo::Optional<T>& target, const vimo::Optional<T>& source, F&& copy_value) {
  zero(target);
  target.valid = source.valid;
  if (source.valid == 0) return true;
  return copy_value(target.value, source.value);
}

template <typename T>
bool copy_optional(vimo::Optional<T>& target, const vimo::Optional<T>& source) {
  return copy_optional(target, source, [](T& d, const T& s) { return copy_plain(d, s); });
}

// One request of exactly count elements (also for count 0, whose null answer
// is no failure), then the elements in order.
template <typename T, typename F>
bool copy_vector(vimo::Vector<T>& target, const vimo::Vector<T>& source, const memory::Manager& manager,
                 F&& copy_element) {
  target.count = 0;
  target.data = nullptr;
  if (source.count != 0 && source.data == nullptr) return false;
  if (source.count > UINT32_MAX / sizeof(T)) return false;
  void* memory = manager.allocate(source.count * sizeof(T), alignof(T));
  if (source.count == 0) {
    target.data = static_cast<T*>(memory);
    return true;
  }
  if (memory == nullptr) return false;
  std::memset(memory, 0, source.count * sizeof(T));
  target.data = static_cast<T*>(memory);
  target.count = source.count;
  for (uint64_t i = 0; i < source.count; ++i)
    if (!copy_element(target.data[i], source.data[i])) return false;
  return true;
}

template <typename T>
bool copy_vector(vimo::Vector<T>& target, const vimo::Vector<T>& source, const memory::Manager& manager) {
  return copy_vector(target, source, manager, [](T& d, const T& s) { return copy_plain(d, s); });
}

bool copy_mono_top(vimo_zu_schema_MonoTopDownmix_t& d, const vimo_zu_schema_MonoTopDownmix_t& s) {
  zero(d);
  d.tag = s.tag;
  switch (s.tag) {
    case VIMO_ZU_SCHEMA_TOP_DOWNMIX_Corners:
      return copy_plain(d.corners, s.corners);
    case VIMO_ZU_SCHEMA_TOP_DOWNMIX_Trio:
      return copy_plain(d.trio, s.trio);
    case VIMO_ZU_SCHEMA_TOP_DOWNMIX_Front:
      return copy_plain(d.front, s.front);
    default:
      return false;  // the union has no such alternative: an invalid value
  }
}

bool copy_stereo_top(vimo_zu_schema_StereoTopDownmix_t& d, const vimo_zu_schema_StereoTopDownmix_t& s) {
  zero(d);
  d.tag = s.tag;
  switch (s.tag) {
    case VIMO_ZU_SCHEMA_TOP_DOWNMIX_Corners:
      return copy_plain(d.corners, s.corners);
    case VIMO_ZU_SCHEMA_TOP_DOWNMIX_Front:
      return copy_plain(d.front, s.front);
    case VIMO_ZU_SCHEMA_TOP_DOWNMIX_Mid:
      return copy_plain(d.mid, s.mid);
    default:
      return false;
  }
}

bool copy_downmix(vimo_zu_schema_ChannelDownmix_t& d, const vimo_zu_schema_ChannelDownmix_t& s) {
  zero(d);
  if (!copy_optional(d.mono_top_to_height, s.mono_top_to_height, copy_mono_top)) return false;
  if (!copy_optional(d.mono_top_to_lower, s.mono_top_to_lower, copy_mono_top)) return false;
  if (!copy_optional(d.stereo_top_to_height, s.stereo_top_to_height, copy_stereo_top)) return false;
  if (!copy_optional(d.stereo_top_to_lower, s.stereo_top_to_lower, copy_stereo_top)) return false;
  if (!copy_optional(d.primary_gain, s.primary_gain)) return false;
  if (!copy_optional(d.secondary_gain, s.secondary_gain)) return false;
  return copy_optional(d.intra_layer_gains, s.intra_layer_gains, [](auto& dv, const auto& sv) {
    if (sv.count > sv.capacity()) return false;
    zero(dv);
    dv.count = sv.count;
    for (uint64_t i = 0; i < sv.count; ++i) dv.data[i] = sv.data[i];
    return true;
  });
}

bool copy_channel(vimo_zu_schema_Channel_t& d, const vimo_zu_schema_Channel_t& s) {
  zero(d);
  d.id = s.id;
  d.audio_stream_idx = s.audio_stream_idx;
  d.variant_mask = s.variant_mask;
  d.gain = s.gain;
  d.is_on_screen = s.is_on_screen;
  return copy_optional(d.downmix, s.downmix, copy_downmix);
}

class Copier {
 public:
  explicit Copier(const memory::Manager& manager) : m_(manager) {}

  bool names(vimo::Vector<vimo_zu_schema_Name_t>& d, const vimo::Vector<vimo_zu_schema_Name_t>& s) {
    return copy_vector(d, s, m_, [this](vimo_zu_schema_Name_t& dn, const vimo_zu_schema_Name_t& sn) {
      std::memcpy(dn.lang, sn.lang, sizeof(dn.lang));
      dn.value.is_first_part = sn.value.is_first_part;
      dn.value.is_last_part = sn.value.is_last_part;
      return copy_vector(dn.value.part, sn.value.part, m_);
    });
  }

  bool bed(vimo_zu_schema_Bed_t& d, const vimo_zu_schema_Bed_t& s) {
    zero(d);
    if (!names(d.names, s.names)) return false;
    if (!copy_optional(d.gain_interactivity, s.gain_interactivity)) return false;
    d.allow_binaural_rendering = s.allow_binaural_rendering;
    d.compensate_head_movement = s.compensate_head_movement;
    d.config.tag = s.config.tag;
    switch (s.config.tag) {
      case VIMO_ZU_SCHEMA_BED_CONFIG_Channels:
        return copy_bed_channels(d.config.channels, s.config.channels, m_);
      case VIMO_ZU_SCHEMA_BED_CONFIG_Ambisonics: {
        auto& da = d.config.ambisonics;
        const auto& sa = s.config.ambisonics;
        da.variants[0] = sa.variants[0];
        da.channel_order = sa.channel_order;
        return copy_vector(da.channels, sa.channels, m_);
      }
      default:
        return false;
    }
  }

  bool object(vimo_zu_schema_Object_t& d, const vimo_zu_schema_Object_t& s) {
    zero(d);
    if (!copy_optional(d.daw_info, s.daw_info)) return false;
    d.audio_stream_idx = s.audio_stream_idx;
    d.is_snapped_to_nearest_speaker = s.is_snapped_to_nearest_speaker;
    d.is_on_screen = s.is_on_screen;
    d.lfe_gain = s.lfe_gain;
    if (!copy_vector(d.gains, s.gains, m_)) return false;
    if (!copy_vector(d.positions, s.positions, m_)) return false;
    if (!copy_vector(d.spreads, s.spreads, m_)) return false;
    return copy_optional(d.zone_exclusion, s.zone_exclusion, [](auto& dz, const auto& sz) {
      for (size_t i = 0; i < 16; ++i)
        if (!copy_optional(dz[i], sz[i])) return false;
      return true;
    });
  }

  bool object_group(vimo_zu_schema_ObjectGroup_t& d, const vimo_zu_schema_ObjectGroup_t& s) {
    zero(d);
    if (!names(d.names, s.names)) return false;
    if (!copy_optional(d.language, s.language)) return false;
    if (!copy_optional(d.gain_interactivity, s.gain_interactivity)) return false;
    if (!copy_optional(d.position_interactivity, s.position_interactivity)) return false;
    d.allow_binaural_rendering = s.allow_binaural_rendering;
    d.compensate_head_movement = s.compensate_head_movement;
    return copy_vector(d.objects, s.objects, m_, [this](auto& dobj, const auto& sobj) { return object(dobj, sobj); });
  }

  bool program(vimo_zu_schema_Program_t& d, const vimo_zu_schema_Program_t& s) {
    zero(d);
    if (!copy_optional(d.profile, s.profile)) return false;
    if (!names(d.names, s.names)) return false;
    if (!copy_optional(d.kind, s.kind)) return false;
    d.is_native_content = s.is_native_content;
    if (!copy_vector(d.beds, s.beds, m_)) return false;
    if (!copy_vector(d.object_groups, s.object_groups, m_)) return false;
    if (!copy_vector(d.switch_group_idxs, s.switch_group_idxs, m_)) return false;
    if (!copy_optional(d.loudness, s.loudness, [](auto& dl, const auto& sl) { return vpm::v1::copy_loudness(dl, sl); }))
      return false;
    if (!copy_optional(d.dynamic_range_control, s.dynamic_range_control,
                       [this](auto& dd, const auto& sd) { return copy_vector(dd.payload, sd.payload, m_); }))
      return false;
    if (!copy_optional(d.downmix_mode, s.downmix_mode)) return false;
    return copy_optional(d.fallback_bed_idx, s.fallback_bed_idx);
  }

  bool switch_group(vimo_zu_schema_SwitchGroup_t& d, const vimo_zu_schema_SwitchGroup_t& s) {
    zero(d);
    if (!names(d.names, s.names)) return false;
    return copy_vector(d.elements, s.elements, m_, [this](auto& de, const auto& se) {
      zero(de);
      if (!names(de.names, se.names)) return false;
      if (!copy_optional(de.language, se.language)) return false;
      if (!copy_vector(de.object_groups, se.object_groups, m_)) return false;
      return copy_vector(de.beds, se.beds, m_);
    });
  }

  bool extension(vimo_zu_user_Extension_t& d, const vimo_zu_user_Extension_t& s) {
    zero(d);
    d.tag = s.tag;
    switch (s.tag) {
      case VIMO_ZU_USER_EXTENSION_VimoMatic:
        return copy_plain(d.vimo_matic, s.vimo_matic);
      case VIMO_ZU_USER_EXTENSION_VimoHeadphones:
        return copy_plain(d.vimo_headphones, s.vimo_headphones);
      case VIMO_ZU_USER_EXTENSION_VimoEncoderVersion:
        return copy_plain(d.vimo_encoder_version, s.vimo_encoder_version);
      case VIMO_ZU_USER_EXTENSION_VimoEncodingDateTime:
        return copy_plain(d.vimo_encoding_date_time, s.vimo_encoding_date_time);
      case VIMO_ZU_USER_EXTENSION_Unknown:
        d.unknown.vendor = s.unknown.vendor;
        d.unknown.vendor_category = s.unknown.vendor_category;
        return copy_vector(d.unknown.payload, s.unknown.payload, m_);
      default:
        return false;
    }
  }

  bool config(vimo_zu_schema_Config_t& d, const vimo_zu_schema_Config_t& s) {
    zero(d);
    // The header holds two optionals besides plain fields.
    copy_plain(d.header, s.header);
    copy_optional(d.header.truncated_block_size, s.header.truncated_block_size);
    copy_optional(d.header.stream_switch, s.header.stream_switch);
    auto& dd = d.data;
    const auto& sd = s.data;
    if (!copy_vector(dd.programs, sd.programs, m_, [this](auto& a, const auto& b) { return program(a, b); }))
      return false;
    if (!copy_vector(dd.beds, sd.beds, m_, [this](auto& a, const auto& b) { return bed(a, b); })) return false;
    if (!copy_vector(dd.object_groups, sd.object_groups, m_,
                     [this](auto& a, const auto& b) { return object_group(a, b); }))
      return false;
    if (!copy_vector(dd.switch_groups, sd.switch_groups, m_,
                     [this](auto& a, const auto& b) { return switch_group(a, b); }))
      return false;
    return copy_vector(dd.extensions, sd.extensions, m_, [this](auto& a, const auto& b) { return extension(a, b); });
  }

 private:
  const memory::Manager& m_;
};

}  // namespace

bool copy_config(vimo_zu_schema_Config_t& target, const vimo_zu_schema_Config_t& source,
                 const memory::Manager& manager) {
  return Copier(manager).config(target, source);
}

bool copy_bed_channels(vimo_zu_schema_BedConfigChannels_t& target, const vimo_zu_schema_BedConfigChannels_t& source,
                       const memory::Manager& manager) {
  zero(target);
  if (source.variants.count > source.variants.capacity()) return false;
  target.variants.count = source.variants.count;
  for (uint64_t i = 0; i < source.variants.count; ++i) target.variants.data[i] = source.variants.data[i];
  if (!copy_optional(target.binauralized_variant, source.binauralized_variant)) return false;
  return copy_vector(target.channels, source.channels, manager, copy_channel);
}

bool copy_bed(vimo_zu_schema_Bed_t& target, const vimo_zu_schema_Bed_t& source, const memory::Manager& manager) {
  return Copier(manager).bed(target, source);
}

bool copy_object_group(vimo_zu_schema_ObjectGroup_t& target, const vimo_zu_schema_ObjectGroup_t& source,
                       const memory::Manager& manager) {
  return Copier(manager).object_group(target, source);
}

bool copy_names(vimo::Vector<vimo_zu_schema_Name_t>& target, const vimo::Vector<vimo_zu_schema_Name_t>& source,
                const memory::Manager& manager) {
  return Copier(manager).names(target, source);
}

bool copy_extension(vimo_zu_user_Extension_t& target, const vimo_zu_user_Extension_t& source,
                    const memory::Manager& manager) {
  return Copier(manager).extension(target, source);
}

}  // namespace vimo::zu::schema
