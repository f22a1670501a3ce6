/*
 * Translates between ids and text through two constant tables in which an entry's position is its
 * id. Lookups by id check the range before indexing and hand back the caller's fallback when it
 * fails; lookups by text scan a table from the start and return the first entry that matches in
 * either form. Nothing is allocated or changed, so a returned name is a string literal the caller
 * must not free, or the fallback pointer itself.
 */
#include "core/audio/channel_names.h"

#include <cstring>

namespace vimo::channel {

namespace {

struct ChannelName {
  const char* long_name;
  const char* short_name;
};

// Indexed by channel id.
constexpr ChannelName kChannels[VIMO_CHANNEL_ID_COUNT] = {
    {"Left", "L"},
    {"Right", "R"},
    {"Center", "C"},
    {"LFE", "LFE"},
    {"LeftSurround", "Ls"},
    {"RightSurround", "Rs"},
    {"CenterSurround", "Cs"},
    {"LeftBack", "Lb"},
    {"RightBack", "Rb"},
    {"HeightLeft", "HL"},
    {"HeightRight", "HR"},
    {"HeightCenter", "HC"},
    {"Top", "T"},
    {"HeightLeftSurround", "HLs"},
    {"HeightRightSurround", "HRs"},
    {"HeightCenterSurround", "HCs"},
    {"HeightLeftBack", "HLb"},
    {"HeightRightBack", "HRb"},
    {"LeftCenter", "LC"},
    {"RightCenter", "RC"},
    {"LFE2", "LFE2"},
    {"BottomLeft", "BL"},
    {"BottomRight", "BR"},
    {"BottomCenter", "BC"},
    {"BottomLeftSurround", "BLs"},
    {"BottomRightSurround", "BRs"},
    {"LeftWide", "Lw"},
    {"RightWide", "Rw"},
    {"TopLeft", "TL"},
    {"TopRight", "TR"},
    {"Mono", "M"},
};

// Indexed by ambisonic component; the short form is the last letter.
constexpr const char* kAmbisonics[VIMO_AMBISONICS_CHANNEL_ID_COUNT] = {
    "AmbiW", "AmbiX", "AmbiY", "AmbiZ", "AmbiR", "AmbiS", "AmbiT", "AmbiU",
    "AmbiV", "AmbiK", "AmbiL", "AmbiM", "AmbiN", "AmbiO", "AmbiP", "AmbiQ",
};
// Adding this to an entry's pointer skips to its last letter, "AmbiW" + 4 being "W", so no second
// table is needed. Every entry has to keep a four-character prefix for that to hold.
constexpr std::size_t kAmbisonicPrefix = 4;  // "Ambi"

}  // namespace

// Guards the indexing of kChannels in both name lookups. A negative id and VIMO_CHANNEL_ID_NONE
// both fail here.
bool is_known_id(vimo_channel_Id_t id) { return id >= 0 && static_cast<uint32_t>(id) < VIMO_CHANNEL_ID_COUNT; }

const char* long_name(vimo_channel_Id_t id, const char* fallback) {
  return is_known_id(id) ? kChannels[id].long_name : fallback;
}

const char* short_name(vimo_channel_Id_t id, const char* fallback) {
  return is_known_id(id) ? kChannels[id].short_name : fallback;
}

// Ambisonic names are not searched: "T" gives 12 (Top) here but 6 (AmbiT) in ambisonic_index_of,
// so the caller has to know which kind of name it holds.
vimo_channel_Id_t id_of(const char* text) {
  if (text == nullptr) return VIMO_CHANNEL_ID_NONE;
  for (uint32_t id = 0; id < VIMO_CHANNEL_ID_COUNT; ++id) {
    // Whole strings are compared, so "LFE" stops at id 3 and "LFE2" passes it and matches at 20.
    if (std::strcmp(text, kChannels[id].long_name) == 0 || std::strcmp(text, kChannels[id].short_name) == 0)
      return static_cast<vimo_channel_Id_t>(id);
  }
  return VIMO_CHANNEL_ID_NONE;
}

bool is_ambisonic_index(vimo_ambisonics_channel_Id_t index) {
  return index >= 0 && static_cast<uint32_t>(index) < VIMO_AMBISONICS_CHANNEL_ID_COUNT;
}

const char* ambisonic_name(vimo_ambisonics_channel_Id_t index, const char* fallback) {
  return is_ambisonic_index(index) ? kAmbisonics[index] : fallback;
}

vimo_ambisonics_channel_Id_t ambisonic_index_of(const char* text) {
  if (text == nullptr) return VIMO_AMBISONICS_CHANNEL_ID_NONE;
  for (uint32_t i = 0; i < VIMO_AMBISONICS_CHANNEL_ID_COUNT; ++i) {
    if (std::strcmp(text, kAmbisonics[i]) == 0 || std::strcmp(text, kAmbisonics[i] + kAmbisonicPrefix) == 0)
      return static_cast<vimo_ambisonics_channel_Id_t>(i);
  }
  return VIMO_AMBISONICS_CHANNEL_ID_NONE;
}

}  // namespace vimo::channel
