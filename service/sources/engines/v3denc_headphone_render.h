#pragma once
// The headphone render of the 3D encoder adapter: the room the service set
// for it, turned into the engine's parameters (those of the headphone encode
// and the document's headphone settings), and the delivery of the rendered
// pair to the session.

#include "comp/vpm/config.h"
#include "v3denc/encoder/encoder_api.h"

#include <cstdint>
#include <functional>
#include <utility>

class v3dencHeadphoneRender {
 public:
  // Rendered audio of an encode (the headphone pair): two channel pointers,
  // the sample count, the channel count 2, the encode id and its mask.
  using AudioCallback = std::function<void(const int32_t* const* channels, uint64_t samples, int32_t channelCount,
                                           int32_t encodeId, uint32_t channelMask)>;

  // Headphone settings; the head size is kept within 0.5 .. 2.0.
  struct HeadphoneRoom {
    float headSize = 1.0F;
    float roomSize = 0.5F;
    float speakerDistance = 0.5F;
    float lfeLevelDb = 0;
    float earlyLevelDb = -3.0F;
    float lateLevelDb = -6.0F;
    float damping = 0.5F;
  };

  void setAudioCallback(AudioCallback callback) { audioCallback_ = std::move(callback); }
  // The room preset has become these values before they reach the adapter
  // (Enc_hp_settings::setRoomPreset), so the preset itself is not taken.
  void setHeadphoneRoom(float headSize, float roomSize, float speakerDistance, float earlyLevelDb, float lateLevelDb,
                        float damping, float lfeLevelDb);
  const HeadphoneRoom& headphoneRoom() const { return room_; }

  // The room as the parameters of the headphone encode (its tag set).
  void describeEncode(vimo_vpm_v1_Encode_t& encode) const;
  // The room as the document's headphone settings.
  vimo_vpm_v1_VimoHeadphones_t documentSettings() const;
  // Hands the rendered pair of an encode to the callback, when one is set.
  void deliver(uint32_t encode, const vimo_v3denc_v1_parameter_SampleRange_t* range, uint32_t mask,
               const vimo_Frames_const_int32_t* frames) const;

 private:
  AudioCallback audioCallback_;
  HeadphoneRoom room_;
};
