#pragma once

#include "comp/vpm/diagnostics.h"
#include "v3denc/core/msg/sender.h"

namespace vimo::v3denc::v1::encoder {

// Sends every warning of the metadata validation that has a text, in order,
// as a Warning with return code 1.
void send_diagnostics_warnings(const msg::Sender& sender, const vimo_vpm_v1_diagnostic_Diagnostics_t& diagnostics);

}  // namespace vimo::v3denc::v1::encoder
