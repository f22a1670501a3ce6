/*
 * Checks the blocker directly through a fixture, then through its published function table. The
 * fixture initialises a blocker from a sample document and reduces updates to their times, so a
 * test can compare the queue and each block read as lists of numbers. Most cases push, read or
 * skip, then look at the pending times and the base, which together show how far the timeline has
 * moved. Refusals are followed by the same look at the state, to prove that nothing changed. The
 * table tests build the instance in their own storage and also cover null arguments.
 */
#include "comp/vpm/blocker/blocker.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "comp/vpm/blocker/blocker_api.h"
#include "comp/vpm/testing/counting_manager.h"
#include "comp/vpm/testing/document_builder.h"

namespace vimo::vpm::v1::blocker {
namespace comp_vpm_blocker_blocker_test {

using testing::CountingManager;
using testing::SampleDocument;

// Value initialisation leaves all other fields zero, so the update carries a time and empty lists.
vimo_vpm_v1_Update_t at(uint64_t time) {
  vimo_vpm_v1_Update_t u{};
  u.time = time;
  return u;
}

struct BlockerTest : ::testing::Test {
  SampleDocument doc;
  Blocker blocker;
  CountingManager counting;
  // Declared after `counting`, from which it borrows, so it is also destroyed first.
  vimo::memory::Manager reader = vimo::memory::Manager::borrow(counting.get());

  void SetUp() override {
    vimo_vpm_v1_blocker_Static_t parameters{doc.config.update_time_scale, doc.config};
    ASSERT_EQ(Static::validate(parameters), VIMO_RC_OK);
    ASSERT_EQ(blocker.init(parameters), VIMO_RC_OK);
  }

  vimo_ReturnCode_t push(std::vector<uint64_t> times, int64_t offset) {
    std::vector<vimo_vpm_v1_Update_t> updates;
    for (uint64_t t : times) updates.push_back(at(t));
    return blocker.push(updates.data(), updates.size(), offset);
  }

  // Returns the times handed out. The outputs are looked at only when success is expected, so a
  // refused read gives an empty list.
  std::vector<uint64_t> read(uint64_t length, vimo_ReturnCode_t expected = VIMO_RC_OK) {
    vimo_vpm_v1_Update_t* updates = nullptr;
    uint64_t count = 99;
    EXPECT_EQ(blocker.read(&updates, &count, length, reader), expected);
    std::vector<uint64_t> times;
    if (expected == VIMO_RC_OK)
      for (uint64_t i = 0; i < count; ++i) times.push_back(updates[i].time);
    return times;
  }

  std::vector<uint64_t> pending() const {
    std::vector<uint64_t> times;
    for (std::size_t i = 0; i < blocker.pending(); ++i) times.push_back(blocker.pending_time(i));
    return times;
  }
};

using U = std::vector<uint64_t>;

TEST_F(BlockerTest, WorkedExampleOfPushReadAndOffsets) {
  // The first origin is 0 despite the offset of 1234, so the times enter the queue unchanged.
  ASSERT_EQ(push({0, 10}, 1234), VIMO_RC_OK);  // first push: offset ignored
  EXPECT_EQ(pending(), (U{0, 10}));
  EXPECT_EQ(read(8), (U{0}));
  EXPECT_EQ(pending(), (U{2}));
  // Reading 8 units moves the start of the next block forward, so the origin at 0 becomes -8 and
  // the update at 10 becomes 2.
  EXPECT_EQ(blocker.base(), -8);
  // The new origin is -8 + 16 = 8, which puts the batch's times 0 and 5 at 8 and 13.
  ASSERT_EQ(push({0, 5}, 16), VIMO_RC_OK);
  EXPECT_EQ(blocker.base(), 8);
  EXPECT_EQ(pending(), (U{2, 8, 13}));
  EXPECT_EQ(read(8), (U{2}));  // 8 is not less than 8
  EXPECT_EQ(pending(), (U{0, 5}));
  EXPECT_EQ(blocker.base(), 0);
  // The base is 0 here, so an offset of -1 would place the origin before the next block, in time
  // already read.
  EXPECT_EQ(push({0}, -1), VIMO_VPM_V1_BLOCKER_RC_WRITE_AFTER_READ);
}

TEST_F(BlockerTest, UpdateAtTheBlockEndStartsTheNextBlock) {
  ASSERT_EQ(push({0, 10}, 0), VIMO_RC_OK);
  EXPECT_EQ(read(8), (U{0}));
  // After the first read the update stands at 10 - 8 = 2. A block of 2 covers times 0 and 1, so
  // the block is empty but time still advances, bringing the update to 0.
  EXPECT_EQ(read(2), (U{}));  // time 2 is not inside a block of 2
  EXPECT_EQ(pending(), (U{0}));
  EXPECT_EQ(read(1), (U{0}));
}

TEST_F(BlockerTest, ReadAndSkipNeedAPushAndALength) {
  EXPECT_EQ(read(8, VIMO_VPM_V1_BLOCKER_RC_READ_BEFORE_WRITE), U{});
  EXPECT_EQ(blocker.skip(8), VIMO_VPM_V1_BLOCKER_RC_READ_BEFORE_WRITE);
  ASSERT_EQ(push({0, 3}, 0), VIMO_RC_OK);
  // A zero length is an error even after a push, and it moves neither the queue nor the base.
  EXPECT_EQ(read(0, VIMO_RC_ERROR), U{});
  EXPECT_EQ(blocker.skip(0), VIMO_RC_ERROR);
  EXPECT_EQ(pending(), (U{0, 3}));
  EXPECT_EQ(blocker.base(), 0);
  const std::size_t requests = counting.requests().size();
  // Skipping 2 units drops the update at 0 and moves the one at 3 to 1.
  EXPECT_EQ(blocker.skip(2), VIMO_RC_OK);
  EXPECT_EQ(pending(), (U{1}));
  EXPECT_EQ(counting.requests().size(), requests);  // skip copies nothing
}

TEST_F(BlockerTest, EmptyFirstPushCountsAsPushed) {
  ASSERT_EQ(blocker.push(nullptr, 0, 0), VIMO_RC_OK);
  EXPECT_TRUE(blocker.is_pushed());
  vimo_vpm_v1_Update_t* updates = nullptr;
  // Starts at a value other than 0 so that the check below proves the read wrote the count.
  uint64_t count = 7;
  EXPECT_EQ(blocker.read(&updates, &count, 100, reader), VIMO_RC_OK);
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(updates, nullptr);
}

TEST_F(BlockerTest, BatchMustBeginAfterTheLastPendingUpdate) {
  ASSERT_EQ(push({0, 10}, 0), VIMO_RC_OK);
  EXPECT_EQ(push({0}, 10), VIMO_VPM_V1_BLOCKER_RC_BLOCK_OVERLAP);  // origin equals the last time
  EXPECT_EQ(pending(), (U{0, 10}));
  EXPECT_EQ(blocker.base(), 0);  // a refusal moves nothing
  // One unit later than the refused offset is enough: 0 + 11 lies past the last pending time of
  // 10.
  EXPECT_EQ(push({0}, 11), VIMO_RC_OK);
  EXPECT_EQ(pending(), (U{0, 10, 11}));
}

TEST_F(BlockerTest, RefusedPushLeavesTimesAndQueueAsTheyWere) {
  ASSERT_EQ(push({0, 4}, 0), VIMO_RC_OK);
  ASSERT_EQ(read(8), (U{0, 4}));
  ASSERT_EQ(blocker.base(), -8);
  // The origin would be -8 + 7 = -1, one unit before the next block; an offset of 8 gives exactly
  // 0, which is accepted.
  EXPECT_EQ(push({0}, 7), VIMO_VPM_V1_BLOCKER_RC_WRITE_AFTER_READ);
  EXPECT_EQ(blocker.base(), -8);
  // Had the refused offset been kept, this batch would land at 1, not 0.
  ASSERT_EQ(push({0}, 8), VIMO_RC_OK);
  EXPECT_EQ(pending(), (U{0}));
}

TEST_F(BlockerTest, OutOfOrderBatchIsRefusedWhole) {
  ASSERT_EQ(push({0}, 0), VIMO_RC_OK);
  // The 2 after the 5 spoils the batch. All three times would lie past the pending 0, so order
  // within the batch is the only reason for refusal.
  EXPECT_EQ(push({5, 2, 9}, 10), VIMO_VPM_V1_BLOCKER_RC_BLOCK_OVERLAP);
  EXPECT_EQ(pending(), (U{0}));
  EXPECT_EQ(blocker.base(), 0);
  EXPECT_EQ(push({2, 2, 9}, 10), VIMO_RC_OK);  // equal times keep their order
  EXPECT_EQ(pending(), (U{0, 12, 12, 19}));
}

TEST_F(BlockerTest, TimeThatWouldWrapIsRefused) {
  ASSERT_EQ(push({0}, 0), VIMO_RC_OK);
  // The largest origin the signed 64-bit base can hold is accepted; one unit more cannot be
  // represented.
  ASSERT_EQ(push({0}, INT64_MAX), VIMO_RC_OK);
  EXPECT_EQ(push({0}, 1), VIMO_VPM_V1_BLOCKER_RC_WRITE_AFTER_READ);  // base overflow
  EXPECT_EQ(blocker.pending(), 2u);
  // A length beyond the signed 64-bit range is refused, with both updates still queued.
  EXPECT_EQ(read(UINT64_MAX, VIMO_RC_ERROR), U{});
  EXPECT_EQ(blocker.pending(), 2u);
}

TEST_F(BlockerTest, FailedReadLeavesTheBlockerAsItWas) {
  ASSERT_EQ(push({0, 3, 9}, 0), VIMO_RC_OK);
  // The block of 8 would hold the updates at 0 and 3, but their copies get no memory, so the read
  // must fail without consuming them.
  counting.refuse_all();
  vimo_vpm_v1_Update_t* updates = nullptr;
  uint64_t count = 0;
  EXPECT_EQ(blocker.read(&updates, &count, 8, reader), VIMO_RC_ERROR);
  EXPECT_EQ(pending(), (U{0, 3, 9}));
  EXPECT_EQ(blocker.base(), 0);
  // Repeating the read with a working manager hands out both updates, and the one at 9 moves to 1.
  CountingManager fresh;
  EXPECT_EQ(blocker.read(&updates, &count, 8, vimo::memory::Manager::borrow(fresh.get())), VIMO_RC_OK);
  EXPECT_EQ(count, 2u);
  EXPECT_EQ(pending(), (U{1}));
}

TEST_F(BlockerTest, ReadCopiesUpdatesIntoTheReadersMemory) {
  testing::DocumentBuilder b;
  vimo_vpm_v1_ObjectUpdate_t object{};
  object.reference = 100;
  object.gain = testing::DocumentBuilder::some(testing::DocumentBuilder::gain(-6.0f));
  vimo_vpm_v1_Update_t update = at(0);
  update.objects = b.list({object});
  ASSERT_EQ(blocker.push(&update, 1, 0), VIMO_RC_OK);
  update.objects.data[0].reference = 999;  // the blocker holds its own copy
  vimo_vpm_v1_Update_t* out = nullptr;
  uint64_t count = 0;
  ASSERT_EQ(blocker.read(&out, &count, 1, reader), VIMO_RC_OK);
  ASSERT_EQ(count, 1u);
  ASSERT_EQ(out[0].objects.count, 1u);
  EXPECT_EQ(out[0].objects.data[0].reference, 100u);
  EXPECT_FLOAT_EQ(out[0].objects.data[0].gain.value.value_in_dB, -6.0f);
  EXPECT_EQ(counting.requests().front().alignment, 8u);
  EXPECT_GE(counting.outstanding(), 2u);  // the array and the object list
}

TEST_F(BlockerTest, PushDynamicChecksTheTimeScale) {
  vimo_vpm_v1_Update_t update = at(0);
  vimo_vpm_v1_Block_t block{doc.config, {1, &update}};
  // Differs from the document's 48000. The refused block must not count as a push either, or a
  // later read would be let through.
  block.config.update_time_scale = 44100;
  EXPECT_EQ(blocker.push_dynamic(block, 0), VIMO_RC_ERROR);
  EXPECT_EQ(blocker.pending(), 0u);
  EXPECT_FALSE(blocker.is_pushed());
  block.config.update_time_scale = 48000;
  EXPECT_EQ(blocker.push_dynamic(block, 0), VIMO_RC_OK);
  EXPECT_EQ(blocker.pending(), 1u);
}

TEST_F(BlockerTest, ReadDynamicCopiesTheConfigurationEveryTime) {
  ASSERT_EQ(push({0, 600}, 0), VIMO_RC_OK);
  // The second round shows that the configuration comes with each block, not just the first.
  for (int i = 0; i < 2; ++i) {
    vimo_vpm_v1_Block_t block{};
    ASSERT_EQ(blocker.read_dynamic(&block, 512, reader), VIMO_RC_OK);
    EXPECT_EQ(block.updates.count, 1u);  // 0, then 600 - 512 = 88
    ASSERT_EQ(block.config.beds.count, 1u);
    // A different address shows that the list was copied rather than shared with the document.
    EXPECT_NE(block.config.beds.data, doc.config.beds.data);
    EXPECT_EQ(block.config.beds.data[0].variants.data[0].channels.plain.channels.count, 6u);
    EXPECT_STREQ(block.config.programs.data[0].names.data[1].value, "Haupt");
    EXPECT_EQ(block.config.update_time_scale, 48000u);
  }
}

// Uses no fixture, since its SetUp would already have initialised the blocker.
TEST(BlockerBeforeInit, PushIsRefused) {
  Blocker blocker;
  vimo_vpm_v1_Update_t update = at(0);
  EXPECT_EQ(blocker.push(&update, 1, 0), VIMO_RC_NOT_INITIALIZED);
}

// ---- published table ----

TEST(BlockerApi, DescriptorNamesTheInterface) {
  const auto* api = vimo_vpm_v1_api_Blocker_get();
  EXPECT_STREQ(api->header.library, "vimo_vpm");
  EXPECT_STREQ(api->header.interface, "blocker_Blocker");
  EXPECT_EQ(api->header.major, 1);
  EXPECT_EQ(api->header.minor, 0);
  EXPECT_EQ(api->header.patch, 0);
  EXPECT_EQ(api->header.beta, VIMO_API_BETA_RELEASE);
}

TEST(BlockerApi, ConstructChecksItsParameters) {
  const auto* api = vimo_vpm_v1_api_Blocker_get();
  SampleDocument doc;
  vimo_vpm_v1_blocker_Static_t parameters{48000, doc.config};
  EXPECT_EQ(api->header.instance_size(nullptr), 0u);
  const uint32_t size = api->header.instance_size(&parameters);
  ASSERT_GE(size, sizeof(Blocker));
  // Elements of max_align_t give the storage suitable alignment for an object built in place, and
  // the extra one makes up for the division rounding down.
  std::vector<std::max_align_t> memory(size / sizeof(std::max_align_t) + 1);
  EXPECT_EQ(api->header.construct(nullptr, &parameters), nullptr);
  EXPECT_EQ(api->header.construct(memory.data(), nullptr), nullptr);
  parameters.time_scale = 44100;
  EXPECT_EQ(api->header.construct(memory.data(), &parameters), nullptr);
  // The same memory serves again after the refused attempt.
  parameters.time_scale = 48000;
  void* instance = api->header.construct(memory.data(), &parameters);
  ASSERT_EQ(instance, memory.data());
  api->header.destruct(instance);
  api->header.destruct(nullptr);
}

TEST(BlockerApi, OperationsCheckInstanceAndPointers) {
  const auto* api = vimo_vpm_v1_api_Blocker_get();
  SampleDocument doc;
  vimo_vpm_v1_blocker_Static_t parameters{48000, doc.config};
  std::vector<std::max_align_t> memory(api->header.instance_size(&parameters) / sizeof(std::max_align_t) + 1);
  void* instance = api->header.construct(memory.data(), &parameters);
  ASSERT_NE(instance, nullptr);
  CountingManager counting;
  vimo_vpm_v1_Update_t updates[2] = {at(0), at(10)};
  vimo_vpm_v1_Update_t* out = nullptr;
  uint64_t count = 0;
  vimo_vpm_v1_Block_t block{};

  EXPECT_EQ(api->push(nullptr, updates, 2, 0), VIMO_RC_INVALID_INSTANCE);
  EXPECT_EQ(api->push_dynamic(nullptr, &block, 0), VIMO_RC_INVALID_INSTANCE);
  EXPECT_EQ(api->read(nullptr, &out, &count, 8, counting.get()), VIMO_RC_INVALID_INSTANCE);
  EXPECT_EQ(api->read_dynamic(nullptr, &block, 8, counting.get()), VIMO_RC_INVALID_INSTANCE);
  EXPECT_EQ(api->skip(nullptr, 8), VIMO_RC_INVALID_INSTANCE);
  EXPECT_EQ(api->read(instance, nullptr, &count, 8, counting.get()), VIMO_RC_NULLPTR);
  EXPECT_EQ(api->read(instance, &out, nullptr, 8, counting.get()), VIMO_RC_NULLPTR);
  EXPECT_EQ(api->read_dynamic(instance, nullptr, 8, counting.get()), VIMO_RC_NULLPTR);
  EXPECT_EQ(api->push_dynamic(instance, nullptr, 0), VIMO_RC_NULLPTR);
  // Null with a count of 1 is refused, whereas null with a count of 0 is a valid empty batch.
  EXPECT_EQ(api->push(instance, nullptr, 1, 0), VIMO_RC_NULLPTR);

  // The refused pushes above did not count, so this read still comes before any write.
  EXPECT_EQ(api->read(instance, &out, &count, 8, counting.get()), VIMO_VPM_V1_BLOCKER_RC_READ_BEFORE_WRITE);
  ASSERT_EQ(api->push(instance, updates, 2, 0), VIMO_RC_OK);
  ASSERT_EQ(api->read(instance, &out, &count, 8, counting.get()), VIMO_RC_OK);
  ASSERT_EQ(count, 1u);
  EXPECT_EQ(out[0].time, 0u);
  ASSERT_EQ(api->read_dynamic(instance, &block, 8, counting.get()), VIMO_RC_OK);
  ASSERT_EQ(block.updates.count, 1u);
  // The second block starts at 8, so the update pushed at 10 has time 2.
  EXPECT_EQ(block.updates.data[0].time, 2u);
  EXPECT_EQ(block.config.sources.count, 8u);
  // Both updates are gone by now; skipping an empty queue still succeeds once something has been
  // pushed.
  EXPECT_EQ(api->skip(instance, 8), VIMO_RC_OK);
  api->header.destruct(instance);
}

}  // namespace comp_vpm_blocker_blocker_test
}  // namespace vimo::vpm::v1::blocker
