#pragma once
// The words a production-metadata document writes for enumerated values. The
// position of a word in its table is the value it stands for; values without
// a word cannot be written in a document. Constant data, read without locks.

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace vimo::vpm::v1::reader::xml {

// Attribute "type" of "Encoder": only the Zu encode has a word.
inline constexpr const char* const encode_type_names[] = {"Vimo-Zu"};

// Element "Kind" of "Object".
inline constexpr const char* const object_kind_names[] = {
    "None", "Dialog", "Music", "Effect", "Ambiance", "Mixed", "Commentary", "Hearing impaired", "Audio description"};

// Elements "Standard", "Method" and "Normalization" of "Loudness"; the
// reserved values have no word.
inline constexpr const char* const loudness_standard_names[] = {"R128", "A85", "TRB32", "OP59", "ITU1770-4", "Manual"};
inline constexpr const char* const loudness_method_names[] = {"ITU-R BS.1770-4", "User", "dB RMS"};
inline constexpr const char* const loudness_normalization_names[] = {"Not Normalized", "File", "Live"};

// Element "Target" of "LoudnessDataSet": programme, first and second downmix
// (the album data set has no word).
inline constexpr const char* const loudness_target_names[] = {"Original", "Downmix1", "Downmix2"};

// Attribute "selection" of "Level": the index into a data set's levels.
inline constexpr const char* const loudness_level_names[] = {
    "Program Integrated",    "Program Loudness Range", "Program Short Term",
    "Program Momentary",     "Program True Peak",      "Program Short Term Max",
    "Program Momentary Max", "Program True Peak Max",  "Speech Integrated"};

// Elements "BitRateType" and "Performance" of "Encoder" and "WaveformCoding"
// of "EncodeGroup". Each performance word selects the model its name says.
inline constexpr const char* const bit_rate_type_names[] = {"CBR", "CVBR"};
inline constexpr const char* const performance_type_names[] = {"MaximumEfficiency", "JustInTime", "MaximumSpeed"};
inline constexpr const char* const waveform_coding_type_names[] = {"Lossless", "Transparent", "Lossy", "VimoCodec"};

// The position of the first word of the same length and bytes as the text;
// case-sensitive, nothing trimmed. Nothing when no word matches.
std::optional<int32_t> find_value_name(std::span<const char* const> table, std::string_view text);

}  // namespace vimo::vpm::v1::reader::xml
