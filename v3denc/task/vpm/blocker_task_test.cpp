#include "v3denc/task/vpm/blocker_task.h"

#include <gtest/gtest.h>

#include <vector>

#include "comp/vpm/block.h"
#include "comp/vpm/testing/document_builder.h"

namespace vimo::v3denc::v1::task::vpm {
namespace v3denc_task_vpm_blocker_task_test {

using ::vimo::vpm::v1::testing::DocumentBuilder;
using ::vimo::vpm::v1::testing::SampleDocument;

constexpr uint64_t kRate = 48000;

// The blocker of one stage, bound to a range, the written updates and any
// decode outputs; the store and the shared state come from the fixture.
struct Instance {
  Blocker blocker;
  PortSet ports{ports_of(Blocker::kIndex)};
  time::Range range{};
  v1::vpm::UpdateBlock written;
};

struct BlockerTest : ::testing::Test {
  SampleDocument doc;
  vimo_vpm_v1_Block_t document{};
  v1::vpm::UpdateContext store;
  std::shared_ptr<Blocker::State> state = std::make_shared<Blocker::State>();
  memory::Manager manager = memory::Manager::heap();

  void SetUp() override { document.config = doc.config; }

  Blocker::Config config() { return {kRate, &document, &store}; }

  vimo_ReturnCode_t configure(Instance& in, const std::vector<AnyValue*>& decodes = {}) {
    EXPECT_EQ(in.written.reset(manager), VIMO_RC_OK);
    EXPECT_TRUE(in.ports.find(DataType::TimeRange)->bind(&in.range));
    EXPECT_TRUE(in.ports.find(DataType::VpmUpdates)->bind(&in.written));
    for (AnyValue* d : decodes) EXPECT_TRUE(in.ports.find(DataType::Any)->bind(d));
    in.blocker.state = state;
    return in.blocker.configure(config(), in.ports);
  }

  // Runs one block whose written updates name the given objects.
  vimo_ReturnCode_t run(Instance& in, const time::Range& block, const std::vector<uint32_t>& objects) {
    in.range = block;
    EXPECT_EQ(in.written.reset(manager), VIMO_RC_OK);
    in.written.range = block;
    for (uint32_t id : objects)
      EXPECT_EQ(in.written.append(object_update(static_cast<uint64_t>(block.start) + 10, id)), VIMO_RC_OK);
    std::vector<async::Job> jobs;
    const auto rc = in.blocker.append_jobs(jobs, in.ports);
    EXPECT_TRUE(jobs.empty());
    return rc;
  }

  vimo_vpm_v1_Update_t object_update(uint64_t time, uint32_t id) {
    vimo_vpm_v1_ObjectUpdate_t object{};
    object.reference = id;
    object.gain = DocumentBuilder::some(vimo_Gain_t{false, -1.0F});
    vimo_vpm_v1_Update_t u{};
    u.time = time;
    u.objects = doc.b.list({object});
    return u;
  }

  std::vector<uint64_t> pending_times() const {
    std::vector<uint64_t> out;
    for (uint64_t i = 0; i < store.queue.pending(); ++i) out.push_back(store.queue.pending_time(i));
    return out;
  }
};

// A decode output carrying an update of bed `id` for `range`.
struct Decoded {
  vc::Decode::MyOutput out;
  AnyValue any = AnyValue::of(out);
  Decoded(const Decoded&) = delete;
  Decoded(uint32_t id, const time::Range& range) {
    out.bed.reference = id;
    out.bed.variant_id = 1;
    out.bed_update = &out.bed;
    out.block.range = range;
  }
};

TEST_F(BlockerTest, InitialUpdatesAreQueuedOnceForEveryStage) {
  std::vector<vimo_vpm_v1_Update_t> initial{object_update(0, 100), object_update(300, 101)};
  document.updates = {initial.size(), initial.data()};
  Instance first, second;
  ASSERT_EQ(configure(first), VIMO_RC_OK);
  ASSERT_EQ(configure(second), VIMO_RC_OK);  // the store is already set up: nothing is queued again
  EXPECT_EQ(pending_times(), (std::vector<uint64_t>{0, 300}));
  EXPECT_EQ(store.queue.covered(), (time::Range{0, 301, kRate}));
  EXPECT_EQ(state->written, (std::set<Blocker::Element>{{1, 100}, {1, 101}}));
  EXPECT_EQ(state->store, &store);
}

TEST_F(BlockerTest, WrittenUpdatesOfEachBlockAreQueued) {
  Instance in;
  ASSERT_EQ(configure(in), VIMO_RC_OK);
  ASSERT_EQ(run(in, {0, 256, kRate}, {100}), VIMO_RC_OK);
  ASSERT_EQ(run(in, {256, 512, kRate}, {}), VIMO_RC_OK);
  ASSERT_EQ(run(in, {512, 768, kRate}, {101, 102}), VIMO_RC_OK);
  EXPECT_EQ(pending_times(), (std::vector<uint64_t>{10, 522, 522}));
  EXPECT_EQ(store.queue.covered(), (time::Range{0, 768, kRate}));

  // A block at another rate than the document's time scale is refused.
  EXPECT_EQ(run(in, {384, 512, kRate / 2}, {100}), VIMO_RC_ERROR);
}

TEST_F(BlockerTest, DecodedBedUpdatesGiveWayToWrittenOnes) {
  Decoded bed1(1, {0, 256, kRate});
  Decoded bed2(2, {0, 256, kRate});
  Decoded late(3, {256, 512, kRate});  // not this block: contributes nothing
  Instance in;
  ASSERT_EQ(configure(in, {&bed1.any, &bed2.any, &late.any}), VIMO_RC_OK);

  // Block 0: the written updates name no bed, so both decoded updates are
  // queued, as one update at the block start ahead of the written one.
  ASSERT_EQ(run(in, {0, 256, kRate}, {100}), VIMO_RC_OK);
  EXPECT_EQ(pending_times(), (std::vector<uint64_t>{0, 10}));

  // The input names bed 2 from now on; its decoded updates are dropped.
  state->written.insert({0, 2});
  for (auto* d : {&bed1, &bed2}) d->out.block.range = {256, 512, kRate};
  late.out.block.range = {0, 256, kRate};
  ASSERT_EQ(run(in, {256, 512, kRate}, {}), VIMO_RC_OK);
  ASSERT_EQ(store.queue.pending(), 3u);
  EXPECT_EQ(store.queue.pending_time(2), 256u);

  // Only bed 2 left: nothing decoded is queued.
  bed1.out.bed_update = nullptr;
  for (auto* d : {&bed1, &bed2}) d->out.block.range = {512, 768, kRate};
  ASSERT_EQ(run(in, {512, 768, kRate}, {}), VIMO_RC_OK);
  EXPECT_EQ(store.queue.pending(), 3u);
}

TEST_F(BlockerTest, DecodeInputsLendTheirRateToADocumentWithoutTimeScale) {
  document.config.update_time_scale = 0;
  Decoded bed1(1, {0, 256, kRate});
  Instance with_decoder;
  ASSERT_EQ(configure(with_decoder, {&bed1.any}), VIMO_RC_OK);
  EXPECT_EQ(run(with_decoder, {0, 256, kRate}, {100}), VIMO_RC_OK);
  EXPECT_EQ(pending_times(), (std::vector<uint64_t>{0, 10}));

  // Without decode inputs the time scale stays 0 and updates are refused.
  state = std::make_shared<Blocker::State>();
  v1::vpm::UpdateContext other;
  Instance plain;
  Blocker::Config c{kRate, &document, &other};
  ASSERT_EQ(plain.written.reset(manager), VIMO_RC_OK);
  ASSERT_TRUE(plain.ports.find(DataType::TimeRange)->bind(&plain.range));
  ASSERT_TRUE(plain.ports.find(DataType::VpmUpdates)->bind(&plain.written));
  plain.blocker.state = state;
  ASSERT_EQ(plain.blocker.configure(c, plain.ports), VIMO_RC_OK);
  EXPECT_EQ(run(plain, {0, 256, kRate}, {100}), VIMO_RC_ERROR);
}

TEST_F(BlockerTest, UnboundInputsOrAMissingStoreFail) {
  Instance unbound;
  unbound.blocker.state = state;
  EXPECT_EQ(unbound.blocker.configure(config(), unbound.ports), VIMO_RC_ERROR);
  std::vector<async::Job> jobs;
  EXPECT_EQ(unbound.blocker.append_jobs(jobs, unbound.ports), VIMO_RC_ERROR);

  Instance no_store;
  ASSERT_TRUE(no_store.ports.find(DataType::TimeRange)->bind(&no_store.range));
  ASSERT_TRUE(no_store.ports.find(DataType::VpmUpdates)->bind(&no_store.written));
  no_store.blocker.state = state;
  EXPECT_EQ(no_store.blocker.configure({kRate, &document, nullptr}, no_store.ports), VIMO_RC_ERROR);
  EXPECT_EQ(no_store.blocker.append_jobs(jobs, no_store.ports), VIMO_RC_ERROR);
}

}  // namespace v3denc_task_vpm_blocker_task_test
}  // namespace vimo::v3denc::v1::task::vpm
