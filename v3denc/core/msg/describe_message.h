#pragma once
// Text dumps of the encoder's messages.

#include <ostream>
#include <string>

#include "comp/naft/describe.h"
#include "v3denc/core/msg/message.h"

namespace vimo::naft {

Result describe_MessageType(Scope& scope, const vimo_v3denc_v1_parameter_MessageType_t* value,
                            const PrintOptions& options);
Result describe_Message(Scope& scope, const vimo_v3denc_v1_parameter_Message_t* value, const PrintOptions& options);

// Writes one top-level node `name` holding the message's description.
Result print_message(std::ostream& stream, const vimo_v3denc_v1_parameter_Message_t* message, std::string name,
                     const PrintOptions* options, uint32_t compact);

}  // namespace vimo::naft
