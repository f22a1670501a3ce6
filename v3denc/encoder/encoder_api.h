#pragma once
// Function table of the 3D encoder ("vimo_v3denc", "Encoder", 1.0.22) and the
// records that cross it. The caller constructs the encoder in memory of its
// own, initialises it with a production-metadata block, then alternates
// `write` (input pulled through the fill callback) and `read` (encoded blobs
// and rendered audio pushed through two callbacks), flushes once at the end
// and reads what is left.
//
// Every operation answers a vimo_ReturnCode_t; a failure is stored in the
// instance, and later operations answer it at once.

#include <cstdint>

#include "comp/api/registry.h"
#include "comp/vpm/block.h"
#include "comp/zu/synchro/metadata.h"
#include "core/std/records.h"
#include "core/std/return_code.h"
#include "core/std/types.h"
#include "v3denc/core/msg/message.h"

extern "C" {

// Receives every message of the encoder, on whichever thread sends it.
typedef void (*vimo_v3denc_v1_MessageCallback_t)(void* instance, void* user_data,
                                                 const vimo_v3denc_v1_parameter_Message_t* message);

// Static parameters, copied whole into the encoder.
struct vimo_v3denc_v1_parameter_Static_t {
  vimo_v3denc_v1_MessageCallback_t message_callback;  // may be null
  void* user_data;                                    // handed back to every callback
  uint32_t print_messages;  // non-zero: messages (and the profiling summary) also go to standard output
  uint32_t real_time;       // non-zero: run against a real-time deadline
  uint32_t dump_metadata;   // non-zero: send the initialisation block and written updates as text
  uint32_t dot_common;      // non-zero: send the input preparation's plan as Graphviz text
  uint32_t dot_plan;        // non-zero: send every encode's plan as Graphviz text
  uint32_t thread_count;    // worker threads; 0: as many as useful
  uint32_t has_timeout;
  float timeout;  // seconds a read waits at most; above 0 when has_timeout is set, else 10
  uint64_t reserved;
};

// Samples [start, end) at a rate.
struct vimo_v3denc_v1_parameter_SampleRange_t {
  int64_t start;
  int64_t end;
  uint64_t sample_rate;
};

// How Zu encodes run: as task plans (0) or each by a whole Zu encoder (1).
typedef int32_t vimo_v3denc_v1_parameter_ZuEncoder_t;

// The argument of initialise.
struct vimo_v3denc_v1_parameter_Initialize_t {
  vimo_vpm_v1_Block_t block;  // configuration and the updates that hold from the start
  uint32_t sample_rate;
  uint32_t bit_depth;                         // 16 or 24
  vimo_audio_sample_Type_t sample_type;       // what the fill callback delivers
  vimo::Optional<uint32_t> latency;           // samples; absent: the least possible
  vimo::Optional<uint32_t> latency_factor;    // 0 x1, 1 x2, 2 x4 of the least latency
  vimo::Optional<uint32_t> input_block_size;  // samples per write
  int32_t reserved0;
  vimo_v3denc_v1_parameter_ZuEncoder_t zu_encoder;
  int32_t reserved1;
  const char* profiling_dir;  // null: no profiling
};

// Writes the range's samples of one input channel to `destination`; 1 done.
typedef vimo_bool_t (*vimo_v3denc_v1_FillCallback_t)(void* instance, void* user, uint32_t channel,
                                                     const vimo_v3denc_v1_parameter_SampleRange_t* range,
                                                     vimo_audio_sample_Type_t sample_type, uint32_t count,
                                                     void* destination);
// One encoded blob of an encode; 1 taken.
typedef vimo_bool_t (*vimo_v3denc_v1_BlobCallback_t)(void* instance, void* user, uint32_t encode,
                                                     const vimo_v3denc_v1_parameter_SampleRange_t* range,
                                                     vimo_binary_Buffer_const_t blob);
// One block of rendered audio of an encode; 1 taken. The samples are scaled
// to the bit depth's full scale (2^(depth - 1)) and truncated, but not capped
// at its range: a render that went over full scale gives values beyond it.
typedef vimo_bool_t (*vimo_v3denc_v1_FramesCallback_t)(void* instance, void* user, uint32_t encode,
                                                       const vimo_v3denc_v1_parameter_SampleRange_t* range,
                                                       uint32_t channel_mask, const vimo_Frames_const_int32_t* frames);

struct vimo_v3denc_v1_api_Encoder_t {
  vimo_api_Descriptor_t header;
  vimo_ReturnCode_t (*validate)(const vimo_v3denc_v1_parameter_Static_t* parameters);
  // The total bit rate the Zu configuration gives one encode of a bed of
  // `channel_mask` and `object_count` objects (no instance).
  vimo_ReturnCode_t (*query)(uint32_t* out, uint32_t channel_mask, uint32_t object_count, uint32_t sample_rate,
                             uint32_t block_size, uint32_t waveform_coding_type, int32_t quality);
  vimo_ReturnCode_t (*initialize)(void* instance, const vimo_v3denc_v1_parameter_Initialize_t* parameters);
  vimo_ReturnCode_t (*latency)(void* instance, uint32_t* out);
  // The stream description of an encode, owned by the encoder.
  vimo_ReturnCode_t (*metadata)(void* instance, const vimo_zu_synchro_Metadata_t** out, uint32_t encode);
  vimo_ReturnCode_t (*write)(void* instance, const vimo_v3denc_v1_parameter_SampleRange_t* range,
                             vimo_v3denc_v1_FillCallback_t fill, const vimo_vpm_v1_Update_t* updates,
                             uint64_t update_count, vimo_bool_t absolute_times);
  vimo_ReturnCode_t (*flush)(void* instance);
  vimo_ReturnCode_t (*read)(void* instance, vimo_v3denc_v1_BlobCallback_t blob, vimo_v3denc_v1_FramesCallback_t frames);
};

// Defined by the encoder library; callers find it through the registry.
vimo_v3denc_v1_api_Encoder_t* vimo_v3denc_v1_api_Encoder_get(void);

}  // extern "C"
