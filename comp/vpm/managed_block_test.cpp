/*
 * Checks that a managed block owns a deep copy of its input, shares that memory with its copies,
 * and is emptied when an assignment fails.
 */
#include "comp/vpm/managed_block.h"

#include <gtest/gtest.h>

#include "comp/vpm/testing/document_builder.h"

namespace vimo::vpm::v1 {
namespace comp_vpm_managed_block_test {

TEST(ManagedBlock, KeepsItsOwnCopy) {
  ManagedBlock kept;
  EXPECT_EQ(kept.block().config.programs.count, 0u);
  {
    // The document lives only in this inner scope, so the reads after it would hit freed memory if
    // any pointer had been copied shallowly.
    testing::SampleDocument doc;
    vimo_vpm_v1_Update_t update{};
    update.time = 3;
    vimo_vpm_v1_Block_t source{doc.config, {1, &update}};
    ASSERT_TRUE(kept.assign(source));
  }  // the source document is gone
  EXPECT_EQ(kept.block().config.programs.data[0].id, 1u);
  EXPECT_STREQ(kept.block().config.programs.data[0].names.data[1].value, "Haupt");
  EXPECT_EQ(kept.block().updates.data[0].time, 3u);
  EXPECT_TRUE(kept.manager());

  ManagedBlock copy = kept;  // shares the manager, so the memory stays
  kept = ManagedBlock();
  EXPECT_EQ(copy.block().config.sources.data[7].id, 8u);

  vimo_vpm_v1_Block_t broken{};
  vimo_vpm_v1_Encode_t encode{};
  // The copy fails on this tag. The earlier content must then be gone too, manager included, not
  // left half replaced.
  encode.parameters.tag = 5;
  broken.config.encodes = {1, &encode};
  EXPECT_FALSE(copy.assign(broken));
  EXPECT_EQ(copy.block().config.encodes.count, 0u);
  EXPECT_FALSE(copy.manager());
}

}  // namespace comp_vpm_managed_block_test
}  // namespace vimo::vpm::v1
