#include "comp/base/zu/schema_types.h"

#include <gtest/gtest.h>

#include <cstddef>

namespace vimo::zu::schema {
namespace comp_base_zu_schema_types_test {

TEST(SampleTypeName, KnownTypesAndFallback) {
  struct Case {
    int type;
    const char* name;
  };
  const Case cases[] = {{0, "float"}, {1, "int32"}, {2, "int16"}, {3, "double"}, {4, "?"}, {-1, "?"}};
  for (const auto& c : cases) {
    EXPECT_STREQ(sample_type_name(static_cast<vimo_audio_sample_Type_t>(c.type), "?"), c.name) << c.type;
  }
}

// The records cross library boundaries as plain memory: optionals are a 32-bit
// flag before the value, vectors a 64-bit count before the pointer, unions a
// 32-bit tag before the alternatives.
TEST(SchemaRecords, ShapesOfTheCommonRules) {
  EXPECT_EQ(offsetof(vimo::Optional<uint16_t>, value), 4u);
  EXPECT_EQ(offsetof(vimo::Optional<uint64_t>, value), 8u);
  EXPECT_EQ(sizeof(vimo::Vector<char>), 16u);
  EXPECT_EQ(offsetof(vimo::Vector<char>, data), 8u);
  EXPECT_EQ(offsetof(vimo_zu_schema_BedConfig_t, channels), 8u);
  EXPECT_EQ(sizeof(vimo_IntegralGain_t), 8u);
  EXPECT_EQ(sizeof(vimo::StaticVector<uint32_t, 4>), 24u);

  vimo_zu_schema_Object_t object{};
  object.zone_exclusion.valid = 1;
  EXPECT_FALSE(object.zone_exclusion.value[15].has_value());
}

}  // namespace comp_base_zu_schema_types_test
}  // namespace vimo::zu::schema
