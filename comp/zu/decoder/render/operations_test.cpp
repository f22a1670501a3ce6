#include "comp/zu/decoder/render/operations.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "comp/zu/decoder/render/pipeline.h"

namespace vimo::zu::decoder::v1::render {
namespace comp_zu_decoder_render_operations_test {

constexpr uint32_t kFiveOne = 0x3f;
constexpr uint64_t kLength = 64;

// A 5.1 bed of integer streams 0..5 at 24 bits, stream k ramping with slope
// k + 1, in a pool; the render configuration names it as bed entry 0.
struct BedScene {
  std::vector<vimo_zu_schema_Channel_t> channels;
  vimo_zu_schema_Bed_t bed{};
  Config config;
  StreamPool pool;

  explicit BedScene(bool ambisonic = false) {
    for (uint32_t k = 0; k < 6; ++k) {
      vimo_zu_schema_Channel_t c{};
      c.id = static_cast<vimo_channel_Id_t>(k);
      c.audio_stream_idx = k;
      c.variant_mask = 1;
      channels.push_back(c);
    }
    if (ambisonic) {
      bed.config.tag = VIMO_ZU_SCHEMA_BED_CONFIG_Ambisonics;
    } else {
      bed.config.tag = VIMO_ZU_SCHEMA_BED_CONFIG_Channels;
      bed.config.channels.variants.count = 1;
      bed.config.channels.variants.data[0] = kFiveOne;
      bed.config.channels.channels = {channels.size(), channels.data()};
    }
    config.sample_rate = 48000;
    config.beds.push_back(BedEntry{&bed, ambisonic, false, {}, 0, 0});
    EXPECT_EQ(pool.configure(memory::Manager::heap(), VIMO_ZU_USER_BS_1024, 48000, 24, 8), VIMO_RC_OK);
    pool.reset(kLength);
    for (uint32_t k = 0; k < 6; ++k) {
      AudioStream* s = pool.claim(k, kLength, {}, 24, 0, AudioStream::kInt);
      EXPECT_NE(s, nullptr);
      // Full-scale extremes included: they must survive exactly.
      for (uint64_t i = 0; i < kLength; ++i)
        s->ints()[i] = static_cast<int32_t>(i * (k + 1) * 1000) - (1 << 23) + (i == kLength - 1 ? 0 : 1);
      s->ints()[0] = (1 << 23) - 1;
    }
  }

  RenderUnit unit() { return {&config, &pool, kLength}; }
};

// A plan that extracts the scene's bed into `slot` (the output) folded to
// `layout`, then optionally lowers it by a headroom and works on another
// slot (which keeps the pipeline off its direct path). Null when the chain
// refuses a description.
std::shared_ptr<Plan> extractor_plan(uint64_t slot, uint32_t layout, bool headroom, bool other_slot) {
  auto plan = std::make_shared<Plan>();
  description::ChannelBedExtractor d;
  d.bed = slot;
  d.layout = layout;
  d.channel_mask = kFiveOne;
  if (!plan->chain.add(d)) return nullptr;
  if (other_slot) {
    description::BedResetter r;
    r.bed = 3;
    if (!plan->chain.add(r)) return nullptr;
  }
  // The planners put the headroom last.
  if (headroom) {
    description::HeadroomProcessor h;
    h.bed = slot;
    h.channel_mask = layout;
    h.time_constant = 0.001f;
    if (!plan->chain.add(h)) return nullptr;
  }
  plan->output_bed = slot;
  plan->sample_rate = 48000;
  return plan;
}

TEST(BedOperations, AFiveOneBedReachesAFiveOneSlotUnchanged) {
  BedScene scene;
  description::ChannelBedExtractor d;
  d.bed_entry = 0;
  d.bed = 2;
  d.layout = kFiveOne;
  d.channel_mask = kFiveOne;
  operation::ChannelBedExtractor op(d);
  ASSERT_EQ(op.update(scene.unit()), VIMO_RC_OK);
  ASSERT_EQ(op.entries().size(), 6u);
  RenderBuffers slots;
  ASSERT_EQ(slots.reserve(kLength), VIMO_RC_OK);
  ASSERT_EQ(op.process(slots, scene.unit()), VIMO_RC_OK);
  const BedSlot* slot = slots.at(2);
  ASSERT_TRUE(slot->in_use);
  EXPECT_EQ(slot->channel_mask, kFiveOne);
  for (uint32_t k = 0; k < 6; ++k) {
    const AudioStream* s = scene.pool.find_used(k);
    for (uint64_t i = 0; i < kLength; ++i)
      ASSERT_EQ(slot->channel(k)[i], static_cast<float>(s->ints()[i]) / 8388608.0f) << k << " " << i;
  }
  // A second extractor into the same slot adds to the channels it holds.
  ASSERT_EQ(op.process(slots, scene.unit()), VIMO_RC_OK);
  EXPECT_EQ(slot->channel(1)[5], 2.0f * static_cast<float>(scene.pool.find_used(1)->ints()[5]) / 8388608.0f);
}

// The direct path writes a bed's channels straight into the output queue:
// a channel whose stream has no samples in the unit is silence there, not
// what the queue held before, whichever channels lack their streams.
TEST(BedOperations, TheDirectPathSilencesEveryChannelWithoutSamples) {
  for (const uint32_t missing : {0x1u, 0x9u, 0x20u, 0x3fu}) {
    SCOPED_TRACE(missing);
    BedScene scene;
    description::ChannelBedExtractor d;
    d.bed_entry = 0;
    d.bed = 0;
    d.layout = kFiveOne;
    d.channel_mask = kFiveOne;
    operation::ChannelBedExtractor op(d);
    ASSERT_EQ(op.update(scene.unit()), VIMO_RC_OK);
    for (uint32_t k = 0; k < 6; ++k)
      if ((missing >> k) & 1) scene.pool.find_used(k)->sample_count = 0;
    std::vector<std::vector<float>> queue(6, std::vector<float>(kLength, 7.0f));
    std::array<float*, 31> to{};
    for (uint32_t k = 0; k < 6; ++k) to[k] = queue[k].data();
    ASSERT_EQ(op.process_into(scene.pool, 0, kLength, 1, to), VIMO_RC_OK);
    for (uint32_t k = 0; k < 6; ++k) {
      const AudioStream* s = scene.pool.find_used(k);
      for (uint64_t i = 0; i < kLength; ++i) {
        const float expect = (missing >> k) & 1 ? 0.0f : static_cast<float>(s->ints()[i]) / 8388608.0f;
        ASSERT_EQ(queue[k][i], expect) << k << " " << i;
      }
    }
  }
}

// The alignment stage brings a reduced-rate stream onto the render grid
// before the operations run; one that reaches them unaligned is refused
// rather than rendered silent.
TEST(BedOperations, AStreamOffTheRenderGridIsRefusedNotSilenced) {
  BedScene scene;
  description::ChannelBedExtractor d;
  d.bed_entry = 0;
  d.bed = 0;
  d.layout = kFiveOne;
  d.channel_mask = kFiveOne;
  operation::ChannelBedExtractor op(d);
  ASSERT_EQ(op.update(scene.unit()), VIMO_RC_OK);
  scene.pool.find_used(3)->rate_divisor = 2;  // an LFE coded at half rate
  RenderBuffers slots;
  ASSERT_EQ(slots.reserve(kLength), VIMO_RC_OK);
  EXPECT_EQ(op.process(slots, scene.unit()), VIMO_ZU_V1_DECODER_RC_PIPELINE_CONFIGURATION_INVALID);
  // On a grid of two pool samples per render sample it is the full-rate
  // streams that are off the grid.
  ASSERT_EQ(slots.reserve(kLength, 2), VIMO_RC_OK);
  EXPECT_EQ(op.process(slots, scene.unit()), VIMO_ZU_V1_DECODER_RC_PIPELINE_CONFIGURATION_INVALID);
}

TEST(BedOperations, ExtractorsRefuseTheWrongKindOfBed) {
  BedScene ambisonic(true);
  description::ChannelBedExtractor d;
  d.bed = 0;
  d.layout = kFiveOne;
  operation::ChannelBedExtractor op(d);
  EXPECT_EQ(op.update(ambisonic.unit()), VIMO_RC_ERROR);
  EXPECT_TRUE(op.entries().empty());
  BedScene channels;
  description::ChannelBedExtractor beyond = d;
  beyond.bed_entry = 1;
  operation::ChannelBedExtractor missing(beyond);
  EXPECT_EQ(missing.update(channels.unit()), VIMO_RC_ERROR);
  description::AmbisonicsBedExtractor a;
  a.bed = 0;
  operation::AmbisonicsBedExtractor amb(a);
  EXPECT_EQ(amb.update(channels.unit()), VIMO_RC_ERROR);
}

TEST(BedOperations, EmptyBedsResetsAndTheBinauralPair) {
  BedScene scene;
  RenderBuffers slots;
  ASSERT_EQ(slots.reserve(kLength), VIMO_RC_OK);
  description::EmptyBedCreator e;
  e.bed = 1;
  operation::EmptyBedCreator empty(e);
  ASSERT_EQ(empty.process(slots, scene.unit()), VIMO_RC_OK);
  EXPECT_TRUE(slots.at(1)->in_use);
  EXPECT_EQ(slots.at(1)->channel_mask, 0u);
  // A slot already in use cannot be created empty.
  EXPECT_EQ(empty.process(slots, scene.unit()), VIMO_RC_ERROR);
  description::BedResetter r;
  r.bed = 1;
  operation::BedResetter reset(r);
  ASSERT_EQ(reset.process(slots, scene.unit()), VIMO_RC_OK);
  EXPECT_FALSE(slots.at(1)->in_use);
  EXPECT_EQ(empty.process(slots, scene.unit()), VIMO_RC_OK);

  // The pair slot holds only L: R of the receiving slot is silent, even
  // where an earlier unit left samples.
  BedSlot* pair = slots.at(3);
  BedWriter(slots, *pair).open(0x1);
  std::fill_n(pair->channel(0).begin(), kLength, 0.25f);
  BedSlot* to = slots.at(0);
  std::fill_n(to->channel(25).begin(), kLength, 0.75f);
  description::BinauralCombiner b;
  b.bed = 0;
  b.binaural_bed = 3;
  operation::BinauralCombiner combiner(b);
  ASSERT_EQ(combiner.process(slots, scene.unit()), VIMO_RC_OK);
  EXPECT_TRUE(to->in_use);
  EXPECT_EQ(to->channel_mask, kBinauralPair);
  for (uint64_t i = 0; i < kLength; ++i) {
    ASSERT_EQ(to->channel(24)[i], 0.25f);
    ASSERT_EQ(to->channel(25)[i], 0.0f);
  }
  // The same slot twice, or a slot beyond the five, is refused.
  description::Chain chain;
  description::BinauralCombiner same = b;
  same.binaural_bed = 0;
  ASSERT_TRUE(chain.add(same));
  std::vector<std::unique_ptr<operation::Interface>> ops;
  EXPECT_EQ(operation::build_operations(chain, ops), VIMO_RC_ERROR);
  description::Chain far;
  description::EmptyBedCreator five;
  five.bed = 5;
  ASSERT_TRUE(far.add(five));
  EXPECT_EQ(operation::build_operations(far, ops), VIMO_RC_ERROR);
}

TEST(BedOperations, ChainsWithAnOperationThatRefusesItsDescriptionAreRefused) {
  description::Chain chain;
  description::LtRtStereoEncoder ltrt;
  ltrt.bed = 0;
  ltrt.channel_mask = 0x7;  // no surrounds to encode
  ASSERT_TRUE(chain.add(ltrt));
  std::vector<std::unique_ptr<operation::Interface>> ops;
  EXPECT_EQ(operation::build_operations(chain, ops), VIMO_RC_ERROR);
  EXPECT_TRUE(ops.empty());
}

TEST(BedOperations, HeadroomLowersOnlyTheChannelsThatAskForIt) {
  BedScene scene;
  RenderBuffers slots;
  ASSERT_EQ(slots.reserve(kLength), VIMO_RC_OK);
  BedSlot* slot = slots.at(0);
  BedWriter(slots, *slot).open(0x3);
  std::fill_n(slot->channel(0).begin(), kLength, 0.5f);
  std::fill_n(slot->channel(1).begin(), kLength, 0.5f);
  slot->unwritten = 0;
  description::HeadroomProcessor d;
  d.bed = 0;
  d.channel_mask = 0x3;
  operation::HeadroomProcessor op(d);
  op.set_headroom(1, 20.0f);
  ASSERT_EQ(op.process(slots, scene.unit()), VIMO_RC_OK);
  EXPECT_EQ(slot->channel(0)[3], 0.5f);
  EXPECT_NEAR(slot->channel(1)[3], 0.05f, 1e-6);
}

// Every segment starts with five free slots of its length; a writer claims,
// opens, adds into and finishes one slot, and its view shows the channels
// that hold samples of this segment.
TEST(BedWriter, SlotsFillMixAndSilenceAsTheWritersSay) {
  BedScene scene;
  RenderBuffers buffers;
  buffers.rebind(48000);
  ASSERT_EQ(buffers.reserve(kLength), VIMO_RC_OK);
  BedSlot& slot = *buffers.at(1);
  EXPECT_EQ(buffers.at(5), nullptr);
  EXPECT_EQ(buffers.at(std::nullopt), nullptr);
  EXPECT_EQ(slot.stride, kLength);
  ASSERT_GE(slot.samples.size(), 31 * kLength);
  // Stale samples from an earlier segment everywhere.
  std::fill(slot.samples.begin(), slot.samples.end(), 7.0f);
  EXPECT_EQ(BedWriter(buffers, slot).view().count, 0u);  // a free slot

  BedWriter first(buffers, slot);
  first.open(0x7);
  // Channels opened and not written yet are not readable.
  EXPECT_EQ(first.view().channels[0], nullptr);
  const AudioStream* s0 = scene.pool.find_used(0);
  const AudioStream* s1 = scene.pool.find_used(1);
  ASSERT_TRUE(first.accumulate(0, s0, 1.0f));
  ASSERT_TRUE(first.accumulate(0, s1, 0.5f));  // the second writer of a channel adds
  EXPECT_FALSE(first.accumulate(1, nullptr, 1.0f));
  EXPECT_FALSE(first.accumulate(9, s0, 1.0f));  // not a channel of the slot
  first.finish();
  const BedView view = first.view();
  EXPECT_EQ(view.count, kLength);
  EXPECT_EQ(view.sample_rate, 48000u);
  EXPECT_EQ(slot.channel_mask, 0x7u);
  for (uint32_t c = 0; c < 31; ++c) EXPECT_EQ(view.channels[c] != nullptr, c < 3) << c;
  for (uint64_t i = 0; i < kLength; ++i) {
    const float a = static_cast<float>(s0->ints()[i]) / 8388608.0f;
    const float b = static_cast<float>(s1->ints()[i]) / 8388608.0f;
    ASSERT_EQ(slot.channel(0)[i], a + b * 0.5f) << i;
    // Opened, never written: silent, not stale.
    ASSERT_EQ(slot.channel(1)[i], 0.0f) << i;
    ASSERT_EQ(slot.channel(2)[i], 0.0f) << i;
  }

  // A later writer mixes into what is there; a stream without samples leaves
  // a written channel as it is; new channels start silent.
  BedWriter second(buffers, slot);
  EXPECT_FALSE(second.claim(0x1));  // in use: nothing changes
  EXPECT_EQ(slot.channel_mask, 0x7u);
  second.open(0x9);
  const float before = slot.channel(0)[5];
  EXPECT_FALSE(second.accumulate(0, nullptr, 1.0f));
  EXPECT_EQ(slot.channel(0)[5], before);
  std::vector<float> ones(kLength, 1.0f);
  std::vector<float> gains(kLength, 0.25f);
  second.copy_add(0, ones.data());
  second.multiply_add(3, ones.data(), gains.data());
  second.finish();
  EXPECT_EQ(slot.channel(0)[5], before + 1.0f);
  EXPECT_EQ(slot.channel(3)[5], 0.25f);
  EXPECT_EQ(slot.channel_mask, 0xFu);

  // The next segment frees every slot; a claim then silences its channels.
  ASSERT_EQ(buffers.reserve(kLength / 2), VIMO_RC_OK);
  EXPECT_FALSE(slot.in_use);
  EXPECT_EQ(slot.stride, kLength / 2);
  std::fill(slot.samples.begin(), slot.samples.end(), 7.0f);
  ASSERT_TRUE(BedWriter(buffers, slot).claim(0x10));
  for (uint64_t i = 0; i < kLength / 2; ++i) ASSERT_EQ(slot.channel(4)[i], 0.0f);
  EXPECT_EQ(slot.channel(5)[0], 7.0f);  // not claimed: untouched
}

TEST(RenderPipeline, ConfigurationStepsRoundToTheirLength) {
  EXPECT_EQ(config_steps(1024, 3), (std::vector<uint32_t>{341, 683, 1024}));
  EXPECT_EQ(config_steps(1024, 1), (std::vector<uint32_t>{1024}));
  // Steps that round to nothing are left out.
  EXPECT_EQ(config_steps(2, 4), (std::vector<uint32_t>{1, 2}));
  EXPECT_EQ(config_steps(0, 0), (std::vector<uint32_t>{}));
  EXPECT_FALSE(config_steps(5, 0).has_value());
}

TEST(RenderPipeline, QueuesTheLeadInAndPullsInOrder) {
  BedScene scene;
  auto config = std::make_shared<Config>(scene.config);
  auto plan = std::make_shared<Plan>();
  description::ChannelBedExtractor d;
  d.bed = 0;
  d.layout = kFiveOne;
  d.channel_mask = kFiveOne;
  ASSERT_TRUE(plan->chain.add(d));
  plan->output_bed = 0;
  plan->sample_rate = 48000;
  Pipeline pipeline;
  EXPECT_EQ(pipeline.configure(config, plan, kFiveOne, 44100), VIMO_RC_ERROR);
  ASSERT_EQ(pipeline.configure(config, plan, kFiveOne, 48000), VIMO_RC_OK);
  ASSERT_EQ(pipeline.append_silence(10), VIMO_RC_OK);
  ASSERT_EQ(pipeline.append_block(scene.pool, kLength), VIMO_RC_OK);
  EXPECT_EQ(pipeline.latency(), 10 + kLength);
  std::vector<float> storage(6 * 200);
  Frames frames;
  for (uint32_t c = 0; c < 6; ++c) frames.channels[c] = storage.data() + 200 * c;
  // Too few frames queued without a flush: nothing is taken.
  EXPECT_EQ(pipeline.pull(frames, 100, false), VIMO_ZU_V1_DECODER_RC_BUFFER_UNDERFLOW);
  EXPECT_EQ(pipeline.latency(), 10 + kLength);
  ASSERT_EQ(pipeline.pull(frames, 12, false), VIMO_RC_OK);
  EXPECT_EQ(storage[9], 0.0f);
  EXPECT_EQ(storage[10], static_cast<float>(scene.pool.find_used(0)->ints()[0]) / 8388608.0f);
  // A flush pads with silence.
  ASSERT_EQ(pipeline.pull(frames, 100, true), VIMO_RC_OK);
  EXPECT_EQ(pipeline.latency(), 0u);
  EXPECT_EQ(storage[kLength - 3], static_cast<float>(scene.pool.find_used(0)->ints()[kLength - 1]) / 8388608.0f);
  EXPECT_EQ(storage[kLength - 2], 0.0f);
}

// Nothing renders before a configuration is queued; a lead-in renders
// silence under its own configuration, on the direct and the slot path
// alike, and the first block follows it sample for sample.
TEST(RenderPipeline, ALeadInRunsTheOperationsOverSilence) {
  BedScene scene;
  auto config = std::make_shared<Config>(scene.config);
  config->beds[0].channel_mask = kFiveOne;
  for (const bool other_slot : {false, true}) {
    const std::shared_ptr<Plan> plan = extractor_plan(0, kFiveOne, false, other_slot);
    ASSERT_NE(plan, nullptr);
    Pipeline pipeline;
    ASSERT_EQ(pipeline.configure(config, plan, kFiveOne, 48000), VIMO_RC_OK);
    std::vector<float> storage(6 * 100);
    Frames frames;
    for (uint32_t c = 0; c < 6; ++c) frames.channels[c] = storage.data() + 100 * c;
    EXPECT_FALSE(pipeline.ready());
    EXPECT_EQ(pipeline.pull(frames, 1, true), VIMO_ZU_V1_DECODER_RC_BUFFER_UNDERFLOW);
    EXPECT_EQ(pipeline.pull(frames, 0, false), VIMO_RC_OK);

    std::shared_ptr<const Config> still = Pipeline::make_render_config(*config, 20, 48000, memory::Manager::heap());
    ASSERT_NE(still, nullptr);
    std::fill(storage.begin(), storage.end(), 9.0f);
    ASSERT_EQ(pipeline.append_lead_in(still, 20), VIMO_RC_OK);
    EXPECT_TRUE(pipeline.ready());
    EXPECT_EQ(pipeline.config_position(), 20);
    EXPECT_EQ(pipeline.block_consumed(), 20);
    ASSERT_EQ(pipeline.append_config(config, kLength, 1), VIMO_RC_OK);
    ASSERT_EQ(pipeline.append_block(scene.pool, kLength), VIMO_RC_OK);
    // One channel bed at unity into a layout that holds it: a copy.
    EXPECT_FALSE(pipeline.needs_rendering());
    ASSERT_EQ(pipeline.pull(frames, 20 + kLength, false), VIMO_RC_OK);
    for (uint32_t c = 0; c < 6; ++c) {
      const int32_t* in = scene.pool.find_used(c)->ints();
      for (uint64_t i = 0; i < 20; ++i) ASSERT_EQ(frames.channels[c][i], 0.0f) << other_slot << " " << c;
      for (uint64_t i = 0; i < kLength; ++i)
        ASSERT_EQ(frames.channels[c][20 + i], static_cast<float>(in[i]) / 8388608.0f) << other_slot << " " << c;
    }
    // A lowered bed is no copy.
    auto quiet = std::make_shared<Config>(*config);
    quiet->beds[0].gain = {0, -60};
    ASSERT_EQ(pipeline.append_config(quiet, kLength, 1), VIMO_RC_OK);
    ASSERT_EQ(pipeline.append_block(scene.pool, kLength), VIMO_RC_OK);
    EXPECT_TRUE(pipeline.needs_rendering());
  }
}

// A configuration appended in the middle of a block takes over at its own
// first sample, on the direct path and the slot path alike; one that
// straddles the blocks holds across them; a block no configuration covers
// renders under the last one applied.
TEST(RenderPipeline, AConfigurationTakesEffectAtItsFirstSample) {
  BedScene scene;
  auto loud = std::make_shared<Config>(scene.config);
  auto quiet = std::make_shared<Config>(scene.config);
  quiet->beds[0].gain = {0, -60};  // -6 dB
  const float factor = 0.5011872f;
  for (const bool other_slot : {false, true}) {
    const std::shared_ptr<Plan> plan = extractor_plan(0, kFiveOne, false, other_slot);
    ASSERT_NE(plan, nullptr);
    Pipeline pipeline;
    ASSERT_EQ(pipeline.configure(loud, plan, kFiveOne, 48000), VIMO_RC_OK);
    EXPECT_EQ(pipeline.append_config(loud, 5, 0), VIMO_RC_ERROR);  // steps that do not add up
    EXPECT_EQ(pipeline.config_queued(), 0);
    // Loud for 40 samples, quiet for the next 88 (in 3 steps), over two
    // blocks of 64; a third block finds no configuration queued.
    ASSERT_EQ(pipeline.append_config(loud, 40, 1), VIMO_RC_OK);
    ASSERT_EQ(pipeline.append_config(quiet, 88, 3), VIMO_RC_OK);
    EXPECT_EQ(pipeline.config_queued(), 128);
    for (int block = 0; block < 3; ++block) ASSERT_EQ(pipeline.append_block(scene.pool, kLength), VIMO_RC_OK);
    EXPECT_EQ(pipeline.config_position(), 3 * static_cast<int64_t>(kLength));
    EXPECT_EQ(pipeline.block_consumed(), 3 * static_cast<int64_t>(kLength));
    EXPECT_EQ(pipeline.block_queued(), pipeline.block_consumed());
    std::vector<float> storage(6 * 3 * kLength);
    Frames frames;
    for (uint32_t c = 0; c < 6; ++c) frames.channels[c] = storage.data() + 3 * kLength * c;
    ASSERT_EQ(pipeline.pull(frames, 3 * kLength, false), VIMO_RC_OK);
    for (uint32_t c = 0; c < 6; ++c) {
      const int32_t* in = scene.pool.find_used(c)->ints();
      for (uint64_t i = 0; i < 3 * kLength; ++i) {
        const float full = static_cast<float>(in[i % kLength]) / 8388608.0f;
        const float* out = frames.channels[c];
        if (i < 40) {
          ASSERT_EQ(out[i], full) << other_slot << " " << c << " " << i;
        } else {
          ASSERT_NEAR(out[i], full * factor, 1e-6f) << other_slot << " " << c << " " << i;
        }
      }
    }
    // A unit whose configuration the operations refuse leaves nothing
    // queued behind it: the next unit renders under its own configuration.
    auto broken = std::make_shared<Config>(scene.config);
    broken->beds.clear();
    ASSERT_EQ(pipeline.append_config(broken, 2 * kLength, 1), VIMO_RC_OK);
    EXPECT_EQ(pipeline.append_block(scene.pool, kLength), VIMO_RC_ERROR);
    EXPECT_EQ(pipeline.config_queued(), pipeline.config_position());
    EXPECT_EQ(pipeline.block_queued(), pipeline.block_consumed());
    ASSERT_EQ(pipeline.append_config(quiet, kLength, 1), VIMO_RC_OK);
    ASSERT_EQ(pipeline.append_block(scene.pool, kLength), VIMO_RC_OK);
  }
}

// The pipeline that writes a lone extractor's bed (and its headroom)
// straight into its queue gives what the slot path gives (an operation on
// another slot keeps the slot path); channels of the output the bed does
// not reach are silent.
TEST(RenderPipeline, TheDirectPathEqualsTheSlotPath) {
  BedScene scene;
  auto config = std::make_shared<Config>(scene.config);
  const uint32_t output = kFiveOne | 0x300;  // two channels the bed lacks
  std::vector<std::vector<float>> results;
  for (const bool headroom : {false, true}) {
    for (const bool other_slot : {false, true}) {
      // The bed's C folds into L and R.
      const std::shared_ptr<Plan> plan = extractor_plan(1, kFiveOne & ~0x4u, headroom, other_slot);
      ASSERT_NE(plan, nullptr);
      Pipeline pipeline;
      ASSERT_EQ(pipeline.configure(config, plan, output, 48000), VIMO_RC_OK);
      pipeline.set_channel_headroom(1, 6.0f);
      std::vector<float> storage(31 * kLength, 1.0f);
      Frames frames;
      for (uint32_t c = 0; c < 31; ++c)
        if ((output >> c) & 1U) frames.channels[c] = storage.data() + kLength * c;
      for (int unit = 0; unit < 2; ++unit) {
        ASSERT_EQ(pipeline.append_block(scene.pool, kLength), VIMO_RC_OK);
        // The second unit glides R down by 6 dB.
        if (unit == 0) pipeline.set_channel_headroom(1, 12.0f);
        ASSERT_EQ(pipeline.pull(frames, kLength, false), VIMO_RC_OK);
      }
      results.push_back(storage);
    }
  }
  EXPECT_EQ(results[0], results[1]);
  EXPECT_EQ(results[2], results[3]);
  EXPECT_NE(results[0], results[2]);
  for (const uint32_t silent : {2u, 8u, 9u})
    for (uint64_t i = 0; i < kLength; ++i) EXPECT_EQ(results[0][kLength * silent + i], 0.0f) << silent;
  EXPECT_NE(results[0][5], 0.0f);
  // L keeps its level under the headroom of R.
  for (uint64_t i = 0; i < kLength; ++i) EXPECT_EQ(results[2][i], results[0][i]) << i;
}

// A headroom set between renders reaches the next frames handed out, even
// those rendered before it was set; a headroom that does not end the chain
// stays where the chain puts it.
TEST(RenderPipeline, TheOutputHeadroomActsOnTheFramesHandedOut) {
  BedScene scene;
  auto config = std::make_shared<Config>(scene.config);
  for (const bool last : {true, false}) {
    std::shared_ptr<Plan> plan = extractor_plan(0, kFiveOne, true, false);
    ASSERT_NE(plan, nullptr);
    if (!last) {
      description::BedResetter r;
      r.bed = 3;
      ASSERT_TRUE(plan->chain.add(r));
    }
    Pipeline pipeline;
    ASSERT_EQ(pipeline.configure(config, plan, kFiveOne, 48000), VIMO_RC_OK);
    ASSERT_EQ(pipeline.append_block(scene.pool, kLength), VIMO_RC_OK);
    ASSERT_EQ(pipeline.append_block(scene.pool, kLength), VIMO_RC_OK);
    Frames first;
    ASSERT_TRUE(pipeline.peek(first, kLength));
    ASSERT_TRUE(pipeline.peek(first, kLength));  // looking twice changes nothing
    pipeline.consume(kLength);
    pipeline.set_channel_headroom(1, 6.0f);
    std::vector<float> storage(6 * 2 * kLength);
    Frames frames;
    for (uint32_t c = 0; c < 6; ++c) frames.channels[c] = storage.data() + 2 * kLength * c;
    // The second block, then flushed silence.
    ASSERT_EQ(pipeline.pull(frames, 2 * kLength, true), VIMO_RC_OK);
    const int32_t* left = scene.pool.find_used(0)->ints();
    const int32_t* right = scene.pool.find_used(1)->ints();
    for (uint64_t i = 0; i < kLength; ++i) {
      ASSERT_EQ(frames.channels[0][i], static_cast<float>(left[i]) / 8388608.0f) << i;
      const float full = static_cast<float>(right[i]) / 8388608.0f;
      if (last) {
        // Gliding down from the first frame on.
        if (full != 0.0f) {
          ASSERT_LT(std::abs(frames.channels[1][i]), std::abs(full)) << i;
        }
      } else {
        ASSERT_EQ(frames.channels[1][i], full) << i;
      }
    }
    for (uint64_t i = kLength; i < 2 * kLength; ++i) ASSERT_EQ(frames.channels[1][i], 0.0f) << i;
  }
  // A headroom with no bed to act on is refused as in the chain.
  auto alone = std::make_shared<Plan>();
  description::HeadroomProcessor h;
  h.bed = 0;
  h.channel_mask = kFiveOne;
  ASSERT_TRUE(alone->chain.add(h));
  alone->output_bed = 0;
  alone->sample_rate = 48000;
  Pipeline pipeline;
  ASSERT_EQ(pipeline.configure(config, alone, kFiveOne, 48000), VIMO_RC_OK);
  EXPECT_EQ(pipeline.append_block(scene.pool, kLength), VIMO_RC_ERROR);
}

// The extractor keeps its mix while the units repeat the bed and builds
// it again when a gain changes.
TEST(BedOperations, TheMixFollowsAChangedChannelGain) {
  BedScene scene;
  description::ChannelBedExtractor d;
  d.bed = 0;
  d.layout = kFiveOne;
  d.channel_mask = kFiveOne;
  operation::ChannelBedExtractor op(d);
  ASSERT_EQ(op.update(scene.unit()), VIMO_RC_OK);
  ASSERT_EQ(op.entries().size(), 6u);
  EXPECT_EQ(op.entries()[1].gain, 1.0f);
  // Another unit's copy of the same bed.
  std::vector<vimo_zu_schema_Channel_t> channels = scene.channels;
  vimo_zu_schema_Bed_t bed = scene.bed;
  bed.config.channels.channels = {channels.size(), channels.data()};
  scene.config.beds[0].bed = &bed;
  ASSERT_EQ(op.update(scene.unit()), VIMO_RC_OK);
  EXPECT_EQ(op.entries()[1].gain, 1.0f);
  channels[1].gain = {0, -60};
  ASSERT_EQ(op.update(scene.unit()), VIMO_RC_OK);
  EXPECT_NEAR(op.entries()[1].gain, 0.5011872f, 1e-6f);
  scene.config.beds[0].gain = {1, 0};
  ASSERT_EQ(op.update(scene.unit()), VIMO_RC_OK);
  EXPECT_EQ(op.entries()[0].gain, 0.0f);
}

// Every operation says which stream's timing its output channels carry;
// the pipeline hands the output slot's records back by channel id.
TEST(RenderTiming, OperationsDescribeTheTimingOfTheirChannels) {
  BedScene scene;
  TimingTable streams;
  streams.stamp = 7;
  streams.records.resize(8);
  for (uint32_t k = 0; k < 6; ++k) streams.records[k] = Ratio{0, 1, static_cast<int32_t>(10 * k), 64, 1, 0, 0, 1};
  // Stream 5 (Rs) and stream 4 (Ls) folded into one channel: the block
  // that reaches further wins.
  BedTimings beds;
  for (TimingTable& t : beds) t.records.resize(31);
  ASSERT_EQ(operation::describe_stream(beds[0], streams, 4, 3), VIMO_RC_OK);
  ASSERT_EQ(operation::describe_stream(beds[0], streams, 5, 3), VIMO_RC_OK);
  EXPECT_EQ(beds[0].records[3].whole, 50);
  ASSERT_EQ(operation::describe_stream(beds[0], streams, 2, 3), VIMO_RC_OK);
  EXPECT_EQ(beds[0].records[3].whole, 50);
  EXPECT_EQ(operation::describe_stream(beds[0], streams, 6, 3), VIMO_RC_ERROR);  // no record
  EXPECT_EQ(operation::describe_stream(beds[0], streams, 9, 3), VIMO_RC_ERROR);  // beyond the table

  auto config = std::make_shared<Config>(scene.config);
  auto plan = std::make_shared<Plan>();
  description::ChannelBedExtractor d;
  d.bed = 0;
  d.layout = kFiveOne;
  d.channel_mask = kFiveOne;
  ASSERT_TRUE(plan->chain.add(d));
  description::BedResetter reset;
  reset.bed = 2;
  ASSERT_TRUE(plan->chain.add(reset));
  plan->output_bed = 0;
  plan->sample_rate = 48000;
  Pipeline pipeline;
  ASSERT_EQ(pipeline.configure(config, plan, kFiveOne, 48000), VIMO_RC_OK);
  ASSERT_EQ(pipeline.append_block(scene.pool, kLength), VIMO_RC_OK);
  TimingTable out = streams;
  ASSERT_EQ(pipeline.describe(out), VIMO_RC_OK);
  ASSERT_EQ(out.records.size(), 31u);
  EXPECT_EQ(out.stamp, 7u);
  for (uint32_t c = 0; c < 31; ++c) {
    EXPECT_EQ(out.records[c].valid, c < 6 ? 1 : 0) << c;
    if (c < 6) {
      EXPECT_EQ(out.records[c].whole, static_cast<int32_t>(10 * c));
    }
  }
  // A stream without a record fails the describe step.
  TimingTable missing = streams;
  missing.records[2].valid = 0;
  EXPECT_EQ(pipeline.describe(missing), VIMO_RC_ERROR);

  // The binaural pair comes from records 0 and 1 of its source; the Lt/Rt
  // encoders report the folded timing of the whole slot.
  BedTimings t;
  for (TimingTable& table : t) table.records.resize(31);
  t[1].records[0] = streams.records[1];
  description::BinauralCombiner b;
  b.bed = 0;
  b.binaural_bed = 1;
  operation::BinauralCombiner combiner(b);
  EXPECT_EQ(combiner.describe(t, streams), VIMO_RC_ERROR);  // no R record
  t[1].records[1] = streams.records[3];
  ASSERT_EQ(combiner.describe(t, streams), VIMO_RC_OK);
  EXPECT_EQ(t[0].records[24].whole, 10);
  EXPECT_EQ(t[0].records[25].whole, 30);
}

}  // namespace comp_zu_decoder_render_operations_test
}  // namespace vimo::zu::decoder::v1::render
