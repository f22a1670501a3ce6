
/*
 * Checks, searches and copies plain lists of channels, objects, streams and names for the
 * configuration steps, and keeps no state of its own. The coverage checks and find_channel go
 * through has_variant_bit to decide whether a channel belongs to a variant, so a change there
 * moves them together. The searches return a pointer into the caller's range, or null for no
 * match, so the result lasts no longer than that range. copy_names joins is_language_code and
 * allocate_text and hands its list over once it is complete.
 */
#include "v3denc/encode/zu/config_utilities.h"

#include <cctype>

#include "comp/base/channel_mask.h"
#include "core/std/debug_check.h"

namespace vimo::v3denc::v1::encode::zu {
namespace {

bool contains(std::span<const uint64_t> streams, uint64_t stream) {
  return std::find(streams.begin(), streams.end(), stream) != streams.end();
}

}  // namespace

bool is_language_code(const char (&code)[3]) {
  // The cast matters where char is signed: isalpha is undefined for a negative value other than
  // EOF. The array holds three letters without a terminator, so it must not be read as a C string.
  return std::all_of(std::begin(code), std::end(code),
                     [](char c) { return std::isalpha(static_cast<unsigned char>(c)) != 0; });
}

vimo_ReturnCode_t require(const ConcurrentConfig& config, bool condition, const char* text) {
  if (condition) return VIMO_RC_OK;
  config.sender.send_composed(vimo_v3denc_v1_parameter_MessageType_Error, std::nullopt, VIMO_RC_ERROR, text);
  // The text is a literal of the caller's: it lasts as a reason must.
  return ::vimo::debug::note_failure(VIMO_RC_ERROR, __FILE__, __LINE__, text);
}

char* allocate_text(const ConcurrentConfig& config, uint64_t n) {
  if (config.zu == nullptr || n > UINT32_MAX) return nullptr;
  // The memory belongs to the manager, and nothing here gives it back, not even when a later step
  // of the caller fails.
  void* memory = config.zu->manager().allocate(n, 1);
  if (memory == nullptr) return nullptr;
  // copy_names relies on these zeros for its terminator.
  std::memset(memory, 0, n);
  return static_cast<char*>(memory);
}

bool copy_names(const ConcurrentConfig& config, vimo::Vector<vimo_zu_schema_Name_t>& names,
                const vimo::Vector<vimo_vpm_v1_Name_t>& source) {
  // A list that already has names is refused, as the assignment at the end would replace it.
  if (names.count != 0 || config.zu == nullptr) return false;
  vimo::Vector<vimo_zu_schema_Name_t> out{0, nullptr};
  if (!vimo::zu::schema::resize_array(out, source.count, config.zu->manager())) return false;
  for (uint64_t i = 0; i < source.count; ++i) {
    const vimo_vpm_v1_Name_t& name = source.data[i];
    if (!is_language_code(name.language_code)) return false;
    const char* value = name.value != nullptr ? name.value : "";
    const uint64_t length = std::strlen(value);
    char* text = allocate_text(config, length + 1);
    // Built in `out` first, so any failure in the loop leaves `names` empty rather than half
    // filled.
    if (text == nullptr) return false;
    // For "Main" the length is 4: five bytes are allocated, four are copied, and the fifth stays
    // zero as the terminator. A null value becomes an empty text of one zero byte.
    std::memcpy(text, value, length);
    vimo_zu_schema_Name_t& n = out.data[i];
    std::memcpy(n.lang, name.language_code, 3);
    n.value.is_first_part = 1;
    n.value.is_last_part = 1;
    // The stored text keeps its terminator; the coded part does not.
    n.value.part = {length, text};
  }
  names = out;
  return true;
}

bool is_rated(int32_t type) {
  return type == VIMO_VPM_V1_ZU_V1_WAVEFORM_CODING_TYPE_TRANSPARENT ||
         type == VIMO_VPM_V1_ZU_V1_WAVEFORM_CODING_TYPE_LOSSY;
}

bool has_variant_bit(uint8_t mask, uint64_t k) {
  // k = 33 wraps to bit 1, so mask 2 gives true; k = 9 stays 9 and gives false for any mask.
  const uint64_t bit = k % 32;
  return bit < 8 && (mask & (1u << bit)) != 0;
}

bool covers_variant(std::span<const vimo_zu_schema_Channel_t> channels, uint64_t v, std::span<const uint64_t> streams) {
  return std::all_of(channels.begin(), channels.end(), [&](const vimo_zu_schema_Channel_t& ch) {
    return !has_variant_bit(ch.variant_mask, v) || contains(streams, ch.audio_stream_idx);
  });
}

bool covers_variant_without_lfe(std::span<const vimo_zu_schema_Channel_t> channels, uint64_t v,
                                std::span<const uint64_t> streams) {
  return std::all_of(channels.begin(), channels.end(), [&](const vimo_zu_schema_Channel_t& ch) {
    return !has_variant_bit(ch.variant_mask, v) || is_lfe_channel(ch.id) || contains(streams, ch.audio_stream_idx);
  });
}

bool covers_objects(std::span<const vimo_zu_schema_Object_t> objects, std::span<const uint64_t> streams) {
  return std::all_of(objects.begin(), objects.end(),
                     [&](const vimo_zu_schema_Object_t& o) { return contains(streams, o.audio_stream_idx); });
}

const uint64_t* find_stream(std::span<const uint64_t> streams, const std::optional<uint64_t>& value) {
  if (!value) return nullptr;
  const auto it = std::find(streams.begin(), streams.end(), *value);
  return it == streams.end() ? nullptr : &*it;
}

const vimo_zu_schema_Channel_t* find_channel(std::span<const vimo_zu_schema_Channel_t> channels, vimo_channel_Id_t id,
                                             uint64_t v) {
  // The id alone is not enough, since a bed can hold one channel id several times, once per
  // variant.
  const auto it = std::find_if(channels.begin(), channels.end(), [&](const vimo_zu_schema_Channel_t& ch) {
    return ch.id == id && has_variant_bit(ch.variant_mask, v);
  });
  return it == channels.end() ? nullptr : &*it;
}

const std::pair<uint64_t, uint64_t>* find_missing_pair(std::span<const std::pair<uint64_t, uint64_t>> pairs,
                                                       std::span<const std::pair<uint64_t, uint64_t>> others) {
  // Pairs compare in order: (3, 4) is not found by a (4, 3) in `others`.
  const auto it = std::find_if(pairs.begin(), pairs.end(), [&](const auto& p) {
    return std::find(others.begin(), others.end(), p) == others.end();
  });
  return it == pairs.end() ? nullptr : &*it;
}

}  // namespace vimo::v3denc::v1::encode::zu
