/*
 * Drives the instance holder with a fake descriptor table whose callbacks count constructions and
 * destructions. Construct writes a marker word into the memory and destruct checks it, so memory
 * released or overwritten too early fails the test. The counters are shared, so each test resets
 * them before its first create.
 */
#include "v3denc/task/api_instance.h"

#include <gtest/gtest.h>

namespace vimo::api {
namespace v3denc_task_api_instance_test {

struct Counts {
  int constructed = 0;
  int destructed = 0;
};
Counts counts;

struct Params {
  uint32_t size;
  bool fail;
};

vimo_api_Descriptor_t fake_table() {
  vimo_api_Descriptor_t d{};
  d.instance_size = [](const void* p) { return static_cast<const Params*>(p)->size; };
  d.construct = [](void* memory, const void* p) -> void* {
    // Leaves before the count, so constructed holds successful constructions only.
    if (static_cast<const Params*>(p)->fail) return nullptr;
    ++counts.constructed;
    *static_cast<uint32_t*>(memory) = 0xfeedu;  // the block must be live
    return memory;
  };
  d.destruct = [](void* instance) {
    EXPECT_EQ(*static_cast<uint32_t*>(instance), 0xfeedu);
    ++counts.destructed;
  };
  return d;
}

TEST(ApiInstance, CreatesReusesAndDestructs) {
  counts = {};
  const vimo_api_Descriptor_t table = fake_table();
  {
    // The inner scope ends the holder's life before the last check on the counters.
    Instance<vimo_api_Descriptor_t> holder;
    EXPECT_FALSE(holder.has_instance());
    Params p{20, false};
    ASSERT_EQ(holder.create(&table, &p), VIMO_RC_OK);
    EXPECT_TRUE(holder.has_instance());
    EXPECT_EQ(holder.capacity(), 24u);  // rounded up to 8
    void* first = holder.instance();

    p.size = 24;  // fits: the block is reused, the old instance destructed
    ASSERT_EQ(holder.create(&table, &p), VIMO_RC_OK);
    EXPECT_EQ(holder.instance(), first);
    EXPECT_EQ(counts.destructed, 1);

    p.size = 100;
    ASSERT_EQ(holder.create(&table, &p), VIMO_RC_OK);
    // 100 rounds up to 104, more than the 24 bytes held, so the old block cannot serve again.
    EXPECT_EQ(holder.capacity(), 104u);
    EXPECT_EQ(counts.constructed, 3);
  }
  // Two instances went when a later create replaced them, the third with the holder.
  EXPECT_EQ(counts.destructed, 3);  // destructed before its memory went back
}

TEST(ApiInstance, Failures) {
  counts = {};
  const vimo_api_Descriptor_t table = fake_table();
  Instance<vimo_api_Descriptor_t> holder;
  Params p{16, false};
  EXPECT_EQ(holder.create(nullptr, &p), VIMO_RC_ERROR);
  EXPECT_EQ(holder.table(), nullptr);

  Params zero{0, false};
  EXPECT_EQ(holder.create(&table, &zero), VIMO_RC_ERROR);
  Params failing{16, true};
  EXPECT_EQ(holder.create(&table, &failing), VIMO_RC_ERROR);
  EXPECT_FALSE(holder.has_instance());

  // Changes a copy, as the original table is used again below.
  vimo_api_Descriptor_t no_size = table;
  no_size.instance_size = nullptr;
  EXPECT_EQ(holder.create(&no_size, &p), VIMO_RC_ERROR);

  // Validation comes first and its code is the result.
  EXPECT_EQ(holder.create(&table, &p, [](const vimo_api_Descriptor_t&) { return VIMO_RC_INVALID_ARGUMENT; }),
            VIMO_RC_INVALID_ARGUMENT);
  // The create with the failing Params did reach construct, but that returned null before
  // counting.
  EXPECT_EQ(counts.constructed, 0);

  // A held instance is destructed when creation starts again, even if it fails.
  ASSERT_EQ(holder.create(&table, &p), VIMO_RC_OK);
  EXPECT_EQ(holder.create(nullptr, &p), VIMO_RC_ERROR);
  // Checked while the holder is still alive, so the failed create did this and not the holder's
  // destructor.
  EXPECT_EQ(counts.destructed, 1);
}

}  // namespace v3denc_task_api_instance_test
}  // namespace vimo::api
