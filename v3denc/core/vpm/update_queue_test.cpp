#include "v3denc/core/vpm/update_queue.h"

#include <gtest/gtest.h>

#include <vector>

#include "comp/vpm/testing/document_builder.h"

namespace vimo::v3denc::v1::vpm {
namespace v3denc_core_vpm_update_queue_test {

using ::vimo::vpm::v1::testing::DocumentBuilder;
using ::vimo::vpm::v1::testing::SampleDocument;

struct UpdateQueueTest : ::testing::Test {
  SampleDocument doc;
  UpdateQueue queue;
  memory::Manager manager = memory::Manager::heap();

  void SetUp() override { ASSERT_EQ(queue.initialize(doc.config), VIMO_RC_OK); }

  // An update that sets object 100's gain to `db` at `time`.
  vimo_vpm_v1_Update_t gain_update(uint64_t time, float db) {
    vimo_vpm_v1_ObjectUpdate_t object{};
    object.reference = 100;
    object.gain = DocumentBuilder::some(vimo_Gain_t{false, db});
    vimo_vpm_v1_Update_t u{};
    u.time = time;
    u.objects = doc.b.list({object});
    return u;
  }

  static float gain_of(const vimo_vpm_v1_Update_t& u) {
    for (const auto& o : u.objects)
      if (o.reference == 100) return o.gain.value.value_in_dB;
    return -999.0F;
  }

  std::vector<uint64_t> pending_times() const {
    std::vector<uint64_t> out;
    for (uint64_t i = 0; i < queue.pending(); ++i) out.push_back(queue.pending_time(i));
    return out;
  }
};

TEST_F(UpdateQueueTest, EqualTimesQueueInOrderAndOlderUpdatesAreRefused) {
  ASSERT_EQ(queue.push({gain_update(10, -1.0F), gain_update(10, -2.0F)}, {0, 1024, 48000}), VIMO_RC_OK);
  EXPECT_EQ(pending_times(), (std::vector<uint64_t>{10, 10}));

  // Older than the newest pending update: refused with nothing queued.
  EXPECT_EQ(queue.push({gain_update(20, -3.0F), gain_update(5, -4.0F)}, {0, 1024, 48000}), VIMO_RC_ERROR);
  EXPECT_EQ(pending_times(), (std::vector<uint64_t>{10, 10}));

  struct Case {
    uint64_t time;
    time::Range range;
  };
  const Case refused[] = {
      {1100, {1024, 1024, 48000}},  // empty range
      {1100, {1024, 2048, 44100}},  // not the update time scale
      {3000, {1024, 2048, 48000}},  // outside the range
      {1000, {1024, 2048, 48000}},  // before the range
  };
  for (const Case& c : refused) {
    EXPECT_EQ(queue.push({gain_update(c.time, 0.0F)}, c.range), VIMO_RC_ERROR) << c.time;
  }
  EXPECT_EQ(queue.covered(), (time::Range{0, 1024, 48000}));
  ASSERT_EQ(queue.push({gain_update(1100, -5.0F)}, {1024, 2048, 48000}), VIMO_RC_OK);
  EXPECT_EQ(queue.covered(), (time::Range{0, 2048, 48000}));
}

TEST_F(UpdateQueueTest, ExtractionStartsWithTheStateAndOffsetsTheUpdates) {
  ASSERT_EQ(queue.push({gain_update(100, -1.0F), gain_update(512, -2.0F), gain_update(1024, -3.0F)}, {0, 2048, 48000}),
            VIMO_RC_OK);
  UpdateBlock list;
  ASSERT_EQ(queue.extract_block(list, {512, 1024, 48000}, manager), VIMO_RC_OK);
  ASSERT_EQ(list.size(), 2U);  // the update at the block's stop belongs to the next block
  EXPECT_EQ(list[0].time, 0U);
  EXPECT_EQ(gain_of(list[0]), -1.0F);  // merged from before the block
  EXPECT_EQ(list[1].time, 0U);         // exactly at the block's start
  EXPECT_EQ(gain_of(list[1]), -2.0F);
  EXPECT_EQ(list.range, (time::Range{512, 1024, 48000}));
  EXPECT_EQ(queue.pending(), 3U);  // extraction removes nothing

  // Once handed out, audio before the end of the extraction takes no updates.
  EXPECT_EQ(queue.push({gain_update(1500, 0.0F)}, {1000, 2048, 48000}), VIMO_RC_ERROR);
}

TEST_F(UpdateQueueTest, AListExtractedIntoItsOwnMemoryReusesItFromBlockToBlock) {
  ASSERT_EQ(
      queue.push({gain_update(100, -1.0F), gain_update(612, -2.0F), gain_update(1124, -3.0F), gain_update(1636, -4.0F)},
                 {0, 2048, 48000}),
      VIMO_RC_OK);
  UpdateBlock list;
  const memory::Manager first = list.own_memory();  // a new heap: nothing bound yet
  ASSERT_TRUE(first);
  uint64_t heap_used = 0;
  for (int64_t block = 0; block < 4; ++block) {
    const time::Range range{block * 512, block * 512 + 512, 48000};
    ASSERT_EQ(queue.extract_block(list, range, block == 0 ? first : list.own_memory()), VIMO_RC_OK) << block;
    EXPECT_EQ(list.own_memory().get(), first.get()) << block;
    ASSERT_EQ(list.size(), 2U) << block;
    EXPECT_EQ(gain_of(list[1]), -1.0F - static_cast<float>(block)) << block;
    EXPECT_EQ(list[1].time, 100U) << block;
    // Once the list's pool has learned the block, the heap gives nothing more.
    if (block == 2) heap_used = first.used();
    if (block == 3) {
      EXPECT_EQ(first.used(), heap_used);
    }
  }
}

// A list filled block after block and handed on by swapping, as the
// encoder hands each block's updates to its stage: the holder gets that
// block's records and range, the filler gets the holder's old list back and
// starts it over, and the two pools, once they have learned the block, take
// nothing more from the heap.
TEST_F(UpdateQueueTest, ListsHandedOnBySwappingKeepEachBlocksRecords) {
  std::vector<vimo_vpm_v1_Update_t> updates;
  for (uint64_t k = 0; k < 8; ++k) updates.push_back(gain_update(100 + 512 * k, -1.0F - static_cast<float>(k)));
  ASSERT_EQ(queue.push(updates, {0, 4096, 48000}), VIMO_RC_OK);
  const memory::Manager heap = memory::Manager::heap();
  UpdateBlock filler;
  UpdateBlock holder;
  ASSERT_EQ(filler.reset(heap), VIMO_RC_OK);
  ASSERT_EQ(holder.reset(heap), VIMO_RC_OK);
  uint64_t heap_used = 0;
  for (int64_t block = 0; block < 8; ++block) {
    const time::Range range{block * 512, block * 512 + 512, 48000};
    ASSERT_EQ(queue.extract_block(filler, range, filler.own_memory()), VIMO_RC_OK) << block;
    holder.swap(filler);
    ASSERT_EQ(filler.reset(filler.own_memory()), VIMO_RC_OK) << block;
    EXPECT_EQ(filler.size(), 0U) << block;
    EXPECT_EQ(holder.range, range) << block;
    ASSERT_EQ(holder.size(), 2U) << block;
    EXPECT_EQ(holder[0].time, 0U) << block;
    EXPECT_EQ(gain_of(holder[0]), block == 0 ? gain_of(holder[0]) : -static_cast<float>(block)) << block;
    EXPECT_EQ(holder[1].time, 100U) << block;
    EXPECT_EQ(gain_of(holder[1]), -1.0F - static_cast<float>(block)) << block;
    // Each pool serves every other block and learns the block's size in
    // its first two: from the sixth block on the heap gives nothing more.
    if (block == 5) heap_used = heap.used();
    if (block > 5) {
      EXPECT_EQ(heap.used(), heap_used) << block;
    }
  }
}

// One list extracted block after block: the state it starts with follows
// the updates before each block and the ones merged into the base, and a
// new initialise, never an earlier block's.
TEST_F(UpdateQueueTest, AReusedListStartsEachBlockWithThatBlocksState) {
  ASSERT_EQ(queue.push({gain_update(600, -3.0F)}, {0, 2048, 48000}), VIMO_RC_OK);
  UpdateBlock list;
  const auto extract = [&](int64_t start) {
    return queue.extract_block(list, {start, start + 512, 48000}, list.own_memory());
  };
  ASSERT_EQ(extract(0), VIMO_RC_OK);
  ASSERT_EQ(list.size(), 1U);
  const float initial = gain_of(list[0]);
  EXPECT_NE(initial, -3.0F);
  ASSERT_EQ(extract(512), VIMO_RC_OK);
  ASSERT_EQ(list.size(), 2U);
  EXPECT_EQ(gain_of(list[0]), initial);
  EXPECT_EQ(list[1].time, 88U);
  EXPECT_EQ(list.range, (time::Range{512, 1024, 48000}));
  ASSERT_EQ(extract(1024), VIMO_RC_OK);  // the update lies before the block
  ASSERT_EQ(list.size(), 1U);
  EXPECT_EQ(gain_of(list[0]), -3.0F);
  ASSERT_EQ(queue.pop_until(1024), VIMO_RC_OK);  // and now in the base
  ASSERT_EQ(extract(1536), VIMO_RC_OK);
  ASSERT_EQ(list.size(), 1U);
  EXPECT_EQ(gain_of(list[0]), -3.0F);

  // A fresh initialise starts from the configuration again.
  ASSERT_EQ(queue.initialize(doc.config), VIMO_RC_OK);
  ASSERT_EQ(queue.push({gain_update(100, -4.0F)}, {0, 1024, 48000}), VIMO_RC_OK);
  ASSERT_EQ(extract(0), VIMO_RC_OK);
  ASSERT_EQ(list.size(), 2U);
  EXPECT_EQ(gain_of(list[0]), initial);
  EXPECT_EQ(gain_of(list[1]), -4.0F);
}

TEST_F(UpdateQueueTest, BlockRatesAndRefusals) {
  vimo_vpm_v1_Config_t config = doc.config;
  config.update_time_scale = 96000;
  UpdateQueue q96;
  ASSERT_EQ(q96.initialize(config), VIMO_RC_OK);
  ASSERT_EQ(q96.push({gain_update(2003, -6.0F)}, {0, 4096, 96000}), VIMO_RC_OK);
  UpdateBlock list;
  ASSERT_EQ(q96.extract_block(list, {1000, 2000, 48000}, manager), VIMO_RC_OK);
  ASSERT_EQ(list.size(), 2U);
  EXPECT_EQ(list[1].time, 1U);  // 3 samples at 96000 after the start

  EXPECT_EQ(q96.extract_block(list, {0, 1024, 44100}, manager), VIMO_RC_ERROR);  // not a divisor
  EXPECT_EQ(q96.extract_block(list, {-512, 0, 48000}, manager), VIMO_RC_ERROR);  // before 0

  UpdateQueue empty;
  ASSERT_EQ(empty.initialize(doc.config), VIMO_RC_OK);
  EXPECT_EQ(empty.extract_block(list, {0, 1024, 48000}, manager), VIMO_RC_ERROR);  // nothing covered yet
}

TEST_F(UpdateQueueTest, ReleasingMergesIntoTheBaseState) {
  ASSERT_EQ(queue.push({gain_update(100, -1.0F), gain_update(700, -2.0F)}, {0, 1024, 48000}), VIMO_RC_OK);
  EXPECT_EQ(queue.pop_until(-5), VIMO_RC_OK);
  ASSERT_EQ(queue.pop_until(500), VIMO_RC_OK);
  EXPECT_EQ(pending_times(), (std::vector<uint64_t>{700}));
  EXPECT_EQ(queue.covered(), (time::Range{500, 1024, 48000}));
  EXPECT_EQ(gain_of(queue.base_state().as_update()), -1.0F);
  EXPECT_EQ(queue.pop_until(100), VIMO_RC_ERROR);  // before the covered range

  ASSERT_EQ(queue.pop_until(5000), VIMO_RC_OK);
  EXPECT_EQ(queue.pending(), 0U);
  EXPECT_EQ(queue.covered(), (time::Range{5000, 5000, 48000}));
  EXPECT_EQ(gain_of(queue.base_state().as_update()), -2.0F);
}

TEST_F(UpdateQueueTest, UninitialisedQueueRefuses) {
  UpdateQueue fresh;
  EXPECT_EQ(fresh.push({gain_update(1, 0.0F)}, {0, 16, 48000}), VIMO_RC_ERROR);
  UpdateBlock list;
  EXPECT_EQ(fresh.extract_block(list, {0, 16, 48000}, manager), VIMO_RC_ERROR);
}

}  // namespace v3denc_core_vpm_update_queue_test
}  // namespace vimo::v3denc::v1::vpm
