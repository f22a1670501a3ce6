/*
 * Drives a CoreEncoder over a stub planner and a fake model, so the checks fall on the core's own
 * work: refusing input, holding units back, counting blocks, asking for buffers and passing
 * failures on. A test sets up a Fixture, builds the encoder with make() and hands encode() and
 * flush() the callbacks of a Delivery, which records what comes out. Whatever the stub factories
 * read, such as the latency or the number of units, has to be set before make(), while the planner
 * and model pointers in StubParts can be used only after it.
 */
#include "comp/zu/encoder/core/core_encoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "comp/vpm/testing/document_builder.h"
#include "comp/zu/encoder/core/testing/stub_parts.h"

namespace vimo::zu::encoder {
namespace comp_zu_encoder_core_core_encoder_test {

using testing::StubParts;

// Stereo 16-bit blocks of 256 samples at 48 kHz over the sample document.
struct Fixture {
  vpm::v1::testing::SampleDocument doc;
  MetadataUnitBlock block{};
  std::vector<int32_t> samples = std::vector<int32_t>(256, 7);
  vimo_Frames_const_int32_t input{};
  StubParts parts;

  Fixture() {
    // The configuration is copied once here, so a test that edits doc.config afterwards has to
    // assign block.config again before it calls make().
    block.config = doc.config;
    input.frame_size = 256;
    input.sample_rate = 48000;
    input.bit_depth = 16;
    input.channel_count = 2;
    // The input points into samples, and the factories from parts.make() hold the address of
    // parts, so a Fixture has to be used in place, not copied.
    input.channels[0] = samples.data();
    input.channels[1] = samples.data();
  }
  std::unique_ptr<CoreEncoder> make() { return std::make_unique<CoreEncoder>(input, block, 1, parts.make()); }
};

// Records both sides of the buffer handshake: how often a buffer was asked for and which units
// were announced as ready. Its callbacks capture this, so it must outlive the calls they are
// passed to.
struct Delivery {
  std::vector<std::vector<uint8_t>> units;
  uint64_t prepares = 0;
  uint64_t shrink_to = 0;  // non-zero: the prepare callback hands out fewer bytes
  std::vector<uint8_t> memory;

  CoreEncoder::Callback prepare() {
    return [this](vimo_binary_Buffer_t& b, void*) {
      ++prepares;
      // The memory keeps the full requested size even when a smaller one is reported below, so
      // only the reported size is short. The non-zero fill keeps bytes the encoder did not write
      // from passing as zeros.
      memory.assign(b.size, 0xAA);
      if (shrink_to != 0) b.size = shrink_to;
      b.data = memory.data();
    };
  }
  CoreEncoder::Callback ready() {
    // The bytes are copied because the next prepare call overwrites memory.
    return [this](vimo_binary_Buffer_t& b, void*) { units.emplace_back(b.data, b.data + b.size); };
  }
};

TEST(CoreEncoder, LatencyHoldsBlocksBackUntilFlush) {
  struct Case {
    uint64_t latency;
    int blocks;
    size_t during_encode;
    size_t at_flush;
  };
  // With latency 2, five blocks deliver 5 - 2 = 3 units while encoding and the last 2 at the
  // flush. A single block delivers nothing at first and 1 unit at the flush, although the flush
  // still runs two empty blocks, so the planner sees 1 + 2 = 3 updates. Without latency the flush
  // has nothing to add.
  for (const Case& c : {Case{2, 5, 3, 2}, Case{2, 1, 0, 1}, Case{0, 3, 3, 0}}) {
    Fixture f;
    f.parts.latency_blocks = c.latency;
    auto core = f.make();
    ASSERT_EQ(core->status(), VIMO_RC_OK);
    Delivery d;
    for (int i = 0; i < c.blocks; ++i) ASSERT_EQ(core->encode(&f.input, f.block, d.prepare(), d.ready(), nullptr), 0);
    EXPECT_EQ(d.units.size(), c.during_encode) << c.latency << " " << c.blocks;
    ASSERT_EQ(core->flush(d.prepare(), d.ready(), nullptr), VIMO_RC_OK);
    EXPECT_EQ(d.units.size(), c.during_encode + c.at_flush) << c.latency << " " << c.blocks;
    EXPECT_EQ(core->block_count(), static_cast<uint64_t>(c.blocks));  // flush does not count
    // The flush encoded the latency's empty blocks, delivered or not.
    EXPECT_EQ(f.parts.planner->updates_seen, c.blocks + c.latency);
  }
}

TEST(CoreEncoder, TheFirstAcceptedBlockFixesTheFormat) {
  Fixture f;
  auto core = f.make();
  Delivery d;
  vimo_Frames_const_int32_t empty = f.input;
  empty.channel_count = 0;
  EXPECT_EQ(core->encode(&empty, f.block, d.prepare(), d.ready(), nullptr),
            VIMO_ZU_V1_ENCODER_RC_INPUT_STREAMS_NOT_SET);
  vimo_Frames_const_int32_t null_channel = f.input;
  null_channel.channels[1] = nullptr;
  EXPECT_EQ(core->encode(&null_channel, f.block, d.prepare(), d.ready(), nullptr),
            VIMO_ZU_V1_ENCODER_RC_INPUT_STREAMS_NOT_SET);
  EXPECT_EQ(core->encode(nullptr, f.block, d.prepare(), d.ready(), nullptr),
            VIMO_ZU_V1_ENCODER_RC_INPUT_STREAMS_NOT_SET);
  // Refused blocks must leave the reference format unset, or the mono block below would be
  // compared with one of them.
  EXPECT_FALSE(core->workspace()->first_format.has_value());
  // A one-channel block after the refused ones is the reference...
  vimo_Frames_const_int32_t mono = f.input;
  mono.channel_count = 1;
  ASSERT_EQ(core->encode(&mono, f.block, d.prepare(), d.ready(), nullptr), VIMO_RC_OK);
  // ...so one more channel is refused although the configuration allows it.
  EXPECT_EQ(core->encode(&f.input, f.block, d.prepare(), d.ready(), nullptr),
            VIMO_ZU_V1_ENCODER_RC_INPUT_STREAMS_INVALID);
  // Only the mono block counts; the refused ones before and after it do not.
  EXPECT_EQ(core->block_count(), 1u);
}

TEST(CoreEncoder, BlocksMustMatchTheConfiguration) {
  struct Case {
    // A pointer to member lets each case change one field of an otherwise valid input, so the
    // return code can come from that field alone.
    uint32_t vimo_Frames_const_int32_t::*field;
    uint32_t value;
    vimo_ReturnCode_t rc;
  };
  for (const Case& c :
       {Case{&vimo_Frames_const_int32_t::sample_rate, 44100, VIMO_ZU_V1_ENCODER_RC_INVALID_SAMPLE_RATE},
        Case{&vimo_Frames_const_int32_t::frame_size, 512, VIMO_ZU_V1_ENCODER_RC_INVALID_UNIT_BLOCK_SIZE},
        Case{&vimo_Frames_const_int32_t::bit_depth, 24, VIMO_ZU_V1_ENCODER_RC_INVALID_BIT_DEPTH}}) {
    Fixture f;
    auto core = f.make();
    vimo_Frames_const_int32_t other = f.input;
    other.*c.field = c.value;
    Delivery d;
    EXPECT_EQ(core->encode(&other, f.block, d.prepare(), d.ready(), nullptr), c.rc);
    // The mismatch is found before any buffer is requested.
    EXPECT_EQ(d.prepares, 0u);
  }
}

TEST(CoreEncoder, InitialisationFailuresAreKeptAndReturned) {
  {
    Fixture f;
    auto core = std::make_unique<CoreEncoder>(f.input, f.block, 99, f.parts.make());
    EXPECT_EQ(core->status(), VIMO_RC_ERROR);  // no encode with that id
    Delivery d;
    EXPECT_EQ(core->encode(&f.input, f.block, d.prepare(), d.ready(), nullptr), VIMO_RC_ERROR);
    EXPECT_EQ(core->flush(d.prepare(), d.ready(), nullptr), VIMO_RC_ERROR);
  }
  {
    Fixture f;
    f.doc.program().references.count = 0;
    f.doc.config.programs.count = 0;
    // The fixture copied the configuration when it was constructed, so the edited one has to be
    // copied again. The sources are then cleared in the block's copy only.
    f.block.config = f.doc.config;
    f.block.config.sources.count = 0;  // channels name sources that are gone
    EXPECT_EQ(f.make()->status(), VIMO_ZU_V1_ENCODER_RC_VIMO_PRODUCTION_METADATA_UNIT_BLOCK_INVALID);
  }
  {
    Fixture f;
    CoreParts parts = f.parts.make();
    auto inner = parts.make_planner;
    parts.make_planner = [inner]() {
      auto p = inner();
      // The wrapper sets the result before the core gets the planner, because initialize() returns
      // this field. The cast holds as long as the inner factory makes a StubPlanner.
      static_cast<testing::StubPlanner*>(p.get())->initialize_result = VIMO_RC_ERROR;
      return p;
    };
    EXPECT_EQ(CoreEncoder(f.input, f.block, 1, parts).status(), VIMO_ZU_V1_ENCODER_RC_PLANNER_INITIALIZATION_FAILED);
    // Fresh parts bring back a working planner, so the next failure can come only from the model
    // factory.
    parts = f.parts.make();
    parts.make_model = [](view::View&, planner::Planner&, vimo_ReturnCode_t& status) {
      status = VIMO_RC_ERROR;
      return std::unique_ptr<agent::ModelPort>();
    };
    EXPECT_EQ(CoreEncoder(f.input, f.block, 1, parts).status(), VIMO_ZU_V1_ENCODER_RC_MODEL_INVALID);
    // With both factories absent the planner's code is returned, so the planner is dealt with
    // before the model.
    EXPECT_EQ(CoreEncoder(f.input, f.block, 1, CoreParts{}).status(),
              VIMO_ZU_V1_ENCODER_RC_PLANNER_INITIALIZATION_FAILED);
  }
}

TEST(CoreEncoder, FlushBeforeAnyBlock) {
  Fixture f;
  f.parts.latency_blocks = 1;
  Delivery d;
  // With a latency of one, a flush needs an earlier block and fails without it; with none, the
  // second fixture's flush succeeds and does nothing. Both share one Delivery, so the final check
  // covers both.
  EXPECT_EQ(f.make()->flush(d.prepare(), d.ready(), nullptr), VIMO_RC_ERROR);
  Fixture g;
  EXPECT_EQ(g.make()->flush(d.prepare(), d.ready(), nullptr), VIMO_RC_OK);
  EXPECT_EQ(d.prepares, 0u);
}

TEST(CoreEncoder, ATooSmallBufferGetsNoReadyCallAndKeepsTheCount) {
  Fixture f;
  auto core = f.make();
  Delivery d;
  // The callback reports a single byte, less than the unit needs. The buffer has been requested by
  // then, hence one prepare call, but the block is neither announced nor counted.
  d.shrink_to = 1;
  EXPECT_EQ(core->encode(&f.input, f.block, d.prepare(), d.ready(), nullptr), VIMO_ZU_V1_ENCODER_RC_BUFFER_TOO_SMALL);
  EXPECT_EQ(d.prepares, 1u);
  EXPECT_TRUE(d.units.empty());
  EXPECT_EQ(core->block_count(), 0u);
}

TEST(CoreEncoder, ModelAndPlannerFailuresEndTheBlock) {
  Fixture f;
  auto core = f.make();
  Delivery d;
  f.parts.model->plan_result = VIMO_ZU_V1_ENCODER_RC_WAVEFORM_CODING_FAILED;
  EXPECT_EQ(core->encode(&f.input, f.block, d.prepare(), d.ready(), nullptr),
            VIMO_ZU_V1_ENCODER_RC_WAVEFORM_CODING_FAILED);
  // The model has to succeed again, or its error could hide the planner's.
  f.parts.model->plan_result = VIMO_RC_OK;
  f.parts.planner->update_result = VIMO_ZU_V1_ENCODER_RC_SEARCH_FAILED;
  EXPECT_EQ(core->encode(&f.input, f.block, d.prepare(), d.ready(), nullptr), VIMO_ZU_V1_ENCODER_RC_SEARCH_FAILED);
  EXPECT_EQ(d.prepares, 0u);
  EXPECT_EQ(core->block_count(), 0u);
}

TEST(CoreEncoder, TheDeliveredUnitHasTheAccountedSize) {
  Fixture f;
  f.parts.units = 3;  // one unit with the PDU, two empty ones
  auto core = f.make();
  Delivery d;
  ASSERT_EQ(core->encode(&f.input, f.block, d.prepare(), d.ready(), nullptr), VIMO_RC_OK);
  ASSERT_EQ(d.units.size(), 1u);
  const Workspace& ws = *core->workspace();
  EXPECT_EQ(d.units[0].size(), ws.bit_size());
  // The stub planner gives streams to unit 0 only, and the fake model makes no PDU for a unit
  // without streams. All three units are still finished.
  EXPECT_EQ(ws.block.pdus.size(), 1u);
  EXPECT_EQ(f.parts.model->units_finished, 3u);
}

// A clock that counts its reads.
int g_clock_reads = 0;
// Successive reads return 1000, 2000 and so on, so an interval with no other read inside it lasts
// exactly 1000.
int64_t counting_clock() { return ++g_clock_reads * 1000; }

TEST(CoreEncoder, TracingOffReadsNoClockAndOpensNoRecord) {
  for (bool tracing : {false, true}) {
    Fixture f;
    vimo_vpm_v1_ZuV1InternalParameters_t internal{};
    internal.profile = tracing ? 1 : 0;
    f.doc.zu().internal_parameters = vpm::v1::testing::DocumentBuilder::some(internal);
    f.block.config = f.doc.config;
    auto core = f.make();
    ASSERT_EQ(core->status(), VIMO_RC_OK);
    std::vector<std::string> dumped;
    core->workspace()->set_dump(
        [&](const std::string& name, const profile::Table&, const auto&) { dumped.push_back(name); });
    core->workspace()->clock = &counting_clock;
    // The counter is global, because the clock is a plain function, and has to be reset for each
    // pass of the loop.
    g_clock_reads = 0;
    Delivery d;
    ASSERT_EQ(core->encode(&f.input, f.block, d.prepare(), d.ready(), nullptr), VIMO_RC_OK);
    const auto* encoder = core->workspace()->view.traces("encoder");
    if (!tracing) {
      EXPECT_EQ(g_clock_reads, 0);
      EXPECT_EQ(encoder, nullptr);
      continue;
    }
    EXPECT_EQ(g_clock_reads, 4);  // encode and serialise, each start and stop
    ASSERT_NE(encoder, nullptr);
    ASSERT_EQ(encoder->size(), 1u);
    const auto& values = encoder->front().values;
    // Exactly 1000 also shows that no other clock read falls between the start and the stop of the
    // encode measurement.
    EXPECT_EQ(values.at("duration_encode"), "1000");
    EXPECT_EQ(values.at("block_size"), "256");
    EXPECT_EQ(values.at("byte_size"), std::to_string(d.units[0].size()));
    EXPECT_EQ(values.at("buffer_size"), std::to_string(d.units[0].size()));
    EXPECT_NE(core->workspace()->view.traces("agent"), nullptr);
    // Destroying the encoder lets its tables reach the dump callback while dumped still exists;
    // dumped is declared after core and would otherwise be destroyed first. The encoder and values
    // references point into the workspace and must not be used past this line.
    core.reset();
    // Sorting makes the check independent of the order in which the tables are dumped.
    std::sort(dumped.begin(), dumped.end());
    EXPECT_EQ(dumped, (std::vector<std::string>{"agent", "encoder"}));
  }
}

}  // namespace comp_zu_encoder_core_core_encoder_test
}  // namespace vimo::zu::encoder
