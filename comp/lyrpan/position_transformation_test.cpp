/*
 * Tests the position conversions through the public function table, as a client would use them.
 * The fixture constructs an instance in its own buffer, and the helpers room and polar wrap the
 * two directions. The cases cover fixed values, round trips and odd input.
 */
#include "comp/lyrpan/position_transformation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace comp_lyrpan_position_transformation_test {

class PositionTransformationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    api_ = vimo_lyrpan_v1_api_PositionTransformation_get();
    // Dividing by 8 and adding 1 rounds the byte size up to whole 64-bit words, which also gives
    // the alignment. The instance lives in this buffer, so it must not be resized later.
    memory_.resize(api_->header.instance_size(nullptr) / 8 + 1);
    instance_ = api_->header.construct(memory_.data(), nullptr);
    ASSERT_NE(instance_, nullptr);
    ASSERT_EQ(static_cast<vimo::lyrpan::v1::PositionTransformation*>(instance_)->prepared, 1);
  }
  std::vector<float> room(float a, float e, float d) {
    const float in[3] = {a, e, d};
    std::vector<float> out(3);
    api_->to_room_centric(instance_, out.data(), in);
    return out;
  }
  std::vector<float> polar(float x, float y, float z) {
    const float in[3] = {x, y, z};
    std::vector<float> out(3);
    api_->to_polar(instance_, out.data(), in);
    return out;
  }

  const vimo_lyrpan_v1_api_PositionTransformation_t* api_ = nullptr;
  std::vector<uint64_t> memory_;
  void* instance_ = nullptr;
};

TEST_F(PositionTransformationTest, WorkedValues) {
  struct Case {
    float a, e, d, x, y, z;
  };
  // The expected numbers follow from a distance scale of 8: distance 1 gives 0.375, 0.5 the
  // centre, and 10 is clamped to 1. The case at 0.3 lands behind the listener, and elevation 200
  // is treated as straight up.
  const Case cases[] = {
      {30, 0, 1, -0.375F, 0.375F, 0},       {90, 0, 1, -0.375F, -0.16266F, 0}, {10, 90, 1, 0, 0, 0.375F},
      {0, 0, 0.3F, 0, -0.27636F, 0},        {123, 17, 0.5F, 0, 0, 0},          {-45, 200, 1, 0, 0, 0.375F},
      {30, 0, 3.1748F, -1, 1, 0},           {110, 0, 3.1748F, -1, -1, 0},      {-110, 0, 10, 1, -1, 0},
      {30 + 360, 0, 1, -0.375F, 0.375F, 0},
  };
  for (const Case& c : cases) {
    const std::vector<float> r = room(c.a, c.e, c.d);
    EXPECT_NEAR(r[0], c.x, 2e-4) << c.a << " " << c.e << " " << c.d;
    EXPECT_NEAR(r[1], c.y, 2e-4) << c.a << " " << c.e << " " << c.d;
    EXPECT_NEAR(r[2], c.z, 2e-4) << c.a << " " << c.e << " " << c.d;
  }
  const std::vector<float> corner = polar(-1, 1, 0);
  EXPECT_NEAR(corner[0], 30, 1e-3);
  EXPECT_NEAR(corner[1], 0, 1e-4);
  EXPECT_NEAR(corner[2], 3.1748F, 1e-3);
  // The middle of the top right edge: azimuth -70 is the centre of the right sector, and the 45
  // degree diagonal reads as elevation 30.
  const std::vector<float> edge = polar(1, 0, 1);
  EXPECT_NEAR(edge[0], -70, 1e-3);
  EXPECT_NEAR(edge[1], 30, 1e-3);
  EXPECT_NEAR(edge[2], 3.1748F, 1e-3);
  EXPECT_NEAR(polar(0, 0, 0.5F)[1], 90, 1e-4);
}

// The distances stay above 0.5, below which the direction flips, and under 3.1748, where clamping
// starts. The elevations avoid the poles, where the azimuth is lost.
TEST_F(PositionTransformationTest, RoundTripsInsideTheCube) {
  for (float a = -175; a <= 180; a += 12.5F) {
    for (float e = -80; e <= 85; e += 11) {
      for (float d : {0.6F, 1.0F, 2.0F, 3.1F}) {
        const std::vector<float> r = room(a, e, d);
        const std::vector<float> p = polar(r[0], r[1], r[2]);
        EXPECT_NEAR(p[2], d, 2e-3 * d) << a << " " << e << " " << d;
        EXPECT_NEAR(p[1], e, 2e-2) << a << " " << e << " " << d;
        // Taken modulo a turn, so that results on either side of the 180 degree seam still compare
        // as close.
        const float da = std::remainder(p[0] - a, 360.0F);
        EXPECT_NEAR(da, 0, 2e-2) << a << " " << e << " " << d;
      }
    }
  }
}

// Distances of 0, below 0 or NaN must give a finite point on or within the cube, apart from a
// small rounding margin. An elevation below -90 must stay finite too.
TEST_F(PositionTransformationTest, OddInputsStayInsideTheCube) {
  for (float d : {0.0F, -1.0F, NAN}) {
    const std::vector<float> r = room(0, 0, d);
    for (float v : r) EXPECT_TRUE(std::isfinite(v) && std::fabs(v) <= 1.0001F) << d;
  }
  const std::vector<float> low = room(0, -120, 1);
  for (float v : low) EXPECT_TRUE(std::isfinite(v));
}

}  // namespace comp_lyrpan_position_transformation_test
