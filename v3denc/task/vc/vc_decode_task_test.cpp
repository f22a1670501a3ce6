/*
 * Drives the decode task and the block adapter against a fake stream decoder that writes 100 plus
 * the channel id into each output channel and reports whatever units and layout a test sets. A
 * fixture owns the input block, the ports and the message inbox, and plays the part of the job
 * queue by appending and executing one job. The fake's settings and records are one global object,
 * which the fixture resets on construction, so a test changes them after building its fixture.
 * With the fake's default latency of 512, the input start decides whether the output lies before
 * sample 0.
 */
#include "v3denc/task/vc/vc_decode_task.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "core/io/naft/writer.h"
#include "v3denc/core/msg/message_inbox.h"
#include "v3denc/task/plan_description.h"
#include "v3denc/task/vc/testing/stand_in_decoder.h"

namespace vimo::v3denc::v1::task::vc {
namespace v3denc_task_vc_vc_decode_task_test {

// The stand-in decoder of testing/stand_in_decoder.h, made at file scope for
// the decoder table.
using namespace ::v3denc_task_vc_testing_stand_in_decoder;  // NOLINT(google-build-using-namespace)

constexpr float kMinusInf = -std::numeric_limits<float>::infinity();
// Layout masks have bit n set for channel id n: 11 = 1 + 2 + 8 holds ids 0, 1 and 3, and 6148 = 4
// + 2048 + 4096 holds ids 2, 11 and 12.
constexpr uint32_t k21 = 11;      // L R LFE
constexpr uint32_t k51 = 63;      // L R C LFE Ls Rs
constexpr uint32_t kC = 4;        // C
constexpr uint32_t kCHcT = 6148;  // C HC T

spec::vc::StreamChannel ch(uint64_t stream, vimo_channel_Id_t id) { return {stream, id}; }

// 2.1 carrier on streams 0-2 restoring 5.1 into streams 10-15.
Decode::Config config_21_to_51() {
  Decode::Config c;
  c.input_stream_ixs = {0, 1, 2};
  c.output_stream_ixs = {10, 11, 12, 13, 14, 15};
  c.sample_rate = 48000;
  c.block_size = 256;
  c.carrier_layout = k21;
  // Stream numbers and channel ids differ on purpose: LFE arrives on stream 2 but has id 3, so
  // mixing the two up shows in the pointers the decoder gets.
  c.carrier_channels = {ch(0, VIMO_CHANNEL_ID_LEFT), ch(1, VIMO_CHANNEL_ID_RIGHT), ch(2, VIMO_CHANNEL_ID_LFE)};
  c.original_layout = k51;
  c.original_channels = {ch(10, VIMO_CHANNEL_ID_LEFT),          ch(11, VIMO_CHANNEL_ID_RIGHT),
                         ch(12, VIMO_CHANNEL_ID_CENTER),        ch(13, VIMO_CHANNEL_ID_LFE),
                         ch(14, VIMO_CHANNEL_ID_LEFT_SURROUND), ch(15, VIMO_CHANNEL_ID_RIGHT_SURROUND)};
  // Nonzero values, so the test can see them arrive in the bed update.
  c.reference = 7;
  c.variant_id = 2;
  return c;
}

// Mono C carrier restoring C HC T.
Decode::Config config_c_to_top() {
  Decode::Config c;
  c.input_stream_ixs = {0};
  // These numbers overlap the input's stream 0, which is harmless because the input and the output
  // are separate blocks.
  c.output_stream_ixs = {0, 1, 2};
  c.sample_rate = 48000;
  c.block_size = 256;
  c.carrier_layout = kC;
  c.carrier_channels = {ch(0, VIMO_CHANNEL_ID_CENTER)};
  c.original_layout = kCHcT;
  c.original_channels = {ch(0, VIMO_CHANNEL_ID_CENTER), ch(1, VIMO_CHANNEL_ID_HEIGHT_CENTER),
                         ch(2, VIMO_CHANNEL_ID_TOP)};
  return c;
}

// A unit in which no gain is present.
UnitInfo unit() { return UnitInfo{}; }
// The leading 1 marks the entry as present; without it the task ignores the dB value.
void set_primary(UnitInfo& u, uint32_t id, float dB) { u.primary_downmix_gains[id] = {1, dB}; }
void set_secondary(UnitInfo& u, uint32_t id, float dB) { u.secondary_downmix_gains[id] = {1, dB}; }

// One decode task with a bound input and its own state, ready to be configured. The inbox is
// declared before the connection, which is made from it.
struct Fixture {
  msg::MessageInbox inbox;
  std::shared_ptr<msg::Receiver::Connection> connection = inbox.connect();
  v1::audio::BlockInt input;
  PortSet ports{ports_of(0)};
  Decode task;

  explicit Fixture(int64_t start = 0, int64_t length = 256) {
    // Clears settings and counters left by an earlier test, since the fake outlives them all.
    fake() = FakeDecoder{};
    EXPECT_TRUE(input.set_range({start, start + length, 48000}));
    // Streams 0 to 2 suit both configurations; the mono one reads stream 0 alone.
    EXPECT_TRUE(input.set_streams({0, 1, 2}));
    input.bit_depth = 24;
    EXPECT_TRUE(ports.find(DataType::AudioBlockInt32)->bind(&input));
    task.state = std::make_shared<Decode::State>();
  }

  vimo_ReturnCode_t configure(Decode::Config c) {
    // Routes the task's messages into the inbox, where tests compare their texts.
    c.receiver = connection;
    return task.configure(c, ports);
  }

  // append_jobs, then the job; the job's result is reported as 152 like the
  // queue does.
  vimo_ReturnCode_t run() {
    std::vector<async::Job> jobs;
    // A refusal by append_jobs is returned as it is, so tests can tell it from a failure of the
    // job itself.
    VIMO_RETURN_IF_ERROR(task.append_jobs(jobs, ports));
    if (jobs.size() != 1 || std::string(jobs[0].name) != "task.vc.Decode") return VIMO_RC_UNEXPECTED_STATE;
    return jobs[0].execute();
  }

  // Moves the input to the next block.
  void next() { EXPECT_TRUE(input.set_range(input.range.following(256))); }
};

TEST(VcDecode, RestoresChannelsAndTurnsUnitGainsIntoABedUpdate) {
  // Starting at 1024 puts the output at 512, past the start-up delay, so the layout check is in
  // force.
  Fixture f(1024);
  ASSERT_EQ(f.configure(config_21_to_51()), VIMO_RC_OK);
  const Parameters& p = fake().parameters;
  EXPECT_EQ(p.sample_rate, 48000U);
  EXPECT_EQ(p.block_size, 256U);
  EXPECT_EQ(p.max_input_layout, k21);
  EXPECT_EQ(p.max_output_layout, k51);
  EXPECT_EQ(p.decode_backs, 1U);
  // The fake's default latency, read while configuring, before any block has run.
  EXPECT_EQ(f.task.latency(), 512U);

  // Prepared at configure: one record per 5.1 channel, default primary gains.
  const auto& out = f.task.value();
  // `out` is a reference to the task's own value, so the checks after each run see the updated
  // records.
  ASSERT_EQ(out.bed.channels.count, 6U);
  EXPECT_EQ(out.bed.reference, 7U);
  EXPECT_EQ(out.bed.variant_id, 2U);
  EXPECT_FALSE(out.bed.gain.has_value());
  std::vector<int32_t> ids;
  for (const auto& u : out.bed.channels) {
    ids.push_back(u.id);
    ASSERT_TRUE(u.downmix.has_value());
    EXPECT_TRUE(u.downmix.value.primary_gain.has_value());
    EXPECT_TRUE(u.downmix.value.primary_gain.value.is_default);
    EXPECT_FALSE(u.downmix.value.top_to_lower.has_value());
    EXPECT_FALSE(u.downmix.value.secondary_gain.has_value());
    EXPECT_FALSE(u.gain.has_value());
  }
  // The records follow ascending channel id, so the indexes into `c` further down are channel ids
  // too.
  EXPECT_THAT(ids, ::testing::ElementsAre(0, 1, 2, 3, 4, 5));

  // The entries cover a plain gain, a muted one, a secondary gain on a carrier channel and one on
  // a channel that is only restored.
  UnitInfo u = unit();
  set_primary(u, VIMO_CHANNEL_ID_LEFT_SURROUND, -3.0F);
  set_primary(u, VIMO_CHANNEL_ID_CENTER, kMinusInf);
  set_secondary(u, VIMO_CHANNEL_ID_RIGHT, -1.5F);
  set_secondary(u, VIMO_CHANNEL_ID_LEFT_SURROUND, -9.0F);  // not a carrier channel: ignored
  fake().units = {unit(), u};                              // only the last unit counts
  ASSERT_EQ(f.run(), VIMO_RC_OK);

  // The decoder saw the carrier channels at their ids, 24-bit, one block.
  EXPECT_EQ(fake().input_layout, k21);
  EXPECT_EQ(fake().input.frame_size, 256U);
  EXPECT_EQ(fake().input.sample_rate, 48000U);
  EXPECT_EQ(fake().input.bit_depth, 24U);
  // Stream 2 has to arrive in the LFE slot by pointer, without a copy.
  EXPECT_EQ(fake().input.channels[VIMO_CHANNEL_ID_LFE], f.input.table[2].samples.data());
  // C is restored and not carried, so its input slot stays null.
  EXPECT_EQ(fake().input.channels[VIMO_CHANNEL_ID_CENTER], nullptr);

  // Output: the block moved back by the latency, restored channels by stream.
  EXPECT_EQ(out.block.range, (time::Range{512, 768, 48000}));
  EXPECT_EQ(out.block.bit_depth, 24);
  // Stream 12 is routed to C, id 2, so the fake's pattern makes its samples 102.
  EXPECT_EQ(out.block.table[12].samples.front(), 100 + VIMO_CHANNEL_ID_CENTER);
  EXPECT_EQ(out.block.table[15].samples.back(), 100 + VIMO_CHANNEL_ID_RIGHT_SURROUND);

  // The update points at the bed stored in the same output value.
  ASSERT_EQ(out.bed_update, &out.bed);
  const auto& c = out.channels;
  EXPECT_TRUE(c[0].downmix.value.primary_gain.value.is_default);  // L: absent in the unit
  EXPECT_FALSE(c[4].downmix.value.primary_gain.value.is_default);
  EXPECT_EQ(c[4].downmix.value.primary_gain.value.value.value_in_dB, -3.0F);
  EXPECT_FALSE(c[4].downmix.value.primary_gain.value.value.is_mute);
  EXPECT_TRUE(c[2].downmix.value.primary_gain.value.value.is_mute);  // C at -inf dB
  EXPECT_TRUE(std::isinf(c[2].downmix.value.primary_gain.value.value.value_in_dB));
  ASSERT_TRUE(c[1].downmix.value.secondary_gain.has_value());
  EXPECT_FALSE(c[1].downmix.value.secondary_gain.value.is_default);
  EXPECT_EQ(c[1].downmix.value.secondary_gain.value.value.value_in_dB, -1.5F);
  // L is a carrier channel, but the unit had no secondary entry for it, so none appears.
  EXPECT_FALSE(c[0].downmix.value.secondary_gain.has_value());
  EXPECT_FALSE(c[4].downmix.value.secondary_gain.has_value());

  // A later unit without the secondary entry keeps it; the primary entry
  // going absent makes the gain default again.
  f.next();
  fake().units = {unit()};
  ASSERT_EQ(f.run(), VIMO_RC_OK);
  EXPECT_TRUE(c[4].downmix.value.primary_gain.value.is_default);
  EXPECT_EQ(c[1].downmix.value.secondary_gain.value.value.value_in_dB, -1.5F);
  // Two good blocks leave no message behind.
  EXPECT_TRUE(f.inbox.texts.empty());
}

TEST(VcDecode, BlockWithoutUnitMetadataHasNoBedUpdate) {
  Fixture f(1024);
  ASSERT_EQ(f.configure(config_21_to_51()), VIMO_RC_OK);
  fake().units = {unit()};
  ASSERT_EQ(f.run(), VIMO_RC_OK);
  // The first block has to publish an update, or the null check after the second would prove
  // nothing.
  ASSERT_NE(f.task.value().bed_update, nullptr);
  f.next();
  // With no units reported, the second block still succeeds, yet the first block's update must not
  // show through.
  fake().units.clear();
  ASSERT_EQ(f.run(), VIMO_RC_OK);
  EXPECT_EQ(f.task.value().bed_update, nullptr);
}

TEST(VcDecode, TopGetsFourEqualTopToLowerGains) {
  Fixture f;
  ASSERT_EQ(f.configure(config_c_to_top()), VIMO_RC_OK);
  // T has the highest id of this layout, so its record is the last.
  const auto& top = f.task.value().channels.back();
  ASSERT_EQ(top.id, VIMO_CHANNEL_ID_TOP);
  // A top record has the four gains in place of a primary gain, never both.
  EXPECT_FALSE(top.downmix.value.primary_gain.has_value());
  ASSERT_TRUE(top.downmix.value.top_to_lower.has_value());
  EXPECT_TRUE(top.downmix.value.top_to_lower.value.is_default);
  ASSERT_EQ(top.downmix.value.top_to_lower.value.gains.count, 4U);

  // The second round takes the same path with a muted gain; it also shows that a new unit
  // overwrites the four values of the one before.
  for (const float dB : {-4.5F, kMinusInf}) {
    UnitInfo u = unit();
    set_primary(u, VIMO_CHANNEL_ID_TOP, dB);
    fake().units = {u};
    ASSERT_EQ(f.run(), VIMO_RC_OK);
    const auto& t = top.downmix.value.top_to_lower.value;
    EXPECT_FALSE(t.is_default);
    for (const vimo_Gain_t& g : t.gains) {
      EXPECT_EQ(g.value_in_dB, dB);
      EXPECT_EQ(g.is_mute != 0, std::isinf(dB));
    }
    f.next();
  }
}

TEST(VcDecode, BlockOfAnotherLengthIsRefusedBeforeDecoding) {
  // One sample less and one more than the block size of 256.
  for (const int64_t length : {255, 257}) {
    Fixture f(0, length);
    // Configuring succeeds here because it does not look at the input's length; only append_jobs
    // does.
    ASSERT_EQ(f.configure(config_21_to_51()), VIMO_RC_OK);
    std::vector<async::Job> jobs;
    EXPECT_EQ(f.task.append_jobs(jobs, f.ports), VIMO_RC_ERROR) << length;
    EXPECT_TRUE(jobs.empty());
    // The refusal comes before the decoder is touched.
    EXPECT_EQ(fake().decodes, 0);
  }
}

TEST(VcDecode, LayoutMismatchMessages) {
  // The output starts at input_start minus 512: 1024 gives 512, 512 gives 0, and 256 gives -256,
  // where a wrong layout is let through. `reported` is the mask the fake claims to have restored:
  // 23 is L R C Ls, and 55 is 63 without LFE.
  struct Case {
    int64_t input_start;
    uint32_t reported;
    vimo_ReturnCode_t result;
    std::vector<std::string> texts;
  };
  const std::vector<Case> cases = {
      {1024,
       k21,
       VIMO_V3DENC_V1_RC_JOB_FAILURE,
       {"Input VimoCodec content is not valid, use the VimoCodec Format Detector to check the content and channel "
        "role assignment"}},
      {1024,
       23,
       VIMO_V3DENC_V1_RC_JOB_FAILURE,
       {"Specified VimoCodec input content original_layout '5.1' doesn't correspond to what actual VimoCodec "
        "original_layout (L R C Ls)"}},
      // Output starting at 0 is content already.
      {512,
       55,
       VIMO_V3DENC_V1_RC_JOB_FAILURE,
       {"Specified VimoCodec input content original_layout '5.1' doesn't correspond to what actual VimoCodec "
        "original_layout (5.0)"}},
      // Output before sample 0 is the decoder's start-up delay: not checked.
      {256, k21, VIMO_RC_OK, {}},
      {0, 55, VIMO_RC_OK, {}},
  };
  for (const Case& c : cases) {
    Fixture f(c.input_start);
    ASSERT_EQ(f.configure(config_21_to_51()), VIMO_RC_OK);
    // Set after the fixture is built, which would otherwise reset it to 0, the value for reporting
    // the expected layout.
    fake().reported_layout = c.reported;
    EXPECT_EQ(f.run(), c.result) << c.input_start << " " << c.reported;
    // Also proves silence: the two cases before sample 0 expect an empty list.
    EXPECT_EQ(f.inbox.texts, c.texts);
    if (!c.texts.empty()) {
      EXPECT_EQ(f.inbox.codes.front(), VIMO_RC_ERROR);
    }
  }
}

TEST(VcDecode, EqualLayoutsAreRefusedAtConfigure) {
  Fixture f;
  Decode::Config c = config_21_to_51();
  c.original_layout = k21;
  EXPECT_EQ(f.configure(c), VIMO_RC_ERROR);
  EXPECT_THAT(f.inbox.texts, ::testing::ElementsAre("Specified VimoCodec original_layout '2.1' equals carrier_layout "
                                                    "'2.1', there is nothing to decode"));
  // The refusal comes before the decoder is created, so a configuration that cannot work costs no
  // instance.
  EXPECT_EQ(fake().constructed, 0);
  std::vector<async::Job> jobs;
  EXPECT_EQ(f.task.append_jobs(jobs, f.ports), VIMO_RC_ERROR);  // no latency: nothing runs
  EXPECT_TRUE(jobs.empty());
}

TEST(VcDecode, ConfigureRefusals) {
  {
    Fixture f;
    // A decoder code rather than the general error, to show that configure passes the validation
    // result on unchanged.
    fake().validate_rc = VIMO_CODEC_V3_STREAM_DECODER_RC_INVALID_BLOCK_SIZE;
    EXPECT_EQ(f.configure(config_21_to_51()), VIMO_CODEC_V3_STREAM_DECODER_RC_INVALID_BLOCK_SIZE);
    EXPECT_EQ(fake().constructed, 0);
  }
  {
    Fixture f;
    Decode unbound;
    unbound.state = std::make_shared<Decode::State>();
    // These ports have nothing bound, so configure stops at the input check although the state is
    // there.
    EXPECT_EQ(unbound.configure(config_21_to_51(), PortSet{ports_of(0)}), VIMO_RC_ERROR);
    Decode stateless;
    // The fixture's ports have an input and the layouts differ, so the absent state is what gets
    // refused.
    EXPECT_EQ(stateless.configure(config_21_to_51(), f.ports), VIMO_RC_ERROR);
  }
  {
    // A restored channel routed to a stream the output block lacks fails the job.
    Fixture f;
    Decode::Config c = config_21_to_51();
    c.original_channels.push_back(ch(99, VIMO_CHANNEL_ID_TOP));
    // Configure accepts this because it builds its records from the layout mask and does not check
    // the channel list against the output streams.
    ASSERT_EQ(f.configure(c), VIMO_RC_OK);
    EXPECT_EQ(f.run(), VIMO_V3DENC_V1_RC_JOB_FAILURE);
    // The job fails while wiring the pointers, before decode is called.
    EXPECT_EQ(fake().decodes, 0);
  }
}

TEST(VcDecode, StageCopiesShareOneDecoder) {
  Fixture f;
  ASSERT_EQ(f.configure(config_21_to_51()), VIMO_RC_OK);
  Decode second;
  // Sharing the state is all it takes; the second configure finds the instance and creates none.
  second.state = f.task.state;
  Decode::Config c = config_21_to_51();
  ASSERT_EQ(second.configure(c, f.ports), VIMO_RC_OK);
  EXPECT_EQ(fake().constructed, 1);
  // Each copy asks the shared decoder itself, so the second knows its latency without having
  // created anything.
  EXPECT_EQ(second.latency(), 512U);
}

TEST(VcDecode, QueryLatency) {
  // There is no fixture here to reset the fake, and the query needs neither ports nor a task.
  fake() = FakeDecoder{};
  fake().latency = 1088;
  EXPECT_EQ(Decode::query_latency(config_21_to_51()), 1088U);
  fake().validate_rc = VIMO_CODEC_V3_RC_INVALID_SAMPLE_RATE;
  // The refused validation leaves no decoder to ask, so the answer is empty and not 0.
  EXPECT_EQ(Decode::query_latency(config_21_to_51()), std::nullopt);
}

TEST(VcDecode, DescribeConfig) {
  Decode::Config c = config_c_to_top();
  c.carrier_channels.push_back(ch(4, VIMO_CHANNEL_ID_NONE));  // no label: printed as its number
  // Bits 12 and 1 are T and R; the labels come out by ascending id, as "R T".
  c.original_layout = 4096 | 2;                               // unnamed: labels joined by a blank
  c.decode_backs = false;
  std::ostringstream text;
  {
    naft::Writer writer(text, true);
    // Index 0 is the decode task's alternative in the specification.
    Spec spec{std::in_place_index<0>, c};
    naft::Scope s = writer.root.open_member("Spec", true);
    describe_spec(spec, s);
  }
  // The scope and the writer have ended by now, so the closing braces are part of the text.
  EXPECT_EQ(text.str(),
            "[Spec](type:vc.Decode){\n"
            "  [vc.Decode.Config](sample_rate:48000)(block_size:256)(carrier_layout:1.0)(original_layout:R T)"
            "(decode_backs:0){\n"
            "    [StreamIxs](size:1)(0:0)\n"
            "    [StreamIxs](size:3)(0:0)(1:1)(2:2)\n"
            "    [carrier_channels](size:2){\n"
            "      [ch](stream_ix:0)(channel_id:C)\n"
            "      [ch](stream_ix:4)(channel_id:31)\n"
            "    }\n"
            "    [original_channels](size:3){\n"
            "      [ch](stream_ix:0)(channel_id:C)\n"
            "      [ch](stream_ix:1)(channel_id:HC)\n"
            "      [ch](stream_ix:2)(channel_id:T)\n"
            "    }\n"
            "  }\n"
            "}\n");
}

}  // namespace v3denc_task_vc_vc_decode_task_test
}  // namespace vimo::v3denc::v1::task::vc

namespace vimo::v3denc::v1::task::vc {
namespace v3denc_task_vc_vc_decode_task_test {

// The stand-in decoder of testing/stand_in_decoder.h, made at file scope for
// the decoder table.
using namespace ::v3denc_task_vc_testing_stand_in_decoder;  // NOLINT(google-build-using-namespace)

TEST(VcDecodeAudioBlockOutput, CopiesTheRestoredBlockEveryBlock) {
  Fixture f(1024);
  ASSERT_EQ(f.configure(config_21_to_51()), VIMO_RC_OK);
  // The adapter has a port set of its own, whose Any port takes the decode task's output value.
  PortSet ports{ports_of(1)};
  DecodeAudioBlockOutput adapter;
  // The same adapter is configured again below, so a refusal must not keep it from working later.
  EXPECT_EQ(adapter.configure({}, ports), VIMO_RC_ERROR);  // nothing bound
  ASSERT_TRUE(ports.find(DataType::Any)->bind(f.task.output()));
  ASSERT_EQ(adapter.configure({}, ports), VIMO_RC_OK);

  for (int block = 0; block < 2; ++block) {
    // The decode job comes first in each round, since the adapter's job copies what it left.
    ASSERT_EQ(f.run(), VIMO_RC_OK);
    std::vector<async::Job> jobs;
    ASSERT_EQ(adapter.append_jobs(jobs, ports), VIMO_RC_OK);
    ASSERT_EQ(jobs.size(), 1u);
    EXPECT_STREQ(jobs[0].name, "task.vc.DecodeAudioBlockOutput");
    ASSERT_EQ(jobs[0].execute(), VIMO_RC_OK);
    const auto& from = f.task.value().block;
    EXPECT_EQ(adapter.block().range, from.range);
    EXPECT_EQ(adapter.block().streams, from.streams);
    EXPECT_EQ(adapter.block().bit_depth, 24);
    // Stream 12 holds restored samples, so equality shows that the sample table came over along
    // with the range.
    EXPECT_EQ(adapter.block().table[12].samples, from.table[12].samples);
    f.next();
  }
  // The second input block is 1280 to 1536; less the latency of 512 that is 768 to 1024, so the
  // copy did not stay at the first block.
  EXPECT_EQ(adapter.block().range, (time::Range{768, 1024, 48000}));

  // An Any value of another class is no decode output.
  int other = 0;
  AnyValue foreign = AnyValue::of(other);
  PortSet wrong{ports_of(1)};
  ASSERT_TRUE(wrong.find(DataType::Any)->bind(&foreign));
  EXPECT_EQ(adapter.configure({}, wrong), VIMO_RC_ERROR);
}

}  // namespace v3denc_task_vc_vc_decode_task_test
}  // namespace vimo::v3denc::v1::task::vc
