/*
 * Checks the geometry and mixing arithmetic of the headphone scene against hand-worked numbers:
 * distance gain and delay, direction angles, panning, head shadowing, the room box, reverberation
 * delays and the Hadamard transform. The tests share nothing but kPi, so their order does not
 * matter. Positions have -z ahead, +x to the right and +y up, and angles are in radians.
 */
#include "comp/headphones/v1_scene.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <set>
#include <vector>

namespace vimo::headphones {
namespace comp_headphones_v1_scene_test {

constexpr float kPi = std::numbers::pi_v<float>;

TEST(HeadphonesV1Scene, DistanceGainAndDelay) {
  // 480 samples at 48 kHz are 10 ms, so 3.4 units imply a speed of 340 units per second. The scale
  // multiplies the distance, so 0.5 halves the delay.
  EXPECT_EQ(encoder::distance_delay(3.4f, 48000, 1.0f), 480);
  EXPECT_EQ(encoder::distance_delay(0.0f, 48000, 1.0f), 0);
  EXPECT_EQ(encoder::distance_delay(3.4f, 48000, 0.5f), 240);
  // Gain is the inverse of distance times scale with a ceiling of 10: 0.05 would give 20 and is
  // cut to 10, while 2 at scale 2 gives 1/4.
  EXPECT_FLOAT_EQ(encoder::distance_gain(3.4f, 1.0f), 1.0f / 3.4f);
  EXPECT_FLOAT_EQ(encoder::distance_gain(0.0f, 1.0f), 10.0f);  // at the listener
  EXPECT_FLOAT_EQ(encoder::distance_gain(0.05f, 1.0f), 10.0f);
  EXPECT_FLOAT_EQ(encoder::distance_gain(2.0f, 2.0f), 0.25f);
}

TEST(HeadphonesV1Scene, DirectionAnglesOfTheAxes) {
  struct Case {
    Vec3 v;
    float azimuth;
    float elevation;
    float length;
  };
  // Azimuth is 0 at -z and grows towards -x; elevation grows towards +y. The entry with x = 0.001
  // lies so close to the pole that its azimuth is expected as 0, not -pi/2.
  const Case cases[] = {
      {{0, 0, 0}, 0, 0, 0},
      {{0, 0, -2}, 0, 0, 2},
      {{0, 0, 2}, kPi, 0, 2},
      {{-1, 0, 0}, kPi / 2, 0, 1},
      {{1, 0, 0}, -kPi / 2, 0, 1},
      {{0, 3, 0}, 0, kPi / 2, 3},
      {{0.001f, 1, 0}, 0, 1.5698f, 1},
      {{0, -1, -1}, 0, -kPi / 4, std::sqrt(2.0f)},
  };
  for (const Case& c : cases) {
    const DirectionAngles a = direction_angles(c.v);
    EXPECT_NEAR(a.azimuth, c.azimuth, 1e-4f) << c.v.x << "," << c.v.y << "," << c.v.z;
    EXPECT_NEAR(a.elevation, c.elevation, 1e-3f);
    EXPECT_NEAR(a.length, c.length, 1e-5f);
  }
  // Round trip through the position rule for a spread of directions.
  for (float az : {-1.0f, 0.3f, 2.0f, 4.0f}) {
    for (float el : {-0.7f, 0.0f, 0.5f}) {
      const DirectionAngles a = direction_angles(spherical_to_position(az, el, 2.5f));
      EXPECT_NEAR(a.elevation, el, 1e-5f);
      EXPECT_NEAR(a.length, 2.5f, 1e-5f);
      // Compared modulo a full turn: 4.0 lies past pi and may come back as 4.0 - 2 pi, about
      // -2.28, which is the same direction.
      EXPECT_NEAR(std::remainder(a.azimuth - az, 2 * kPi), 0.0f, 1e-4f) << az << " " << el;
    }
  }
}

TEST(HeadphonesV1Scene, EqualPowerPan) {
  struct Case {
    float p, g0, g1;
  };
  // The pan position is held to -0.5 to 0.5, so 2.0 must pan like 0.5.
  for (const Case c : {Case{0.0f, 0.70710677f, 0.70710677f}, Case{0.5f, 0.0f, 1.0f}, Case{2.0f, 0.0f, 1.0f},
                       Case{-0.5f, 1.0f, 0.0f}}) {
    const auto [g0, g1] = equal_power_pan(c.p);
    EXPECT_NEAR(g0, c.g0, 1e-6f) << c.p;
    EXPECT_NEAR(g1, c.g1, 1e-6f) << c.p;
  }
  const auto [a, b] = equal_power_pan(0.2f);
  EXPECT_NEAR(a * a + b * b, 1.0f, 1e-6f);
}

TEST(HeadphonesV1Scene, HeadShadowingShadesTheFarEar) {
  HeadShadowing off;
  EXPECT_EQ(off.ear_gains({3, 0, 0}), std::make_pair(1.0f, 1.0f));

  HeadShadowing on{0.5f, 0.8f, kPi / 2, 1.0f};
  EXPECT_EQ(on.ear_gains({0, 0, 0}), std::make_pair(1.0f, 1.0f));  // at the head centre
  // A near source at +x: output 0 (the -x ear) is the far ear.
  const auto [g0, g1] = on.ear_gains({0.3f, 0, 0});
  EXPECT_LT(g0, 1.0f);
  EXPECT_EQ(g1, 1.0f);
  const auto [m0, m1] = on.ear_gains({-0.3f, 0, 0});
  EXPECT_FLOAT_EQ(m1, g0);  // mirrored
  EXPECT_EQ(m0, 1.0f);
  // Beyond the reference distance both scaled points coincide and no head
  // shadow applies.
  const auto [f0, f1] = on.ear_gains({5, 0, 0});
  EXPECT_FLOAT_EQ(f0, 1.0f);
  EXPECT_FLOAT_EQ(f1, 1.0f);
  // Straight ahead: equal distances to both ears, no change.
  const auto [c0, c1] = on.ear_gains({0, 0, -0.5f});
  EXPECT_EQ(c0, c1);
}

TEST(HeadphonesV1Scene, RoomBoxFromWallsAndMirrors) {
  const float walls[6] = {3.25f, 3.75f, 1.75f, 3.75f, 3.25f, 7.25f};
  const RoomBox room = RoomBox::from_wall_distances(walls);
  // Wall distances come as -x, +x, -y, +y, -z, +z. On x the walls stand at -3.25 and 3.75, so the
  // centre is 0.25 and the size 7.
  EXPECT_FLOAT_EQ(room.centre.x, 0.25f);
  EXPECT_FLOAT_EQ(room.centre.y, 1.0f);
  EXPECT_FLOAT_EQ(room.centre.z, 2.0f);
  EXPECT_FLOAT_EQ(room.size.x, 7.0f);
  EXPECT_FLOAT_EQ(room.size.y, 5.5f);
  EXPECT_FLOAT_EQ(room.size.z, 10.5f);

  EXPECT_TRUE(room.contains({-3.25f, 0, 0}));  // on the wall plane
  EXPECT_FALSE(room.contains({-3.3f, 0, 0}));
  const Vec3 p{1, 0.5f, -1};
  // Each image lies as far behind its wall as the point lies in front.
  const float expected[6] = {-7.5f, 6.5f, -4.0f, 7.0f, -5.5f, 15.5f};
  // A mirrored coordinate is twice the wall plane minus the point: wall 0 gives 2 * -3.25 - 1 =
  // -7.5.
  for (int k = 0; k < 6; ++k) {
    const Vec3 m = room.mirror(k, p);
    const float coordinate = k < 2 ? m.x : (k < 4 ? m.y : m.z);
    EXPECT_FLOAT_EQ(coordinate, expected[k]) << k;
  }
}

TEST(HeadphonesV1Scene, ReverbDelayTable) {
  // Delays scale with the sample rate: 1297 * 48000 / 44100 is 1411.7, which becomes 1412.
  EXPECT_EQ(reverb_delay(kReverbDelays44k[0][0], 48000), 1412);
  EXPECT_EQ(reverb_delay(kReverbDelays44k[0][0], 44100), 1297);
  std::set<int32_t> seen;
  for (const auto& line : kReverbDelays44k) {
    for (int32_t d : line) {
      for (int32_t f = 2; f * f <= d; ++f) ASSERT_NE(d % f, 0) << d << " is not prime";
      seen.insert(d);
    }
  }
  EXPECT_EQ(seen.size(), 80u);
}

TEST(HeadphonesV1Scene, HadamardIsTheNormalisedSylvesterMatrix) {
  for (int count : {4, 8, 16}) {
    // Column j of the transform is the image of the unit vector e_j.
    for (int j = 0; j < count; ++j) {
      std::vector<std::vector<float>> blocks(count, std::vector<float>(1, 0.0f));
      blocks[j][0] = 1.0f;
      std::vector<float*> pointers;
      for (auto& b : blocks) pointers.push_back(b.data());
      hadamard_transform(pointers.data(), count, 1);
      for (int i = 0; i < count; ++i) {
        // The sign is negative when i and j share an odd number of set bits: i = 3 and j = 1 share
        // one, so a transform of 4 gives -0.5.
        const float sign = (__builtin_popcount(static_cast<unsigned>(i & j)) % 2) ? -1.0f : 1.0f;
        EXPECT_NEAR(blocks[i][0], sign / std::sqrt(static_cast<float>(count)), 1e-6f) << count << " " << i << j;
      }
    }
  }
  std::vector<float> a{1.0f}, b{2.0f}, c{3.0f};
  float* three[] = {a.data(), b.data(), c.data()};
  // No Sylvester matrix of size 3 exists, so the blocks must come back unchanged.
  hadamard_transform(three, 3, 1);
  EXPECT_EQ(a[0], 1.0f);
  EXPECT_EQ(c[0], 3.0f);
}

}  // namespace comp_headphones_v1_scene_test
}  // namespace vimo::headphones
