#pragma once
// Display names of engine enumerations: the top-downmix movement kinds of
// production metadata (validation messages) and the opcodes of the embedded
// metadata of the older codec (value dumps). Header-only constant tables, so
// that libraries below the encoder can print them too.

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
