#pragma once
// The blocker's published function table (interface "blocker_Blocker" of
// library "vimo_vpm", 1.0.0). Static parameters: vimo_vpm_v1_blocker_Static_t.

#include <cstdint>

#include "comp/api/registry.h"
#include "comp/vpm/blocker/blocker.h"

extern "C" {

struct vimo_vpm_v1_api_Blocker_t {
  vimo_api_Descriptor_t header;
  // 2 for a null instance in every operation.
  vimo_ReturnCode_t (*push)(void* instance, const vimo_vpm_v1_Update_t* updates, uint64_t count, int64_t offset);
  // 3 for a null block.
  vimo_ReturnCode_t (*push_dynamic)(void* instance, const vimo_vpm_v1_Block_t* block, int64_t offset);
  // 3 for a null output. What is handed out lives in the caller's manager.
  vimo_ReturnCode_t (*read)(void* instance, vimo_vpm_v1_Update_t** updates, uint64_t* count, uint64_t length,
                            const vimo_memory_Manager_* manager);
  vimo_ReturnCode_t (*read_dynamic)(void* instance, vimo_vpm_v1_Block_t* block, uint64_t length,
                                    const vimo_memory_Manager_* manager);
  vimo_ReturnCode_t (*skip)(void* instance, uint64_t length);
};

// The getter of the one descriptor of the table, filled on its first call.
vimo_vpm_v1_api_Blocker_t* vimo_vpm_v1_api_Blocker_get(void);

}  // extern "C"
