#pragma once
// The message record handed to the caller's message callback: the library's
// only diagnostic channel besides the return codes of its operations.

#include <cstdint>

#include "core/std/records.h"
#include "core/std/return_code.h"

enum vimo_v3denc_v1_parameter_MessageType_t : uint32_t {
  vimo_v3denc_v1_parameter_MessageType_Warning = 0,
  vimo_v3denc_v1_parameter_MessageType_Error = 1,
  vimo_v3denc_v1_parameter_MessageType_Info = 2,
  vimo_v3denc_v1_parameter_MessageType_VimoProductionMetadata = 3,
  vimo_v3denc_v1_parameter_MessageType_DotCommon = 4,
  vimo_v3denc_v1_parameter_MessageType_DotEncode = 5,
};

// Passed by value; `cstring` points at text that is valid only during the call.
struct vimo_v3denc_v1_parameter_Message_t {
  vimo_v3denc_v1_parameter_MessageType_t type;
  vimo::Optional<vimo_ReturnCode_t> return_code;
  vimo::Optional<uint32_t> uint32;  // the encode id where a message concerns one encode
  vimo::Optional<const char*> cstring;
};

namespace vimo::v3denc::v1::msg {

using MessageType = vimo_v3denc_v1_parameter_MessageType_t;

// "Warning", "Error", "Info", "VimoProductionMetadata", "DotCommon",
// "DotEncode"; the empty text for any other value.
const char* message_type_name(MessageType type);

}  // namespace vimo::v3denc::v1::msg
