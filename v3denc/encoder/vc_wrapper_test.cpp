/*
 * Drives the Vimo Codec encode wrapper with generated tones and checks what comes out: carrier
 * audio, unit metadata, return codes and messages. Document builds a minimal configuration,
 * Fixture points a plan at it, and a test may edit the document before it calls initialize. After
 * that run_block feeds and runs one block at a time, and deliver_output or unit_metadata shows the
 * result. Messages collect in the fixture's inbox, so tests that compare them step by step clear
 * the list in between. One test goes through the whole encoder object instead of the wrapper.
 */
#include "v3denc/encode/vc/wrapper.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "comp/api/instance.h"
#include "comp/codec/api/unit_decoder_api.h"
#include "comp/vpm/testing/document_builder.h"
#include "core/io/naft/writer.h"
#include "v3denc/core/msg/message_inbox.h"
#include "v3denc/encoder/testing/zu_encoding.h"

namespace vimo::v3denc::v1::encode::vc {
namespace v3denc_encoder_vc_wrapper_test {

using ::vimo::vpm::v1::testing::DocumentBuilder;

constexpr int64_t kBlock = 1024;
// Bits 0, 1, 2, 4 and 5: 1 + 2 + 4 + 16 + 32 = 55 = 0x37. The decoder has to report this mask
// although it is given just two carrier channels.
constexpr uint32_t k50 = 0x37;  // L R C Ls Rs: carried as L R

// A VimoCodec encode (id 7) of bed 1, the channels `ids` fed by sources 1..n
// (stream index = id - 1), played alone by programme 1.
struct Document {
  // The lists in block are made by this builder, so it is declared first and therefore destroyed
  // last.
  DocumentBuilder b;
  vimo_vpm_v1_Block_t block{};
  std::vector<vimo_vpm_v1_Channel_t> channels;

  // The position in ids decides the source, the value decides the channel: with {0, 1, 2, 4, 5}
  // the fourth entry becomes channel 4, fed by source 4 and stream 3.
  explicit Document(const std::vector<int32_t>& ids) {
    std::vector<vimo_vpm_v1_Source_t> sources;
    for (uint32_t i = 0; i < ids.size(); ++i) {
      vimo_vpm_v1_Source_t s{};
      s.id = i + 1;
      s.audio_stream_idx = i;
      sources.push_back(s);
      channels.push_back(DocumentBuilder::channel(ids[i], i + 1));
    }
    auto& config = block.config;
    config.sources = b.list(sources);
    vimo_vpm_v1_Bed_t bed{};
    bed.id = 1;
    vimo_vpm_v1_BedVariant_t variant{};
    variant.id = 1;
    variant.channels.tag = VIMO_VPM_V1_BED_CHANNELS_PLAIN;
    variant.channels.plain.channels = b.list(channels);
    bed.variants = b.list({variant});
    config.beds = b.list({bed});
    vimo_vpm_v1_Program_t p{};
    p.id = 1;
    p.references = b.list({DocumentBuilder::ref(VIMO_VPM_V1_GROUP_TYPE_BED, 1)});
    config.programs = b.list({p});
    vimo_vpm_v1_Encode_t encode{};
    encode.id = 7;
    encode.parameters.tag = VIMO_VPM_V1_ENCODE_PARAMETERS_VIMO_CODEC_V3;
    encode.parameters.vcv3.block_size = DocumentBuilder::some<uint32_t>(kBlock);
    encode.parameters.vcv3.program_id = 1;
    config.encodes = b.list({encode});
    config.update_time_scale = 48000;
  }
  // Gives the channel inside block, which is what the wrapper reads; the channels vector is just
  // the material it was built from. The index is a position, not a channel id: with the default
  // ids, channel(4) is the channel with id 5.
  vimo_vpm_v1_Channel_t& channel(size_t i) {
    return block.config.beds.data[0].variants.data[0].channels.plain.channels.data[i];
  }
};

// Each stream gets its own pitch, 110 Hz for stream 0 up to 550 Hz for stream 4, so swapped
// channels would fail the comparison. The time is the absolute sample position, which keeps the
// sine continuous over block borders and lets a test recompute an expected sample. The peak of
// 0.25 is 2097152 on the 24-bit scale.
double tone(uint64_t stream, int64_t at) {
  return 0.25 *
         std::sin(2 * 3.14159265358979 * 110.0 * static_cast<double>(stream + 1) * static_cast<double>(at) / 48000.0);
}

// Members are initialised in this order: the connection needs the inbox and the wrapper needs the
// connection. The plan holds the address of doc.block, so a fixture must stay where it was made.
struct Fixture {
  Document doc;
  msg::MessageInbox inbox;
  std::shared_ptr<msg::Receiver::Connection> connection = inbox.connect();
  Wrapper wrapper{connection};
  async::JobQueue queue;
  // Updates written for the next block.
  std::vector<vimo_vpm_v1_Update_t> written;

  // Sets the plan but does not call initialize, so a test can still change the document or the
  // plan.
  explicit Fixture(const std::vector<int32_t>& ids = {0, 1, 2, 4, 5}, uint64_t bit_depth = 24) : doc(ids) {
    Plan plan;
    // A view on the document, not a snapshot: edits made after this line are seen by initialize,
    // which the refusal cases depend on.
    plan.kind = Plan::VimoCodec{vpm::BlockView{&doc.block}};
    plan.id = 7;
    plan.bit_depth = bit_depth;
    plan.grid = time::BlockGrid(time::BlockGridConfig{kBlock, 48000, false});
    wrapper.plan = std::move(plan);
  }

  // Takes the next block of tones and runs its job; false when the job
  // fails.
  bool run_block() {
    // The range is asked for first because the callback needs its start for the phase of the tones
    // and the whole of it for the update list.
    time::Range range{};
    wrapper.next_input_range(range);
    EXPECT_EQ(wrapper.take_input([&](data::Pack& pack) {
      auto& block = pack.floats[0].block;
      block.bit_depth = 24;
      for (uint64_t s : block.streams) {
        auto span = block.samples_of(s);
        for (size_t i = 0; i < span.size(); ++i)
          span.data()[i] = static_cast<float>(tone(s, range.start + static_cast<int64_t>(i)));
      }
      if (pack.updates.block.reset(memory::Manager::heap()) != VIMO_RC_OK) return VIMO_RC_ERROR;
      pack.updates.block.range = range;
      // An update without content comes first in the list, so a block has at least one entry even
      // when the test wrote none.
      vimo_vpm_v1_Update_t state{};
      if (pack.updates.block.append(state) != VIMO_RC_OK) return VIMO_RC_ERROR;
      for (const auto& u : written)
        if (pack.updates.block.append(u) != VIMO_RC_OK) return VIMO_RC_ERROR;
      // Written updates serve a single block; a value that still holds later must have been kept
      // by the wrapper.
      written.clear();
      return VIMO_RC_OK;
    }),
              VIMO_RC_OK);
    uint64_t progress = 0;
    EXPECT_EQ(wrapper.schedule(queue, progress), VIMO_RC_OK);
    async::Job job;
    if (!queue.take_newest(job)) return true;  // fast mode: no job
    EXPECT_STREQ(job.name, "encode.VimoCodecWrapper");
    // The job's failure becomes the return value, not a test failure, because some tests expect
    // it.
    return job.execute() == VIMO_RC_OK;
  }
};

// The unit decoder restores the bed from the delivered carrier.
TEST(VcWrapper, CarrierBlocksDecodeBackToTheBed) {
  Fixture f;
  ASSERT_EQ(f.wrapper.initialize(std::nullopt), VIMO_RC_OK);
  EXPECT_EQ(f.wrapper.status, VIMO_RC_OK);
  // One sample less than the block: 1024 - 1 = 1023.
  EXPECT_EQ(f.wrapper.latency(), 1023u);
  EXPECT_EQ(f.wrapper.lookahead_latency(), 1023u);
  EXPECT_EQ(f.wrapper.carrier_layout(), 3u);
  data::OutputPack out;
  EXPECT_EQ(f.wrapper.deliver_output(out), VIMO_RC_NO_DATA);

  const auto* table = vimo_codec_decoder_v3_api_UnitDecoder_get();
  ::vimo::api::Instance<vimo_codec_decoder_v3_api_UnitDecoder_t> decoder;
  const vimo_codec_decoder_v3_unit_decoder_Parameters_t parameters{3, kBlock, 48000};
  ASSERT_EQ(decoder.create(table, &parameters), VIMO_RC_OK);
  for (int64_t b = 0; b < 3; ++b) {
    ASSERT_TRUE(f.run_block()) << b;
    out.clear();
    ASSERT_EQ(f.wrapper.deliver_output(out), VIMO_RC_OK) << b;
    ASSERT_TRUE(out.has_audio);
    // The delivered range has no latency added: block 2 covers 2048 to 3072.
    EXPECT_EQ(out.audio.range, (time::Range{b * kBlock, (b + 1) * kBlock, 48000}));
    EXPECT_EQ(out.audio.streams, (std::vector<uint64_t>{0, 1}));
    EXPECT_EQ(out.audio.bit_depth, 24);
    EXPECT_EQ(f.wrapper.deliver_output(out), VIMO_RC_NO_DATA);

    std::vector<std::vector<int32_t>> carrier(2, std::vector<int32_t>(kBlock));
    vimo_Frames_const_int32_t in{static_cast<uint32_t>(kBlock), 48000, 24, 2, {}};
    for (uint64_t s = 0; s < 2; ++s) {
      const auto span = out.audio.samples_of(s);
      // Scaling by 2^23 turns the floats back into 24-bit integers, 0.25 into 2097152. A float's
      // 24-bit significand holds such integers exactly, so nothing of the carried data is lost.
      for (int64_t i = 0; i < kBlock; ++i)
        carrier[s][i] = static_cast<int32_t>(std::lround(span.data()[i] * 8388608.0));
      in.channels[s] = carrier[s].data();
    }
    // The decoder writes by channel id, so a buffer is provided for each possible id and not just
    // for the five in use.
    std::vector<std::vector<int32_t>> decoded(VIMO_CHANNEL_ID_COUNT, std::vector<int32_t>(kBlock));
    vimo_Frames_void_t restored{static_cast<uint32_t>(kBlock), 48000, 24, VIMO_AUDIO_SAMPLE_TYPE_INT32, {}};
    for (uint32_t id = 0; id < VIMO_CHANNEL_ID_COUNT; ++id) restored.channels[id] = decoded[id].data();
    uint32_t layout = 0;
    ASSERT_EQ(table->decode(decoder.instance(), &in, &restored, &layout), VIMO_RC_OK) << b;
    EXPECT_EQ(layout, k50);
    const uint32_t ids[] = {0, 1, 2, 4, 5};
    for (uint64_t s = 0; s < 5; ++s) {
      // Signal to noise per channel and block: more than 40 dB means the error energy is below
      // 1/10000 of the tone's. The floor of 1.0 keeps the division defined when a channel comes
      // back without error.
      double signal = 0, noise = 0;
      for (int64_t i = 0; i < kBlock; ++i) {
        const double x = tone(s, b * kBlock + i) * 8388608.0;
        const double e = decoded[ids[s]][i] - x;
        signal += x * x;
        noise += e * e;
      }
      EXPECT_GT(10 * std::log10(signal / std::max(noise, 1.0)), 40.0) << "block " << b << " stream " << s;
    }
  }
  EXPECT_TRUE(f.inbox.texts.empty());

  // Fast mode hands out silence in the carrier's shape.
  f.wrapper.set_fast_mode(1);
  // No job is queued in this mode, so run_block returns true without executing anything.
  ASSERT_TRUE(f.run_block());
  out.clear();
  ASSERT_EQ(f.wrapper.deliver_output(out), VIMO_RC_OK);
  EXPECT_EQ(out.audio.range, (time::Range{3 * kBlock, 4 * kBlock, 48000}));
  EXPECT_EQ(out.audio.streams, (std::vector<uint64_t>{0, 1}));
  for (uint64_t s = 0; s < 2; ++s)
    for (int64_t i = 0; i < kBlock; ++i) ASSERT_EQ(out.audio.samples_of(s).data()[i], 0.0f);

  std::ostringstream text;
  {
    // The braces end the scope before the text is read, so whatever it writes on destruction is
    // included.
    naft::Scope root(&text, naft::Scope::kDocument, -1, true, 0);
    f.wrapper.describe(root);
  }
  EXPECT_NE(text.str().find("encode.vc.Wrapper"), std::string::npos);
}

// The whole encoder object with a VimoCodec encode: written 24-bit PCM comes
// back as carrier blocks in time order, each of which the codec's unit
// decoder restores to the bed, with one or two workers.
TEST(VcWrapper, TheEncoderObjectDeliversCarrierBlocks) {
  constexpr int64_t kBlocks = 4;
  const std::vector<int32_t> ids = {0, 1, 2, 4, 5};
  std::vector<std::vector<int32_t>> input(ids.size(), std::vector<int32_t>(kBlocks * kBlock));
  for (uint64_t s = 0; s < ids.size(); ++s)
    for (int64_t i = 0; i < kBlocks * kBlock; ++i)
      input[s][static_cast<size_t>(i)] = static_cast<int32_t>(std::lround(tone(s, i) * 8388608.0));
  for (uint32_t threads : {1U, 2U}) {
    SCOPED_TRACE(threads);
    Document doc(ids);
    testing::ZuEncoding run;
    ASSERT_EQ(testing::encode_block(run, doc.block, 48000, input, 24, threads), VIMO_RC_OK) << run.last_message();
    for (size_t m = 0; m < run.messages.size(); ++m)
      EXPECT_NE(run.types[m], vimo_v3denc_v1_parameter_MessageType_Error) << run.messages[m];
    EXPECT_TRUE(run.blobs.empty());
    // More blocks than were written may come out; those that reach outside the input are decoded
    // but not compared below.
    ASSERT_GE(run.audio.size(), static_cast<size_t>(kBlocks));

    const auto* table = vimo_codec_decoder_v3_api_UnitDecoder_get();
    ::vimo::api::Instance<vimo_codec_decoder_v3_api_UnitDecoder_t> decoder;
    const vimo_codec_decoder_v3_unit_decoder_Parameters_t parameters{3, kBlock, 48000};
    ASSERT_EQ(decoder.create(table, &parameters), VIMO_RC_OK);
    // Taken from the first delivery instead of zero, as the first range may lie before the input.
    int64_t expected_start = run.audio_ranges.front().start;
    int64_t compared = 0;
    for (size_t b = 0; b < run.audio.size(); ++b) {
      SCOPED_TRACE(b);
      const time::Range& range = run.audio_ranges[b];
      EXPECT_EQ(range.start, expected_start);  // in order, without gaps
      expected_start = range.stop;
      ASSERT_EQ(range.length(), kBlock);
      ASSERT_EQ(run.audio[b].size(), 2u);  // the carrier's L and R
      std::vector<std::vector<int32_t>> carrier(2, std::vector<int32_t>(kBlock));
      vimo_Frames_const_int32_t in{static_cast<uint32_t>(kBlock), 48000, 24, 2, {}};
      for (uint64_t s = 0; s < 2; ++s) {
        const auto& samples = run.audio[b].at(s);
        ASSERT_EQ(samples.size(), static_cast<size_t>(kBlock));
        for (int64_t i = 0; i < kBlock; ++i)
          carrier[s][static_cast<size_t>(i)] = static_cast<int32_t>(std::lround(samples[i] * 8388608.0));
        in.channels[s] = carrier[s].data();
      }
      std::vector<std::vector<int32_t>> decoded(VIMO_CHANNEL_ID_COUNT, std::vector<int32_t>(kBlock));
      vimo_Frames_void_t restored{static_cast<uint32_t>(kBlock), 48000, 24, VIMO_AUDIO_SAMPLE_TYPE_INT32, {}};
      for (uint32_t id = 0; id < VIMO_CHANNEL_ID_COUNT; ++id) restored.channels[id] = decoded[id].data();
      uint32_t layout = 0;
      // Decoding comes before the range check below, so the decoder sees the unbroken row of
      // delivered blocks.
      ASSERT_EQ(table->decode(decoder.instance(), &in, &restored, &layout), VIMO_RC_OK);
      EXPECT_EQ(layout, k50);
      // Blocks that lie partly outside the 4096 written samples have no reference, and indexing
      // input with them would leave its bounds.
      if (range.start < 0 || range.stop > kBlocks * kBlock) continue;
      for (uint64_t s = 0; s < ids.size(); ++s) {
        double signal = 0, noise = 0;
        for (int64_t i = 0; i < kBlock; ++i) {
          const double x = input[s][static_cast<size_t>(range.start + i)];
          const double e = decoded[static_cast<size_t>(ids[s])][static_cast<size_t>(i)] - x;
          signal += x * x;
          noise += e * e;
        }
        EXPECT_GT(10 * std::log10(signal / std::max(noise, 1.0)), 40.0) << "stream " << s;
      }
      ++compared;
    }
    // Exactly four comparisons: a lost or repeated block inside the input would change this count.
    EXPECT_EQ(compared, kBlocks);
    EXPECT_GE(expected_start, kBlocks * kBlock);
  }
}

// The depth comes from the plan, so the refusal happens before audio is taken. The return code and
// the status differ: initialize reports an error while status stays at not initialised.
TEST(VcWrapper, SixteenBitInputIsRefusedAtInitialisation) {
  Fixture f({0, 1, 2, 4, 5}, 16);
  EXPECT_EQ(f.wrapper.initialize(std::nullopt), VIMO_RC_ERROR);
  EXPECT_EQ(f.wrapper.status, VIMO_RC_NOT_INITIALIZED);
  EXPECT_EQ(f.inbox.texts, std::vector<std::string>{
                               "Vimo Codec encode (encode id = 7) needs 24-bit input, but the input has 16 bits"});
}

// Each case spoils one thing in a fresh fixture before initialize, so a refusal can be traced to
// that edit. Two cases, the layout and the sample rate, expect a code of the codec itself; the
// others expect the general error.
TEST(VcWrapper, InitialisationRefusals) {
  const struct {
    const char* name;
    void (*edit)(Fixture&);
    vimo_ReturnCode_t rc;
  } cases[] = {
      {"no block size", [](Fixture& f) { f.doc.block.config.encodes.data[0].parameters.vcv3.block_size = {}; },
       VIMO_RC_ERROR},
      {"a Zu encode", [](Fixture& f) { f.doc.block.config.encodes.data[0].parameters.tag = 0; }, VIMO_RC_ERROR},
      {"a layout without carrier", [](Fixture& f) { f.doc.channel(2).id = VIMO_CHANNEL_ID_TOP; },
       VIMO_CODEC_V3_RC_INVALID_INPUT_LAYOUT},
      {"a programme of two groups",
       [](Fixture& f) {
         // The bed reference stays and an object group is added; with two references the programme
         // no longer plays the bed alone.
         f.doc.block.config.programs.data[0].references =
             f.doc.b.list({DocumentBuilder::ref(VIMO_VPM_V1_GROUP_TYPE_BED, 1),
                           DocumentBuilder::ref(VIMO_VPM_V1_GROUP_TYPE_OBJECT_GROUP, 10)});
       },
       VIMO_RC_ERROR},
      {"a channel without source", [](Fixture& f) { f.doc.channel(4).source_id = 99; }, VIMO_RC_ERROR},
      {"a rate the codec refuses (its own code)",
       [](Fixture& f) {
         f.wrapper.plan->grid = time::BlockGrid(time::BlockGridConfig{kBlock, 32000, false});
       },
       VIMO_CODEC_V3_RC_INVALID_SAMPLE_RATE},
  };
  for (const auto& c : cases) {
    Fixture f;
    c.edit(f);
    EXPECT_EQ(f.wrapper.initialize(std::nullopt), c.rc) << c.name;
  }
  Wrapper none;
  EXPECT_EQ(none.initialize(std::nullopt), VIMO_RC_ERROR);
}

// Wraps channel updates into one update of bed 1, the bed that Document defines. The builder
// passed in must live until run_block has read the lists, which is why the tests pass the
// fixture's own.
vimo_vpm_v1_Update_t channel_update(DocumentBuilder& b, const std::vector<vimo_vpm_v1_ChannelUpdate_t>& channels) {
  vimo_vpm_v1_BedUpdate_t bed{};
  bed.reference = 1;
  bed.channels = b.list(channels);
  vimo_vpm_v1_Update_t u{};
  u.beds = b.list({bed});
  return u;
}

// Builds an update of a channel's primary downmix gain. With mute set the minus-infinity flag is
// raised, and the wrapper is expected to turn that into a finite -24 dB.
vimo_vpm_v1_ChannelUpdate_t primary(vimo_channel_Id_t id, float db, bool mute = false) {
  vimo_vpm_v1_ChannelUpdate_t c{};
  c.id = id;
  c.downmix = DocumentBuilder::some(vimo_vpm_v1_ChannelDownmixUpdate_t{});
  c.downmix.value.primary_gain = DocumentBuilder::some(vimo_vpm_v1_ChannelDownmixGain_t{0, {mute ? 1 : 0, db}});
  return c;
}

// The carried range is -24 to 0 dB: -30 becomes -24, 2 becomes 0 and a muted gain becomes -24,
// each with a message. The gains are stored per channel id and outlast the block that set them.
TEST(VcWrapper, TimedDownmixGainsAreClampedWithOneWarningEach) {
  Fixture f;
  ASSERT_EQ(f.wrapper.initialize(std::nullopt), VIMO_RC_OK);
  f.written = {channel_update(f.doc.b, {primary(VIMO_CHANNEL_ID_CENTER, -30.0f)})};
  ASSERT_TRUE(f.run_block());
  const auto& gain = f.wrapper.unit_metadata().primary_downmix_gains[VIMO_CHANNEL_ID_CENTER];
  EXPECT_EQ(gain.present, 1);
  EXPECT_EQ(gain.gain.minus_infinity, 0);
  EXPECT_FLOAT_EQ(gain.gain.value_in_dB, -24.0f);
  EXPECT_EQ(f.inbox.texts, std::vector<std::string>{"Downmix gain for Vimo Codec encoded bed (bed id = 1) smaller than "
                                                    "-24 dB, this gain will be set to -24 dB"});

  f.inbox.texts.clear();
  f.written = {channel_update(
      f.doc.b, {primary(VIMO_CHANNEL_ID_LEFT_SURROUND, 2.0f), primary(VIMO_CHANNEL_ID_RIGHT_SURROUND, 0, true)})};
  ASSERT_TRUE(f.run_block());
  EXPECT_FLOAT_EQ(f.wrapper.unit_metadata().primary_downmix_gains[VIMO_CHANNEL_ID_LEFT_SURROUND].gain.value_in_dB,
                  0.0f);
  EXPECT_FLOAT_EQ(f.wrapper.unit_metadata().primary_downmix_gains[VIMO_CHANNEL_ID_RIGHT_SURROUND].gain.value_in_dB,
                  -24.0f);
  EXPECT_EQ(f.inbox.texts.size(), 2u);
  // The earlier gain stays until an update names it.
  EXPECT_FLOAT_EQ(f.wrapper.unit_metadata().primary_downmix_gains[VIMO_CHANNEL_ID_CENTER].gain.value_in_dB, -24.0f);

  // A top fold on another channel fails the block.
  f.inbox.texts.clear();
  auto bad = primary(VIMO_CHANNEL_ID_CENTER, -3.0f);
  bad.downmix.value.top_to_lower = DocumentBuilder::some(vimo_vpm_v1_TopDownmix_t{});
  f.written = {channel_update(f.doc.b, {bad})};
  // run_block checks take_input and schedule itself, so false means that the job found the error.
  EXPECT_FALSE(f.run_block());
  EXPECT_EQ(f.inbox.texts, std::vector<std::string>{"Invalid VPM: only Top channel can have top_to_lower downmix gains "
                                                    "when using Vimo Codec"});
}

// Two corner gains are reduced to one by averaging the dB values: (-3 - 5) / 2 = -4. Averaging
// linear amplitudes would give about -3.94 and fail the comparison.
TEST(VcWrapper, TopToCornersGainsAreAveraged) {
  // L R C Ls Rs Lw Rw T Ltf Rtf: a layout with a top channel.
  Fixture f({0, 1, 2, 4, 5, 9, 10, 12, 13, 14});
  ASSERT_EQ(f.wrapper.initialize(std::nullopt), VIMO_RC_OK);
  vimo_vpm_v1_ChannelUpdate_t top{};
  top.id = VIMO_CHANNEL_ID_TOP;
  top.downmix = DocumentBuilder::some(vimo_vpm_v1_ChannelDownmixUpdate_t{});
  vimo_vpm_v1_TopDownmix_t corners{};
  corners.gains.count = 2;
  corners.gains.data[0] = {0, -3.0f};
  corners.gains.data[1] = {0, -5.0f};
  top.downmix.value.top_to_lower = DocumentBuilder::some(corners);
  f.written = {channel_update(f.doc.b, {top})};
  ASSERT_TRUE(f.run_block());
  const auto& gain = f.wrapper.unit_metadata().primary_downmix_gains[VIMO_CHANNEL_ID_TOP];
  EXPECT_EQ(gain.present, 1);
  EXPECT_FLOAT_EQ(gain.gain.value_in_dB, -4.0f);
  EXPECT_EQ(f.inbox.texts, std::vector<std::string>{"Top to corners downmix gains for Vimo Codec encoded bed are not "
                                                    "the same, they will be averaged to obtain one value"});
  // A primary gain on the top channel is an error.
  f.inbox.texts.clear();
  f.written = {channel_update(f.doc.b, {primary(VIMO_CHANNEL_ID_TOP, -3.0f)})};
  EXPECT_FALSE(f.run_block());
  EXPECT_EQ(f.inbox.texts, std::vector<std::string>{"Invalid VPM: Top channel cannot have a primary downmix gain"});
}

// A reference gain and a top-to-height movement draw a warning each, and initialize still
// succeeds. The strength 5 is carried over into the unit metadata without a message.
TEST(VcWrapper, InitialChecksWarnAboutWhatTheCodecCannotCarry) {
  Fixture f;
  f.doc.block.config.programs.data[0].references.data[0].gain = {0, -6.0f};
  f.doc.channel(0).downmix.top_to_height = DocumentBuilder::some(VIMO_VPM_V1_TOP_DOWNMIX_MOVEMENT_CORNERS);
  f.doc.block.config.vimo_matic = DocumentBuilder::some(vimo_vpm_v1_VimoMatic_t{2, 5});
  ASSERT_EQ(f.wrapper.initialize(std::nullopt), VIMO_RC_OK);
  ASSERT_EQ(f.inbox.texts.size(), 2u);
  EXPECT_EQ(f.inbox.texts[0],
            "Vimo Codec encoded bed (bed id =1) can only have a bed reference gain of 0 dB, not -6 dB, as used in "
            "program with id 1. This gain will be ignored.");
  // rfind with position 0 can match only at the start, so this tests for a prefix.
  EXPECT_EQ(f.inbox.texts[1].rfind("Top to height movement specified for an Vimo Codec encoded Bed.", 0), 0u);
  EXPECT_EQ(f.wrapper.unit_metadata().preset_strength.valid, 1);
  EXPECT_EQ(f.wrapper.unit_metadata().preset_strength.value.strength, 5);
}

TEST(VcWrapper, InternalParametersReachTheUnitMetadataOnEveryInitialisation) {
  Fixture f;
  using Instruction = vimo_codec_v3_metadata_CarrierDazaInstruction_t;
  const std::vector<Instruction> instructions = {{VIMO_CHANNEL_ID_RIGHT, {vimo_codec_v3_metadata_DazaOpcode_t{1}, 300}},
                                                 {VIMO_CHANNEL_ID_LEFT, {vimo_codec_v3_metadata_DazaOpcode_t{2}, 7}}};
  vimo_vpm_v1_VimoCodecV3InternalParameters_t internal{};
  internal.room_type = DocumentBuilder::some(VIMO_ROOM_TYPE_SMALL);
  internal.additional_daza_instructions = f.doc.b.list(instructions);
  f.doc.block.config.encodes.data[0].parameters.vcv3.internal_parameters = DocumentBuilder::some(internal);
  // A second initialisation starts from the document again and keeps one
  // copy of the instructions, which outlives the document's list.
  for (int round = 0; round < 2; ++round) {
    ASSERT_EQ(f.wrapper.initialize(std::nullopt), VIMO_RC_OK);
    const auto& m = f.wrapper.unit_metadata();
    EXPECT_EQ(m.room_type.valid, 1);
    EXPECT_EQ(m.room_type.value, VIMO_ROOM_TYPE_SMALL);
    // Still 2 in the second round: appending to the earlier copy would give 4.
    ASSERT_EQ(m.carrier_instruction_count, 2u);
    ASSERT_NE(m.carrier_instructions, nullptr);
    EXPECT_NE(m.carrier_instructions, internal.additional_daza_instructions.data);
    EXPECT_EQ(m.carrier_instructions[0].instruction.data, 300u);
    EXPECT_EQ(m.carrier_instructions[1].channel, VIMO_CHANNEL_ID_LEFT);
  }
  EXPECT_TRUE(f.run_block());

  // An emptied list must also clear what the last initialisation left, both the count and the
  // pointer.
  f.doc.block.config.encodes.data[0].parameters.vcv3.internal_parameters.value.additional_daza_instructions = {};
  ASSERT_EQ(f.wrapper.initialize(std::nullopt), VIMO_RC_OK);
  EXPECT_EQ(f.wrapper.unit_metadata().carrier_instruction_count, 0u);
  EXPECT_EQ(f.wrapper.unit_metadata().carrier_instructions, nullptr);
}

}  // namespace v3denc_encoder_vc_wrapper_test
}  // namespace vimo::v3denc::v1::encode::vc
