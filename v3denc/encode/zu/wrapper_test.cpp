#include "v3denc/encode/zu/wrapper.h"

#include <gtest/gtest.h>

#include <sstream>
#include <vector>

#include "comp/vpm/testing/document_builder.h"
#include "comp/zu/encoder/core/testing/stub_parts.h"
#include "core/io/naft/writer.h"

namespace vimo::v3denc::v1::encode::zu {
namespace v3denc_encode_zu_wrapper_test {

using ::vimo::zu::encoder::testing::StubParts;
using ::vimo::zu::encoder::testing::StubPlanner;

constexpr int64_t kBlock = 1024;

// The sample document (eight sources, Zu encode 1 of 1024-sample blocks)
// run through a stub planner and model whose encoder holds back `latency`
// blocks.
struct WrapperFixture {
  ::vimo::vpm::v1::testing::SampleDocument doc;
  StubParts parts;
  Wrapper wrapper;
  async::JobQueue queue;
  // Written updates per block index: their times from the block's start.
  std::vector<std::vector<uint64_t>> written;

  explicit WrapperFixture(uint64_t latency) : previous_source(::vimo::zu::encoder::v1::core_parts_source()) {
    parts.latency_blocks = latency;
    ::vimo::zu::encoder::v1::core_parts_source() = [this] { return parts.make(); };
    Plan plan;
    vimo_vpm_v1_Block_t block{};
    block.config = doc.config;
    Plan::ZuWhole whole;
    EXPECT_TRUE(whole.block.assign(block));
    plan.kind = std::move(whole);
    plan.id = 1;
    plan.bit_depth = 16;
    plan.grid = time::BlockGrid(time::BlockGridConfig{kBlock, 48000, false});
    wrapper.plan = std::move(plan);
  }
  // Other tests of this program build encoders through the default source.
  ~WrapperFixture() { ::vimo::zu::encoder::v1::core_parts_source() = previous_source; }
  std::function<::vimo::zu::encoder::CoreParts()> previous_source;

  // Takes the next block (a ramp on every stream, with the block's written
  // updates after the state record the input preparation puts first) and
  // runs the job it schedules.
  void run_block() {
    const auto index = static_cast<size_t>(wrapper.next_input_range(range_).start / kBlock);
    ASSERT_EQ(wrapper.take_input([&](data::Pack& pack) {
      auto& block = pack.floats[0].block;
      for (uint64_t s : block.streams) {
        auto span = block.samples_of(s);
        for (size_t i = 0; i < span.size(); ++i) span.data()[i] = static_cast<float>(i) / 1024.0F;
      }
      if (!pack.updates.wanted || pack.updates.block.reset(memory::Manager::heap()) != VIMO_RC_OK) return VIMO_RC_ERROR;
      vimo_vpm_v1_Update_t state{};
      if (pack.updates.block.append(state) != VIMO_RC_OK) return VIMO_RC_ERROR;
      for (uint64_t time : index < written.size() ? written[index] : std::vector<uint64_t>{}) {
        vimo_vpm_v1_Update_t update{};
        update.time = time;
        if (pack.updates.block.append(update) != VIMO_RC_OK) return VIMO_RC_ERROR;
      }
      return VIMO_RC_OK;
    }),
              VIMO_RC_OK);
    uint64_t progress = 0;
    ASSERT_EQ(wrapper.schedule(queue, progress), VIMO_RC_OK);
    async::Job job;
    ASSERT_TRUE(queue.take_newest(job));
    EXPECT_STREQ(job.name, "encode.ZuWrapper");
    ASSERT_EQ(job.execute(), VIMO_RC_OK);
    // The finished job's block is released on the next pass.
    ASSERT_EQ(wrapper.schedule(queue, progress), VIMO_RC_OK);
    EXPECT_FALSE(queue.take_newest(job));
  }

  StubPlanner* planner() { return parts.planner; }

 private:
  time::Range range_{};
};

TEST(ZuWrapper, BlobsComeOutInBlockOrderAfterTheEncodersDelay) {
  WrapperFixture f(1);
  ASSERT_EQ(f.wrapper.initialize(std::nullopt), VIMO_RC_OK);
  EXPECT_EQ(f.wrapper.latency(), f.wrapper.lookahead_latency());
  EXPECT_EQ((f.wrapper.latency() + 1) % kBlock, 0u);

  data::OutputPack out;
  f.run_block();
  EXPECT_EQ(f.wrapper.deliver_output(out), VIMO_RC_NO_DATA);
  for (int64_t b = 0; b < 3; ++b) {
    f.run_block();
    out.clear();
    ASSERT_EQ(f.wrapper.deliver_output(out), VIMO_RC_OK) << b;
    ASSERT_TRUE(out.has_blob);
    EXPECT_EQ(out.blob.range, (time::Range{b * kBlock, (b + 1) * kBlock, 48000}));
    EXPECT_EQ(out.blob.form, v1::zu::Blob::kFramed);
    ASSERT_NE(out.blob.bytes(), nullptr);
    EXPECT_GT(out.blob.bytes()->size(), 10u);
    EXPECT_EQ(f.wrapper.deliver_output(out), VIMO_RC_NO_DATA);
  }
  // Fast mode changes nothing here.
  f.wrapper.set_fast_mode(1);
  f.run_block();
  ASSERT_EQ(f.wrapper.deliver_output(out), VIMO_RC_OK);
  EXPECT_EQ(out.blob.range, (time::Range{3 * kBlock, 4 * kBlock, 48000}));
}

TEST(ZuWrapper, UpdatesWrittenAfterInitialisationReachTheEncoder) {
  WrapperFixture f(0);
  // The document's own update falls between the two written ones of the
  // second block; the block's updates must reach the encoder in time order.
  vimo_vpm_v1_Update_t own{};
  own.time = kBlock + 6;
  vimo_vpm_v1_Block_t block{};
  block.config = f.doc.config;
  block.updates = f.doc.b.list({own});
  Plan::ZuWhole whole;
  ASSERT_TRUE(whole.block.assign(block));
  f.wrapper.plan->kind = std::move(whole);
  f.written = {{}, {5, 200}, {}};
  ASSERT_EQ(f.wrapper.initialize(std::nullopt), VIMO_RC_OK);
  for (int b = 0; b < 3; ++b) f.run_block();
  ASSERT_NE(f.planner(), nullptr);
  EXPECT_EQ(f.planner()->update_counts, (std::vector<uint64_t>{0, 3, 0}));
}

TEST(ZuWrapper, InitialisationRefusals) {
  {
    Wrapper none;
    EXPECT_EQ(none.initialize(std::nullopt), VIMO_RC_ERROR);  // no description
  }
  {
    // An encode the document does not list: the instance exists already.
    WrapperFixture f(0);
    f.wrapper.plan->id = 9;
    EXPECT_EQ(f.wrapper.initialize(std::nullopt), VIMO_V3DENC_V1_RC_ENCODE_NOT_FOUND);
    EXPECT_NE(f.wrapper.encoder_instance(), nullptr);
  }
  {
    // The grid's block size differs from the encode's own.
    WrapperFixture f(0);
    f.doc.zu().block_size.value = 2048;
    vimo_vpm_v1_Block_t block{};
    block.config = f.doc.config;
    Plan::ZuWhole whole;
    ASSERT_TRUE(whole.block.assign(block));
    f.wrapper.plan->kind = std::move(whole);
    EXPECT_EQ(f.wrapper.initialize(std::nullopt), VIMO_RC_ERROR);
  }
  {
    // Another kind of plan.
    WrapperFixture f(0);
    f.wrapper.plan->kind = Plan::Headphones{};
    EXPECT_EQ(f.wrapper.initialize(std::nullopt), VIMO_RC_ERROR);
  }
}

TEST(ZuWrapper, DescribesItselfAsAnEmptyNode) {
  Wrapper w;
  std::ostringstream text;
  {
    naft::Scope root(&text, naft::Scope::kDocument, -1, true, 0);
    w.describe(root);
  }
  EXPECT_EQ(text.str().rfind("[encode.zu.Wrapper]\n", 0), 0u);
}

}  // namespace v3denc_encode_zu_wrapper_test
}  // namespace vimo::v3denc::v1::encode::zu
