/*
 * Prints messages into a string stream and checks the text: once whole, for a message with only a
 * type and a text, and once by its parts, for a message with every optional set and a type that
 * has no name.
 */
#include "v3denc/core/msg/describe_message.h"

#include <gtest/gtest.h>

#include <sstream>

namespace vimo::naft {
namespace v3denc_core_msg_describe_message_test {

TEST(PrintMessage, InfoMessageWithText) {
  vimo_v3denc_v1_parameter_Message_t message{};
  message.type = vimo_v3denc_v1_parameter_MessageType_Info;
  message.cstring = {1, "abc"};
  std::ostringstream out;
  const PrintOptions options;
  EXPECT_EQ(print_message(out, &message, "Message", &options, 1), kPrinted);
  // The whole text pins down the order of the members and shows that an absent optional keeps its
  // node, with valid:0 and no value.
  EXPECT_EQ(out.str(),
            "[Message](type:vimo_v3denc_v1_parameter_Message_t)(kind:Struct){\n"
            "  [type](type:vimo_v3denc_v1_parameter_MessageType_t)(kind:Enum)(value:2)(str:Info)\n"
            "  [return_code](type:optional of vimo_ReturnCode_t)(kind:Optional)(valid:0)\n"
            "  [uint32](type:optional of uint32_t)(kind:Optional)(valid:0)\n"
            "  [cstring](type:optional of cstring)(kind:Optional)(valid:1){\n"
            "    [value](type:cstring)(kind:CString)(value:abc)(strlen:3)\n"
            "  }\n"
            "}\n");
}

TEST(PrintMessage, ErrorWithCodeNumberAndUnnamedType) {
  vimo_v3denc_v1_parameter_Message_t message{};
  // No enumerator has the value 9; the enum's fixed underlying type makes the cast well defined.
  message.type = static_cast<vimo_v3denc_v1_parameter_MessageType_t>(9);
  message.return_code = {1, VIMO_RC_OK};
  message.uint32 = {1, 7};
  message.cstring = {1, "two\nlines"};
  std::ostringstream out;
  // Null options select the defaults.
  EXPECT_EQ(print_message(out, &message, "M", nullptr, 1), kPrinted);
  const std::string text = out.str();
  // The number stays readable although the name is empty.
  EXPECT_NE(text.find("(value:9)(str:)\n"), std::string::npos) << text;
  EXPECT_NE(text.find("[value](type:vimo_ReturnCode_t)(kind:Enum)(value:0)(str:VIMO_RC_OK: OK)"), std::string::npos)
      << text;
  EXPECT_NE(text.find("[value](type:uint32_t)(kind:Primitive)(value:7)"), std::string::npos) << text;
  // A line break in the text cannot start a line of its own.
  EXPECT_EQ(text.find("\nlines"), std::string::npos) << text;
}

}  // namespace v3denc_core_msg_describe_message_test
}  // namespace vimo::naft
