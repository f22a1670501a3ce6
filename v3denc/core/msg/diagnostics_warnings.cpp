/*
 * Forwards validation warnings to the message callback, one message per warning with a text.
 */
#include "v3denc/core/msg/diagnostics_warnings.h"

namespace vimo::v3denc::v1::encoder {

void send_diagnostics_warnings(const msg::Sender& sender, const vimo_vpm_v1_diagnostic_Diagnostics_t& diagnostics) {
  // A null list counts as empty, whatever nr_warnings says.
  if (diagnostics.warnings == nullptr) return;
  for (uint64_t i = 0; i < diagnostics.nr_warnings; ++i) {
    const char* const& text = diagnostics.warnings[i].text;
    if (text == nullptr) continue;
    sender.send(vimo_v3denc_v1_parameter_MessageType_Warning, std::nullopt, VIMO_RC_ERROR, &text);
  }
}

}  // namespace vimo::v3denc::v1::encoder
