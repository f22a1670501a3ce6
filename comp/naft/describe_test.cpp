#include "comp/naft/describe.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

namespace vimo::naft {
namespace comp_naft_describe_test {

// The text of one node "v" holding the description.
template <typename T>
std::string dump(const T* value, Describer<T> describe, PrintOptions options = {}) {
  std::ostringstream os;
  {
    Writer w(os, false);
    Scope node = w.root.open_member("v", true);
    describe(node, value, options);
  }
  return os.str();
}

TEST(Describe, TypeNames) {
  EXPECT_EQ(c_type_name({"vimo", "vpm", "v1"}, "Config"), "vimo_vpm_v1_Config_t");
  EXPECT_EQ(c_type_name({"vimo"}, "bool"), "vimo_bool_t");
  EXPECT_EQ(c_type_name({}, "x"), "_x_t");
}

TEST(Describe, Primitives) {
  const uint8_t u8 = 200;
  const char c = static_cast<char>(200);
  const char* null_text = nullptr;
  const char* empty_text = "";
  const vimo_bool_t two = 2;
  const vimo_bool_t yes = 1;
  EXPECT_NE(dump(&u8, describe_uint8).find("(type:uint8_t)(kind:Primitive)(value:200)"), std::string::npos);
  EXPECT_NE(dump(&c, describe_char).find("(type:char)(kind:Primitive)(value:-56)"), std::string::npos);
  EXPECT_NE(dump(&null_text, describe_cstring).find("(type:cstring)(kind:CString)(value:NULL)\n"), std::string::npos);
  EXPECT_NE(dump(&empty_text, describe_cstring).find("(value:)(strlen:0)"), std::string::npos);
  EXPECT_NE(dump(&two, describe_bool).find("(type:vimo_bool_t)(kind:Enum)(value:2)(str:)"), std::string::npos);
  EXPECT_NE(dump(&yes, describe_bool).find("(value:1)(str:True)"), std::string::npos);
}

TEST(Describe, ContainerLines) {
  uint32_t ids[] = {1, 2};
  const vimo::Vector<uint32_t> v{2, ids};
  EXPECT_EQ(dump(&v, describe_vector_uint32),
            "[v](type:vector of uint32_t)(kind:Vector)(size:2){\n"
            "  [0](type:uint32_t)(kind:Primitive)(value:1)\n"
            "  [1](type:uint32_t)(kind:Primitive)(value:2)\n"
            "}\n");
  vimo::Optional<char[3]> lang{1, {'e', 'n', 'g'}};
  EXPECT_EQ(dump(&lang, describe_optional_array),
            "[v](type:optional of array of char)(kind:Optional)(valid:1){\n"
            "  [value](type:array of char)(kind:Array)(size:3){\n"
            "    [0](type:char)(kind:Primitive)(value:101)\n"
            "    [1](type:char)(kind:Primitive)(value:110)\n"
            "    [2](type:char)(kind:Primitive)(value:103)\n"
            "  }\n"
            "}\n");
  const vimo::Optional<float> absent{0, 1.0f};
  EXPECT_EQ(dump(&absent, describe_optional_float), "[v](type:optional of float)(kind:Optional)(valid:0)\n");
  const vimo::Optional<float> levels[9] = {{1, -23.0f}, {}, {}, {}, {1, -1.0f}};
  const std::string text = dump(&levels, describe_array_optional_float);
  EXPECT_NE(text.find("(type:array of optional of float)(kind:Array)(size:9)"), std::string::npos);
  EXPECT_NE(text.find("[8](type:optional of float)(kind:Optional)(valid:0)"), std::string::npos);
}

TEST(Describe, ElementLimit) {
  uint32_t ids[] = {7, 8, 9};
  const vimo::Vector<uint32_t> v{3, ids};
  PrintOptions two;
  two.element_limit = 2;
  const std::string cut = dump(&v, describe_vector_uint32, two);
  EXPECT_NE(cut.find("(size:3)"), std::string::npos);
  EXPECT_NE(cut.find("[1]"), std::string::npos);
  EXPECT_EQ(cut.find("[2]"), std::string::npos);
  EXPECT_NE(cut.find("... only '2' elements printed"), std::string::npos);
  PrintOptions three;
  three.element_limit = 3;
  EXPECT_EQ(dump(&v, describe_vector_uint32, three).find("only"), std::string::npos);
  const vimo::Vector<uint32_t> empty{0, nullptr};
  PrintOptions zero;
  zero.element_limit = 0;
  EXPECT_EQ(dump(&empty, describe_vector_uint32, zero), "[v](type:vector of uint32_t)(kind:Vector)(size:0)\n");
  const vimo::Vector<uint32_t> missing{4, nullptr};  // a count without a list
  EXPECT_EQ(dump(&missing, describe_vector_uint32), "[v](type:vector of uint32_t)(kind:Vector)(size:4)\n");
}

}  // namespace comp_naft_describe_test
}  // namespace vimo::naft
