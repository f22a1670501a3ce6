#include "service/model/enc_hp_settings.h"

#include "service/json/json_tree.h"
#include "service/model/typed_reader.h"
#include "service/tables/settings_vocabulary.h"

namespace io::swagger::server::model {

namespace {

struct RoomValues {
  float roomSize;
  float speakerDistance;
  float reverbLevel;
  float earlyRevLevel;
  float reverbDamping;
};

// Room values of presets 0 to 3; preset 4 ("Custom") keeps the values it has.
constexpr RoomValues kRoomPresets[] = {
    {0.284f, 0.938f, -10.0f, -12.0f, 0.625f},  // Home Cinema
    {0.631f, 0.978f, -16.0f, -10.0f, 0.725f},  // Movie Theatre
    {0.157f, 0.721f, 0.0f, -10.0f, 0.825f},    // Lounge
    {1.0f, 0.802f, -17.0f, -11.0f, 0.5f},      // Concert Hall
};
// One room per preset before Custom, in the order of their ids.
static_assert(std::size(kRoomPresets) == hpRoomPresetNumber(hpRoomCustom) &&
              hpRoomPresetNumber(hpRoomHomeCinema) == 0 && hpRoomPresetNumber(hpRoomConcertHall) == 3);

}  // namespace

Enc_hp_settings::Enc_hp_settings() { setRoomPreset(0); }

void Enc_hp_settings::setRoomPreset(std::int32_t index) {
  RoomPreset_ = index;
  if (index < 0 || index >= static_cast<std::int32_t>(std::size(kRoomPresets))) return;
  const RoomValues& r = kRoomPresets[index];
  RoomSize_ = r.roomSize;
  SpeakerDistance_ = r.speakerDistance;
  ReverbLevel_ = r.reverbLevel;
  EarlyRevLevel_ = r.earlyRevLevel;
  ReverbDamping_ = r.reverbDamping;
}

std::string Enc_hp_settings::toJsonString() const {
  json_tree::Tree t;
  json_tree::putFloat(t, "HeadSize", HeadSize_);
  json_tree::putFloat(t, "RoomSize", RoomSize_);
  json_tree::putFloat(t, "SpeakerDistance", SpeakerDistance_);
  json_tree::putFloat(t, "ReverbLevel", ReverbLevel_);
  json_tree::putFloat(t, "EarlyRevLevel", EarlyRevLevel_);
  json_tree::putFloat(t, "ReverbDamping", ReverbDamping_);
  json_tree::putFloat(t, "HeadphoneLFElevel", HeadphoneLFElevel_);
  if (const std::string* name = findText(hpRoomPresetNames, RoomPreset_)) json_tree::putText(t, "RoomPreset", *name);
  json_tree::putInt(t, "PerformancePreset", PerformancePreset_);
  json_tree::putOnOff(t, "HP_OutputMultiWav", HP_OutputMultiWav_);
  json_tree::putOnOff(t, "HP_OutputFlac", HP_OutputFlac_);
  return json_tree::write(t);
}

void Enc_hp_settings::fromJsonString(const std::string& json) {
  typed_reader r(json);
  Enc_hp_settings s(*this);
  s.HeadSize_ = r.real32("HeadSize", 1.0f);
  s.RoomSize_ = r.real32("RoomSize", 0.5f);
  s.SpeakerDistance_ = r.real32("SpeakerDistance", 0.5f);
  s.ReverbLevel_ = r.real32("ReverbLevel", -6.0f);
  s.EarlyRevLevel_ = r.real32("EarlyRevLevel", -3.0f);
  s.ReverbDamping_ = r.real32("ReverbDamping", 0.5f);
  s.HeadphoneLFElevel_ = r.real32("HeadphoneLFElevel", -3.0f);
  const std::string preset = r.text("RoomPreset", textOf(hpRoomPresetNames, 0));
  s.RoomPreset_ = -1;
  for (const auto& [id, name] : hpRoomPresetNames.get()) {
    if (name == preset) {
      s.setRoomPreset(id);
      break;
    }
  }
  s.PerformancePreset_ = r.integer("PerformancePreset", 0);
  s.HP_OutputMultiWav_ = r.onOff("HP_OutputMultiWav", "on");
  s.HP_OutputFlac_ = r.onOff("HP_OutputFlac", "off");
  *this = std::move(s);
}

}  // namespace io::swagger::server::model
