#include "core/math/transform/transform_setup.h"

#include <gtest/gtest.h>

#include <cmath>

namespace vimo::zu::transform {
namespace core_math_transform_transform_setup_test {

TEST(TransformSetup, FftLengths) {
  struct Case {
    uint64_t n;
    vimo_ReturnCode_t rc;
    uint64_t half;
    uint64_t index_entries;
  };
  const Case cases[] = {{0, VIMO_RC_ERROR, 0, 0}, {1, VIMO_RC_ERROR, 0, 0}, {6, VIMO_RC_ERROR, 0, 0},
                        {2, VIMO_RC_OK, 1, 3},    {8, VIMO_RC_OK, 4, 4},    {1024, VIMO_RC_OK, 512, 24}};
  for (const Case& c : cases) {
    Fft f;
    EXPECT_EQ(f.initialize(c.n, std::nullopt, memory::Manager::heap()), c.rc) << c.n;
    if (c.rc != VIMO_RC_OK) continue;
    EXPECT_EQ(f.half_length(), c.half);
    EXPECT_EQ(f.work().size(), c.n);
    EXPECT_EQ(f.table().size(), c.half);
    EXPECT_EQ(f.index_table().size(), c.index_entries);
    EXPECT_EQ(f.index_table()[0], 0);
    EXPECT_EQ(f.scale(), 1.0F);
  }
  Fft scaled;
  ASSERT_EQ(scaled.initialize(16, 0.25F, memory::Manager::heap()), VIMO_RC_OK);
  EXPECT_EQ(scaled.scale(), 0.25F);
  Fft starved;
  EXPECT_EQ(starved.initialize(16, std::nullopt, memory::Manager{}), VIMO_RC_ERROR);
}

TEST(TransformSetup, MdctWindowMirrorsExceptNearTheMiddle) {
  Mdct m;
  ASSERT_EQ(m.initialize(2, std::nullopt, memory::Manager::heap()), VIMO_RC_OK);
  EXPECT_EQ(m.size(), 2U);
  EXPECT_EQ(m.frame_length(), 4U);
  EXPECT_EQ(m.fft().length(), 4U);
  const auto s = static_cast<float>(3.141592653589793 / 4.0);
  ASSERT_EQ(m.window().size(), 4U);
  EXPECT_EQ(m.window()[0], std::sin(0.5F * s));
  EXPECT_EQ(m.window()[1], std::sin(1.5F * s));
  EXPECT_EQ(m.window()[2], std::sin(2.5F * s));
  EXPECT_EQ(m.window()[3], std::sin(0.5F * s));
  EXPECT_EQ(m.buffer().size(), 2U);
  EXPECT_EQ(m.frame_buffer().size(), 4U);

  Mdct odd;
  EXPECT_EQ(odd.initialize(3, std::nullopt, memory::Manager::heap()), VIMO_RC_ERROR);  // FFT of 6
}

}  // namespace core_math_transform_transform_setup_test
}  // namespace vimo::zu::transform
