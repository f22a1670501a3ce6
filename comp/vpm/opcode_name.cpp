/*
 * Looks up opcode names, catching negative numbers before the cast to unsigned.
 */
#include "comp/vpm/opcode_name.h"

#include "comp/base/name_tables.h"

namespace vimo::v3denc::v1 {

const char* parameter_opcode_name(int32_t opcode) {
  return opcode < 0 ? "" : names::daza_opcode_name(static_cast<uint32_t>(opcode), "");
}

}  // namespace vimo::v3denc::v1
