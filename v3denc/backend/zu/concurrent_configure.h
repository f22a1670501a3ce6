#pragma once
// The configuration step of a Zu encode run as a task plan: builds the Zu
// configuration and fills the plan's entries.

#include <cstdint>

#include "comp/vpm/config.h"
#include "core/std/return_code.h"
#include "v3denc/backend/plan.h"
#include "v3denc/core/msg/sender.h"

namespace vimo::v3denc::v1::encode::zu {

vimo_ReturnCode_t configure_concurrent(Plan& plan, const vimo_vpm_v1_Config_t& config, uint32_t encode_id,
                                       const msg::Sender& sender);

// What the input preparation must deliver to a configured plan: each stream
// from the written channel of its source, and the LFE streams on their grid.
// configure_concurrent calls it on success.
void fill_input_requests(Plan& plan);
// The VimoCodec-coded beds the input preparation decodes for the encode:
// one request per decode entry, its carrier on the written channels that
// `config` names. 1 for an entry whose bed, variant or channels do not match.
vimo_ReturnCode_t fill_coded_bed_requests(Plan& plan, const vimo_vpm_v1_Config_t& config);
// The headphone renders the input preparation runs for the encode: one
// request per binaural render entry, its ear signals on the entry's two
// streams. 1 for an entry that does not name each ear once.
vimo_ReturnCode_t fill_render_requests(Plan& plan);

}  // namespace vimo::v3denc::v1::encode::zu
