#pragma once
// A configuration together with the updates of one processing block (or, as
// the encoder's input, of a whole document).

#include "comp/vpm/config.h"
#include "comp/vpm/update.h"

struct vimo_vpm_v1_Block_t {
  vimo_vpm_v1_Config_t config;
  // Times relative to the block start, in non-decreasing order.
  vimo::Vector<vimo_vpm_v1_Update_t> updates;
};
