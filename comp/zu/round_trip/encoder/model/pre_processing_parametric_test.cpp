// The parametric stages of the pre-processing model: channel coding (a
// carrier downmix in place and a PCC PDU) and object coding (objects panned
// into a carrier bed and a POC PDU), checked on their own and through the
// decoder's controller set.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>
#include <vector>

#include "comp/lyrpan/node_panner.h"
#include "comp/zu/decoder/pcc/processor.h"
#include "comp/zu/decoder/pcc/testing/tables.h"
#include "comp/zu/decoder/pdu/unit_decoder.h"
#include "comp/zu/decoder/poc/processor.h"
#include "comp/zu/encoder/model/context.h"
#include "comp/zu/encoder/model/pre_processing.h"
#include "comp/zu/encoder/pdu/transformation/pcc.h"
#include "comp/zu/encoder/pdu/transformation/poc.h"
#include "comp/zu/pcc/testing/bed.h"
#include "comp/zu/round_trip/decoder/pdu/testing/awc_stream.h"
#include "comp/zu/store_keys.h"

namespace vimo::zu::encoder::model::pre_processing {
namespace comp_zu_encoder_model_pre_processing_parametric_test {

constexpr uint32_t kBlock = 1024;
constexpr uint32_t kDepth = 16;

using IntDelayer = streams::details::AllocatedDelayer<streams::details::IntChannels>;
using PccPdu = pdu::transformation::pcc::PDU;
using PocPdu = pdu::transformation::poc::PDU;

vimo_zu_schema_Config_t header_only(uint32_t rate = 48000) {
  vimo_zu_schema_Config_t c{};
  c.header.sample_rate = rate;
  c.header.bit_depth = kDepth;
  c.header.block_size = kBlock;
  c.header.block_size_id = VIMO_ZU_USER_BS_1024;
  return c;
}

// One integer (lossless) unit over a bed whose streams 0 .. count-1 are the
// block's input channels; `carriers` are the unit's own streams, the others
// only reach it through the input.
struct PccUnit {
  pcc::testing::Bed bed;
  vimo_zu_schema_Config_t config;
  planner::UnitPlan plan;
  Context context;
  std::vector<std::vector<int32_t>> pcm;
  vimo_Frames_const_int32_t frames{};

  PccUnit(pcc::testing::Bed b, std::vector<uint64_t> carriers, uint64_t latency, uint32_t rate = 48000)
      : bed(std::move(b)), config(header_only(rate)) {
    config.data.beds = {1, const_cast<vimo_zu_schema_Bed_t*>(bed.as_bed())};
    config.header.nr_beds = 1;
    plan.is_lossless = true;
    plan.latency_samples = latency;
    plan.index = 3;
    plan.streams = std::move(carriers);
    plan.pcc.on = true;
    plan.pcc.bed = 0;
    plan.pcc.variant = 0;
    plan.pcc.frequency_resolution = true;
    uint64_t count = 0;
    for (const auto& r : bed.records) count = std::max(count, r.audio_stream_idx + 1);
    pcm.assign(count, std::vector<int32_t>(kBlock, 0));
    context.config = &config;
    context.block_size = kBlock;
    context.sample_rate = rate;
    context.input.block_size = kBlock;
    context.input.sample_rate = rate;
    context.input.channel_count = count;
    context.input.bit_depth = kDepth;
    context.unit = &plan;
  }

  // Stages the block's pcm and runs the model's unit step.
  bool run(Model& model) {
    frames = {kBlock, static_cast<uint32_t>(context.sample_rate), kDepth, static_cast<uint32_t>(pcm.size()), {}};
    for (size_t c = 0; c < pcm.size(); ++c) frames.channels[c] = pcm[c].data();
    context.input.reset(&frames);
    context.solution_set = SolutionSet(context.input, nullptr, &plan);
    return model.begin_search(context);
  }
  const int32_t* unit_stream(uint64_t s) {
    const auto* stream = context.solution_set.int_signal().streams.get(s);
    return stream != nullptr ? stream->data() : nullptr;
  }
  const PccPdu* pdu() {
    const auto& list = context.solution_set.current().pcc_pdus;
    return list.size() == 1 ? dynamic_cast<const PccPdu*>(list.front().get()) : nullptr;
  }
};

// Original {L, R} on streams 0 and 1, carrier {M} on stream 2.
pcc::testing::Bed stereo_into_mono() {
  pcc::testing::Bed b;
  b.add(pcc::testing::L, 1, 0);
  b.add(pcc::testing::R, 1, 1);
  b.add(pcc::testing::M, 2, 2);
  return b;
}

TEST(PreProcessingPcc, UnitsWithoutChannelCodingAreLeftAlone) {
  PccUnit unit(stereo_into_mono(), {2}, 1024);
  unit.plan.pcc.on = false;
  unit.pcm[0].assign(kBlock, 100);
  view::View host;
  Model model(host);
  ASSERT_TRUE(unit.run(model));
  EXPECT_TRUE(unit.context.solution_set.current().pcc_pdus.empty());
  EXPECT_EQ(model.store().size(), 0u);
  EXPECT_EQ(unit.context.input.int_streams.get(0)->data()[5], 100);
}

TEST(PreProcessingPcc, RefusesRatesAndLatenciesTheDetectorsCannotServe) {
  struct Case {
    const char* what;
    uint32_t rate;
    uint64_t latency;
    bool ok;
  };
  for (const Case& c : {Case{"96 kHz", 96000, 2048, false},
                        {"latency equal to the detector lag", 48000, 435, false},
                        {"one sample more", 48000, 436, true},
                        {"44.1 kHz at its lag", 44100, 404, false},
                        {"32 kHz above its lag", 32000, 291, true}}) {
    SCOPED_TRACE(c.what);
    PccUnit unit(stereo_into_mono(), {2}, c.latency, c.rate);
    view::View host;
    Model model(host);
    EXPECT_EQ(unit.run(model), c.ok);
    EXPECT_EQ(unit.pdu() != nullptr, c.ok);
    if (c.latency == 436) {
      // What the latency leaves over the detector lag delays the detectors'
      // input.
      const auto* pre =
          model.store().find<IntDelayer>(store_key(names::pcc_pre_transient_detection_audio_delayer, unit.plan.index));
      ASSERT_NE(pre, nullptr);
      EXPECT_EQ(const_cast<IntDelayer*>(pre)->delayer().delay(), 1u);
    }
  }
}

TEST(PreProcessingPcc, FoldsTheBedIntoItsCarrierAndCodesTheFoldedChannels) {
  PccUnit unit(stereo_into_mono(), {2}, 1024);
  // The stage reads the channels the unit no longer codes from the input,
  // and takes them out of the unit when they are there.
  unit.plan.streams = {0, 2};
  view::View host;
  Model model(host);
  std::mt19937 random(3);
  std::uniform_int_distribution<int32_t> sample(-3000, 3000);
  for (int block = 0; block < 3; ++block) {
    SCOPED_TRACE(block);
    for (auto& x : unit.pcm[0]) x = sample(random);
    for (auto& x : unit.pcm[1]) x = sample(random);
    const std::vector<int32_t> left = unit.pcm[0];
    const std::vector<int32_t> right = unit.pcm[1];
    ASSERT_TRUE(unit.run(model));

    // Both sides enter the mono carrier whole.
    const int32_t* m = unit.unit_stream(2);
    ASSERT_NE(m, nullptr);
    for (uint32_t i = 0; i < kBlock; ++i) ASSERT_EQ(m[i], left[i] + right[i]) << i;
    EXPECT_EQ(unit.unit_stream(0), nullptr);
    EXPECT_EQ(unit.context.solution_set.int_signal().streams.size(), 1u);

    const PccPdu* pdu = unit.pdu();
    ASSERT_NE(pdu, nullptr);
    EXPECT_EQ(std::vector<uint64_t>(pdu->stream_indices().begin(), pdu->stream_indices().end()),
              (std::vector<uint64_t>{0, 1}));
    const auto& p = pdu->payload();
    EXPECT_EQ(p.gains.planes, 2u);
    EXPECT_EQ(p.gains.frames, 1u);
    EXPECT_EQ(p.gains.bands, 21u);
    EXPECT_EQ(p.frame_flags.size(), 2u);
    EXPECT_TRUE(p.is_frequency_resolution_high);
    // The carrier channel M is not in the original layout: the weighting
    // is sent, as 0.
    EXPECT_TRUE(p.has_selector);
    EXPECT_EQ(p.selector, 0u);
    EXPECT_EQ(p.carrier_variant, 1u);
    EXPECT_EQ(p.bed_index, 0u);
    encoder::view::View v;
    v.config = &unit.config;
    v.header = unit.config.header;
    EXPECT_TRUE(const_cast<PccPdu*>(pdu)->payload_bit_size(v, {}).has_value());
  }
  // One encoder, two detectors (L and R get flag streams), two delays:
  // found again in every later block.
  EXPECT_EQ(model.store().size(), 5u);
  const auto& flags = model.transient_flags();
  EXPECT_NE(flags.get(pcc::testing::L), nullptr);
  EXPECT_NE(flags.get(pcc::testing::R), nullptr);
  EXPECT_EQ(flags.size(), 2u);
}

TEST(PreProcessingPcc, IntegerDownmixCutsEachProductTowardZero) {
  // Original {L, R, C} on streams 0 to 2, carrier {L, R} on streams 3, 4:
  // C enters both sides below unity.
  pcc::testing::Bed b;
  for (int32_t id : {0, 1, 2}) b.add(id, 1, static_cast<uint64_t>(id));
  for (int32_t id : {0, 1}) b.add(id, 2, 3 + static_cast<uint64_t>(id));
  PccUnit unit(std::move(b), {3, 4}, 1024);
  std::mt19937 random(9);
  std::uniform_int_distribution<int32_t> sample(-3000, 3000);
  for (uint64_t s = 0; s < 3; ++s)
    for (auto& x : unit.pcm[s]) x = sample(random);
  // -1 times a gain below unity is 0, not -1.
  unit.pcm[0][0] = 0;
  unit.pcm[2][0] = -1;
  const std::vector<int32_t> left = unit.pcm[0];
  const std::vector<int32_t> centre = unit.pcm[2];
  view::View host;
  Model model(host);
  ASSERT_TRUE(unit.run(model));
  const int32_t* l = unit.unit_stream(3);
  ASSERT_NE(l, nullptr);
  EXPECT_EQ(l[0], 0);
  double cc = 0.0, lc = 0.0;
  for (uint32_t i = 1; i < kBlock; ++i) {
    cc += static_cast<double>(centre[i]) * centre[i];
    lc += static_cast<double>(l[i] - left[i]) * centre[i];
  }
  const double gain = lc / cc;
  EXPECT_GT(gain, 0.5);
  EXPECT_LT(gain, 0.9);
  // Every sample: the left channel plus the centre's share cut toward zero.
  for (uint32_t i = 0; i < kBlock; ++i) {
    const double share = static_cast<double>(l[i] - left[i]);
    ASSERT_LE(std::fabs(share), std::fabs(gain * centre[i]) + 1.0) << i;
  }
  const PccPdu* pdu = unit.pdu();
  ASSERT_NE(pdu, nullptr);
  EXPECT_EQ(std::vector<uint64_t>(pdu->stream_indices().begin(), pdu->stream_indices().end()),
            (std::vector<uint64_t>{0, 1, 2}));
  // A carrier within the original layout sends no weighting.
  EXPECT_FALSE(pdu->payload().has_selector);
  // The centre line has no detector.
  EXPECT_EQ(model.transient_flags().get(pcc::testing::C), nullptr);
}

TEST(PreProcessingPcc, CentreLineAndLfeChannelsGetNoDetector) {
  // Original {L, R, C, LFE, Ls, Rs}, carrier {L, R, LFE} on their own
  // streams.
  pcc::testing::Bed b;
  uint64_t s = 0;
  for (int32_t id : {0, 1, 2, 3, 4, 5}) b.add(id, 1, s++);
  for (int32_t id : {0, 1, 3}) b.add(id, 2, s++);
  PccUnit unit(std::move(b), {6, 7, 8}, 1024);
  view::View host;
  Model model(host);
  ASSERT_TRUE(unit.run(model));
  const auto& flags = model.transient_flags();
  EXPECT_EQ(flags.get(pcc::testing::C), nullptr);
  EXPECT_EQ(flags.get(pcc::testing::LFE), nullptr);
  EXPECT_NE(flags.get(pcc::testing::Ls), nullptr);
  EXPECT_NE(flags.get(pcc::testing::Rs), nullptr);
  EXPECT_EQ(flags.size(), 2u);
}

TEST(PreProcessingPcc, AnEncoderWhoseSetUpFailedIsNotKept) {
  // The carrier variant has no channel to fold into.
  pcc::testing::Bed b;
  b.add(pcc::testing::L, 1, 0);
  b.add(pcc::testing::R, 1, 1);
  PccUnit unit(std::move(b), {}, 1024);
  view::View host;
  Model model(host);
  EXPECT_FALSE(unit.run(model));
  EXPECT_FALSE(unit.run(model));
  EXPECT_EQ(model.store().find<PccEncoder>(store_key(names::pcc_encoder, uint64_t{0})), nullptr);
  EXPECT_EQ(model.store().size(), 0u);
}

TEST(ToolStore, KeepsObjectsOfDifferentTypesUnderOneKeyApart) {
  view::ToolStore store;
  const uint64_t key = store_key(names::pcc_encoder, uint64_t{2});
  static_assert(store_key(names::pcc_encoder, uint64_t{2}) == store_key(names::poc_encoder, uint64_t{2}));
  int* a = store.find_or_create<int>(key, [] { return std::make_shared<int>(7); });
  double* b = store.find_or_create<double>(key, [] { return std::make_shared<double>(0.5); });
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(*store.find<int>(key), 7);
  EXPECT_EQ(*store.find<double>(key), 0.5);
  // A failed make leaves nothing behind; the next call makes it again.
  EXPECT_EQ(store.find_or_create<float>(key, [] { return std::shared_ptr<float>(); }), nullptr);
  EXPECT_EQ(store.find<float>(key), nullptr);
  EXPECT_NE(store.find_or_create<float>(key, [] { return std::make_shared<float>(1.0f); }), nullptr);
  EXPECT_EQ(store.size(), 3u);
}

// 7.1.4 carried as 5.1: C and LFE (streams 0, 1) in both layouts; the
// carrier's L, R, Ls, Rs on streams 2 to 5; the original's ten channels on
// streams 6 to 15, with Rs on a smaller stream than Ls when asked.
pcc::testing::Bed seven_one_four(bool rs_first) {
  pcc::testing::Bed b;
  uint64_t s = 0;
  for (int32_t id : {2, 3}) b.add(id, 3, s++);
  for (int32_t id : {0, 1, 4, 5}) b.add(id, 2, s++);
  for (int32_t id : {0, 1, 4, 5, 7, 8, 9, 10, 13, 14}) b.add(id, 1, s++);
  if (rs_first) std::swap(b.records[8].audio_stream_idx, b.records[9].audio_stream_idx);
  return b;
}

// One unit through the decoder's controller set: the carrier that the
// waveform coder codes now (with a latency of one block, the one the stage
// left last block) as a lossless awc PDU, then the stage's PDU written for
// the encoder's configuration; the decoder reads `decoder_config`. The
// carrier is then replaced by `next` (clamped to 16 bits).
template <typename Pdu>
void decode_unit(decoder::pdu::UnitDecoder& decoder, std::vector<decoder::pdu::Element>& elements,
                 decoder::StreamPool& pool, std::vector<std::vector<int32_t>>& carrier,
                 const std::vector<const int32_t*>& next, const Pdu& made, vimo_zu_schema_Config_t& config,
                 const vimo_zu_schema_Config_t& decoder_config) {
  decoder::pdu::testing::UnitPayload payload;
  decoder::pdu::testing::AwcInput in;
  in.bit_depth = kDepth;
  in.subblocks = {kBlock};
  in.pcm = carrier;
  uint64_t bits = 0;
  const std::vector<uint8_t> awc =
      decoder::pdu::testing::write_awc(decoder::pdu::testing::make_lossless_payload(in), 48000, kDepth, kBlock, bits);
  ASSERT_FALSE(awc.empty());
  payload.add(awc.data(), awc.size() - bitstream::Reader::kZeroTail);
  ASSERT_EQ(next.size(), carrier.size());
  for (size_t s = 0; s < next.size(); ++s) {
    ASSERT_NE(next[s], nullptr) << s;
    for (uint32_t i = 0; i < kBlock; ++i) carrier[s][i] = std::clamp(next[s][i], -32768, 32767);
  }
  encoder::view::View v;
  v.config = &config;
  v.header = config.header;
  Pdu& pdu = const_cast<Pdu&>(made);
  ASSERT_TRUE(pdu.payload_bit_size(v, {}).has_value());
  schema::BitWriter w;
  ASSERT_TRUE(pdu.write_payload(w, v, {}));
  payload.add(w.data(), w.byte_size());
  elements[0].location = {decoder::pdu::PduLocation::kBitPosition, payload.starts[0]};
  elements[1].location = {decoder::pdu::PduLocation::kBitPosition, payload.starts[1]};
  const decoder::pdu::UnitInfo info{48000, kDepth, kBlock};
  ASSERT_EQ(decoder.decode(elements, payload.span(), info, nullptr, pool, &decoder_config), VIMO_RC_OK);
}

TEST(PreProcessingPcc, ABedWithRsBeforeLsDecodesEachChannelAtItsOwnLevel) {
  for (const bool rs_first : {false, true}) {
    SCOPED_TRACE(rs_first ? "Rs before Ls" : "Ls before Rs");
    // The waveform coder delays the carrier by the latency; one block here.
    PccUnit unit(seven_one_four(rs_first), {0, 1, 2, 3, 4, 5}, kBlock);
    view::View host;
    Model model(host);
    decoder::StreamPool pool;
    ASSERT_EQ(pool.configure(memory::Manager::heap(), VIMO_ZU_USER_BS_1024, 48000, kDepth, 16), VIMO_RC_OK);
    decoder::pdu::UnitDecoder decoder;
    std::vector<decoder::pdu::Element> elements(2);
    elements[0].description = decoder::pdu::AwcRecord{{0, 6}, 1, 1};
    elements[1].description = decoder::pdu::PccRecord{{6, 16}, {0, 0, 1}};

    // Levels per channel id: Ls 12 dB above Rs, so that rows paired with
    // the wrong channel show.
    std::array<float, 31> level{};
    level.fill(0.02f);
    level[pcc::testing::Ls] = 0.08f;
    level[pcc::testing::Rs] = 0.02f;
    std::mt19937 random(11);
    std::normal_distribution<float> noise(0.0f, 1.0f);
    std::array<float, 31> colour{};
    std::vector<std::vector<int32_t>> previous_carrier(6, std::vector<int32_t>(kBlock, 0));
    std::array<std::vector<float>, 31> said;
    std::array<std::vector<float>, 31> heard;
    // The access unit places a PDU's streams at consecutive positions in
    // the order of its list, and the decoder's configuration names streams
    // by position: the decoder's bed is the encoder's with every stream
    // renamed to its place.
    pcc::testing::Bed placed = unit.bed;
    vimo_zu_schema_Config_t decoder_config = unit.config;
    decoder_config.data.beds = {1, const_cast<vimo_zu_schema_Bed_t*>(placed.as_bed())};
    std::array<uint32_t, 16> channel_of{};
    constexpr int kUnits = 8;
    for (int u = 0; u < kUnits; ++u) {
      for (const auto& r : unit.bed.records) {
        if ((r.variant_mask & 1u) == 0) continue;
        const auto id = static_cast<uint32_t>(r.id);
        for (auto& x : unit.pcm[r.audio_stream_idx]) {
          colour[id] = 0.3f * colour[id] + level[id] * noise(random);
          x = static_cast<int32_t>(std::lround(std::clamp(colour[id], -0.9f, 0.9f) * 32768.0f));
          said[id].push_back(static_cast<float>(x) / 32768.0f);
        }
      }
      ASSERT_TRUE(unit.run(model)) << u;
      const PccPdu* made = unit.pdu();
      ASSERT_NE(made, nullptr);
      // The gain rows' streams, in the rows' order (by stream index).
      const std::vector<uint64_t> listed(made->stream_indices().begin(), made->stream_indices().end());
      EXPECT_EQ(listed, (std::vector<uint64_t>{6, 7, 8, 9, 10, 11, 12, 13, 14, 15}));
      for (auto& r : placed.records) {
        const auto it = std::find(listed.begin(), listed.end(), r.audio_stream_idx);
        if ((r.variant_mask & 2u) == 0 && it != listed.end()) r.audio_stream_idx = 6 + (it - listed.begin());
        channel_of[r.audio_stream_idx] = static_cast<uint32_t>(r.id);
      }
      placed.as_bed();

      std::vector<const int32_t*> next;
      for (uint64_t s = 0; s < 6; ++s) next.push_back(unit.unit_stream(s));
      decode_unit(decoder, elements, pool, previous_carrier, next, *made, unit.config, decoder_config);
      ASSERT_FALSE(HasFatalFailure()) << u;
      for (uint64_t s = 6; s < 16; ++s) {
        const decoder::AudioStream* out = pool.find_used(s);
        ASSERT_NE(out, nullptr) << s;
        ASSERT_EQ(out->latency, 512u);
        const uint32_t id = channel_of[s];
        heard[id].insert(heard[id].end(), out->floats(), out->floats() + kBlock);
      }
    }
    // Decoded sample p is the input's sample p - latency - 512; the first
    // two blocks warm the analysis up.
    const uint64_t lag = kBlock + 512;
    for (const uint32_t id : {0u, 1u, 4u, 5u, 7u, 8u, 9u, 10u, 13u, 14u}) {
      double in = 0.0;
      double out = 0.0;
      for (uint64_t p = 3 * kBlock; p < heard[id].size(); ++p) {
        in += double(said[id][p - lag]) * said[id][p - lag];
        out += double(heard[id][p]) * heard[id][p];
      }
      const double db = 10.0 * std::log10(out / in);
      std::printf("channel %u: decoded level %+.2f dB against the input\n", id, db);
      EXPECT_LT(std::fabs(db), 3.0) << id;
    }
  }
}

// Where the panner puts a channel of 5.1.
vimo_zu_schema_Position_t speaker(int32_t id) {
  vimo_lyrpan_v3_Speaker_t speakers[31];
  vimo_lyrpan_v3_SpeakerList_t list{31, speakers};
  EXPECT_EQ(lyrpan::v3::fill_layout_from_mask(0x37, &list), VIMO_RC_OK);
  for (uint64_t k = 0; k < list.count; ++k)
    if (speakers[k].channel_id == id) return {speakers[k].x, speakers[k].y, speakers[k].z};
  ADD_FAILURE() << id;
  return {};
}

// A lossless unit with a 5.1 bed on streams 0 to 5 and two objects (on L
// and on Rs) on streams 6 and 7, coded against the bed: one group of both,
// or (`split`) two groups of one, the first holding the object on stream 7.
struct PocUnit {
  zu::testing::ChannelBed bed = zu::testing::ChannelBed::of({0, 1, 2, 3, 4, 5});
  vimo_zu_schema_Bed_t bed_record{};
  std::vector<vimo_zu_schema_ExtGain_t> gains{{{0, 0}, 0}, {{0, 0}, 0}};
  std::vector<vimo_zu_schema_ExtPosition_t> positions;
  std::vector<vimo_zu_schema_ExtSpread_t> spreads{{{0, 0, 0}, 0}, {{0, 0, 0}, 0}};
  std::vector<vimo_zu_schema_Object_t> objects = std::vector<vimo_zu_schema_Object_t>(2);
  vimo_zu_schema_ObjectGroup_t groups[2]{};
  vimo_zu_schema_Config_t config = header_only();
  planner::UnitPlan plan;
  Context context;
  std::vector<std::vector<int32_t>> pcm = std::vector<std::vector<int32_t>>(8, std::vector<int32_t>(kBlock, 0));
  vimo_Frames_const_int32_t frames{};

  explicit PocUnit(uint64_t latency, bool split = false) {
    for (uint64_t k = 0; k < 6; ++k) bed.records[k].audio_stream_idx = k;
    bed_record = *bed.as_bed();
    positions = {{speaker(0), 0}, {speaker(5), 0}};
    for (uint64_t j = 0; j < 2; ++j) {
      objects[j].audio_stream_idx = 6 + j;
      objects[j].gains = {1, &gains[j]};
      objects[j].positions = {1, &positions[j]};
      objects[j].spreads = {1, &spreads[j]};
    }
    if (split) {
      groups[0].objects = {1, &objects[1]};
      groups[1].objects = {1, &objects[0]};
    } else {
      groups[0].objects = {objects.size(), objects.data()};
    }
    const uint32_t group_count = split ? 2 : 1;
    config.data.beds = {1, &bed_record};
    config.data.object_groups = {group_count, groups};
    config.header.nr_beds = 1;
    config.header.nr_object_groups = group_count;
    plan.is_lossless = true;
    plan.latency_samples = latency;
    plan.index = 1;
    plan.streams = {0, 1, 2, 3, 4, 5};
    plan.poc.on = true;
    plan.poc.empty_bed = 0;
    plan.poc.object_groups = split ? std::vector<uint64_t>{0, 1} : std::vector<uint64_t>{0};
    plan.poc.frequency_resolution = true;
    plan.poc.time_resolution = false;
    context.config = &config;
    context.block_size = kBlock;
    context.sample_rate = 48000;
    context.input.block_size = kBlock;
    context.input.sample_rate = 48000;
    context.input.channel_count = 8;
    context.input.bit_depth = kDepth;
    context.unit = &plan;
  }
  bool run(Model& model) {
    frames = {kBlock, 48000, kDepth, 8, {}};
    for (size_t c = 0; c < pcm.size(); ++c) frames.channels[c] = pcm[c].data();
    context.input.reset(&frames);
    context.solution_set = SolutionSet(context.input, nullptr, &plan);
    return model.begin_search(context);
  }
  const PocPdu* pdu() {
    const auto& list = context.solution_set.current().poc_pdus;
    return list.size() == 1 ? dynamic_cast<const PocPdu*>(list.front().get()) : nullptr;
  }
};

// Eight units through the decoder: each object comes back close to its
// input.
void expect_objects_decoded(bool split) {
  PocUnit unit(kBlock, split);
  view::View host;
  Model model(host);
  decoder::StreamPool pool;
  ASSERT_EQ(pool.configure(memory::Manager::heap(), VIMO_ZU_USER_BS_1024, 48000, kDepth, 8), VIMO_RC_OK);
  decoder::pdu::UnitDecoder decoder;
  std::vector<decoder::pdu::Element> elements(2);
  elements[0].description = decoder::pdu::AwcRecord{{0, 6}, 1, 1};
  elements[1].description = decoder::pdu::PocRecord{{6, 8}, {0, 0}, {}};

  std::mt19937 random(5);
  std::normal_distribution<float> noise(0.0f, 1.0f);
  std::vector<std::vector<int32_t>> previous_carrier(6, std::vector<int32_t>(kBlock, 0));
  std::vector<std::vector<float>> said(2);
  std::vector<std::vector<float>> heard(2);
  const auto to_int = [](float x) {
    return static_cast<int32_t>(std::clamp(std::lround(x * 32768.0f), -32768L, 32767L));
  };
  for (int u = 0; u < 8; ++u) {
    // Quiet bed noise and two objects 10 dB above it.
    for (uint64_t c = 0; c < 6; ++c)
      for (auto& x : unit.pcm[c]) x = to_int(0.02f * noise(random));
    for (uint64_t j = 0; j < 2; ++j) {
      for (auto& x : unit.pcm[6 + j]) {
        x = to_int(0.063f * noise(random));
        said[j].push_back(static_cast<float>(x) / 32768.0f);
      }
    }
    ASSERT_TRUE(unit.run(model)) << u;
    const PocPdu* made = unit.pdu();
    ASSERT_NE(made, nullptr);
    // Group by group in the plan's order: the order the PDU is written in
    // and the decoder finds the groups in.
    const std::vector<uint64_t> listed(made->stream_indices().begin(), made->stream_indices().end());
    EXPECT_EQ(listed, (split ? std::vector<uint64_t>{7, 6} : std::vector<uint64_t>{6, 7}));
    encoder::view::View v;
    v.config = &unit.config;
    v.header = unit.config.header;
    ASSERT_TRUE(const_cast<PocPdu*>(made)->payload_bit_size(v, {}).has_value());
    // The objects are carried by the PDU, no longer by the unit.
    const auto& streams = unit.context.solution_set.int_signal().streams;
    EXPECT_EQ(streams.find(6), streams.end());
    EXPECT_EQ(streams.size(), 6u);

    std::vector<const int32_t*> next;
    for (uint64_t s = 0; s < 6; ++s) next.push_back(streams.get(s)->data());
    // The access unit places the PDU's streams at consecutive positions in
    // its list's order; the decoder's configuration names them so.
    vimo_zu_schema_Config_t decoder_config = unit.config;
    std::vector<vimo_zu_schema_Object_t> placed = unit.objects;
    vimo_zu_schema_ObjectGroup_t placed_groups[2] = {unit.groups[0], unit.groups[1]};
    for (uint64_t j = 0; j < 2; ++j)
      placed[j].audio_stream_idx =
          6 + static_cast<uint64_t>(std::find(listed.begin(), listed.end(), 6 + j) - listed.begin());
    for (uint64_t g = 0; g < decoder_config.data.object_groups.count; ++g)
      placed_groups[g].objects.data = placed.data() + (unit.groups[g].objects.data - unit.objects.data());
    decoder_config.data.object_groups.data = placed_groups;
    decode_unit(decoder, elements, pool, previous_carrier, next, *made, unit.config, decoder_config);
    ASSERT_FALSE(::testing::Test::HasFatalFailure()) << u;
    for (uint64_t j = 0; j < 2; ++j) {
      const decoder::AudioStream* s = pool.find_used(placed[j].audio_stream_idx);
      ASSERT_NE(s, nullptr);
      ASSERT_EQ(s->latency, 512u);
      heard[j].insert(heard[j].end(), s->floats(), s->floats() + kBlock);
    }
  }
  // Decoded sample p is the object's sample p - latency - 512.
  const uint64_t lag = kBlock + 512;
  for (uint64_t j = 0; j < 2; ++j) {
    double xy = 0.0, xx = 0.0, yy = 0.0;
    for (uint64_t p = 2 * kBlock; p < heard[j].size(); ++p) {
      const double x = said[j][p - lag];
      const double y = heard[j][p];
      xy += x * y;
      xx += x * x;
      yy += y * y;
    }
    std::printf("object %u: correlation %.3f, level %+.2f dB\n", static_cast<unsigned>(j), xy / std::sqrt(xx * yy),
                10.0 * std::log10(yy / xx));
    EXPECT_GT(xy / std::sqrt(xx * yy), 0.9) << j;
    EXPECT_NEAR(10.0 * std::log10(yy / xx), 0.0, 1.5) << j;
  }
}

TEST(PreProcessingPoc, ObjectsComeBackFromTheCarrierThroughTheDecoder) {
  for (const bool split : {false, true}) {
    SCOPED_TRACE(split ? "two groups, the first on the later stream" : "one group");
    expect_objects_decoded(split);
  }
}

TEST(PreProcessingPoc, RefusesUnitsItCannotCode) {
  struct Case {
    const char* what;
    void (*edit)(PocUnit&);
  };
  const Case cases[] = {
      {"an object gain left in the configuration", [](PocUnit& u) { u.gains[1].value.value_in_cB = -10; }},
      {"a bed that is not listed", [](PocUnit& u) { u.plan.poc.empty_bed = 4; }},
      {"a bed with two variants",
       [](PocUnit& u) {
         u.bed_record.config.channels.variants.count = 2;
         u.bed_record.config.channels.variants.data[1] = 0x3;
       }},
      {"a block of another size", [](PocUnit& u) { u.config.header.block_size = 512; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PocUnit unit(kBlock);
    c.edit(unit);
    view::View host;
    Model model(host);
    EXPECT_FALSE(unit.run(model));
    EXPECT_EQ(unit.pdu(), nullptr);
  }
  // Off: nothing happens.
  PocUnit unit(kBlock);
  unit.plan.poc.on = false;
  view::View host;
  Model model(host);
  ASSERT_TRUE(unit.run(model));
  EXPECT_EQ(unit.context.solution_set.int_signal().streams.size(), 6u);
  EXPECT_EQ(model.store().size(), 0u);
}

}  // namespace comp_zu_encoder_model_pre_processing_parametric_test
}  // namespace vimo::zu::encoder::model::pre_processing
