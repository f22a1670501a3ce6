#pragma once
// The four published function tables of library "vimo_zu_mp4" 1.0.8:
// "Writer", "Aligner", "Serde" and "HDMI".

#include <cstdint>

#include "comp/api/registry.h"
#include "comp/zu/mp4/extract.h"
#include "comp/zu/mp4/writer/interface.h"

extern "C" {

struct vimo_zu_mp4_v1_api_Writer_t {
  vimo_api_Descriptor_t header;
  // Checks the parameters as construction would, without touching any file.
  vimo_ReturnCode_t (*validate)(const vimo_zu_mp4_v1_writer_parameter_Static_t* parameters);
  vimo_ReturnCode_t (*set_file_written_callback)(void* instance, void* user_data,
                                                 vimo_zu_mp4_v1_writer_FileWrittenFunction_t function);
  vimo_ReturnCode_t (*write)(void* instance, vimo_binary_Buffer_const_t block, uint32_t sample_count);
  vimo_ReturnCode_t (*set_stream_info)(void* instance, const vimo_zu_synchro_Metadata_t* metadata);
  vimo_ReturnCode_t (*finish)(void* instance);
};

struct vimo_zu_mp4_v1_api_Aligner_t {
  vimo_api_Descriptor_t header;
  vimo_ReturnCode_t (*add_stream)(void* instance, int32_t block_size, uint32_t sample_rate);
  // The duration in milliseconds, rounded in place.
  vimo_ReturnCode_t (*align)(void* instance, int32_t* duration_ms);
};

struct vimo_zu_mp4_v1_api_Serde_t {
  vimo_api_Descriptor_t header;
  vimo_ReturnCode_t (*serialized_size)(uint64_t* size, const vimo_zu_mp4_VzudBox_t* box);
  vimo_ReturnCode_t (*serialize)(const vimo_binary_Buffer_t* buffer, const vimo_zu_mp4_VzudBox_t* box);
  vimo_ReturnCode_t (*deserialize)(void* instance, vimo_zu_mp4_VzudBox_t* box,
                                   const vimo_binary_Buffer_const_t* buffer);
  vimo_ReturnCode_t (*read_file)(void* instance, vimo_zu_mp4_v1_serde_Mp4Info_t* info, const char* path);
};

struct vimo_zu_mp4_v1_api_HDMI_t {
  vimo_api_Descriptor_t header;
  vimo_ReturnCode_t (*get_hdmi_output_layout)(uint32_t* layout, uint32_t sample_rate, uint32_t quality,
                                              const vimo_zu_mp4_VzudBox_t* box);
};

vimo_zu_mp4_v1_api_Writer_t* vimo_zu_mp4_v1_api_Writer_get(void);
vimo_zu_mp4_v1_api_Aligner_t* vimo_zu_mp4_v1_api_Aligner_get(void);
vimo_zu_mp4_v1_api_Serde_t* vimo_zu_mp4_v1_api_Serde_get(void);
vimo_zu_mp4_v1_api_HDMI_t* vimo_zu_mp4_v1_api_HDMI_get(void);

}  // extern "C"

namespace vimo::zu::mp4::writer {

// The parameter checks of writer construction that need no file: mode,
// path, the options the mode needs, rates and what the "vzud" box can carry.
vimo_ReturnCode_t validate_static(const vimo_zu_mp4_v1_writer_parameter_Static_t& parameters);

}  // namespace vimo::zu::mp4::writer
