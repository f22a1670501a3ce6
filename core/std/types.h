#pragma once
// Plain value types that cross every engine library boundary. They are C
// records: fixed field order, fixed widths, no constructors.

#include <cstdint>

// 32-bit truth value of the engine's C interfaces: 0 false, 1 true.
typedef int32_t vimo_bool_t;

// Sample type of audio buffers.
enum vimo_audio_sample_Type_t : int32_t {
  VIMO_AUDIO_SAMPLE_TYPE_FLOAT = 0,
  VIMO_AUDIO_SAMPLE_TYPE_INT32 = 1,
  VIMO_AUDIO_SAMPLE_TYPE_INT16 = 2,
  VIMO_AUDIO_SAMPLE_TYPE_DOUBLE = 3,
};

// Writable byte buffer: size in bytes first, then the bytes.
struct vimo_binary_Buffer_t {
  uint64_t size;
  uint8_t* data;
};

// Read-only byte buffer: size in bytes first, then the bytes.
struct vimo_binary_Buffer_const_t {
  uint64_t size;
  const uint8_t* data;
};

// Loudspeaker channel identities of beds. Each id is also bit `id` of a
// 31-bit channel mask; bit 31 is never a channel. 31 stands for "no channel"
// (an unknown name).
enum vimo_channel_Id_t : int32_t {
  VIMO_CHANNEL_ID_LEFT = 0,
  VIMO_CHANNEL_ID_RIGHT = 1,
  VIMO_CHANNEL_ID_CENTER = 2,
  VIMO_CHANNEL_ID_LFE = 3,
  VIMO_CHANNEL_ID_LEFT_SURROUND = 4,
  VIMO_CHANNEL_ID_RIGHT_SURROUND = 5,
  VIMO_CHANNEL_ID_CENTER_SURROUND = 6,
  VIMO_CHANNEL_ID_LEFT_BACK = 7,
  VIMO_CHANNEL_ID_RIGHT_BACK = 8,
  VIMO_CHANNEL_ID_HEIGHT_LEFT = 9,
  VIMO_CHANNEL_ID_HEIGHT_RIGHT = 10,
  VIMO_CHANNEL_ID_HEIGHT_CENTER = 11,
  VIMO_CHANNEL_ID_TOP = 12,
  VIMO_CHANNEL_ID_HEIGHT_LEFT_SURROUND = 13,
  VIMO_CHANNEL_ID_HEIGHT_RIGHT_SURROUND = 14,
  VIMO_CHANNEL_ID_HEIGHT_CENTER_SURROUND = 15,
  VIMO_CHANNEL_ID_HEIGHT_LEFT_BACK = 16,
  VIMO_CHANNEL_ID_HEIGHT_RIGHT_BACK = 17,
  VIMO_CHANNEL_ID_LEFT_CENTER = 18,
  VIMO_CHANNEL_ID_RIGHT_CENTER = 19,
  VIMO_CHANNEL_ID_LFE2 = 20,
  VIMO_CHANNEL_ID_BOTTOM_LEFT = 21,
  VIMO_CHANNEL_ID_BOTTOM_RIGHT = 22,
  VIMO_CHANNEL_ID_BOTTOM_CENTER = 23,
  VIMO_CHANNEL_ID_BOTTOM_LEFT_SURROUND = 24,
  VIMO_CHANNEL_ID_BOTTOM_RIGHT_SURROUND = 25,
  VIMO_CHANNEL_ID_LEFT_WIDE = 26,
  VIMO_CHANNEL_ID_RIGHT_WIDE = 27,
  VIMO_CHANNEL_ID_TOP_LEFT = 28,
  VIMO_CHANNEL_ID_TOP_RIGHT = 29,
  VIMO_CHANNEL_ID_MONO = 30,
  VIMO_CHANNEL_ID_NONE = 31,
};

// Number of loudspeaker channel ids (0 to 30): the slots of a frames record.
inline constexpr uint32_t VIMO_CHANNEL_ID_COUNT = 31;

// Ambisonic component identities (up to third order). 31 stands for "no
// component" (an unknown name).
enum vimo_ambisonics_channel_Id_t : int32_t {
  VIMO_AMBISONICS_CHANNEL_ID_W = 0,
  VIMO_AMBISONICS_CHANNEL_ID_X = 1,
  VIMO_AMBISONICS_CHANNEL_ID_Y = 2,
  VIMO_AMBISONICS_CHANNEL_ID_Z = 3,
  VIMO_AMBISONICS_CHANNEL_ID_R = 4,
  VIMO_AMBISONICS_CHANNEL_ID_S = 5,
  VIMO_AMBISONICS_CHANNEL_ID_T = 6,
  VIMO_AMBISONICS_CHANNEL_ID_U = 7,
  VIMO_AMBISONICS_CHANNEL_ID_V = 8,
  VIMO_AMBISONICS_CHANNEL_ID_K = 9,
  VIMO_AMBISONICS_CHANNEL_ID_L = 10,
  VIMO_AMBISONICS_CHANNEL_ID_M = 11,
  VIMO_AMBISONICS_CHANNEL_ID_N = 12,
  VIMO_AMBISONICS_CHANNEL_ID_O = 13,
  VIMO_AMBISONICS_CHANNEL_ID_P = 14,
  VIMO_AMBISONICS_CHANNEL_ID_Q = 15,
  VIMO_AMBISONICS_CHANNEL_ID_NONE = 31,
};

// Number of ambisonic component ids (0 to 15).
inline constexpr uint32_t VIMO_AMBISONICS_CHANNEL_ID_COUNT = 16;

// Frames of 32-bit integer samples handed across a boundary: one read-only
// sample array per channel id, null for a channel the block does not carry.
struct vimo_Frames_const_int32_t {
  uint32_t frame_size;     // samples per channel
  uint32_t sample_rate;    // Hz
  uint32_t bit_depth;      // significant bits of each 32-bit sample
  uint32_t channel_count;  // channels present
  const int32_t* channels[VIMO_CHANNEL_ID_COUNT];
};

// Writable frames of any sample type: the buffers hold `sample_type` samples.
struct vimo_Frames_void_t {
  uint32_t frame_size;
  uint32_t sample_rate;
  uint32_t bit_depth;
  uint32_t sample_type;  // a vimo_audio_sample_Type_t value
  void* channels[VIMO_CHANNEL_ID_COUNT];
};
