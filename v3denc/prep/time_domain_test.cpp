#include "v3denc/prep/time_domain.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <functional>
#include <iterator>
#include <utility>
#include <vector>

#include "comp/vpm/testing/document_builder.h"
#include "v3denc/task/audio/sample_convert.h"
#include "v3denc/task/vc/testing/stand_in_decoder.h"
#include "v3denc/task/vc/vc_decode_task.h"

namespace vimo::v3denc::v1::prep {
namespace v3denc_prep_time_domain_test {

// An encode at `rate` that reads written channels 0..n-1 as its streams 0..n-1
// through one entry of the given kind and divisor.
encode::Plan encode_at(uint64_t rate, algo::zu::Content content, uint64_t channels = 2) {
  encode::Plan plan;
  plan.grid = time::BlockGrid(time::BlockGridConfig{1024, rate, false, 0});
  for (uint64_t c = 0; c < channels; ++c) plan.requests.channel_pairs.push_back({c, c});
  plan.append_entry_with_id(plan.entries).content = std::move(content);
  return plan;
}

algo::zu::Content float_entry(uint64_t divisor = 1, std::vector<uint64_t> streams = {0, 1}) {
  algo::zu::FloatInput entry;
  entry.streams = std::move(streams);
  entry.rate_divisor = divisor;
  return entry;
}

algo::zu::Content int_entry(uint64_t divisor = 1, std::vector<uint64_t> streams = {0, 1}) {
  algo::zu::IntInput entry;
  entry.streams = std::move(streams);
  entry.rate_divisor = divisor;
  return entry;
}

TimeDomain::Settings settings_at(uint64_t rate) {
  TimeDomain::Settings s;
  s.sample_rate = rate;
  s.history = 1024;
  s.latency = 4096;
  s.bit_depth = 24;
  return s;
}

// Written input: channel c holds value(c, position).
void write(audio::BlockPool& pool, uint64_t n, float (*value)(uint64_t, int64_t), uint64_t channels = 2) {
  auto& node = pool.acquire(n);
  std::vector<uint64_t> list;
  for (uint64_t c = 0; c < channels; ++c) list.push_back(c);
  ASSERT_TRUE(node.payload.set_streams(list));
  ASSERT_TRUE(node.payload.set_range(node.range));
  node.payload.bit_depth = 24;
  for (uint64_t c = 0; c < channels; ++c)
    for (int64_t p = node.range.start; p < node.range.stop; ++p)
      node.payload.table[c].samples[static_cast<size_t>(p - node.range.start)] = value(c, p);
}

float ramp(uint64_t c, int64_t p) { return static_cast<float>(c) + static_cast<float>(p) * 1e-4F; }
float dc(uint64_t c, int64_t) { return c == 0 ? 0.5F : -0.25F; }

struct Fixture {
  TimeDomain domain;
  audio::BlockPool input;
  data::UpdatePool updates;
  async::JobQueue queue;

  void start(uint64_t rate) {
    input.reset(0, rate);
    updates.reset(0, rate);
  }
  // Fills the pack with the prepared full-rate floats of `range` for the
  // encode's streams.
  vimo_ReturnCode_t fill_floats(data::Pack& pack, const time::Range& range, const encode::Plan& encode,
                                const std::vector<uint64_t>& streams = {0, 1}) {
    pack.range = range;
    pack.floats[0].wanted = true;
    if (!pack.floats[0].block.set_streams(streams)) return VIMO_RC_ERROR;
    return domain.fill_pack(pack, encode.requests.stream_ids);
  }
  // Accepts what was written and runs every job, as the encoder's polls
  // do, until nothing moves.
  vimo_ReturnCode_t run(uint64_t* blocks = nullptr) {
    for (int round = 0; round < 1000; ++round) {
      uint64_t accepted = 0;
      uint64_t count = 0;
      VIMO_RETURN_IF_ERROR(domain.accept_input(input, updates, &accepted));
      if (blocks != nullptr) *blocks += accepted;
      VIMO_RETURN_IF_ERROR(domain.schedule(queue, count));
      if (!queue.has_chunks() && accepted == 0 && count == 0) return VIMO_RC_OK;
      async::Job job;
      while (queue.take_newest(job))
        if (job.execute() != VIMO_RC_OK) return VIMO_RC_ERROR;
    }
    return VIMO_RC_ERROR;
  }
};

TEST(TimeDomain, CutsWholeBlocksAndKeepsTheRestForLater) {
  Fixture f;
  auto a = encode_at(48000, float_entry());
  std::vector<encode::Plan*> encodes{&a};
  ASSERT_EQ(f.domain.initialize(settings_at(48000), encodes), VIMO_RC_OK);
  EXPECT_EQ(f.domain.input_channels(), (std::vector<uint64_t>{0, 1}));
  EXPECT_EQ(a.requests.stream_ids, (std::map<uint64_t, uint64_t>{{0, 0}, {1, 1}}));

  f.start(48000);
  write(f.input, 255, ramp);
  uint64_t blocks = 0;
  ASSERT_EQ(f.domain.accept_input(f.input, f.updates, &blocks), VIMO_RC_OK);
  EXPECT_EQ(blocks, 0u);
  // Taken out of the writer's pool at once, though it makes no block yet.
  EXPECT_EQ(f.input.running(), (time::Range{255, 255, 48000}));
  EXPECT_TRUE(f.input.in_use().empty());
  EXPECT_EQ(f.input.free_count(), 0u);

  write(f.input, 445, ramp);
  ASSERT_EQ(f.run(&blocks), VIMO_RC_OK);

  // Both chunks left the pool whole; the preparation holds the rest
  // [512, 700) of the second until more input completes a block, and the
  // used-up first chunk is back in the writer's free list.
  EXPECT_EQ(blocks, 2u);
  EXPECT_EQ(f.input.running(), (time::Range{700, 700, 48000}));
  EXPECT_TRUE(f.input.in_use().empty());
  EXPECT_EQ(f.input.free_count(), 1u);

  bool ready = false;
  ASSERT_EQ(f.domain.is_range_ready({0, 512, 48000}, ready), VIMO_RC_OK);
  EXPECT_TRUE(ready);
  ASSERT_EQ(f.domain.is_range_ready({256, 513, 48000}, ready), VIMO_RC_OK);
  EXPECT_FALSE(ready);
  EXPECT_EQ(f.domain.is_range_ready({0, 256, 24000}, ready), VIMO_RC_INVALID_SAMPLE_RATE);

  // The rest and the next chunk make the next blocks, samples in place.
  write(f.input, 324, ramp);
  ASSERT_EQ(f.run(&blocks), VIMO_RC_OK);
  EXPECT_EQ(blocks, 4u);
  ASSERT_EQ(f.domain.is_range_ready({512, 1024, 48000}, ready), VIMO_RC_OK);
  EXPECT_TRUE(ready);
  data::Pack pack;
  ASSERT_EQ(f.fill_floats(pack, {512, 1024, 48000}, a), VIMO_RC_OK);
  const auto& prepared = pack.floats[0].block.table;
  for (int64_t p : {512, 699, 700, 1023})
    EXPECT_FLOAT_EQ(prepared[1].samples[static_cast<size_t>(p - 512)], ramp(1, p)) << p;
  // The pack's block moves back over a range it partly held and then to
  // one it shares nothing with: every sample is the prepared one.
  for (const time::Range range : {time::Range{256, 768, 48000}, time::Range{0, 256, 48000}}) {
    ASSERT_EQ(f.fill_floats(pack, range, a), VIMO_RC_OK);
    for (uint64_t c : {0, 1})
      for (int64_t p = range.start; p < range.stop; ++p)
        ASSERT_EQ(prepared[c].samples[static_cast<size_t>(p - range.start)], ramp(c, p)) << c << " " << p;
  }

  // Other-rate input is refused.
  audio::BlockPool other;
  other.reset(0, 44100);
  EXPECT_EQ(f.domain.accept_input(other, f.updates, nullptr), VIMO_V3DENC_V1_RC_SAMPLE_RATE_MISMATCH);
}

// The writer's pool is only touched by take_input: input written while the
// taken input is cut waits for the next take, and a pool that does not
// continue the taken input is refused.
TEST(TimeDomain, TakesInputApartFromCuttingIt) {
  Fixture f;
  auto a = encode_at(48000, float_entry());
  std::vector<encode::Plan*> encodes{&a};
  ASSERT_EQ(f.domain.initialize(settings_at(48000), encodes), VIMO_RC_OK);
  f.start(48000);
  write(f.input, 300, ramp);
  ASSERT_EQ(f.domain.take_input(f.input, f.updates), VIMO_RC_OK);
  EXPECT_TRUE(f.input.in_use().empty());
  EXPECT_TRUE(f.domain.has_block_of_input());
  write(f.input, 300, ramp);  // beside the cut, as the writer would
  uint64_t blocks = 0;
  ASSERT_EQ(f.domain.cut_input(&blocks), VIMO_RC_OK);
  EXPECT_EQ(blocks, 1u);
  EXPECT_FALSE(f.domain.has_block_of_input());  // [256, 300) is left
  EXPECT_EQ(f.input.running(), (time::Range{300, 600, 48000}));
  ASSERT_EQ(f.run(&blocks), VIMO_RC_OK);
  EXPECT_EQ(blocks, 2u);
  data::Pack pack;
  ASSERT_EQ(f.fill_floats(pack, {0, 512, 48000}, a), VIMO_RC_OK);
  for (int64_t p : {0, 255, 256, 299, 300, 511})
    EXPECT_FLOAT_EQ(pack.floats[0].block.table[0].samples[static_cast<size_t>(p)], ramp(0, p)) << p;

  audio::BlockPool gap;
  gap.reset(1000, 48000);
  auto& node = gap.acquire(256);
  ASSERT_TRUE(node.payload.set_streams({0, 1}));
  ASSERT_TRUE(node.payload.set_range(node.range));
  EXPECT_EQ(f.domain.take_input(gap, f.updates), VIMO_RC_ERROR);
}

// Integer input left unconverted in the float storage: every sample becomes
// its value times the scale exactly once, also where a block takes parts of
// two written chunks, and the streams the encode reads through other
// channel numbers get their own channel's values.
TEST(TimeDomain, IntegerInputIsConvertedAsItIsCut) {
  Fixture f;
  auto a = encode_at(48000, float_entry());
  a.requests.channel_pairs = {{0, 2}, {1, 0}};  // stream 0 reads channel 2, stream 1 channel 0
  std::vector<encode::Plan*> encodes{&a};
  auto settings = settings_at(48000);
  settings.bit_depth = 16;
  settings.integer_scale = 1.0F / 32768.0F;
  ASSERT_EQ(f.domain.initialize(settings, encodes), VIMO_RC_OK);
  const std::vector<uint64_t> channels = f.domain.input_channels();
  f.start(48000);

  auto value = [](uint64_t c, int64_t p) {
    return static_cast<int32_t>((p * 37 + static_cast<int64_t>(c) * 9001) % 65536) - 32768;
  };
  for (const uint64_t n : {255, 445, 324}) {
    auto& node = f.input.acquire(n);
    ASSERT_TRUE(node.payload.set_streams(channels));
    ASSERT_TRUE(node.payload.set_range(node.range));
    node.payload.bit_depth = 16;
    for (const uint64_t c : channels)
      for (int64_t p = node.range.start; p < node.range.stop; ++p) {
        const int32_t v = value(c, p);
        std::memcpy(&node.payload.table[c].samples[static_cast<size_t>(p - node.range.start)], &v, sizeof v);
      }
  }
  ASSERT_EQ(f.run(), VIMO_RC_OK);

  data::Pack pack;
  ASSERT_EQ(f.fill_floats(pack, {0, 1024, 48000}, a), VIMO_RC_OK);
  const auto& prepared = pack.floats[0].block.table;
  int mismatches = 0;
  for (const auto& [stream, channel] : std::map<uint64_t, uint64_t>{{0, 2}, {1, 0}})
    for (int64_t p = 0; p < 1024; ++p)
      if (prepared[stream].samples[static_cast<size_t>(p)] != static_cast<float>(value(channel, p)) / 32768.0F)
        ++mismatches;
  EXPECT_EQ(mismatches, 0);
}

// Integer input read as integers at the input rate: made while the blocks
// are cut, by an input task instead of a conversion, with the conversion's
// values (the float round trip rounds beyond 24 bits and saturates), also
// where a block takes parts of two written chunks. Float input keeps the
// conversion task.
TEST(TimeDomain, IntegerInputGivesIntegersAsItIsCut) {
  for (const bool integer_input : {true, false}) {
    SCOPED_TRACE(integer_input);
    Fixture f;
    auto a = encode_at(48000, int_entry());
    std::vector<encode::Plan*> encodes{&a};
    auto settings = settings_at(48000);
    if (integer_input) settings.integer_scale = 1.0F / 8388608.0F;
    ASSERT_EQ(f.domain.initialize(settings, encodes), VIMO_RC_OK);
    const auto& slots = f.domain.slots();
    ASSERT_TRUE(slots.int_out[0].has_value());
    EXPECT_EQ(slots.int_input.has_value(), integer_input);
    const bool converts = std::any_of(f.domain.plan().entries().begin(), f.domain.plan().entries().end(),
                                      [](const auto& e) { return e.spec.index() == 9; });
    EXPECT_NE(converts, integer_input);
    f.start(48000);

    // Per position: a 24-bit ramp, and at a few places values the round trip changes.
    auto value = [](uint64_t c, int64_t p) -> int32_t {
      if (p == 300) return (1 << 24) + 1;  // rounds to 2^24
      if (p == 301) return INT32_MAX;      // saturates
      if (p == 302) return -(1 << 23);
      return static_cast<int32_t>((p * 4099 + static_cast<int64_t>(c) * 77777) % (1 << 23)) - (1 << 22);
    };
    auto expected = [&](uint64_t c, int64_t p) -> int32_t {
      if (p == 300) return 1 << 24;
      return value(c, p);
    };
    for (const uint64_t n : {255, 445, 324}) {
      auto& node = f.input.acquire(n);
      ASSERT_TRUE(node.payload.set_streams({0, 1}));
      ASSERT_TRUE(node.payload.set_range(node.range));
      node.payload.bit_depth = 24;
      for (uint64_t c = 0; c < 2; ++c)
        for (int64_t p = node.range.start; p < node.range.stop; ++p) {
          const int32_t v = value(c, p);
          float& to = node.payload.table[c].samples[static_cast<size_t>(p - node.range.start)];
          if (integer_input) {
            std::memcpy(&to, &v, sizeof v);
          } else {
            to = static_cast<float>(v) / 8388608.0F;
          }
        }
    }
    ASSERT_EQ(f.run(), VIMO_RC_OK);

    data::Pack pack;
    pack.range = {0, 1024, 48000};
    pack.ints[0].wanted = true;
    ASSERT_TRUE(pack.ints[0].block.set_streams({0, 1}));
    ASSERT_EQ(f.domain.fill_pack(pack, a.requests.stream_ids), VIMO_RC_OK);
    const auto& block = pack.ints[0].block;
    EXPECT_EQ(block.range, (time::Range{0, 1024, 48000}));
    EXPECT_EQ(block.bit_depth, 24);
    EXPECT_FALSE(block.content_end);
    int mismatches = 0;
    for (uint64_t c = 0; c < 2; ++c)
      for (int64_t p = 0; p < 1024; ++p)
        if (block.table[c].samples[static_cast<size_t>(p)] != expected(c, p)) ++mismatches;
    EXPECT_EQ(mismatches, 0);
  }
}

// Written integers taken in one pass give the floats and the integers the
// separate passes gave: the integer as a float times the scale, and the
// float-to-integer conversion of that float. Full scale of both signs, one
// step beyond it, values that need more than 24 bits and the ends of the
// 32-bit range, at 16 and 24 bits, across the joins of written chunks.
// When no encode reads the floats only the integers are made, the same, and
// a pack that asks for the floats anyway is refused.
TEST(TimeDomain, IntegerInputMatchesTheSeparateConversions) {
  // The scale of the bit depth, and one that is not a power of two.
  for (const bool floats_read : {true, false})
    for (const auto& [depth, gain] : std::vector<std::pair<int32_t, float>>{{16, 1.0F}, {24, 1.0F}, {24, 0.7F}}) {
      SCOPED_TRACE(::testing::Message() << depth << " bits, gain " << gain << ", floats read " << floats_read);
      const int32_t full = 1 << (depth - 1);
      const std::vector<int32_t> table{
          0, 1, -1, full - 1, -full, full, -full - 1, (1 << 24) + 1, -(1 << 24) - 1, 1 << 30, INT32_MAX, INT32_MIN};
      // The table at every position: each value lands before, on and after a join.
      auto value = [&](uint64_t c, int64_t p) {
        return table[static_cast<size_t>(p + static_cast<int64_t>(c) * 5) % table.size()];
      };

      Fixture f;
      auto a = encode_at(48000, int_entry());
      auto b = encode_at(48000, float_entry());
      std::vector<encode::Plan*> encodes{&a};
      if (floats_read) encodes.push_back(&b);
      auto settings = settings_at(48000);
      settings.bit_depth = static_cast<uint32_t>(depth);
      const float scale = gain / static_cast<float>(full);
      settings.integer_scale = scale;
      ASSERT_EQ(f.domain.initialize(settings, encodes), VIMO_RC_OK);
      ASSERT_TRUE(f.domain.slots().int_input.has_value());
      f.start(48000);
      for (const uint64_t n : {255, 445, 324}) {
        auto& node = f.input.acquire(n);
        ASSERT_TRUE(node.payload.set_streams({0, 1}));
        ASSERT_TRUE(node.payload.set_range(node.range));
        node.payload.bit_depth = depth;
        for (uint64_t c = 0; c < 2; ++c)
          for (int64_t p = node.range.start; p < node.range.stop; ++p) {
            const int32_t v = value(c, p);
            std::memcpy(&node.payload.table[c].samples[static_cast<size_t>(p - node.range.start)], &v, sizeof v);
          }
      }
      ASSERT_EQ(f.run(), VIMO_RC_OK);

      data::Pack pack;
      pack.range = {0, 1024, 48000};
      pack.floats[0].wanted = true;
      pack.ints[0].wanted = true;
      ASSERT_TRUE(pack.floats[0].block.set_streams({0, 1}));
      ASSERT_TRUE(pack.ints[0].block.set_streams({0, 1}));
      if (!floats_read) {
        EXPECT_EQ(f.domain.fill_pack(pack, a.requests.stream_ids), VIMO_RC_ERROR);
        pack.floats[0].wanted = false;
      }
      ASSERT_EQ(f.domain.fill_pack(pack, a.requests.stream_ids), VIMO_RC_OK);
      int mismatches = 0;
      for (uint64_t c = 0; c < 2; ++c)
        for (int64_t p = 0; p < 1024; ++p) {
          const float expected_float = static_cast<float>(value(c, p)) * scale;
          int32_t expected_int = 0;
          task::audio::convert_samples(&expected_int, &expected_float, 1, task::audio::to_integer_factor(depth));
          const auto at = static_cast<size_t>(p);
          if (floats_read) {
            const float got_float = pack.floats[0].block.table[c].samples[at];
            if (std::memcmp(&got_float, &expected_float, sizeof got_float) != 0) ++mismatches;
          }
          if (pack.ints[0].block.table[c].samples[at] != expected_int) ++mismatches;
        }
      EXPECT_EQ(mismatches, 0);
      if (gain == 1.0F) {
        // The ends of the range saturate, full scale stays exact.
        EXPECT_EQ(pack.ints[0].block.table[0].samples[10], INT32_MAX);
        EXPECT_EQ(pack.ints[0].block.table[0].samples[4], -full);
      }
    }
}

TEST(TimeDomain, FillsPacksAtEachEncodesRate) {
  Fixture f;
  auto full = encode_at(48000, float_entry());
  auto half = encode_at(24000, float_entry());
  std::vector<encode::Plan*> encodes{&full, &half};
  ASSERT_EQ(f.domain.initialize(settings_at(48000), encodes), VIMO_RC_OK);
  ASSERT_TRUE(f.domain.slots().float_out[1].has_value());
  EXPECT_FALSE(f.domain.slots().float_out[2].has_value());

  f.start(48000);
  write(f.input, 2048, dc);
  ASSERT_EQ(f.run(), VIMO_RC_OK);

  data::Pack a;
  ASSERT_EQ(f.fill_floats(a, {256, 512, 48000}, full), VIMO_RC_OK);
  EXPECT_EQ(a.floats[0].block.range, (time::Range{256, 512, 48000}));
  EXPECT_FLOAT_EQ(a.floats[0].block.table[0].samples[0], 0.5F);
  EXPECT_FLOAT_EQ(a.floats[0].block.table[1].samples[255], -0.25F);

  // At 24 kHz the pack's ÷1 block is the decimated input; ÷4 of 24 kHz is
  // below a quarter of the input rate and stays empty.
  data::Pack b;
  b.range = {128, 256, 24000};
  b.floats[0].wanted = true;
  b.floats[2].wanted = true;
  ASSERT_TRUE(b.floats[0].block.set_streams({0, 1}));
  ASSERT_EQ(f.domain.fill_pack(b, half.requests.stream_ids), VIMO_RC_OK);
  EXPECT_EQ(b.floats[0].block.range, (time::Range{128, 256, 24000}));
  for (float v : b.floats[0].block.table[0].samples) EXPECT_NEAR(v, 0.5F, 1e-3F);
  for (float v : b.floats[0].block.table[1].samples) EXPECT_NEAR(v, -0.25F, 1e-3F);
  EXPECT_EQ(b.floats[2].block.range, (time::Range{}));

  // Beyond the prepared blocks: 11, and the pack keeps what it held.
  data::Pack late = a;
  late.range = {1792, 2304, 48000};
  EXPECT_EQ(f.domain.fill_pack(late, full.requests.stream_ids), VIMO_RC_NO_DATA);
  EXPECT_EQ(late.floats[0].block.range, a.floats[0].block.range);
  // A rate the input does not divide by 1, 2 or 4.
  late.range = {0, 32, 6000};
  EXPECT_EQ(f.domain.fill_pack(late, full.requests.stream_ids), VIMO_RC_ERROR);

  ASSERT_EQ(f.domain.release_until(1024, nullptr), VIMO_RC_OK);
}

TEST(TimeDomain, WrittenUpdatesAreBlockedIntoPacks) {
  using ::vimo::vpm::v1::testing::DocumentBuilder;
  ::vimo::vpm::v1::testing::SampleDocument doc;
  Fixture f;
  auto a = encode_at(48000, float_entry());
  std::vector<encode::Plan*> encodes{&a};
  auto settings = settings_at(48000);
  settings.vpm_config = &doc.config;
  ASSERT_EQ(f.domain.initialize(settings, encodes), VIMO_RC_OK);
  const auto& blocker = *std::next(f.domain.plan().entries().begin(), 3);
  EXPECT_EQ(blocker.spec.index(), 112u);
  ASSERT_EQ(blocker.inputs.size(), 2u);
  EXPECT_EQ(blocker.inputs[0].producer, 0u);
  EXPECT_EQ(blocker.inputs[1].producer, *f.domain.slots().updates_input);

  f.start(48000);
  auto gain = [&](float db) {
    vimo_vpm_v1_ObjectUpdate_t object{};
    object.reference = 100;
    object.gain = DocumentBuilder::some(vimo_Gain_t{false, db});
    vimo_vpm_v1_Update_t u{};
    u.objects = doc.b.list({object});
    return u;
  };
  ASSERT_TRUE(data::UpdatePool::store(f.updates.acquire(100), gain(-3.0F)));
  ASSERT_TRUE(data::UpdatePool::store(f.updates.acquire(200), gain(-6.0F)));  // at 300
  write(f.input, 1024, dc);
  ASSERT_EQ(f.run(), VIMO_RC_OK);

  // The state at the range's start, then the update inside it, at its offset.
  data::Pack pack;
  pack.range = {256, 512, 48000};
  pack.updates.wanted = true;
  ASSERT_EQ(f.domain.fill_pack(pack, a.requests.stream_ids), VIMO_RC_OK);
  const auto& list = pack.updates.block;
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].time, 0u);
  EXPECT_EQ(list[1].time, 44u);
  ASSERT_EQ(list[1].objects.count, 1u);
  EXPECT_FLOAT_EQ(list[1].objects.data[0].gain.value.value_in_dB, -6.0F);
  bool found = false;
  for (const auto& o : list[0].objects)
    if (o.reference == 100) {
      found = true;
      EXPECT_FLOAT_EQ(o.gain.value.value_in_dB, -3.0F);
    }
  EXPECT_TRUE(found);
  ASSERT_EQ(f.domain.release_until(512, nullptr), VIMO_RC_OK);
}

TEST(TimeDomain, IntegerRequestsAndTheirRates) {
  Fixture f;
  // An integer stage at half rate on an encode at the input rate.
  auto a = encode_at(48000, int_entry(2));
  std::vector<encode::Plan*> encodes{&a};
  ASSERT_EQ(f.domain.initialize(settings_at(48000), encodes), VIMO_RC_OK);
  const auto& slots = f.domain.slots();
  EXPECT_TRUE(slots.float_out[1].has_value());
  EXPECT_TRUE(slots.int_out[1].has_value());
  EXPECT_FALSE(slots.int_out[0].has_value());

  f.start(48000);
  write(f.input, 1024, dc);
  ASSERT_EQ(f.run(), VIMO_RC_OK);
  data::Pack pack;
  pack.range = {0, 512, 48000};
  pack.ints[1].wanted = true;
  ASSERT_TRUE(pack.ints[1].block.set_streams({0}));
  ASSERT_EQ(f.domain.fill_pack(pack, a.requests.stream_ids), VIMO_RC_OK);
  EXPECT_EQ(pack.ints[1].block.range, (time::Range{0, 256, 24000}));
  EXPECT_NEAR(pack.ints[1].block.table[0].samples[100], 1 << 22, 1 << 12);
}

TEST(TimeDomain, RefusedRatesAndRequests) {
  struct Case {
    const char* what;
    uint64_t input_rate;
    uint64_t encode_rate;
    algo::zu::Content content;
    int rc;
  } cases[] = {
      {"factor 8", 96000, 24000, float_entry(2), 146},
      {"22.05 kHz input", 22050, 22050, float_entry(), 146},
      {"encode rate not dividing the input", 48000, 32000, float_entry(), 1},
  };
  for (auto& c : cases) {
    TimeDomain domain;
    auto a = encode_at(c.encode_rate, c.content);
    std::vector<encode::Plan*> encodes{&a};
    EXPECT_EQ(static_cast<int>(domain.initialize(settings_at(c.input_rate), encodes)), c.rc) << c.what;
  }

  // An entry fed by another entry asks nothing of the input.
  TimeDomain linked_domain;
  algo::zu::FloatInput linked;
  linked.streams = {0, 1};
  linked.input = 7;
  auto b = encode_at(48000, linked);
  std::vector<encode::Plan*> encodes{&b};
  ASSERT_EQ(linked_domain.initialize(settings_at(48000), encodes), VIMO_RC_OK);
  EXPECT_TRUE(linked_domain.input_channels().empty());
}

size_t count_of(const task::Plan& plan, size_t alternative) {
  size_t n = 0;
  for (const auto& e : plan.entries()) n += e.spec.index() == alternative ? 1 : 0;
  return n;
}

// An encode that reads written channel 0 as its stream 0 and a bed coded in
// written channels 1 and 2 (L and R carrying L, R, C) as its streams 5, 6, 7.
encode::Plan coded_bed_encode(uint64_t rate) {
  auto plan = encode_at(rate, float_entry(1, {0, 5, 6, 7}), 1);
  plan.requests.coded_beds.push_back({1, {1, 2}, 0x7, {5, 6, 7}, 0x3});
  return plan;
}

TEST(TimeDomain, CodedBedsAreDecodedOnceAndJoinTheInput) {
  Fixture f;
  auto a = coded_bed_encode(48000);
  auto b = coded_bed_encode(48000);
  b.requests.coded_beds[0].streams = {2, 3, 4};
  std::vector<encode::Plan*> encodes{&a, &b};
  vimo::vpm::v1::testing::SampleDocument doc;
  auto settings = settings_at(48000);
  settings.vpm_config = &doc.config;
  ASSERT_EQ(f.domain.initialize(settings, encodes), VIMO_RC_OK);

  // One decoder chain for the one bed; the bed merge is the full-rate output.
  const auto& plan = f.domain.plan();
  EXPECT_EQ(count_of(plan, 0), 1u);
  // The blocker reads the decoder's bed updates over the decoder's latency.
  const task::Plan::Entry* decoder = nullptr;
  const task::Plan::Entry* blocker = nullptr;
  for (const auto& e : plan.entries()) {
    if (e.spec.index() == 0) decoder = &e;
    if (e.spec.index() == 112) blocker = &e;
  }
  ASSERT_NE(decoder, nullptr);
  ASSERT_NE(blocker, nullptr);
  ASSERT_EQ(blocker->inputs.size(), 3u);
  EXPECT_EQ(blocker->inputs[2].producer, decoder->id);
  ASSERT_TRUE(blocker->inputs[2].sample_range.has_value());
  EXPECT_EQ(blocker->inputs[2].sample_range->lookahead,
            *task::vc::Decode::query_latency(std::get<task::spec::vc::Decode>(decoder->spec)));
  EXPECT_EQ(count_of(plan, 1), 1u);
  EXPECT_EQ(count_of(plan, 18), 1u);
  const task::Plan::Entry* merge = nullptr;
  for (const auto& e : plan.entries())
    if (e.spec.index() == 18) merge = &e;
  ASSERT_NE(merge, nullptr);
  EXPECT_EQ(f.domain.slots().float_out[0], merge->id);
  // Written channels 0..2 are read; the decoded channels are streams 3..5.
  EXPECT_EQ(f.domain.input_channels(), (std::vector<uint64_t>{0, 1, 2}));
  EXPECT_EQ(a.requests.stream_ids, (std::map<uint64_t, uint64_t>{{0, 0}, {5, 3}, {6, 4}, {7, 5}}));
  EXPECT_EQ(b.requests.stream_ids, (std::map<uint64_t, uint64_t>{{0, 0}, {2, 3}, {3, 4}, {4, 5}}));
  EXPECT_EQ(std::get<task::spec::audio::MergeStreams<float>>(merge->spec).stream_ixs,
            (std::vector<uint64_t>{0, 3, 4, 5}));

  // The decoded block, moved back onto the input's time, fills the packs.
  f.start(48000);
  write(f.input, 4096, ramp, 3);
  ASSERT_EQ(f.run(), VIMO_RC_OK);
  data::Pack pack;
  ASSERT_EQ(f.fill_floats(pack, {0, 1024, 48000}, a, {0, 5, 6, 7}), VIMO_RC_OK);
  const auto& out = pack.floats[0].block;
  EXPECT_FLOAT_EQ(out.table[0].samples[700], ramp(0, 700));
  // The stand-in decoder writes 100 + channel id into every restored channel.
  const float left = out.table[5].samples.front();
  EXPECT_NE(left, 0.0F);
  EXPECT_EQ(out.table[5].samples.back(), left);
  EXPECT_FLOAT_EQ(out.table[6].samples[512] / left, 101.0F / 100.0F);
  EXPECT_FLOAT_EQ(out.table[7].samples[1023] / left, 102.0F / 100.0F);
}

TEST(TimeDomain, CodedBedRefusals) {
  struct Case {
    const char* what;
    std::vector<uint64_t> channels;
    uint32_t carrier_mask;
  };
  for (const Case& c :
       {Case{"one input channel short", {1}, 0x3}, Case{"one too many", {1, 2, 3}, 0x3}, Case{"no carrier", {}, 0}}) {
    TimeDomain domain;
    auto a = coded_bed_encode(48000);
    a.requests.coded_beds[0].channels = c.channels;
    a.requests.coded_beds[0].carrier_mask = c.carrier_mask;
    std::vector<encode::Plan*> encodes{&a};
    EXPECT_EQ(domain.initialize(settings_at(48000), encodes), VIMO_RC_ERROR) << c.what;
  }
}

TEST(TimeDomain, LfeStreamsAreDelayedAndDecimated) {
  Fixture f;
  TimeDomain& domain = f.domain;
  auto a = encode_at(48000, float_entry());
  a.requests.lfe.push_back({{1}, 160});
  std::vector<encode::Plan*> encodes{&a};
  ASSERT_EQ(domain.initialize(settings_at(48000), encodes), VIMO_RC_OK);
  EXPECT_EQ(domain.lfe_delay(), 1069u);
  EXPECT_TRUE(domain.slots().lfe_out.has_value());

  f.start(48000);
  write(f.input, 4096, dc);
  ASSERT_EQ(f.run(), VIMO_RC_OK);
  data::Pack pack;
  pack.range = {0, 1024, 48000};
  pack.lfe.wanted = true;
  ASSERT_TRUE(pack.lfe.block.set_streams({1}));
  ASSERT_EQ(domain.fill_pack(pack, a.requests.stream_ids), VIMO_RC_OK);
  EXPECT_EQ(pack.lfe.block.period(), 160u);
  EXPECT_EQ(pack.lfe.block.positions().size(), 7u);  // 0, 160, ..., 960

  TimeDomain mixed;
  auto b = encode_at(48000, float_entry());
  b.requests.lfe.push_back({{1}, 80});
  std::vector<encode::Plan*> two{&a, &b};
  EXPECT_EQ(mixed.initialize(settings_at(48000), two), VIMO_RC_ERROR);
}

// An encode at half the input rate (lossy coding of 96 kHz material at
// 48 kHz) asks for the LFE grid of its own rate: its pack has the pack's
// range and the period it asked for, holding the LFE decimated from the
// input by twice that factor. An encode at the input rate beside it asks
// for the same grid in its own samples.
TEST(TimeDomain, LfeOfAnEncodeAtHalfTheInputRateLiesOnItsOwnGrid) {
  Fixture f;
  auto half = encode_at(48000, float_entry());
  half.requests.lfe.push_back({{1}, 160});
  auto full = encode_at(96000, float_entry());
  full.requests.lfe.push_back({{1}, 320});
  std::vector<encode::Plan*> encodes{&half, &full};
  ASSERT_EQ(f.domain.initialize(settings_at(96000), encodes), VIMO_RC_OK);

  f.start(96000);
  write(f.input, 4096, dc);
  ASSERT_EQ(f.run(), VIMO_RC_OK);
  data::Pack pack;
  pack.range = {256, 768, 48000};
  pack.lfe.wanted = true;
  ASSERT_TRUE(pack.lfe.block.set_streams({1}));
  ASSERT_EQ(f.domain.fill_pack(pack, half.requests.stream_ids), VIMO_RC_OK);
  EXPECT_EQ(pack.lfe.block.range(), (time::Range{256, 768, 48000}));
  EXPECT_EQ(pack.lfe.block.period(), 160u);
  ASSERT_EQ(pack.lfe.block.positions().size(), 3u);  // 320, 480, 640
  EXPECT_EQ(pack.lfe.block.positions().front(), 320);
  // The decimated DC of the stream, settling after the filter's start.
  float last = 0;
  std::memcpy(&last, &pack.lfe.block.values(1).back(), sizeof last);
  EXPECT_NEAR(last, -0.25F, 0.01F);

  data::Pack same;
  same.range = {512, 1536, 96000};
  same.lfe.wanted = true;
  ASSERT_TRUE(same.lfe.block.set_streams({1}));
  ASSERT_EQ(f.domain.fill_pack(same, full.requests.stream_ids), VIMO_RC_OK);
  EXPECT_EQ(same.lfe.block.period(), 320u);
  const auto& values = same.lfe.block.values(1);
  ASSERT_EQ(values.size(), 3u);
  const auto& halved = pack.lfe.block.values(1);
  EXPECT_TRUE(std::equal(halved.begin(), halved.end(), values.begin()));
}

}  // namespace v3denc_prep_time_domain_test
}  // namespace vimo::v3denc::v1::prep

namespace vimo::v3denc::v1::prep {
namespace v3denc_prep_time_domain_test {

using vimo::vpm::v1::testing::SampleDocument;

// A headphone-like encode: no entries of its own, one render of bed 1 and
// object group 10 into its streams 0 and 1.
encode::Plan render_encode(uint64_t rate, uint64_t block = 256) {
  encode::Plan plan;
  plan.grid = time::BlockGrid(time::BlockGridConfig{block, rate, false, 0});
  encode::Plan::RenderRequest r;
  r.layout = 0x1037;
  r.program_id = 1;
  r.beds = {{1, std::nullopt}};
  r.object_groups = {10};
  r.targets = {{0, 0}, {1, 1}};
  plan.requests.renders.push_back(r);
  return plan;
}

const task::Plan::Entry* only_entry(const task::Plan& plan, size_t alternative) {
  const task::Plan::Entry* found = nullptr;
  for (const auto& e : plan.entries())
    if (e.spec.index() == alternative) {
      if (found != nullptr) return nullptr;
      found = &e;
    }
  return found;
}

std::vector<uint64_t> producers_of(const task::Plan::Entry& e) {
  std::vector<uint64_t> ids;
  for (const auto& input : e.inputs) ids.push_back(input.producer);
  return ids;
}

TEST(TimeDomainRender, OneChainPerDistinctRequestJoinedWithTheInput) {
  SampleDocument doc;
  auto a = render_encode(48000);
  auto b = render_encode(48000);
  std::vector<encode::Plan*> encodes{&a, &b};
  TimeDomain domain;
  auto settings = settings_at(48000);
  settings.vpm_config = &doc.config;
  ASSERT_EQ(domain.initialize(settings, encodes), VIMO_RC_OK);
  const auto& plan = domain.plan();

  const auto* extract = only_entry(plan, 34);
  const auto* render = only_entry(plan, 21);
  const auto* headphones = only_entry(plan, 97);
  const auto* merge = only_entry(plan, 18);
  ASSERT_NE(extract, nullptr);
  ASSERT_NE(render, nullptr);
  ASSERT_NE(headphones, nullptr);
  ASSERT_NE(merge, nullptr);
  EXPECT_EQ(only_entry(plan, 20), nullptr);  // no stereo beds, no mix
  EXPECT_EQ(only_entry(plan, 8), nullptr);   // no limiter

  // Sources 1..7 on written channels 0..6 are streams 0..6; the targets 7, 8.
  EXPECT_EQ(domain.input_channels(), (std::vector<uint64_t>{0, 1, 2, 3, 4, 5, 6}));
  EXPECT_EQ(a.requests.stream_ids, (std::map<uint64_t, uint64_t>{{0, 7}, {1, 8}}));
  EXPECT_EQ(b.requests.stream_ids, a.requests.stream_ids);

  const auto& r = std::get<task::spec::audio::MixAndRender>(render->spec);
  EXPECT_EQ(r.layout, 0x1037u);
  ASSERT_EQ(r.beds.size(), 1u);
  EXPECT_EQ(r.object_groups, (std::vector<uint64_t>{0}));
  EXPECT_EQ(r.object_count, 1u);
  EXPECT_EQ(producers_of(*render), (std::vector<uint64_t>{extract->id, *domain.slots().float_input}));
  const auto& hp = std::get<task::spec::hp::Render>(headphones->spec);
  EXPECT_EQ(hp.sample_rate, 48000u);
  EXPECT_EQ(hp.block_size, 256u);
  EXPECT_EQ(hp.output_map, (std::vector<std::pair<uint64_t, uint64_t>>{{7, 0}, {8, 1}}));
  EXPECT_EQ(producers_of(*headphones), (std::vector<uint64_t>{render->id}));

  // The render merge is the full-rate output: the targets and the input.
  EXPECT_EQ(domain.slots().float_out[0], merge->id);
  EXPECT_EQ(std::get<task::spec::audio::MergeStreams<float>>(merge->spec).stream_ixs,
            (std::vector<uint64_t>{0, 1, 2, 3, 4, 5, 6, 7, 8}));
  EXPECT_EQ(producers_of(*merge), (std::vector<uint64_t>{headphones->id, *domain.slots().float_input}));

  // Written input on channels 0..6 comes out as two ears.
  Fixture f;
  ASSERT_EQ(f.domain.initialize(settings, encodes), VIMO_RC_OK);
  f.start(48000);
  write(f.input, 2048, ramp, 7);
  ASSERT_EQ(f.run(), VIMO_RC_OK);
  data::Pack pack;
  ASSERT_EQ(f.fill_floats(pack, {0, 1024, 48000}, a), VIMO_RC_OK);
  for (uint64_t ear : {0u, 1u}) {
    const auto& samples = pack.floats[0].block.table[ear].samples;
    EXPECT_TRUE(std::any_of(samples.begin(), samples.end(), [](float x) { return x != 0.0F; })) << ear;
  }
}

TEST(TimeDomainRender, DifferentRequestsGetChainsOfTheirOwnAndShareTheMerge) {
  SampleDocument doc;
  auto a = render_encode(48000);
  auto b = render_encode(48000);
  b.requests.renders[0].limiter = true;
  std::vector<encode::Plan*> encodes{&a, &b};
  TimeDomain domain;
  auto settings = settings_at(48000);
  settings.vpm_config = &doc.config;
  ASSERT_EQ(domain.initialize(settings, encodes), VIMO_RC_OK);
  EXPECT_EQ(count_of(domain.plan(), 34), 2u);
  EXPECT_EQ(count_of(domain.plan(), 97), 2u);
  EXPECT_EQ(count_of(domain.plan(), 18), 1u);
  EXPECT_EQ(a.requests.stream_ids, (std::map<uint64_t, uint64_t>{{0, 7}, {1, 8}}));
  EXPECT_EQ(b.requests.stream_ids, (std::map<uint64_t, uint64_t>{{0, 9}, {1, 10}}));
}

TEST(TimeDomainRender, StereoBedsLimiterAndHalfRate) {
  SampleDocument doc;
  auto a = render_encode(24000, 128);
  a.requests.renders[0].stereo_beds = {{1, std::nullopt}};
  a.requests.renders[0].limiter = true;
  std::vector<encode::Plan*> encodes{&a};
  TimeDomain domain;
  auto settings = settings_at(48000);
  settings.vpm_config = &doc.config;
  EXPECT_NE(domain.initialize(settings, encodes), VIMO_RC_OK);
  const auto& plan = domain.plan();

  const auto* mix = only_entry(plan, 20);
  const auto* limiter = only_entry(plan, 8);
  const auto* decimate = only_entry(plan, 15);
  ASSERT_NE(mix, nullptr);
  ASSERT_NE(limiter, nullptr);
  ASSERT_NE(decimate, nullptr);
  const task::Plan::Entry* stereo = nullptr;
  const task::Plan::Entry* headphones = only_entry(plan, 97);
  for (const auto& e : plan.entries())
    if (e.spec.index() == 21 && std::get<task::spec::audio::MixAndRender>(e.spec).render_mode == 3) stereo = &e;
  ASSERT_NE(stereo, nullptr);
  ASSERT_NE(headphones, nullptr);
  const auto& z = std::get<task::spec::audio::MixAndRender>(stereo->spec);
  EXPECT_EQ(z.layout, 0x3u);
  ASSERT_TRUE(z.output_channels.has_value());
  EXPECT_EQ(z.output_channels->size(), 2u);
  EXPECT_TRUE(z.object_groups.empty());
  EXPECT_EQ(producers_of(*mix), (std::vector<uint64_t>{headphones->id, stereo->id}));
  EXPECT_EQ(producers_of(*limiter), (std::vector<uint64_t>{mix->id}));
  EXPECT_EQ(std::get<task::spec::audio::Compressor>(limiter->spec).sample_rate, 24000u);
  EXPECT_EQ(std::get<task::spec::hp::Render>(headphones->spec).block_size, 128u);

  // At half rate the render reads the decimator, which carries its sources,
  // and the half-rate render merge joins the decimator's streams.
  EXPECT_EQ(std::get<task::spec::audio::Decimate>(decimate->spec).stream_ixs,
            (std::vector<uint64_t>{0, 1, 2, 3, 4, 5, 6}));
  const auto* merge = only_entry(plan, 18);
  ASSERT_NE(merge, nullptr);
  EXPECT_EQ(domain.slots().float_out[1], merge->id);
  EXPECT_EQ(producers_of(*merge), (std::vector<uint64_t>{limiter->id, decimate->id}));
}

TEST(TimeDomainRender, Refusals) {
  SampleDocument doc;
  auto settings = settings_at(48000);
  settings.vpm_config = &doc.config;
  struct Case {
    const char* what;
    std::function<void(encode::Plan&)> change;
    vimo_ReturnCode_t expected;
  };
  const Case cases[] = {
      {"no right target",
       [](encode::Plan& p) {
         p.requests.renders[0].targets = {{0, 0}};
       },
       VIMO_RC_ERROR},
      {"factor 4 at half rate", [](encode::Plan& p) { p.requests.renders[0].factor = 4; },
       VIMO_V3DENC_V1_RC_INVALID_SAMPLE_RATE},
      {"no layout", [](encode::Plan& p) { p.requests.renders[0].layout = 0; }, VIMO_RC_ERROR},
      {"unknown object group", [](encode::Plan& p) { p.requests.renders[0].object_groups = {77}; }, VIMO_RC_ERROR},
  };
  for (const auto& c : cases) {
    auto a = render_encode(24000, 128);
    c.change(a);
    std::vector<encode::Plan*> encodes{&a};
    TimeDomain domain;
    EXPECT_EQ(domain.initialize(settings, encodes), c.expected) << c.what;
  }

  // Without metadata there is nothing to render.
  auto a = render_encode(48000);
  std::vector<encode::Plan*> encodes{&a};
  TimeDomain bare;
  EXPECT_EQ(bare.initialize(settings_at(48000), encodes), VIMO_RC_ERROR);

  // A render at the input rate cannot wait for decoded beds.
  auto b = render_encode(48000);
  b.requests.channel_pairs.push_back({9, 7});
  b.requests.coded_beds.push_back({1, {7}, 0x7, {5, 6, 7}, 0x4});
  std::vector<encode::Plan*> with_bed{&b};
  TimeDomain coded;
  EXPECT_EQ(coded.initialize(settings, with_bed), VIMO_RC_ERROR);
}

}  // namespace v3denc_prep_time_domain_test
}  // namespace vimo::v3denc::v1::prep
