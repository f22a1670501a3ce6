/*
 * Writes a message as a tree of NAFT text nodes. print_message() opens the top-level node and has
 * describe_Message() fill it, which hands each member to the describer of its type.
 */
#include "v3denc/core/msg/describe_message.h"

#include <utility>

#include "comp/naft/enums.h"

namespace vimo::naft {

// A value without a name is still written as a number, with an empty text beside it.
Result describe_MessageType(Scope& scope, const vimo_v3denc_v1_parameter_MessageType_t* v, const PrintOptions&) {
  describe_enum(scope, c_type_name({"vimo", "v3denc", "v1", "parameter"}, "MessageType"), static_cast<int32_t>(*v),
                v3denc::v1::msg::message_type_name(*v));
  return kPrinted;
}

Result describe_Message(Scope& scope, const vimo_v3denc_v1_parameter_Message_t* v, const PrintOptions& o) {
  write_type_and_kind(scope, c_type_name({"vimo", "v3denc", "v1", "parameter"}, "Message"), "Struct");
  // The chain runs left to right, which fixes the order of the members, and the first one not
  // printed ends the description.
  if (describe_member(scope, "type", &v->type, o, describe_MessageType) != kPrinted ||
      describe_member(scope, "return_code", &v->return_code, o, describe_optional_ReturnCode) != kPrinted ||
      describe_member(scope, "uint32", &v->uint32, o, describe_optional_uint32) != kPrinted)
    return kStopped;
  return describe_member(scope, "cstring", &v->cstring, o, describe_optional_cstring);
}

Result print_message(std::ostream& stream, const vimo_v3denc_v1_parameter_Message_t* message, std::string name,
                     const PrintOptions* options, uint32_t compact) {
  Result result = kPrinted;
  {
    // The node closes before its writer, both at the end of this block; the result is declared
    // outside to outlive them.
    Writer writer(stream, compact != 0);
    Scope node = writer.root.open_member(name, true);
    result = describe_inline(node, message, options != nullptr ? *options : PrintOptions{}, describe_Message);
  }
  return result;
}

}  // namespace vimo::naft
