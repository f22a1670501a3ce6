#include <gtest/gtest.h>

#include <cstring>

#include "comp/api/registry.h"

namespace {

TEST(EngineRegistry, LinkedTablesAreFoundInListOrder) {
  const vimo_api_Descriptor_t* blocker = nullptr;
  ASSERT_EQ(
      vimo_api_get(&blocker, "vimo_vpm", "blocker_Blocker", 1, 0, 0, VIMO_API_BETA_RELEASE, vimo::api::git_hash()),
      VIMO_RC_OK);
  ASSERT_NE(blocker, nullptr);
  const vimo_api_Descriptor_t* reader = nullptr;
  ASSERT_EQ(vimo_api_get(&reader, "vimo_vpm", "reader_xml_Reader", 1, -1, -1, -1, nullptr), VIMO_RC_OK);
  EXPECT_EQ(blocker->next, reader);
  EXPECT_EQ(reader->next, nullptr);

  const vimo_api_Descriptor_t* missing = nullptr;
  EXPECT_EQ(vimo_api_get(&missing, "vimo_vpm", "blocker_Blocker", 2, -1, -1, -1, nullptr), 38);
  EXPECT_EQ(missing, nullptr);
}

}  // namespace
