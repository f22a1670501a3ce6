#include "comp/vpm/model/downmix_target.h"

#include <gtest/gtest.h>

namespace vimo::vpm::v1::model {
namespace comp_vpm_model_downmix_target_test {

TEST(DownmixTarget, UsualLayouts) {
  const struct {
    uint32_t layout;
    std::optional<uint32_t> target;
  } cases[] = {
      {3, 4},           // stereo -> centre
      {55, 3},          // 5.0 -> stereo
      {55 | 8, 3 | 8},  // 5.1 keeps its LFE
      {439, 3},
      {26167, 55},
      {30263 | 8, 55 | 8},
      {32311, 55},
      {26551, 439},
      {32695, 439},
      {15728631, 26551},
      {4, std::nullopt},                 // centre alone has no target
      {1u << 30, std::nullopt},          // mono alone neither
      {3 | (1u << 26) | (1u << 27), 3},  // wide pair goes to stereo
      {1 | 4, std::nullopt},             // lone right: not symmetric
      {3 | (1u << 9) | (1u << 10) | (1u << 4) | (1u << 5) | (1u << 2) | (1u << 18) | (1u << 19),
       (3 | (1u << 4) | (1u << 5) | (1u << 2) | (1u << 18) | (1u << 19)) & 0xcc0c01f7},  // heights dropped
      {(1u << 9), std::nullopt},                                                         // a lone height channel
  };
  for (const auto& c : cases) EXPECT_EQ(downmix_target(c.layout), c.target) << c.layout;
}

}  // namespace comp_vpm_model_downmix_target_test
}  // namespace vimo::vpm::v1::model
