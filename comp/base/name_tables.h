#pragma once
// Display names of engine enumerations: the top-downmix movement kinds of
// production metadata (validation messages), the opcodes of the embedded
// metadata of the older codec (value dumps), and the kinds that production
// metadata and the codec's user records number alike (programme kinds,
// loudness standards and methods, ambisonic channel orders). Header-only
// constant tables, so that libraries below the encoder can print them too.

#include <array>
#include <cstdint>

namespace vimo::names {

struct NamedValue {
  uint32_t value;
  const char* name;
};

inline constexpr std::array<NamedValue, 5> kTopDownmixMovements = {{
    {0, "Corners"},
    {1, "Trio"},
    {2, "Front"},
    {3, "Mid"},
    {4, "Default"},
}};

// Sorted by value; values not listed have no name.
inline constexpr std::array<NamedValue, 59> kDazaOpcodes = {{
    {0, "Stop"},
    {1, "Dummy_16_1"},
    {2, "Dummy_8_1"},
    {3, "Dummy_16_2"},
    {4, "Dummy_8_2"},
    {14, "Dummy_32_14"},
    {30, "ChannelInputConf"},
    {31, "Dummy_8_3"},
    {64, "Attenuate"},
    {65, "LimitSimple"},
    {70, "SecondaryDownmixGains"},
    {71, "Vimomatic_PresetStrength"},
    {80, "RoomType"},
    {81, "Dummy_8_4"},
    {82, "Dummy_8_5"},
    {83, "Dummy_8_6"},
    {84, "Dummy_8_7"},
    {85, "Dummy_8_8"},
    {86, "Dummy_8_9"},
    {87, "Dummy_8_10"},
    {88, "Dummy_8_11"},
    {90, "Dummy_16_3"},
    {91, "Dummy_16_4"},
    {92, "Dummy_16_5"},
    {93, "Dummy_16_6"},
    {94, "Dummy_16_7"},
    {95, "Dummy_16_8"},
    {96, "Dummy_16_9"},
    {97, "Dummy_16_10"},
    {98, "Dummy_16_11"},
    {100, "EncoderVersion"},
    {101, "Dummy_24_1"},
    {102, "Dummy_24_2"},
    {103, "Dummy_24_3"},
    {104, "Dummy_24_4"},
    {105, "Dummy_24_5"},
    {106, "Dummy_24_6"},
    {107, "Dummy_24_7"},
    {108, "Dummy_24_8"},
    {110, "EncoderGitHash"},
    {111, "Dummy_32_1"},
    {112, "Dummy_32_2"},
    {113, "Dummy_32_3"},
    {114, "Dummy_32_4"},
    {115, "Dummy_32_5"},
    {116, "Dummy_32_6"},
    {117, "Dummy_32_7"},
    {118, "Dummy_32_8"},
    {128, "LoudnessProgram"},
    {129, "LoudnessRange"},
    {130, "LoudnessPeak"},
    {131, "LoudnessShort"},
    {132, "LoudnessMomentary"},
    {133, "LoudnessDialog"},
    {140, "Dummy_32_9"},
    {141, "Dummy_32_10"},
    {142, "Dummy_32_11"},
    {143, "Dummy_32_12"},
    {144, "Dummy_32_13"},
}};

// Texts of consecutive values from 0.
inline constexpr std::array<const char*, 12> kProgramKinds = {"IntegratedTVLoudspeaker",
                                                              "HighQualityLoudspeaker",
                                                              "MobileLoudspeaker",
                                                              "MobileHeadphones",
                                                              "HearingImpaired_Light",
                                                              "HearingImpaired_Heavy",
                                                              "VisuallyImpaired",
                                                              "SpokenSubtitle",
                                                              "LoudnessDRC",
                                                              "Other",
                                                              "EmergencyWarning_Optional",
                                                              "EmergencyWarning_Mandatory"};
inline constexpr std::array<const char*, 8> kLoudnessStandards = {
    "EBU_R_128", "ATSC_A_85", "ARIB_TR_B32", "FreeTV_OP_59", "ITU_R_BS_1770_4", "Manual", "_reserved1", "_reserved2"};
inline constexpr std::array<const char*, 4> kLoudnessMethods = {"ITU_R_BS_1770_4", "User", "DB_RMS", "_reserved"};
inline constexpr std::array<const char*, 2> kChannelOrders = {"FuMa", "AmbiX"};

// The text of `value` in a table of consecutive values from 0, else
// `fallback` (which may be null).
template <std::size_t N>
constexpr const char* text_at(const std::array<const char*, N>& texts, int64_t value, const char* fallback) {
  return value >= 0 && value < static_cast<int64_t>(N) ? texts[static_cast<std::size_t>(value)] : fallback;
}

template <std::size_t N>
constexpr const char* name_of(const std::array<NamedValue, N>& table, uint32_t value, const char* fallback) {
  for (const auto& entry : table)
    if (entry.name != nullptr && entry.value == value) return entry.name;
  return fallback;
}

// Name of a top-downmix movement kind, else `fallback` (which may be null).
constexpr const char* top_downmix_movement_name(uint32_t value, const char* fallback) {
  return name_of(kTopDownmixMovements, value, fallback);
}

// Name of an embedded-metadata opcode, else `fallback` (which may be null).
constexpr const char* daza_opcode_name(uint32_t value, const char* fallback) {
  return name_of(kDazaOpcodes, value, fallback);
}

}  // namespace vimo::names
