#include "v3denc/core/async/thread_count.h"

#include <gtest/gtest.h>

#include "comp/vpm/testing/document_builder.h"

namespace vimo::v3denc::v1::encoder::util {
namespace {

TEST(CountEncodes, CountsEachKindOfTheBlock) {
  ::vimo::vpm::v1::testing::SampleDocument doc;
  vimo_vpm_v1_Encode_t hp{};
  hp.id = 4;
  hp.parameters.tag = VIMO_VPM_V1_ENCODE_PARAMETERS_VIMO_HEADPHONES_V2;
  doc.config.encodes = doc.b.list({doc.config.encodes.data[0], hp, doc.config.encodes.data[0]});
  const vimo_vpm_v1_Block_t block{doc.config, {}};
  const EncodeCounts counts = count_encodes({&block});
  EXPECT_EQ(counts.zu, 2u);
  EXPECT_EQ(counts.vimo_codec, 0u);
  EXPECT_EQ(counts.headphones, 1u);
  EXPECT_EQ(count_encodes({}).zu, 0u);

  // The whole Zu encoder: one worker per encode, never more than the hardware.
  EXPECT_EQ(optimal_thread_count({&block}, 1, 0), std::min<uint64_t>(3, hardware_threads()));
  EXPECT_EQ(optimal_thread_count({&block}, 0, 1), 1u);
}

}  // namespace
}  // namespace vimo::v3denc::v1::encoder::util
