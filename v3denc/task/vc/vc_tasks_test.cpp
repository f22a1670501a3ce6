/*
 * Checks the carrier tasks by running them by hand, without a scheduler: a fixture binds its own
 * config and blocks to a task's ports, then configure, append_jobs and the returned job run in
 * that order on the calling thread. Serialize is compared bit by bit with a payload built in the
 * test. Encode makes a stereo carrier out of synthetic 5.0 material, the codec's composer embeds
 * the unit in the samples, and Decompose must read the same audio and unit back. The copying
 * adapters are checked after append_jobs alone, as no job of theirs is executed.
 */
#include "v3denc/task/vc/vc_tasks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "comp/codec/composer.h"
#include "comp/zu/vcc/unit_data.h"
#include "v3denc/core/msg/message_inbox.h"
#include "v3denc/layout/describe.h"
#include "v3denc/task/zu/testing/test_config.h"

namespace vimo::v3denc::v1::task::vc {
namespace v3denc_task_vc_vc_tasks_test {

using ::vimo::zu::schema::ManagedConfig;
using ::vimo::zu::vcc::payload::Element;
using ::vimo::zu::vcc::payload::Entry;
using zu::testing::Bits;
using zu::testing::bits_of;

// 5.0 in variant 0 over a stereo carrier in variant 1: L and R (streams 0,
// 1) carry it; C, Ls and Rs (streams 2-4) are the original streams.
ManagedConfig five_over_stereo() {
  // The ids skip 3, the LFE's, so bed position and channel id part ways from position 3 on:
  // position 3 is id 4 and position 4 is id 5.
  ManagedConfig c = zu::testing::bed_and_objects(5, 0);
  auto* channels = c.channel_bed(0);
  const vimo_channel_Id_t ids[] = {static_cast<vimo_channel_Id_t>(0), static_cast<vimo_channel_Id_t>(1),
                                   static_cast<vimo_channel_Id_t>(2), static_cast<vimo_channel_Id_t>(4),
                                   static_cast<vimo_channel_Id_t>(5)};
  for (uint32_t i = 0; i < 5; ++i) {
    channels->channels.data[i].id = ids[i];
    // One bit per variant: 3 puts L and R in variants 0 and 1, while 1 keeps the other three in
    // variant 0.
    channels->channels.data[i].variant_mask = i < 2 ? 3 : 1;
  }
  return c;
}

// A precision of 16 is written as 6 in the four-bit field of the expected payload, which is 16 -
// 10. Those four bits reach from 10 to 25, so 9 and 26 are the nearest depths that must be
// refused.
Element element(uint32_t channel) {
  Element e;
  e.channel = channel;
  e.precision = 16;
  return e;
}

// The ports and `any` hold addresses of this object's own members, so a fixture must stay where it
// was constructed. `output` is declared before `any`, which refers to it. Tests change `spec` or
// `output` between construction and run().
struct VcFixture {
  ManagedConfig config = five_over_stereo();
  Output output;
  AnyValue any = AnyValue::of(output);
  PortSet ports{ports_of(6)};
  Serialize task;
  SpecAlternative<6> spec;

  VcFixture() {
    EXPECT_TRUE(ports.find(DataType::ZuConfig)->bind(&config));
    EXPECT_TRUE(ports.find(DataType::Any)->bind(&any));
    // Listed out of order: configure sorts them.
    spec.original_channels = {{4, static_cast<vimo_channel_Id_t>(5)},
                              {1, static_cast<vimo_channel_Id_t>(1)},
                              {0, static_cast<vimo_channel_Id_t>(0)},
                              {2, static_cast<vimo_channel_Id_t>(2)},
                              {3, static_cast<vimo_channel_Id_t>(4)}};
    spec.carrier_stream_ixs = {0, 1};
    spec.original_stream_ixs = {2, 3, 4};
    spec.original_variant_ix = 0;
    spec.carrier_variant_ix = 1;
    output.unit.elements = {element(1), element(0)};  // the unit's own order
  }
  // Goes through configure, append_jobs and the job itself, and gives false as soon as one of them
  // fails. A caller therefore learns that the input was refused, but not at which stage.
  bool run() {
    if (task.configure(spec, ports) != VIMO_RC_OK) return false;
    std::vector<async::Job> jobs;
    if (task.append_jobs(jobs, ports) != VIMO_RC_OK || jobs.size() != 1) return false;
    EXPECT_STREQ(jobs[0].name, "task.vc.Serialize");
    return jobs[0].execute() == VIMO_RC_OK;
  }
};

// The bits expected for the entry count hold the count less one, in two-bit groups with the low
// bit first, and a flag after each group tells whether another follows. One entry gives 0 and thus
// 0,0 and flag 0; five entries give 4, thus 1,0 and flag 1, then 0,0 and flag 0.
TEST(VcSerialize, ElementsInCarrierOrderAndEntries) {
  const struct {
    uint32_t count;
    uint32_t value;
    std::vector<int> count_bits;
  } cases[] = {
      {1, 300, {0, 0, 0}}, {5, 7, {1, 0, 1, 0, 0, 0}},  // 4 = 1·4 + 0: the groups 1 then 0
  };
  for (const auto& c : cases) {
    VcFixture f;
    for (uint32_t i = 0; i < c.count; ++i) f.output.unit.instructions.push_back(Entry{0, 64, c.value});
    ASSERT_TRUE(f.run()) << c.count;
    Bits payload;
    payload.put(6, 4).put(0, 1).put(0, 2).put(6, 4).put(0, 1).put(0, 2);  // two kind-0 elements of 16 bits
    payload.put(1, 1);
    payload.v.insert(payload.v.end(), c.count_bits.begin(), c.count_bits.end());
    for (uint32_t i = 0; i < c.count; ++i) {
      payload.put(0, 3).put(64, 8);  // channel 0 as a Rice code, opcode
      // Values go out in eight-bit groups, the high group first, with the same kind of
      // continuation flag: 300 = 1·256 + 44 takes the groups 1 and 44. The value 7 of the other
      // case fits in one group.
      if (c.value == 300)
        payload.put(1, 8).put(1, 1).put(44, 8).put(0, 1);
      else
        payload.put(c.value, 8).put(0, 1);
    }
    Bits expected;
    expected.put(5, 3).put(0, 2).put(1, 2).put(0, 1);  // type; no bed index bits; variants; one group
    // The payload's length in bits stands in front of it, which is why the payload is built
    // completely before the header.
    expected.size(payload.v.size());
    expected.v.insert(expected.v.end(), payload.v.begin(), payload.v.end());
    EXPECT_EQ(bits_of(f.task.bits()), expected.v) << c.count;
  }
}

// Every case spoils a fresh fixture, and the writer must still be empty after the failure, so that
// a refused unit leaves no partial bits behind. Variant 4 is refused because the variant fields
// are two bits wide and end at 3.
TEST(VcSerialize, Refusals) {
  const struct {
    const char* name;
    void (*edit)(VcFixture&);
  } cases[] = {
      {"opcode 5",
       [](VcFixture& f) {
         f.output.unit.instructions.push_back(Entry{0, 5, 1});
       }},
      {"bit depth 9", [](VcFixture& f) { f.output.unit.elements[0].precision = 9; }},
      {"bit depth 26", [](VcFixture& f) { f.output.unit.elements[1].precision = 26; }},
      {"a carrier channel without its element", [](VcFixture& f) { f.output.unit.elements[1].channel = 2; }},
      {"original streams that are not the lacking channels",
       [](VcFixture& f) {
         // Streams 2, 3 and 4 are the ones the carrier lacks. Without 4, channel 5 would be
         // neither in the carrier nor among the original streams.
         f.spec.original_stream_ixs = {2, 3};
       }},
      {"variant 4", [](VcFixture& f) { f.spec.original_variant_ix = 4; }},
      {"nine carrier channels",
       [](VcFixture& f) {
         f.spec.original_channels.clear();
         f.spec.carrier_stream_ixs.clear();
         f.output.unit.elements.clear();
         for (uint32_t i = 0; i < 9; ++i) {
           f.spec.original_channels.push_back({i, static_cast<vimo_channel_Id_t>(i)});
           f.spec.carrier_stream_ixs.push_back(i);
         }
       }},
  };
  for (const auto& c : cases) {
    VcFixture f;
    c.edit(f);
    EXPECT_FALSE(f.run()) << c.name;
    EXPECT_EQ(f.task.bits().total_bits(), 0u) << c.name;
  }
}

// The adapters take their source from the bound Any port, so configure fails while nothing is
// bound and succeeds on the same task once `any` is.
TEST(VcOutputAdapters, CopyTheirParts) {
  Output output;
  ASSERT_TRUE(output.bitstream.write(5, 3));
  ASSERT_TRUE(output.mix.set_streams({7}));
  AnyValue any = AnyValue::of(output);
  {
    PortSet ports{ports_of(4)};
    EncodeBitstreamOutput task;
    EXPECT_EQ(task.configure({}, ports), VIMO_RC_ERROR);
    ASSERT_TRUE(ports.find(DataType::Any)->bind(&any));
    ASSERT_EQ(task.configure({}, ports), VIMO_RC_OK);
    std::vector<async::Job> jobs;
    ASSERT_EQ(task.append_jobs(jobs, ports), VIMO_RC_OK);
    EXPECT_TRUE(jobs.empty());
    EXPECT_EQ(task.bits().total_bits(), 3u);
  }
  {
    PortSet ports{ports_of(5)};
    EncodeMixOutput task;
    ASSERT_TRUE(ports.find(DataType::Any)->bind(&any));
    ASSERT_EQ(task.configure({}, ports), VIMO_RC_OK);
    std::vector<async::Job> jobs;
    ASSERT_EQ(task.append_jobs(jobs, ports), VIMO_RC_OK);
    // No job has been executed at this point, so the stream table must have been taken over by
    // append_jobs itself.
    EXPECT_EQ(task.block().table.size(), output.mix.table.size());
  }
}

// ---- Encode and Decompose ----

constexpr uint32_t k50 = 0x37;  // L R C Ls Rs
// Layouts are masks with one bit per channel id: 0x3 is ids 0 and 1, and 0x37 is ids 0, 1, 2, 4
// and 5. The missing bit 3 is the LFE, 0x8.
constexpr uint32_t kStereo = 0x3;
constexpr uint32_t kLfe = 0x8;

// Pairs a stream index with a channel id. The two agree up to stream 2; streams 3 and 4 carry ids
// 4 and 5, so one must not be used for the other outside the carrier.
std::vector<spec::vc::StreamChannel> five_channels() {
  std::vector<spec::vc::StreamChannel> pairs;
  const uint32_t ids[] = {0, 1, 2, 4, 5};
  for (uint64_t i = 0; i < 5; ++i) pairs.push_back({i, static_cast<vimo_channel_Id_t>(ids[i])});
  return pairs;
}

// Deterministic 24-bit material: a different tone and some noise per channel.
void fill_block(v1::audio::BlockInt& block, uint32_t seed) {
  // Unsigned arithmetic wraps by definition, so a seed gives the same noise on every platform. The
  // state runs on from one stream to the next instead of restarting, which keeps the noise of the
  // channels different.
  uint32_t state = seed * 2654435761u + 1;
  for (uint64_t s : block.streams) {
    auto span = block.samples_of(s);
    for (uint64_t i = 0; i < span.size(); ++i) {
      state = state * 1664525u + 1013904223u;
      // Time is taken from the block's absolute start, so a tone continues without a jump from one
      // block to the next.
      const double t = static_cast<double>(block.range.start + static_cast<int64_t>(i)) / 48000.0;
      const double tone = std::sin(2 * 3.14159265358979 * (220.0 * static_cast<double>(s + 1)) * t);
      // The shift leaves 12 bits, 0 to 4095, and the subtraction centres them on -2048 to 2047.
      // With a tone peak of 2000000 the sum stays well below the 24-bit limit of 8388607.
      span.data()[i] = static_cast<int32_t>(tone * 2000000.0) + static_cast<int32_t>(state >> 20) - 2048;
    }
  }
}

// The constructor binds the ports and creates the shared state, but leaves configure to the test,
// which may change `spec` first. configure has to succeed before run() is called, since the
// encoder is made there.
struct EncodeFixture {
  ManagedConfig config = five_over_stereo();
  v1::audio::BlockInt input;
  PortSet ports{ports_of(3)};
  Encode task;
  SpecAlternative<3> spec;

  explicit EncodeFixture(uint32_t block_size = 1024) {
    EXPECT_TRUE(input.set_streams({0, 1, 2, 3, 4}));
    EXPECT_TRUE(input.set_range({0, block_size, 48000}));
    input.bit_depth = 24;
    EXPECT_TRUE(ports.find(DataType::AudioBlockInt32)->bind(&input));
    EXPECT_TRUE(ports.find(DataType::ZuConfig)->bind(&config));
    spec.original_layout = k50;
    spec.carrier_stream_ixs = {0, 1};
    spec.sample_rate = 48000;
    spec.block_size = block_size;
    spec.original_channels = five_channels();
    spec.original_variant_ix = 0;
    spec.carrier_variant_ix = 1;
    task.state = std::make_shared<Encode::State>();
  }
  // One block at `start`; the finished carrier (the mix with the unit
  // embedded, as the codec's composer writes it) is appended to `carrier`.
  bool run(int64_t start, std::vector<std::vector<int32_t>>* carrier = nullptr) {
    const auto n = static_cast<int64_t>(spec.block_size);
    EXPECT_TRUE(input.set_range({start, start + n, 48000}));
    // The seed follows from the block's position: with 1024 samples, start 0 gives 7 and start
    // 1024 gives 8. Running the same block in another fixture gives the same material.
    fill_block(input, static_cast<uint32_t>(start / n) + 7);
    std::vector<async::Job> jobs;
    if (task.append_jobs(jobs, ports) != VIMO_RC_OK || jobs.size() != 1) return false;
    EXPECT_STREQ(jobs[0].name, "task.vc.Encode");
    if (jobs[0].execute() != VIMO_RC_OK) return false;
    if (carrier != nullptr) {
      carrier->resize(2);
      vimo_Frames_void_t audio{spec.block_size, 48000, 24, VIMO_AUDIO_SAMPLE_TYPE_INT32, {}};
      vimo_Frames_void_t out = audio;
      // The composer writes into separate buffers because the round trip test later compares the
      // encoder's mix, without the embedded unit, with what Decompose returns.
      std::vector<std::vector<int32_t>> finished(2, std::vector<int32_t>(spec.block_size));
      auto& mix = const_cast<v1::audio::BlockInt&>(task.value().mix);
      for (uint64_t s = 0; s < 2; ++s) {
        audio.channels[s] = mix.samples_of(s).data();
        out.channels[s] = finished[s].data();
      }
      if (!composer_ready) {
        EXPECT_EQ(composer.init(kStereo), VIMO_RC_OK);
        composer_ready = true;
      }
      // unit_block() refers to arrays inside the encoder that last until its next unit, so the
      // composing has to happen here, before another block is encoded.
      EXPECT_EQ(composer.compose(&out, audio, task.unit_block(), true), VIMO_RC_OK);
      for (uint64_t s = 0; s < 2; ++s)
        (*carrier)[s].insert((*carrier)[s].end(), finished[s].begin(), finished[s].end());
    }
    return true;
  }
  codec::v3::unit::encoder::Composer composer;
  bool composer_ready = false;
};

// `blocks` units of the 5.0 material in its stereo carrier.
std::vector<std::vector<int32_t>> carrier_of(uint32_t blocks, uint32_t block_size = 1024) {
  // One fixture serves all blocks, so the encoder and the composer carry on from unit to unit and
  // the result is one continuous stream of blocks · block_size samples per channel.
  EncodeFixture f(block_size);
  EXPECT_EQ(f.task.configure(f.spec, f.ports), VIMO_RC_OK);
  std::vector<std::vector<int32_t>> carrier;
  for (uint32_t b = 0; b < blocks; ++b) EXPECT_TRUE(f.run(int64_t{b} * block_size, &carrier));
  return carrier;
}

// The inbox comes first so that it outlives the connection and the task that sends to it. The
// connection has to be in `spec` before configure, or the messages of the first block checks would
// have no receiver.
struct DecomposeFixture {
  msg::MessageInbox inbox;
  std::shared_ptr<msg::Receiver::Connection> connection = inbox.connect();
  v1::audio::BlockInt input;
  PortSet ports{ports_of(2)};
  Decompose task;
  SpecAlternative<2> spec;

  DecomposeFixture() {
    EXPECT_TRUE(input.set_streams({0, 1}));
    input.bit_depth = 24;
    EXPECT_TRUE(ports.find(DataType::AudioBlockInt32)->bind(&input));
    spec.original_layout = k50;
    spec.carrier_layout = kStereo;
    spec.original_stream_ixs = {2, 3, 4};
    spec.carrier_stream_ixs = {0, 1};
    spec.original_channels = five_channels();
    spec.original_variant_ix = 0;
    spec.carrier_variant_ix = 1;
    spec.receiver = connection;
    task.state = std::make_shared<Decompose::State>();
  }
  // The block [start, start + length) of `carrier` (shifted right by
  // `delay` samples of silence).
  bool run(const std::vector<std::vector<int32_t>>& carrier, int64_t start, int64_t length, int64_t delay = 0) {
    // The range gives the block its length, as no size is set elsewhere, so it must be set before
    // samples_of is asked for a span to fill.
    EXPECT_TRUE(input.set_range({start, start + length, 48000}));
    for (uint64_t s = 0; s < 2; ++s) {
      auto span = input.samples_of(s);
      for (int64_t i = 0; i < length; ++i) {
        // Positions outside the carrier read as silence. With start 0 and delay 240, samples 0 to
        // 239 are zero and sample 240 is the carrier's first; with start -1024 the whole block is
        // zero.
        const int64_t at = start + i - delay;
        span.data()[i] = at >= 0 && at < static_cast<int64_t>(carrier[s].size()) ? carrier[s][at] : 0;
      }
    }
    std::vector<async::Job> jobs;
    if (task.append_jobs(jobs, ports) != VIMO_RC_OK || jobs.size() != 1) return false;
    EXPECT_STREQ(jobs[0].name, "task.vc.Decompose");
    return jobs[0].execute() == VIMO_RC_OK;
  }
};

// Config gains are in tenths of a dB, so -35 is -3.5 dB. The input is addressed by bed position
// and the result by channel id, hence Ls is set at 3 and read at 4. Carrier channels use their
// secondary gain, the others their primary one.
TEST(VcEncode, MetadataFromTheConfigurationIsClampedToTheCodecsRange) {
  EncodeFixture f;
  auto* bed = f.config.channel_bed(0);
  auto set = [&](uint32_t c, std::optional<vimo_IntegralGain_t> primary, std::optional<vimo_IntegralGain_t> secondary) {
    auto& ch = bed->channels.data[c];
    ch.downmix = {1, {}};
    if (primary) ch.downmix.value.primary_gain = {1, *primary};
    if (secondary) ch.downmix.value.secondary_gain = {1, *secondary};
  };
  set(0, std::nullopt, vimo_IntegralGain_t{0, 30});                  // L secondary +3 dB -> 0 dB
  set(1, std::nullopt, vimo_IntegralGain_t{1, 0});                   // R secondary muted -> -24 dB
  set(2, vimo_IntegralGain_t{0, -300}, std::nullopt);                // C primary -30 dB -> -24 dB
  set(3, vimo_IntegralGain_t{0, -35}, vimo_IntegralGain_t{0, -60});  // Ls: original only, its secondary unused
  vimo_codec_v3_Metadata_t m{};
  ASSERT_TRUE(Encode::metadata_of(f.config, f.spec, m));
  EXPECT_EQ(m.secondary_downmix_gains[0].present, 1);
  EXPECT_FLOAT_EQ(m.secondary_downmix_gains[0].gain.value_in_dB, 0.0f);
  EXPECT_EQ(m.secondary_downmix_gains[1].present, 1);
  EXPECT_EQ(m.secondary_downmix_gains[1].gain.minus_infinity, 0);
  // A mute has no place in the codec's range, so it becomes the lowest gain, and the minus
  // infinity flag checked above must be clear.
  EXPECT_FLOAT_EQ(m.secondary_downmix_gains[1].gain.value_in_dB, -24.0f);
  EXPECT_FLOAT_EQ(m.primary_downmix_gains[2].gain.value_in_dB, -24.0f);
  EXPECT_FLOAT_EQ(m.primary_downmix_gains[4].gain.value_in_dB, -3.5f);
  EXPECT_EQ(m.secondary_downmix_gains[4].present, 0);
  EXPECT_EQ(m.primary_downmix_gains[0].present, 0);
  EXPECT_EQ(m.preset_strength.has_value(), false);

  // A top channel folded onto the corners gives the mean of its four gains;
  // another fold gives it none.
  bed->channels.data[4].id = VIMO_CHANNEL_ID_TOP;
  auto& top = bed->channels.data[4];
  top.downmix = {1, {}};
  top.downmix.value.mono_top_to_lower = {1, {}};
  top.downmix.value.mono_top_to_lower.value.tag = VIMO_ZU_SCHEMA_TOP_DOWNMIX_Corners;
  top.downmix.value.mono_top_to_lower.value.corners = {{0, -30}, {0, -50}, {1, 0}, {0, 10}};  // -3, -5, mute, +1
  ASSERT_TRUE(Encode::metadata_of(f.config, f.spec, m));
  EXPECT_EQ(m.primary_downmix_gains[12].present, 1);
  // Each corner is clamped before the mean is taken: the mute counts as -24 and +1 as 0, which
  // gives -32 / 4 = -8 dB.
  EXPECT_FLOAT_EQ(m.primary_downmix_gains[12].gain.value_in_dB, (-3.0f - 5.0f - 24.0f + 0.0f) / 4.0f);
  top.downmix.value.mono_top_to_lower.value.tag = VIMO_ZU_SCHEMA_TOP_DOWNMIX_Trio;
  ASSERT_TRUE(Encode::metadata_of(f.config, f.spec, m));
  // `m` still holds the mean of the previous call, so this also requires metadata_of to reset what
  // it does not set.
  EXPECT_EQ(m.primary_downmix_gains[12].present, 0);

  SpecAlternative<3> other = f.spec;
  other.bed_ix = 1;
  EXPECT_FALSE(Encode::metadata_of(f.config, other, m));
}

// Both tasks keep their state over the three blocks, and the blocks are passed on in order, one at
// a time.
TEST(VcEncode, CarrierAndUnitsComeBackThroughDecompose) {
  EncodeFixture e;
  EXPECT_EQ(e.task.configure(e.spec, e.ports), VIMO_RC_OK);
  DecomposeFixture d;
  ASSERT_EQ(d.task.configure(d.spec, d.ports), VIMO_RC_OK);
  for (int64_t b = 0; b < 3; ++b) {
    std::vector<std::vector<int32_t>> carrier;
    ASSERT_TRUE(e.run(b * 1024, &carrier)) << b;
    const Output& encoded = e.task.value();
    EXPECT_EQ(encoded.mix.streams, (std::vector<uint64_t>{0, 1}));
    EXPECT_EQ(encoded.metadata.original_layout, k50);
    ASSERT_EQ(encoded.unit.elements.size(), 2u) << b;
    for (const auto& element : encoded.unit.elements) {
      EXPECT_GE(element.precision, 10u);
      EXPECT_LE(element.precision, 24u);
      // A channel id serves as a stream index here, which works because the carrier's L and R have
      // the same number in both.
      EXPECT_EQ(encoded.mix.stream_property(element.channel), element.precision);
    }

    // The carrier is read back: the same unit, the audio without its data
    // bits (never more than the bits below the element's depth).
    std::vector<std::vector<int32_t>> whole(2);
    // run() addresses the carrier by absolute position, while `carrier` holds just the current
    // block. Zeros stand in for the earlier ones: for b = 2, 2048 of them come first.
    for (uint64_t s = 0; s < 2; ++s) {
      whole[s].assign(static_cast<size_t>(b * 1024), 0);
      whole[s].insert(whole[s].end(), carrier[s].begin(), carrier[s].end());
    }
    ASSERT_TRUE(d.run(whole, b * 1024, 1024)) << b << " " << (d.inbox.texts.empty() ? "" : d.inbox.texts.front());
    const Output& read = d.task.value();
    EXPECT_EQ(read.metadata.original_layout, k50);
    ASSERT_EQ(read.unit.elements.size(), encoded.unit.elements.size());
    for (size_t i = 0; i < read.unit.elements.size(); ++i) {
      const auto& a = read.unit.elements[i];
      const auto& x = encoded.unit.elements[i];
      EXPECT_EQ(a.channel, x.channel);
      EXPECT_EQ(a.precision, x.precision);
      EXPECT_EQ(a.kind, x.kind);
      EXPECT_EQ(a.pair.samples, x.pair.samples);
      EXPECT_EQ(a.triple.samples, x.triple.samples);
    }
    // The carrier audio comes back exactly as the encoder handed it out.
    for (uint64_t s = 0; s < 2; ++s) {
      const auto a = read.mix.samples_of(s);
      const auto x = encoded.mix.samples_of(s);
      ASSERT_EQ(a.size(), 1024u);
      EXPECT_EQ(read.mix.stream_property(s), encoded.mix.stream_property(s));
      EXPECT_TRUE(std::equal(a.data(), a.data() + a.size(), x.data())) << b << " " << s;
    }
  }
  EXPECT_TRUE(d.inbox.texts.empty());
}

TEST(VcDecompose, FirstBlockChecksSendTheirMessages) {
  // The second unit is needed by the last case, which reads carrier samples 784 to 1807.
  const auto carrier = carrier_of(2);
  {
    DecomposeFixture d;
    ASSERT_EQ(d.task.configure(d.spec, d.ports), VIMO_RC_OK);
    EXPECT_FALSE(d.run(carrier, 0, 1024, 240));
    EXPECT_EQ(d.inbox.texts, std::vector<std::string>{
                                 "The VimoCodec encoded input content constains valid VC encoded data in the first "
                                 "block. The first block starts at sample index 240, while it is expected to "
                                 "start at the first sample at index 0"});
    EXPECT_EQ(d.inbox.codes.front(), VIMO_RC_ERROR);
  }
  {
    // Four units of 256 samples fill one block of 1024, so a sync is found at index 0 and the
    // block size is what fails.
    const auto short_units = carrier_of(4, 256);
    DecomposeFixture d;
    ASSERT_EQ(d.task.configure(d.spec, d.ports), VIMO_RC_OK);
    EXPECT_FALSE(d.run(short_units, 0, 1024));
    EXPECT_EQ(d.inbox.texts,
              std::vector<std::string>{
                  "The VimoCodec encoded input content cannot be parsed. The block_size doesn't match the "
                  "block_size of the VimoCodec encoded input content (block_size 1024 != input content "
                  "block size 256)"});
  }
  {
    DecomposeFixture d;
    ASSERT_EQ(d.task.configure(d.spec, d.ports), VIMO_RC_OK);
    EXPECT_FALSE(d.run({std::vector<int32_t>(1024, 0), std::vector<int32_t>(1024, 0)}, 0, 1024));
    EXPECT_EQ(d.inbox.texts, std::vector<std::string>{"The VimoCodec encoded input content cannot be parsed, cannot "
                                                      "find sync in the first block of '1024' samples."});
  }
  {
    // The metadata promises 5.1; the units carry 5.0.
    DecomposeFixture d;
    // configure accepts this layout, because the carrier fits in it as well; the contradiction
    // shows up once the first unit has been read.
    d.spec.original_layout = k50 | kLfe;
    ASSERT_EQ(d.task.configure(d.spec, d.ports), VIMO_RC_OK);
    EXPECT_FALSE(d.run(carrier, 0, 1024));
    ASSERT_EQ(d.inbox.texts.size(), 1u);
    const std::string& text = d.inbox.texts.front();
    EXPECT_NE(text.find("The specified layout in VPM is '" + ::vimo::zu::layout::describe(k50 | kLfe, " ") +
                        "', while the actual original layout in the metadata the input content is '" +
                        ::vimo::zu::layout::describe(k50, " ") + "'"),
              std::string::npos)
        << text;
  }
  {
    // Only the block at 0 is searched for its sync: a later block that does
    // not start a unit still fails, in the extraction, without a message.
    DecomposeFixture d;
    ASSERT_EQ(d.task.configure(d.spec, d.ports), VIMO_RC_OK);
    EXPECT_FALSE(d.run(carrier, 1024, 1024, 240));
    EXPECT_TRUE(d.inbox.texts.empty());
  }
}

TEST(VcDecompose, PreRollGivesTheNeutralUnitAndRefusalsAtConfigure) {
  DecomposeFixture d;
  ASSERT_EQ(d.task.configure(d.spec, d.ports), VIMO_RC_OK);
  // The block ends where sample 0 begins, so it is silent and holds no unit. The same silence at
  // position 0 is an error, but here the task must succeed with the codec's neutral unit and send
  // no message.
  ASSERT_TRUE(d.run(carrier_of(1), -1024, 1024));
  const auto neutral = ::vimo::zu::vcc::payload::init(k50, 1024);
  ASSERT_TRUE(neutral.has_value());
  EXPECT_EQ(d.task.value().unit.elements.size(), neutral->group_count);
  EXPECT_EQ(d.task.value().metadata.original_layout, k50);
  for (uint64_t s = 0; s < 2; ++s)
    for (uint64_t i = 0; i < 1024; ++i) ASSERT_EQ(d.task.value().mix.samples_of(s).data()[i], 0);
  EXPECT_TRUE(d.inbox.texts.empty());

  DecomposeFixture bad;
  // The carrier must be a subset of the original layout, and that can be checked from the spec
  // alone, before a block arrives.
  bad.spec.carrier_layout = kStereo | kLfe;  // LFE is not in the original
  EXPECT_EQ(bad.task.configure(bad.spec, bad.ports), VIMO_RC_ERROR);
  Decompose unbound;
  unbound.state = std::make_shared<Decompose::State>();
  PortSet empty{ports_of(2)};
  EXPECT_EQ(unbound.configure(bad.spec, empty), VIMO_RC_ERROR);
}

TEST(VcUnitBlockMetadataOutput, CopiesTheUnitsFacts) {
  Output output;
  output.metadata.original_layout = k50;
  output.metadata.is_native_content = 1;
  output.metadata.has_downmix_gains = 1;
  output.metadata.downmix_gains[1] = {0, -4.5f};
  output.metadata.vimo_matic = {1, {3, 9}};
  AnyValue any = AnyValue::of(output);
  PortSet ports{ports_of(7)};
  UnitBlockMetadataOutput task;
  EXPECT_EQ(task.configure({}, ports), VIMO_RC_ERROR);
  ASSERT_TRUE(ports.find(DataType::Any)->bind(&any));
  ASSERT_EQ(task.configure({}, ports), VIMO_RC_OK);
  std::vector<async::Job> jobs;
  ASSERT_EQ(task.append_jobs(jobs, ports), VIMO_RC_OK);
  EXPECT_TRUE(jobs.empty());
  EXPECT_EQ(task.value().original_layout, k50);
  EXPECT_EQ(task.value().is_native_content, 1);
  EXPECT_FLOAT_EQ(task.value().downmix_gains[1].value_in_dB, -4.5f);
  EXPECT_EQ(task.value().vimo_matic.value.strength, 9);
  // The port carries the codec's record of the same facts.
  const auto* port = static_cast<const AnyValue*>(task.output());
  ASSERT_NE(port->type, nullptr);
  EXPECT_EQ(*port->type, typeid(vimo_codec_v3_MetadataUnitBlock_t));
  const auto& record = task.record();
  // The port points at the task's own record, so a reader that keeps the pointer sees the new
  // facts after the next append_jobs, and the task must stay in place meanwhile.
  EXPECT_EQ(port->value, &record);
  EXPECT_EQ(record.original_layout, k50);
  EXPECT_EQ(record.native_content, 1);
  ASSERT_TRUE(record.secondary_downmix_gains.has_value());
  EXPECT_FLOAT_EQ(record.secondary_downmix_gains.value.gains[1].value_in_dB, -4.5f);
  EXPECT_EQ(record.secondary_downmix_gains.value.gains[1].minus_infinity, 0);
  ASSERT_TRUE(record.preset_strength.has_value());
  EXPECT_EQ(record.preset_strength.value.strength, 9);
  // The second copy goes into a record that already has gains. They must disappear with the flag,
  // or the gains of an earlier unit would be reported for this one.
  output.metadata.has_downmix_gains = 0;
  ASSERT_EQ(task.append_jobs(jobs, ports), VIMO_RC_OK);
  EXPECT_FALSE(task.record().secondary_downmix_gains.has_value());
}

}  // namespace v3denc_task_vc_vc_tasks_test
}  // namespace vimo::v3denc::v1::task::vc
