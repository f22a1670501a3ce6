#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace io::swagger::server::model {

// Settings of the headphone (binaural) render (config key "Enc_HP"). A new
// object holds the room of preset 0.
class Enc_hp_settings {
 public:
  Enc_hp_settings(const Enc_hp_settings&) = default;
  Enc_hp_settings& operator=(const Enc_hp_settings&) = default;
  virtual ~Enc_hp_settings() = default;

  Enc_hp_settings();

  std::string toJsonString() const;
  // The room preset travels as its name; presets 0 to 3 overwrite the five
  // room values read, "Custom" keeps them, an unknown name leaves preset -1.
  // Throws json_tree::parse_error for text that is not JSON and then changes nothing.
  void fromJsonString(const std::string& json);

  // Stores the index; indices 0 to 3 also set the five room values of that preset.
  void setRoomPreset(std::int32_t index);

  bool getHP_OutputMultiWav() const { return HP_OutputMultiWav_; }
  void setHP_OutputMultiWav(bool v) { HP_OutputMultiWav_ = v; }
  bool getHP_OutputFlac() const { return HP_OutputFlac_; }
  void setHP_OutputFlac(bool v) { HP_OutputFlac_ = v; }
  float getHeadSize() const { return HeadSize_; }
  void setHeadSize(float v) { HeadSize_ = v; }
  float getRoomSize() const { return RoomSize_; }
  void setRoomSize(float v) { RoomSize_ = v; }
  float getSpeakerDistance() const { return SpeakerDistance_; }
  void setSpeakerDistance(float v) { SpeakerDistance_ = v; }
  float getReverbLevel() const { return ReverbLevel_; }
  void setReverbLevel(float v) { ReverbLevel_ = v; }
  float getEarlyRevLevel() const { return EarlyRevLevel_; }
  void setEarlyRevLevel(float v) { EarlyRevLevel_ = v; }
  float getReverbDamping() const { return ReverbDamping_; }
  void setReverbDamping(float v) { ReverbDamping_ = v; }
  float getHeadphoneLFElevel() const { return HeadphoneLFElevel_; }
  void setHeadphoneLFElevel(float v) { HeadphoneLFElevel_ = v; }
  std::int32_t getRoomPreset() const { return RoomPreset_; }
  std::int32_t getPerformancePreset() const { return PerformancePreset_; }
  void setPerformancePreset(std::int32_t v) { PerformancePreset_ = v; }

 private:
  bool HP_OutputMultiWav_ = true;
  bool HP_OutputFlac_ = false;
  float HeadSize_ = 1.0f;
  float RoomSize_ = 0.5f;
  float SpeakerDistance_ = 0.5f;
  float ReverbLevel_ = -6.0f;
  float EarlyRevLevel_ = -3.0f;
  float ReverbDamping_ = 0.5f;
  float HeadphoneLFElevel_ = -3.0f;
  std::int32_t RoomPreset_ = 0;
  std::int32_t PerformancePreset_ = 0;
};

}  // namespace io::swagger::server::model
