/*
 * Collects the settings of a writer and checks them before any output starts. config_from_static
 * validates the caller's parameter struct, then feeds it through the chained setters. Setters
 * return the object and not a status, so a failed stream copy shows only as an empty synchro,
 * which has to be tested afterwards. The writer later calls check_rates and config_tool_text on
 * the result.
 */
#include "comp/zu/mp4/writer/interface.h"

#include <algorithm>
#include <cstring>

#include "comp/zu/mp4/writer/track_state.h"
#include "comp/zu/user/record_copy.h"
#include "core/std/debug_check.h"

namespace vimo::zu::mp4::writer {

Config::Config() : manager(memory::Manager::heap()) {}

Config& Config::set_mode(uint32_t mode) {
  output_mode = mode;
  return *this;
}

Config& Config::set_file_name(const std::string& utf8) {
  output_path_utf8 = utf8;
  std::replace(output_path_utf8.begin(), output_path_utf8.end(), '\\', '/');
  // Going through u8string makes the path read the bytes as UTF-8 instead of the platform's narrow
  // encoding.
  output_path = std::filesystem::path(std::u8string(output_path_utf8.begin(), output_path_utf8.end()));
  return *this;
}

Config& Config::set_stream_info(const synchro::Metadata& metadata) {
  synchro::Metadata copy{};
  // Cleared first, so that a failed copy cannot leave the previous description in place.
  synchro.reset();
  if (!vpm::v1::copy_stream_description(metadata, copy, manager)) return *this;
  synchro = copy;
  const uint32_t maximum = metadata.vzud_box.maximum_stream_info.sample_rate;
  const uint32_t current = metadata.vzud_box.current_stream_info.sample_rate;
  // 96000 over 48000 gives 2 and equal rates give 1. The division drops a remainder, so 96000 over
  // 44100 also gives 2; check_rates refuses that pair unless rate scaling is off.
  rate_ratio = maximum != current ? (current == 0 ? 0 : maximum / current) : 1;
  return *this;
}

Config& Config::set_flag_b(bool value) {
  no_playlist = value;
  return *this;
}

Config& Config::set_value(std::optional<uint64_t> ms) {
  // An empty argument keeps the value set earlier; the other optional setters do the same.
  if (ms) max_fragment_duration = ms;
  return *this;
}

Config& Config::set_optional_pair(std::optional<uint64_t> samples) {
  if (samples) content_length = samples;
  return *this;
}

Config& Config::set_encoder_version(const synchro::EncoderVersion& version) {
  synchro::EncoderVersion copy = version;
  const char* const texts[3] = {version.library, version.interface, version.build_hash};
  const char** targets[3] = {&copy.library, &copy.interface, &copy.build_hash};
  for (int i = 0; i < 3; ++i) {
    // The text is stored before its c_str is taken, since assigning may move the characters. A
    // null text stays null in the copy and does not become an empty string.
    version_texts_[i] = texts[i] != nullptr ? texts[i] : "";
    *targets[i] = texts[i] != nullptr ? version_texts_[i].c_str() : nullptr;
  }
  encoder_version = copy;
  return *this;
}

Config& Config::set_flag_a(bool value) {
  no_rate_scaling = value;
  return *this;
}

Config& Config::set_max_chunk_size(std::optional<uint64_t> bytes) {
  if (bytes) max_chunk_size = bytes;
  return *this;
}

Config& Config::set_expected_payload_size(std::optional<uint64_t> bytes) {
  if (bytes) expected_payload_size = bytes;
  return *this;
}

Config& Config::set_creation_time(int64_t ticks) {
  creation_time = ticks;
  return *this;
}

Config& Config::set_string_list(std::vector<std::string> versions) {
  custom_versions = std::move(versions);
  return *this;
}

vimo_ReturnCode_t Config::check_rates() const {
  if (!synchro) return VIMO_ZU_V1_MP4_RC_SYNCHRO_METADATA_MISSING;
  if (no_rate_scaling) return VIMO_RC_OK;
  const uint32_t maximum = synchro->vzud_box.maximum_stream_info.sample_rate;
  const uint32_t current = synchro->vzud_box.current_stream_info.sample_rate;
  // A current rate of 0 passes here, which also keeps the remainder below from dividing by zero;
  // the fragmented writer refuses it itself.
  if (maximum == current || current == 0) return VIMO_RC_OK;
  if (maximum < current || maximum % current != 0) return VIMO_ZU_V1_MP4_RC_UNSUPPORTED_SAMPLE_RATE;
  return VIMO_RC_OK;
}

std::string config_tool_text(const Config& config) {
  if (!config.encoder_version) return {};
  const synchro::EncoderVersion& v = *config.encoder_version;
  return tool_text(v.library, v.interface, v.major, v.minor, v.patch, v.beta, v.build_hash);
}

// Mode and path are tested before the config is touched; a later failure leaves it partly filled.
vimo_ReturnCode_t config_from_static(const vimo_zu_mp4_v1_writer_parameter_Static_t& p, int64_t now_ticks,
                                     Config& config) {
  if (p.output_mode < 0 || p.output_mode > 3) return VIMO_ZU_V1_MP4_RC_INVALID_OUTPUT_MODE;
  if (p.output_path == nullptr) return VIMO_ZU_V1_MP4_RC_CANNOT_OPEN_OUTPUT_FILE;
  auto optional = [](const vimo::Optional<uint32_t>& v, uint64_t scale) {
    // Widened to 64 bits before scaling: 5000 times 1000000 is 5000000000, which 32 bits cannot
    // hold.
    return v.has_value() ? std::optional<uint64_t>(uint64_t{v.value} * scale) : std::nullopt;
  };
  config.set_mode(static_cast<uint32_t>(p.output_mode)).set_file_name(p.output_path).set_stream_info(p.synchro);
  if (!config.synchro) return VIMO_FAIL(VIMO_RC_ERROR, "no stream description to write");
  std::vector<std::string> versions;
  // A null entry becomes an empty text, because a std::string must not be built from null.
  for (uint64_t i = 0; i < p.custom_versions.count; ++i)
    versions.emplace_back(p.custom_versions.data[i] != nullptr ? p.custom_versions.data[i] : "");
  config.set_flag_b(p.no_playlist != 0)
      .set_value(optional(p.max_fragment_duration, 1))
      .set_optional_pair(optional(p.content_length, 1))
      .set_encoder_version(p.synchro.encoder_version)
      .set_flag_a(p.no_rate_scaling != 0)
      .set_max_chunk_size(optional(p.max_chunk_size, 1000000))
      .set_expected_payload_size(optional(p.expected_payload_size, 1000000))
      .set_creation_time(now_ticks)
      .set_string_list(std::move(versions));
  return VIMO_RC_OK;
}

}  // namespace vimo::zu::mp4::writer
