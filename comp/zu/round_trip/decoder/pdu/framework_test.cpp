/*
 * Runs the PDU decoding layer on payloads written by the encoder's own writers and on track assets
 * built by hand. Whole units go through Stage, whose decoder plans controllers from the element
 * descriptions, binds each element to its bit position and leaves the samples in the pool. Other
 * tests drive one controller or processor directly, in the order claim, update, bind or read, run,
 * to pin down what each step refuses. Stage keeps its pool, asset table and decoder between calls,
 * so plans and errors of one unit can be observed in the next.
 */
#include "comp/zu/decoder/pdu/framework.h"

#include <gtest/gtest.h>

#include <random>

#include "comp/zu/decoder/pdu/awc.h"
#include "comp/zu/decoder/pdu/ext.h"
#include "comp/zu/decoder/pdu/lfe.h"
#include "comp/zu/decoder/pdu/unit_decoder.h"
#include "comp/zu/encoder/pdu/generation/lfe.h"
#include "comp/zu/round_trip/decoder/pdu/testing/awc_stream.h"

namespace vimo::zu::decoder::pdu {
namespace comp_zu_decoder_pdu_framework_test {

// The span's size leaves out the zero tail and its last field counts it. The buffer must hold at
// least kZeroTail bytes, since the subtraction is unsigned: a vector of 8 zero bytes gives an
// empty payload, a shorter one would wrap around.
bitstream::Span span_of(const std::vector<uint8_t>& bytes) {
  return {bytes.data(), bytes.size() - bitstream::Reader::kZeroTail, bytes.size()};
}

// One lossless awc PDU of two streams at 48 kHz, 16 bits, 256 samples.
struct AwcFixture {
  // Kept as the expected output: lossless decoding must return exactly these samples.
  std::vector<std::vector<int32_t>> pcm;
  std::vector<uint8_t> bytes;
  // Length of the coded payload in bits, set by write_awc before byte padding and tail are
  // counted.
  uint64_t bits = 0;
  AwcFixture() {
    testing::AwcInput in;
    in.subblocks = {256};
    in.order = 4;
    std::mt19937 rng(5);
    for (int k = 0; k < 2; ++k) {
      std::vector<int32_t> v(256);
      // Values run from -1000 to 1000. The cast comes before the subtraction, because the
      // generator's result is unsigned and would wrap below zero.
      for (auto& x : v) x = static_cast<int32_t>(rng() % 2001) - 1000;
      in.pcm.push_back(v);
    }
    pcm = in.pcm;
    bytes = testing::write_awc(testing::make_lossless_payload(in), 48000, 16, 256, bits);
  }
};

// The parts a unit decode needs, kept alive together so that a test can decode several units in a
// row and see what is carried over.
struct Stage {
  StreamPool pool;
  AssetTable assets;
  UnitDecoder decoder;
  UnitInfo info{48000, 16, 256};
  // A fatal assertion cannot be used in a constructor, so a failed configure is only recorded and
  // the test runs on.
  Stage() { EXPECT_EQ(pool.configure(memory::Manager::heap(), 23, 48000, 16, 32), VIMO_RC_OK); }
  vimo_ReturnCode_t decode(const std::vector<Element>& elements, const std::vector<uint8_t>& bytes) {
    // The table is passed by address on every call, so a test can reload the assets between two
    // decodes and the decoder meets the new ones.
    return decoder.decode(elements, span_of(bytes), info, &assets, pool);
  }
};

// The trailing 1 is the resampling factor, so every sample is coded. The position counts bits from
// the start of the payload, not bytes.
Element awc_element(StreamRange range, uint32_t lossless, uint64_t position) {
  return {AwcRecord{range, lossless, 1}, {PduLocation::kBitPosition, position}};
}

TEST(PduFramework, PduLocationsOpenReadersOnlyInsideThePayload) {
  // Four payload bytes and the 8-byte tail: 32 readable bits, of which 29 remain when opening at
  // bit 3.
  std::vector<uint8_t> bytes(4 + 8, 0);
  bytes[0] = 0xA5;
  bitstream::Reader r;
  ASSERT_TRUE(open_pdu_reader({PduLocation::kBitPosition, 3}, span_of(bytes), r));
  EXPECT_EQ(r.byte_offset, 0u);
  EXPECT_EQ(r.bit_offset, 3u);
  EXPECT_EQ(r.bits_left, 29);
  ASSERT_TRUE(open_pdu_reader({PduLocation::kBitPosition, 32}, span_of(bytes), r)) << "no bits left is a position";
  EXPECT_EQ(r.bits_left, 0);
  // One bit past the end is the first refused position; 32, the end itself, was still accepted.
  EXPECT_FALSE(open_pdu_reader({PduLocation::kBitPosition, 33}, span_of(bytes), r));
  EXPECT_FALSE(open_pdu_reader({0, 0}, span_of(bytes), r)) << "not a bit position";
  // Byte 10 lies in the tail, which covers bytes 4 to 11, so even position 0 is refused now.
  bytes[10] = 1;
  EXPECT_FALSE(open_pdu_reader({PduLocation::kBitPosition, 0}, span_of(bytes), r)) << "tail not zero";
}

TEST(PduFramework, SilenceIsJudgedOverTheClampedRange) {
  std::vector<StreamEntry> streams(4);
  // Only stream 2 is in use. Ranges are half open: {0, 2} misses it and {1, 3} covers it. {4, 9}
  // is clamped to nothing and {3, 1} is reversed, and an empty range counts as silent.
  streams[2].used = 1;
  EXPECT_TRUE(is_silent({0, 2}, streams));
  EXPECT_FALSE(is_silent({1, 3}, streams));
  EXPECT_TRUE(is_silent({4, 9}, streams));
  EXPECT_TRUE(is_silent({3, 1}, streams));
}

TEST(PduFramework, AnUnusedElementGetsNoProcessorAndReadsNothing) {
  AwcFixture f;
  ASSERT_FALSE(f.bytes.empty());
  AssetStore store;
  ASSERT_TRUE(store.initialize(48000, 4));
  UnitContext ctx;
  ctx.info = {48000, 16, 256};
  ctx.manager = memory::Manager::heap();
  ctx.store = &store;
  UniquePtr<Controller> c = make_controller(nullptr, nullptr, ctx.manager);
  // Without a description there is nothing to control, and the result is null instead of an error
  // code.
  EXPECT_FALSE(c);
  ElementDescription d = AwcRecord{{0, 2}, 1, 1};
  // An awc element refers to no track, so a null asset table is enough here.
  c = make_controller(&d, nullptr, ctx.manager);
  ASSERT_TRUE(c);
  // Claiming marks the streams as owned by this controller without marking them as used. Update
  // looks at use, which is why the first update below creates no processor.
  ASSERT_EQ(c->claim_streams(store, ctx), VIMO_RC_OK);
  EXPECT_EQ(store.streams()[0].claimed, 1u);
  EXPECT_EQ(store.streams()[0].flag, 1u) << "lossless streams are flagged";
  EXPECT_EQ(c->claim_streams(store, ctx), VIMO_RC_ERROR) << "claimed twice";
  ASSERT_EQ(c->update(ctx), VIMO_RC_OK);
  // The downcast holds because the description is an AwcRecord.
  auto* awc = static_cast<generation::awc::Controller*>(c.get());
  EXPECT_EQ(awc->processor(), nullptr);
  // Garbage at a position beyond the payload is not even looked at.
  EXPECT_EQ(c->bind({PduLocation::kBitPosition, 1u << 30}, span_of(f.bytes), ctx), VIMO_RC_OK);
  EXPECT_EQ(c->describe_streams(ctx), VIMO_RC_OK);
  // Turns the claimed streams into used ones, so the same controller gets its processor at the
  // next update.
  store.use_all_claimed();
  ASSERT_EQ(c->update(ctx), VIMO_RC_OK);
  EXPECT_NE(awc->processor(), nullptr);
  // The same far position that was ignored before is now opened, and fails because it lies beyond
  // the payload.
  EXPECT_EQ(c->bind({PduLocation::kBitPosition, 1u << 30}, span_of(f.bytes), ctx), VIMO_RC_ERROR);
  c->clear();
  EXPECT_EQ(awc->processor(), nullptr);
}

TEST(PduFramework, APayloadRunsOnceAndAFailedReadKeepsNone) {
  AwcFixture f;
  StreamPool pool;
  ASSERT_EQ(pool.configure(memory::Manager::heap(), 23, 48000, 16, 4), VIMO_RC_OK);
  // Readies the pool for a unit of 256 samples, the count in ctx.info, before the processor writes
  // to it.
  pool.reset(256);
  // The processor is built without a controller, so the test itself has to call read before run
  // and supply the pool through the context.
  generation::awc::common::Processor<generation::awc::lossless::Policy> p({{0, 2}, 1, 1}, memory::Manager::heap());
  UnitContext ctx;
  ctx.info = {48000, 16, 256};
  ctx.pool = &pool;
  EXPECT_EQ(p.run(ctx), VIMO_RC_ERROR) << "nothing read";
  bitstream::Reader r;
  ASSERT_TRUE(open_pdu_reader({PduLocation::kBitPosition, 0}, span_of(f.bytes), r));
  ASSERT_EQ(p.read(r, ctx), VIMO_RC_OK);
  ASSERT_EQ(p.run(ctx), VIMO_RC_OK);
  EXPECT_EQ(std::vector<int32_t>(pool.find_used(1)->ints(), pool.find_used(1)->ints() + 256), f.pcm[1]);
  // A run uses up the payload, so running again without another read is an error and cannot emit
  // the old samples twice.
  EXPECT_EQ(p.run(ctx), VIMO_RC_ERROR) << "second run";
  EXPECT_EQ(p.carried_phase(), 0u);
  ASSERT_TRUE(open_pdu_reader({PduLocation::kBitPosition, f.bits}, span_of(f.bytes), r));
  // The coded bits may end inside a byte, which would leave padding bits readable. Setting the
  // count to zero makes the read fail for lack of data whatever the payload's length.
  r.bits_left = 0;
  EXPECT_EQ(p.read(r, ctx), VIMO_RC_ERROR);
  // The failed read must leave no payload behind, or a later run could work on stale or half-read
  // data.
  EXPECT_FALSE(p.has_payload());
}

TEST(PduFramework, UnitsAreCheckedAgainstTheirControllers) {
  AwcFixture f;
  Stage stage;
  std::vector<Element> elements = {awc_element({0, 2}, 1, 0)};
  ASSERT_EQ(stage.decode(elements, f.bytes), VIMO_RC_OK);
  ASSERT_EQ(stage.decode(elements, f.bytes), VIMO_RC_OK);
  // Two decodes of equal elements need one plan: the second call finds that the existing
  // controllers still fit.
  EXPECT_EQ(stage.decoder.plans(), 1u) << "an unchanged unit is not planned again";
  // A changed description fails at configure, before anything is read.
  const ControllerSet& set = stage.decoder.controllers();
  // Only the lossless flag differs, yet that is enough for the set not to fit.
  std::vector<Element> changed = {awc_element({0, 2}, 0, 0)};
  EXPECT_FALSE(set.configure(changed, stage.info, nullptr));
  // The first element still matches; the set is refused because it was planned for one element,
  // not two.
  std::vector<Element> more = {awc_element({0, 2}, 1, 0), awc_element({2, 3}, 1, 0)};
  EXPECT_FALSE(set.configure(more, stage.info, nullptr));
  // A position past the payload gives 1.
  std::vector<Element> beyond = {awc_element({0, 2}, 1, (f.bytes.size() - 8) * 8 + 1)};
  EXPECT_EQ(stage.decode(beyond, f.bytes), VIMO_RC_ERROR);
  // Resampling records of the decoding and of the hand-over.
  ASSERT_EQ(stage.decode(elements, f.bytes), VIMO_RC_OK);
  // Four decode calls have been made by now, one of them failed, and still there are two records:
  // they belong to the last unit and do not pile up.
  ASSERT_EQ(stage.decoder.records().size(), 2u);
  EXPECT_EQ(stage.decoder.records()[1], (ResamplingRecord{0, 0, 0, 0, 1, 0, 0, 1}));
}

// Seeded mutations of a valid awc and lfe unit: every decode ends with a
// code, and a decoded stream never exceeds the unit.
TEST(PduFramework, MutatedPayloadsEndWithACode) {
  AwcFixture f;
  std::mt19937 rng(2024);
  // One stage serves all rounds, so a rejected unit must also leave the pool and the decoder fit
  // for the next one.
  Stage stage;
  uint64_t decoded = 0;
  for (int round = 0; round < 10000; ++round) {
    std::vector<uint8_t> bytes = f.bytes;
    // Edits stay below the 8-byte tail. A tail that is not zero is refused when the reader is
    // opened, and the mutated payload would never be parsed.
    const uint64_t used = bytes.size() - 8;
    const int edits = 1 + static_cast<int>(rng() % 4);
    for (int e = 0; e < edits; ++e) {
      const uint64_t at = rng() % used;
      switch (rng() % 3) {
        case 0:
          bytes[at] ^= static_cast<uint8_t>(1u << (rng() % 8));
          break;
        case 1:
          bytes[at] = static_cast<uint8_t>(rng());
          break;
        default:
          // Clears everything from the chosen byte to the end of the payload, much like data that
          // breaks off.
          std::fill(bytes.begin() + static_cast<int64_t>(at), bytes.end() - 8, 0);
          break;
      }
    }
    // The flag is drawn independently of the payload, which was written as lossless, so half of
    // the possible draws contradict it.
    const uint32_t lossless = rng() % 2;
    // The range covers one to three streams although the payload holds two, and the start is
    // shifted by 0 to 15 bits, so the header is often read out of step.
    std::vector<Element> elements = {awc_element({0, 1 + rng() % 3}, lossless, rng() % 16)};
    const vimo_ReturnCode_t rc = stage.decode(elements, bytes);
    // A refusal is a valid outcome; only units reported as decoded have streams to check.
    if (rc != VIMO_RC_OK) continue;
    ++decoded;
    // Success promises a used stream for each index in the range, none longer than the unit.
    for (uint64_t k = 0; k < range_of(elements[0].description).end; ++k) {
      const AudioStream* s = stage.pool.find_used(k);
      ASSERT_NE(s, nullptr);
      EXPECT_LE(s->sample_count, stage.info.sample_count);
    }
  }
  // Guards against an empty test: if every round were refused, the checks in the loop would never
  // have run.
  EXPECT_GT(decoded, 0u);
}

TEST(PduFramework, RecordsCompareFieldByField) {
  generation::lfe::Controller lfe(LfeRecord{{0, 1}, std::nullopt});
  const UnitInfo info;
  EXPECT_TRUE(lfe.configure(LfeRecord{{0, 1}, std::nullopt}, info, nullptr));
  // An absent factor and an explicit 160 are different records, even though the absent one also
  // works out to 160 at 48 kHz.
  EXPECT_FALSE(lfe.configure(LfeRecord{{0, 1}, 160u}, info, nullptr));
  EXPECT_FALSE(lfe.configure(AwcRecord{{0, 1}, 1, 1}, info, nullptr));
  EXPECT_FALSE(lfe.configure(LfeRecord{{0, 2}, std::nullopt}, info, nullptr));
}

// ---- lfe ----

std::vector<uint8_t> write_lfe(const encoder::pdu::generation::lfe::Payload& p, uint64_t streams, uint32_t rate,
                               uint32_t block) {
  // Streams are numbered 0 to streams - 1, so the element that reads the payload back must start
  // its range at 0.
  std::vector<uint64_t> ids;
  for (uint64_t k = 0; k < streams; ++k) ids.push_back(k);
  encoder::pdu::generation::lfe::PDU pdu(p, ids);
  encoder::view::View view;
  view.header.sample_rate = rate;
  view.header.block_size = static_cast<uint16_t>(block);
  view.header.bit_depth = 16;
  // An empty result means that the encoder refused the payload; callers must check for it before
  // making a span.
  if (!pdu.payload_bit_size(view, {}).has_value()) return {};
  schema::BitWriter w;
  if (!pdu.write_payload(w, view, {})) return {};
  std::vector<uint8_t> bytes(w.data(), w.data() + w.byte_size());
  // The 8 zero bytes are the tail a reader requires behind the payload; span_of takes them off the
  // size again.
  bytes.resize(bytes.size() + 8, 0);
  return bytes;
}

TEST(LfeDecoding, DecimatedSamplesBecomeFloatStreams) {
  encoder::pdu::generation::lfe::Payload p;
  // With a factor of 160 a unit of 1024 samples holds those at 0, 160 and so on up to 960, hence
  // seven values per stream.
  p.resample_factor = 160;
  p.streams.resize(2);
  p.streams[0].samples = {0, 1, -1, 32767, -32768, 100, -100};
  p.streams[1].samples = {0, -1, 0, -1, 0, 0, -1};  // one-bit samples
  const std::vector<uint8_t> bytes = write_lfe(p, 2, 48000, 1024);
  ASSERT_FALSE(bytes.empty());
  Stage stage;
  stage.info = {48000, 16, 1024};
  // The record names no factor, so the decoder has to derive 160 from the sample rate to agree
  // with the payload.
  std::vector<Element> elements = {{LfeRecord{{0, 2}, std::nullopt}, {PduLocation::kBitPosition, 0}}};
  ASSERT_EQ(stage.decode(elements, bytes), VIMO_RC_OK);
  for (uint64_t k = 0; k < 2; ++k) {
    const AudioStream* s = stage.pool.find_used(k);
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(s->sample_count, 7u);
    EXPECT_EQ(s->format, AudioStream::kFloat);
    EXPECT_EQ(s->rate_divisor, 160u);
    // Exact comparison is sound: a 16-bit integer divided by a power of two has an exact float
    // value.
    for (uint64_t t = 0; t < 7; ++t) EXPECT_EQ(s->floats()[t], p.streams[k].samples[t] / 32768.0f) << k << " " << t;
  }
  auto* c = static_cast<generation::lfe::Controller*>(stage.decoder.controllers().at(0));
  auto* proc = static_cast<generation::lfe::Processor*>(c->processor());
  EXPECT_EQ(proc->factor(), 160u);
  // Seven steps of 160 reach 1120, which is 96 samples past the end of the unit; the next low-rate
  // sample falls there in the following unit.
  EXPECT_EQ(proc->carried_phase(), 96u);
}

TEST(LfeDecoding, RatesWithoutADefaultFactorSendEverySample) {
  EXPECT_EQ(generation::lfe::resample_factor(LfeRecord{{0, 1}, std::nullopt}, 22050), 1u);
  // A factor given in the record wins over the default for the rate, which would be 160 here.
  EXPECT_EQ(generation::lfe::resample_factor(LfeRecord{{0, 1}, 640u}, 48000), 640u);
  encoder::pdu::generation::lfe::Payload p;
  p.resample_factor = 1;
  p.streams.resize(1);
  // A ramp from -32 to 31, one value for each sample of the unit because the factor is 1.
  for (int t = 0; t < 64; ++t) p.streams[0].samples.push_back(t - 32);
  const std::vector<uint8_t> bytes = write_lfe(p, 1, 22050, 64);
  ASSERT_FALSE(bytes.empty());
  Stage stage;
  stage.info = {22050, 16, 64};
  std::vector<Element> elements = {{LfeRecord{{0, 1}, std::nullopt}, {PduLocation::kBitPosition, 0}}};
  ASSERT_EQ(stage.decode(elements, bytes), VIMO_RC_OK);
  EXPECT_EQ(stage.pool.find_used(0)->sample_count, 64u);
  EXPECT_EQ(stage.pool.find_used(0)->floats()[0], -32 / 32768.0f);
}

// ---- external tracks ----

struct Tracks {
  // Owns the samples that the asset points to. The object must outlive every use of the asset, and
  // another call of pcm rewrites or moves the buffers, so pointers handed out earlier may no
  // longer hold.
  std::vector<float> left, right;
  std::vector<int32_t> ints;
  TrackAsset pcm(uint32_t samples) {
    // The channels differ in value, so a swapped mapping shows up in a single sample.
    left.assign(samples, 0.25f);
    right.assign(samples, -0.5f);
    TrackAsset t;
    t.id = 7;
    t.kind = TrackAsset::kFloatPcm;
    t.samples_per_channel = samples;
    t.sample_rate = 48000;
    t.bit_depth = 24;
    t.channel_count = 2;
    t.channels = {left.data(), right.data()};
    t.lossless = 1;
    return t;
  }
};

// Entry k of the channel list names the track channel that feeds stream k of the range. The
// location stays at its default, since the samples come from the track and not from the unit's
// payload.
Element ext_element(StreamRange range, uint32_t id, std::vector<uint64_t> channels) {
  ExtRecord r;
  r.range = range;
  r.track_id = id;
  r.streams = std::move(channels);
  return {r, {}};
}

TEST(ExternalTracks, PcmTracksAreCopiedIntoTheStreams) {
  Tracks tracks;
  Stage stage;
  const TrackAsset t = tracks.pcm(256);
  ASSERT_EQ(stage.assets.load({&t, 1}), VIMO_RC_OK);
  // The list is reversed: stream 0 takes channel 1, the right one with -0.5, and stream 1 takes
  // channel 0.
  std::vector<Element> elements = {ext_element({0, 2}, 7, {1, 0})};
  // The 8 bytes are all tail, so the unit's own payload is empty.
  ASSERT_EQ(stage.decode(elements, std::vector<uint8_t>(8, 0)), VIMO_RC_OK);
  EXPECT_EQ(stage.pool.find_used(0)->floats()[5], -0.5f);
  EXPECT_EQ(stage.pool.find_used(1)->floats()[5], 0.25f);
  EXPECT_EQ(stage.decoder.store().streams()[0].flag, 1u);
  // A track of another length is copied, then the unit fails.
  const TrackAsset longer = tracks.pcm(300);
  // 300 samples per channel against a unit of 256.
  ASSERT_EQ(stage.assets.load({&longer, 1}), VIMO_RC_OK);
  EXPECT_EQ(stage.decode(elements, std::vector<uint8_t>(8, 0)),
            VIMO_ZU_V1_DECODER_EXTERNAL_TRACK_PCM_RC_INVALID_BLOCK_SIZE);
}

TEST(ExternalTracks, AttachChecksTheTrack) {
  Tracks tracks;
  struct Case {
    const char* name;
    uint32_t rate;
    std::vector<uint64_t> channels;
    vimo_ReturnCode_t rc;
  };
  // The track has channels 0 and 1, so index 2 is the first one missing. The last case gives one
  // channel for a range of two streams.
  const std::vector<Case> cases = {
      {"fits", 48000, {0, 1}, VIMO_RC_OK},
      {"other rate", 44100, {0, 1}, VIMO_ZU_V1_DECODER_EXTERNAL_TRACK_PCM_RC_INVALID_SAMPLE_RATE},
      {"channel = count", 48000, {0, 2}, VIMO_ZU_V1_DECODER_EXTERNAL_TRACK_PCM_RC_TRACK_CHANNEL_MISSING},
      {"list too short", 48000, {0}, VIMO_RC_ERROR},
  };
  for (const Case& c : cases) {
    TrackAsset t = tracks.pcm(256);
    t.sample_rate = c.rate;
    AssetTable assets;
    ASSERT_EQ(assets.load({&t, 1}), VIMO_RC_OK);
    const Element e = ext_element({0, 2}, 7, c.channels);
    UnitContext ctx;
    ctx.info = {48000, 16, 256};
    ctx.assets = &assets;
    UniquePtr<Controller> controller = make_controller(&e.description, &assets, memory::Manager::heap());
    // Every case gets a controller, because the kind of track is known; rate and channels are
    // judged in build.
    ASSERT_TRUE(controller) << c.name;
    EXPECT_EQ(controller->build(ctx), c.rc) << c.name;
  }
}

TEST(ExternalTracks, AMissingTrackIsStoodInFor) {
  Stage stage;
  std::vector<Element> elements = {ext_element({0, 2}, 9, {0, 1})};
  ASSERT_EQ(stage.decode(elements, std::vector<uint8_t>(8, 0)), VIMO_RC_OK);
  EXPECT_EQ(stage.pool.find_used(0), nullptr);
  EXPECT_EQ(stage.decoder.store().streams()[0].claimed, 0u);
  // Once the track is supplied the stand-in no longer fits: planned again.
  Tracks tracks;
  TrackAsset t = tracks.pcm(256);
  // pcm always hands out id 7, so the id is changed to the one the element asks for.
  t.id = 9;
  ASSERT_EQ(stage.assets.load({&t, 1}), VIMO_RC_OK);
  ASSERT_EQ(stage.decode(elements, std::vector<uint8_t>(8, 0)), VIMO_RC_OK);
  EXPECT_EQ(stage.decoder.plans(), 2u);
  EXPECT_NE(stage.pool.find_used(0), nullptr);
  // An asset of an unknown kind makes no controller.
  t.kind = 5;
  AssetTable odd;
  ASSERT_EQ(odd.load({&t, 1}), VIMO_RC_OK);
  EXPECT_FALSE(make_controller(&elements[0].description, &odd, memory::Manager::heap()));
}

TEST(ExternalTracks, EmbeddedZuTracksDecodeThroughANestedSet) {
  AwcFixture f;
  // Position 0 counts from the start of the track's own payload, not the outer unit's, which is
  // empty here.
  std::vector<Element> embedded = {awc_element({0, 2}, 1, 0)};
  TrackAsset t;
  t.id = 3;
  t.kind = TrackAsset::kEmbedded;
  // The asset holds a pointer to the element list and a view of the bytes, so both must stay alive
  // while the unit is decoded.
  t.elements = &embedded;
  t.payload = span_of(f.bytes);
  Stage stage;
  ASSERT_EQ(stage.assets.load({&t, 1}), VIMO_RC_OK);
  std::vector<Element> elements = {ext_element({0, 2}, 3, {0, 1})};
  ASSERT_EQ(stage.decode(elements, std::vector<uint8_t>(8, 0)), VIMO_RC_OK);
  EXPECT_EQ(std::vector<int32_t>(stage.pool.find_used(0)->ints(), stage.pool.find_used(0)->ints() + 256), f.pcm[0]);
  // No embedded elements: an empty nested set.
  std::vector<Element> none;
  t.elements = &none;
  ASSERT_EQ(stage.assets.load({&t, 1}), VIMO_RC_OK);
  EXPECT_EQ(stage.decode(elements, std::vector<uint8_t>(8, 0)), VIMO_RC_OK);
}

TEST(ExternalTracks, AnEmbeddedTrackControllerKeepsToItsOwnTrack) {
  std::vector<Element> embedded;
  TrackAsset t;
  t.id = 3;
  t.kind = TrackAsset::kEmbedded;
  t.elements = &embedded;
  AssetTable assets;
  ASSERT_EQ(assets.load({&t, 1}), VIMO_RC_OK);
  // The same elements under the id, but stored as an integer PCM track.
  TrackAsset pcm = t;
  pcm.kind = TrackAsset::kIntPcm;
  AssetTable wrong_kind;
  ASSERT_EQ(wrong_kind.load({&pcm, 1}), VIMO_RC_OK);

  const Element e = ext_element({0, 2}, 3, {0, 1});
  UniquePtr<Controller> controller = make_controller(&e.description, &assets, memory::Manager::heap());
  ASSERT_TRUE(controller);
  const UnitInfo info{48000, 16, 256};
  UnitContext ctx;
  ctx.info = info;
  ctx.manager = memory::Manager::heap();
  ctx.assets = &assets;
  EXPECT_TRUE(controller->configure(e.description, info, &assets));
  EXPECT_EQ(controller->build(ctx), VIMO_RC_OK);

  EXPECT_FALSE(controller->configure(awc_element({0, 2}, 1, 0).description, info, &assets));
  // Three channels where the controller was made for two: the channel list is part of what must
  // match.
  EXPECT_FALSE(controller->configure(ext_element({0, 2}, 3, {0, 1, 2}).description, info, &assets));
  EXPECT_FALSE(controller->configure(e.description, info, &wrong_kind));
  // Build consults the table in its context again, so a table exchanged after a successful
  // configure is still caught.
  ctx.assets = &wrong_kind;
  EXPECT_EQ(controller->build(ctx), VIMO_RC_ERROR);
}

TEST(ExternalTracks, EmbeddedTracksNestAtMostFourDeep) {
  // Track i embeds track i + 1; the last one embeds an awc element.
  AwcFixture f;
  std::vector<Element> leaf = {awc_element({0, 2}, 1, 0)};
  for (uint32_t depth : {4u, 5u}) {
    // Both vectors get their full size first, so the addresses of list entries stored in the
    // tracks stay valid.
    std::vector<std::vector<Element>> lists(depth);
    std::vector<TrackAsset> tracks(depth);
    for (uint32_t i = 0; i < depth; ++i) {
      tracks[i].id = i;
      tracks[i].kind = TrackAsset::kEmbedded;
      tracks[i].payload = span_of(f.bytes);
      // With depth 4 the chain is 0, 1, 2, 3 and then the awc leaf, which decodes; depth 5 adds
      // one more track and fails.
      if (i + 1 < depth) lists[i] = {ext_element({0, 2}, i + 1, {0, 1})};
      tracks[i].elements = i + 1 < depth ? &lists[i] : &leaf;
    }
    Stage stage;
    ASSERT_EQ(stage.assets.load(tracks), VIMO_RC_OK);
    std::vector<Element> top = {ext_element({0, 2}, 0, {0, 1})};
    EXPECT_EQ(stage.decode(top, std::vector<uint8_t>(8, 0)), depth <= 4 ? VIMO_RC_OK : VIMO_RC_ERROR) << depth;
  }
  // A track that embeds itself fails the same way instead of recursing.
  std::vector<Element> self = {ext_element({0, 2}, 1, {0, 1})};
  TrackAsset t;
  t.id = 1;
  t.kind = TrackAsset::kEmbedded;
  // The list names track 1 and track 1 holds this list, so only the depth limit ends the descent.
  t.elements = &self;
  Stage stage;
  ASSERT_EQ(stage.assets.load({&t, 1}), VIMO_RC_OK);
  EXPECT_EQ(stage.decode(self, std::vector<uint8_t>(8, 0)), VIMO_RC_ERROR);
}

TEST(AssetTable, FindsExactIds) {
  AssetTable empty;
  EXPECT_EQ(empty.find_asset(3), nullptr);
  std::vector<TrackAsset> tracks(3);
  tracks[0].id = 9;
  tracks[1].id = 3;
  tracks[2].id = 7;
  AssetTable table;
  ASSERT_EQ(table.load(tracks), VIMO_RC_OK);
  // 8 lies between the loaded ids 7 and 9; a search that settled for a neighbour would return one
  // of them.
  EXPECT_EQ(table.find_asset(8), nullptr);
  ASSERT_NE(table.find_asset(7), nullptr);
  EXPECT_EQ(table.find_asset(7)->id, 7u);
  AssetStore store;
  ASSERT_TRUE(store.initialize(48000, 2));
  // A store is set up once; a second call is refused even with the same arguments.
  EXPECT_FALSE(store.initialize(48000, 2));
  EXPECT_NE(store.claim_stream(0, 2), nullptr);
  // The rate is the unit's divided by the factor of the claim, 48000 / 2.
  EXPECT_FLOAT_EQ(store.streams()[0].rate, 24000.0f);
  // Refused in turn: a stream already claimed, a factor of zero, and index 2 in a store of two
  // streams.
  EXPECT_EQ(store.claim_stream(0, 2), nullptr);
  EXPECT_EQ(store.claim_stream(1, 0), nullptr);
  EXPECT_EQ(store.claim_stream(2, 1), nullptr);
}

}  // namespace comp_zu_decoder_pdu_framework_test
}  // namespace vimo::zu::decoder::pdu
