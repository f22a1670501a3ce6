#pragma once
// The reader's published function table (interface "reader_xml_Reader" of
// library "vimo_vpm", 1.0.0). Static parameters:
// vimo_vpm_v1_reader_xml_parameter_Static_t, whose manager passes to the
// reader (released when the reader is destructed).

#include "comp/api/registry.h"
#include "comp/vpm/reader/reader.h"

extern "C" {

struct vimo_vpm_v1_api_Reader_t {
  vimo_api_Descriptor_t header;
  // 2 for a null instance, else the status fixed at construction.
  vimo_ReturnCode_t (*status)(const void* instance);
  // The stored status when not 0; 3 for a null output, diagnostics or path.
  // Backslashes of the path are read as slashes.
  vimo_ReturnCode_t (*read)(void* instance, vimo_vpm_v1_reader_xml_Output_t* output,
                            vimo_vpm_v1_diagnostic_Diagnostics_t* diagnostics, const char* path);
};

// The getter of the one descriptor of the table, filled on its first call.
vimo_vpm_v1_api_Reader_t* vimo_vpm_v1_api_Reader_get(void);

}  // extern "C"
