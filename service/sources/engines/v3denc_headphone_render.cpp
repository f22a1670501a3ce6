/*
 * Keeps one set of room values and turns it into two engine descriptions, the parameters of a
 * headphone encode and the headphone settings of the document. New values reach the engine only if
 * setHeadphoneRoom runs before these are built. The rendered channel pair goes the other way, from
 * the engine through deliver to the session's callback.
 */
#include "service/sources/engines/v3denc_headphone_render.h"

#include <algorithm>

namespace {

// The lowest LFE level the document's headphone settings carry.
constexpr float kHeadphoneLfeFloorDb = -51.0F;

}  // namespace

void v3dencHeadphoneRender::setHeadphoneRoom(float headSize, float roomSize, float speakerDistance, float earlyLevelDb,
                                             float lateLevelDb, float damping, float lfeLevelDb) {
  room_.headSize = std::clamp(headSize, 0.5F, 2.0F);
  room_.roomSize = roomSize;
  room_.speakerDistance = speakerDistance;
  room_.earlyLevelDb = earlyLevelDb;
  room_.lateLevelDb = lateLevelDb;
  room_.damping = damping;
  room_.lfeLevelDb = lfeLevelDb;
}

void v3dencHeadphoneRender::describeEncode(vimo_vpm_v1_Encode_t& encode) const {
  encode.parameters.tag = VIMO_VPM_V1_ENCODE_PARAMETERS_VIMO_HEADPHONES_V2;
  auto& headphones = encode.parameters.vhpv2;
  headphones.program_id = {1, 0U};
  headphones.parameters.head_size = {1, room_.headSize};
  headphones.parameters.room_size = {1, room_.roomSize};
  headphones.parameters.speaker_distance = {1, room_.speakerDistance};
  headphones.parameters.lfe_level = {1, room_.lfeLevelDb};
  headphones.parameters.er_level = {1, room_.earlyLevelDb};
  headphones.parameters.lr_level = {1, room_.lateLevelDb};
  headphones.parameters.damping = {1, room_.damping};
}

vimo_vpm_v1_VimoHeadphones_t v3dencHeadphoneRender::documentSettings() const {
  vimo_vpm_v1_VimoHeadphones_t headphones{};
  headphones.room_size = room_.roomSize;
  headphones.speaker_distance = room_.speakerDistance;
  // The floor applies here and not in describeEncode: a level of -60 dB is -51 in the document and
  // stays -60 in the encode.
  headphones.lfe_level = std::max(room_.lfeLevelDb, kHeadphoneLfeFloorDb);
  headphones.er_level = room_.earlyLevelDb;
  headphones.lr_level = room_.lateLevelDb;
  headphones.damping = room_.damping;
  return headphones;
}

void v3dencHeadphoneRender::deliver(uint32_t encode, const vimo_v3denc_v1_parameter_SampleRange_t* range, uint32_t mask,
                                    const vimo_Frames_const_int32_t* frames) const {
  // Without a callback, a range or both channel pointers the block is dropped without a report.
  if (frames != nullptr && range != nullptr && frames->channels[0] != nullptr && frames->channels[1] != nullptr &&
      audioCallback_) {
    const int32_t* pair[2] = {frames->channels[0], frames->channels[1]};
    // The pointer array is local, so the callback has to use it before it returns. A range that
    // ends before its start counts as 0 samples.
    audioCallback_(pair, static_cast<uint64_t>(std::max<int64_t>(range->end - range->start, 0)), 2,
                   static_cast<int32_t>(encode), mask);
  }
}
