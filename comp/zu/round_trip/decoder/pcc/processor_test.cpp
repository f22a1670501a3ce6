// Parametric channel and object elements decoded through the decoder's
// controller set: units built with the encoder's cores and PDU writers (a
// lossless awc carrier, then the pcc or poc PDU) come out of the unit
// decoder's stream pool as the channels a stand-alone parametric decoder
// gives for the same carrier, 512 samples late.

#include "comp/zu/decoder/pcc/processor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "comp/zu/decoder/pcc/testing/tables.h"
#include "comp/zu/decoder/pdu/unit_decoder.h"
#include "comp/zu/decoder/poc/processor.h"
#include "comp/zu/encoder/pdu/transformation/pcc.h"
#include "comp/zu/encoder/pdu/transformation/poc.h"
#include "comp/zu/pcc/encoder.h"
#include "comp/zu/pcc/testing/bed.h"
#include "comp/zu/poc/encoder.h"
#include "comp/zu/poc/program_gains.h"
#include "comp/zu/round_trip/decoder/pdu/testing/awc_stream.h"

namespace vimo::zu::decoder::pdu {
namespace comp_zu_decoder_pcc_processor_test {

constexpr uint32_t kBlock = 1024;
constexpr uint32_t kDepth = 16;

using testing::UnitPayload;

int32_t to_int(float x) { return static_cast<int32_t>(std::clamp(std::lround(x * 32768.0f), -32768L, 32767L)); }

// The carrier streams (in stream order) as one lossless awc PDU.
void add_awc(UnitPayload& unit, const std::vector<std::vector<int32_t>>& pcm) {
  testing::AwcInput in;
  in.bit_depth = kDepth;
  in.subblocks = {kBlock};
  in.pcm = pcm;
  uint64_t bits = 0;
  const std::vector<uint8_t> awc = testing::write_awc(testing::make_lossless_payload(in), 48000, kDepth, kBlock, bits);
  ASSERT_FALSE(awc.empty());
  unit.add(awc.data(), awc.size() - bitstream::Reader::kZeroTail);
}

vimo_zu_schema_Config_t header_only() {
  vimo_zu_schema_Config_t c{};
  c.header.sample_rate = 48000;
  c.header.bit_depth = kDepth;
  c.header.block_size = kBlock;
  c.header.block_size_id = VIMO_ZU_USER_BS_1024;
  return c;
}

// 7.1.4 (variant 0) carried as 5.1 (variant 1): C and LFE (streams 0, 1)
// belong to both; the carrier's L, R, Ls, Rs are streams 2 to 5, the
// rebuilt ten channels of the target 6 to 15.
pcc::testing::Bed seven_one_four() {
  pcc::testing::Bed b;
  uint64_t s = 0;
  for (int32_t id : {2, 3}) b.add(id, 3, s++);
  for (int32_t id : {0, 1, 4, 5}) b.add(id, 2, s++);
  for (int32_t id : {0, 1, 4, 5, 7, 8, 9, 10, 13, 14}) b.add(id, 1, s++);
  return b;
}

// A 7.1.4 bed rebuilt from its 5.1 carrier over six units, then closed:
// for good, or (`continuing`) with a seamless switch to follow.
void pcc_unit_through_the_controller_set(bool continuing) {
  pcc::testing::Bed bed = seven_one_four();
  vimo_zu_schema_Config_t config = header_only();
  config.data.beds = {1, const_cast<vimo_zu_schema_Bed_t*>(bed.as_bed())};
  config.header.nr_beds = 1;
  const vimo_zu_schema_Bed_t* b = &config.data.beds.data[0];

  zu::pcc::Settings settings;
  settings.block_length = kBlock;
  settings.sample_rate = 48000;
  settings.bed = b;
  settings.original_variant_ix = 0;
  settings.carrier_variant_ix = 1;
  zu::pcc::Encoder enc;
  ASSERT_EQ(enc.initialize(settings, memory::Manager::heap()), VIMO_RC_OK);
  zu::pcc::Parameters p;
  p.is_frequency_resolution_high = 1;
  p.quantizer_step_ix = 1;
  ASSERT_TRUE(enc.configure(p));
  ASSERT_EQ(enc.initialize_buffers(memory::Manager::heap()), VIMO_RC_OK);
  ASSERT_EQ(enc.carrier_count(), 4u);  // C and LFE take no parametric channel
  ASSERT_EQ(enc.parametric_count(), 10u);

  zu::pcc::Decoder reference;
  ASSERT_EQ(reference.initialize(settings, memory::Manager::heap(), decoder::testing::pxc_table(), 0, 1), VIMO_RC_OK);

  std::vector<Element> elements(2);
  elements[0].description = AwcRecord{{0, 6}, 1, 1};
  elements[1].description = PccRecord{{6, 16}, {0, 0, 1}};
  StreamPool pool;
  ASSERT_EQ(pool.configure(memory::Manager::heap(), VIMO_ZU_USER_BS_1024, 48000, kDepth, 16), VIMO_RC_OK);
  UnitDecoder decoder;
  const UnitInfo info{48000, kDepth, kBlock};

  std::mt19937 random(7);
  std::normal_distribution<float> noise(0.0f, 1.0f);
  std::array<float, 31> colour{};
  constexpr uint64_t kUnits = 6;
  // Every rebuilt channel over the run, its input beside it.
  std::array<std::vector<float>, 31> heard;
  std::array<std::vector<float>, 31> said;
  for (uint64_t u = 0; u < kUnits; ++u) {
    // Independent coloured noise per channel, at a level the downmix keeps
    // within 16 bits.
    std::array<std::vector<float>, 31> input;
    zu::ChannelBlockView view;
    view.frame_count = kBlock;
    zu::pcc::TransientFlags flags;
    flags.block_size = kBlock;
    std::vector<uint8_t> marks(kBlock, 0);
    for (const vimo_zu_schema_Channel_t& c : bed.records) {
      const auto id = static_cast<uint32_t>(c.id);
      if (!input[id].empty()) continue;
      input[id].resize(kBlock);
      for (float& x : input[id]) x = colour[id] = 0.3f * colour[id] + 0.04f * noise(random);
      view.channels[id] = input[id].data();
      flags.data[id] = marks.data();
      flags.size[id] = kBlock;
    }
    ASSERT_TRUE(enc.select_bed(b));
    zu::pcc::Result result;
    ASSERT_EQ(enc.encode(result, view, flags, memory::Manager::heap()), VIMO_RC_OK);
    // The carrier the encoder's downmix gives, in 16 bits.
    std::array<std::vector<float>, 31> carrier;
    for (uint64_t c = 0; c < enc.carrier_count(); ++c) carrier[enc.carrier_channel(c)].assign(kBlock, 0.0f);
    for (uint64_t i = 0; i < enc.downmix().count; ++i) {
      const auto& e = enc.downmix().entries[i];
      ASSERT_FALSE(carrier[e.target].empty()) << e.target;
      for (uint64_t k = 0; k < kBlock; ++k) carrier[e.target][k] += e.gain * input[e.source][k];
    }
    carrier[2] = input[2];  // C and LFE pass
    carrier[3] = input[3];
    std::vector<std::vector<int32_t>> pcm;
    for (uint32_t id : {2u, 3u, 0u, 1u, 4u, 5u}) {
      std::vector<int32_t> x(kBlock);
      for (uint64_t k = 0; k < kBlock; ++k) {
        x[k] = to_int(carrier[id][k]);
        carrier[id][k] = static_cast<float>(x[k]) / 32768.0f;
      }
      pcm.push_back(std::move(x));
    }

    UnitPayload unit;
    add_awc(unit, pcm);
    namespace tx = encoder::pdu::transformation;
    tx::pcc::Payload payload;
    payload.is_frequency_resolution_high = true;
    payload.quantisation_step = p.quantizer_step_ix;
    const auto& shape = result.gain_shape;
    payload.gains = {shape[0], shape[1], shape[2], {result.gain_indices.begin(), result.gain_indices.end()}};
    payload.frame_flags.assign(result.flags.begin(), result.flags.end());
    const std::vector<uint64_t> streams{6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
    tx::pcc::PDU pdu(payload, streams, 1);
    encoder::view::View v;
    v.config = &config;
    v.header = config.header;
    ASSERT_TRUE(pdu.payload_bit_size(v, {}).has_value());
    schema::BitWriter w;
    ASSERT_TRUE(pdu.write_payload(w, v, {}));
    unit.add(w.data(), w.byte_size());
    elements[0].location = {PduLocation::kBitPosition, unit.starts[0]};
    elements[1].location = {PduLocation::kBitPosition, unit.starts[1]};
    ASSERT_EQ(decoder.decode(elements, unit.span(), info, nullptr, pool, &config), VIMO_RC_OK) << u;

    // What a stand-alone decoder makes of the same carrier and parameters.
    zu::pcc::Decoder::Inputs ins{};
    zu::pcc::Decoder::Buffers outs{};
    std::array<std::vector<float>, 31> expected;
    for (uint32_t id = 0; id < 31; ++id)
      if (!carrier[id].empty()) ins[id] = carrier[id].data();
    for (uint64_t k = 0; k < enc.parametric_count(); ++k) {
      const uint32_t id = enc.parametric_channel(k);
      expected[id].assign(kBlock, 0.0f);
      outs[id] = expected[id].data();
    }
    parametric::PccPayload read;
    {
      schema::BitWriter again;
      ASSERT_TRUE(pdu.write_payload(again, v, {}));
      std::vector<uint8_t> bytes(again.data(), again.data() + again.byte_size());
      bytes.resize(bytes.size() + bitstream::Reader::kZeroTail, 0);
      bitstream::Reader r;
      ASSERT_TRUE(r.open({bytes.data(), again.byte_size(), bytes.size()}));
      ASSERT_TRUE(parametric::read_pcc_payload(r, kBlock, 48000, 10, enc.carrier_count(), read));
    }
    ASSERT_TRUE(reference.configure(read.parameters));
    ASSERT_TRUE(reference.run(outs, ins, kBlock, read.gains, b));

    for (uint64_t k = 0; k < 6; ++k) {
      const AudioStream* s = pool.find_used(k);
      ASSERT_NE(s, nullptr);
      ASSERT_TRUE(const_cast<AudioStream*>(s)->convert_format(AudioStream::kFloat));
      EXPECT_EQ(s->latency, 0u);
      EXPECT_EQ(std::vector<float>(s->floats(), s->floats() + kBlock), carrier[bed.records[k].id]) << k;
    }
    for (uint64_t k = 6; k < 16; ++k) {
      const AudioStream* s = pool.find_used(k);
      ASSERT_NE(s, nullptr) << k;
      EXPECT_EQ(s->latency, 512u);
      EXPECT_EQ(s->format, AudioStream::kFloat);
      const auto id = static_cast<uint32_t>(bed.records[k].id);
      ASSERT_EQ(s->sample_count, kBlock);
      EXPECT_EQ(std::vector<float>(s->floats(), s->floats() + kBlock), expected[id]) << id << " unit " << u;
      double energy = 0.0;
      for (float x : expected[id]) energy += double(x) * x;
      EXPECT_GT(energy, 0.0) << id;  // the rebuilt channel carries sound
      EXPECT_EQ(decoder.records()[k], (ResamplingRecord{1, 0, 0, 512, 1, 0, 0, 1}));
      heard[id].insert(heard[id].end(), s->floats(), s->floats() + kBlock);
      said[id].insert(said[id].end(), input[id].begin(), input[id].end());
    }
  }
  // The end of the configuration: the rebuilt channels get the half
  // sub-block the core still holds, as a stand-alone decoder flushes it;
  // before a seamless switch the carrier's static upmix fades in under it,
  // and the records name the carrier channels.
  {
    zu::pcc::Decoder::Buffers outs{};
    std::array<std::vector<float>, 31> tail;
    for (uint64_t k = 0; k < enc.parametric_count(); ++k) {
      const uint32_t id = enc.parametric_channel(k);
      tail[id].assign(512, 0.0f);
      outs[id] = tail[id].data();
    }
    ASSERT_TRUE(reference.flush(outs, 512, continuing));
    ASSERT_EQ(decoder.finish(info, nullptr, pool, continuing), VIMO_RC_OK);
    const uint32_t carriers = (1u << 0) | (1u << 1) | (1u << 4) | (1u << 5);
    for (uint64_t k = 6; k < 16; ++k) {
      const AudioStream* s = pool.find_used(k);
      ASSERT_NE(s, nullptr) << k;
      EXPECT_EQ(s->latency, 512u);
      const auto id = static_cast<uint32_t>(bed.records[k].id);
      ASSERT_EQ(s->sample_count, 512u);
      EXPECT_EQ(std::vector<float>(s->floats(), s->floats() + 512), tail[id]) << id;
      double energy = 0.0;
      for (float x : tail[id]) energy += double(x) * x;
      EXPECT_GT(energy, 0.0) << id;
      EXPECT_EQ(decoder.records()[k], (ResamplingRecord{1, 1, -1024, 512, 1, 0, continuing ? carriers : 0, 1}));
    }
  }
  // Each rebuilt channel carries about its input's level (512 samples
  // late), after the first unit.
  for (uint64_t k = 0; k < enc.parametric_count(); ++k) {
    const uint32_t id = enc.parametric_channel(k);
    double in = 0.0;
    double out = 0.0;
    for (uint64_t i = kBlock; i + 512 < heard[id].size(); ++i) {
      in += double(said[id][i]) * said[id][i];
      out += double(heard[id][i + 512]) * heard[id][i + 512];
    }
    const double db = 10.0 * std::log10(out / in);
    std::printf("pcc through the controller set, channel %u: level %+.2f dB against the input\n", id, db);
    EXPECT_LT(std::fabs(db), 3.0) << id;
  }
  // The plan: the target variant is derived from the carrier variant, so
  // rendering it needs every carrier stream.
  const VariantRow& row = decoder.store().bed_rows()[0];
  const Variant* target = nullptr;
  const Variant* carrier = nullptr;
  for (const Variant& v : row.variants) {
    if (v.layout_variant == 0) target = &v;
    if (v.layout_variant == 1) carrier = &v;
  }
  ASSERT_NE(target, nullptr);
  ASSERT_NE(carrier, nullptr);
  ASSERT_TRUE(target->link.has_value());
  EXPECT_EQ(&row.variants[target->link->variant], carrier);
  EXPECT_EQ(target->present, 1u);
  EXPECT_EQ(decoder.plans(), 1u);
}

TEST(ParametricElements, APccUnitDecodesTheTargetChannelsThroughTheControllerSet) {
  for (const bool continuing : {false, true}) {
    SCOPED_TRACE(continuing ? "closed before a seamless switch" : "closed for good");
    pcc_unit_through_the_controller_set(continuing);
    if (::testing::Test::HasFatalFailure()) return;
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

// A 5.1 bed on streams 0 to 5 and one group of two objects (on L and on Rs)
// on streams 6 and 7, presented by one programme with the group `group_cB`
// centibels from the bed.
void poc_unit_through_the_controller_set(int32_t group_cB, bool continuing) {
  zu::testing::ChannelBed bed = zu::testing::ChannelBed::of({0, 1, 2, 3, 4, 5});
  for (uint64_t k = 0; k < 6; ++k) bed.records[k].audio_stream_idx = k;
  vimo_zu_schema_Bed_t bed_record = *bed.as_bed();
  std::vector<vimo_zu_schema_ExtGain_t> gains{{{0, 0}, 0}, {{0, 0}, 0}};
  std::vector<vimo_zu_schema_ExtPosition_t> positions{{speaker(0), 0}, {speaker(5), 0}};
  std::vector<vimo_zu_schema_ExtSpread_t> spreads{{{0, 0, 0}, 0}, {{0, 0, 0}, 0}};
  std::vector<vimo_zu_schema_Object_t> objects(2);
  for (uint64_t j = 0; j < 2; ++j) {
    objects[j].audio_stream_idx = 6 + j;
    objects[j].gains = {1, &gains[j]};
    objects[j].positions = {1, &positions[j]};
    objects[j].spreads = {1, &spreads[j]};
  }
  vimo_zu_schema_ObjectGroup_t group{};
  group.objects = {objects.size(), objects.data()};
  vimo_zu_schema_Config_t config = header_only();
  config.data.beds = {1, &bed_record};
  config.data.object_groups = {1, &group};
  config.header.nr_beds = 1;
  config.header.nr_object_groups = 1;
  vimo_zu_schema_BedReference_t bed_ref{0, {0, -20}, 0};
  vimo_zu_schema_ObjectGroupReference_t group_ref{0, {0, -20 + group_cB}, 0};
  vimo_zu_schema_Program_t program{};
  program.beds = {1, &bed_ref};
  program.object_groups = {1, &group_ref};
  config.data.programs = {1, &program};
  config.header.nr_programs = 1;
  // The encoder renders the group with its gain relative to the bed's.
  const float factor = group_gain_relative_to_bed(group_ref.gain, bed_ref.gain);

  const std::vector<uint32_t> coded{0};
  zu::poc::Settings settings{kBlock, 48000, 0, 0, coded, &config};
  zu::poc::Encoder enc;
  ASSERT_TRUE(enc.configure(settings, {1, 0, 1})) << enc.failure();
  zu::poc::Configuration c;
  c.block_length = kBlock;
  c.sample_rate = 48000;
  c.full_rate = 48000;
  c.config = &config;
  c.objects = {{0, 0, factor}, {0, 1, factor}};
  zu::poc::Decoder reference;
  ASSERT_EQ(reference.initialize(c, decoder::testing::pxc_table()), VIMO_RC_OK);

  std::vector<Element> elements(2);
  elements[0].description = AwcRecord{{0, 6}, 1, 1};
  elements[1].description = PocRecord{{6, 8}, {0, 0}, {}};
  StreamPool pool;
  ASSERT_EQ(pool.configure(memory::Manager::heap(), VIMO_ZU_USER_BS_1024, 48000, kDepth, 8), VIMO_RC_OK);
  UnitDecoder decoder;
  const UnitInfo info{48000, kDepth, kBlock};

  std::mt19937 random(5);
  std::normal_distribution<float> noise(0.0f, 1.0f);
  constexpr uint64_t kUnits = 8;
  // The objects over the run, as coded and as decoded.
  std::vector<std::vector<float>> said(2);
  std::vector<std::vector<float>> heard(2);
  for (uint64_t u = 0; u < kUnits; ++u) {
    // Quiet bed noise and two objects rendered into the bed 10 dB above it.
    streams::details::FloatChannels carrier(kBlock, 48000.0, 24);
    streams::details::FloatStreams input(kBlock, 48000.0, 24);
    for (int32_t id = 0; id < 6; ++id) {
      float* x = carrier.get_or_create(static_cast<vimo_channel_Id_t>(id))->data();
      for (uint64_t k = 0; k < kBlock; ++k) x[k] = 0.02f * noise(random);
    }
    for (uint64_t j = 0; j < 2; ++j) {
      float* x = input.get_or_create(6 + j)->data();
      // As loud in the carrier whatever the group's gain.
      for (uint64_t k = 0; k < kBlock; ++k) x[k] = 0.063f / factor * noise(random);
      said[j].insert(said[j].end(), x, x + kBlock);
    }
    ASSERT_TRUE(enc.render_objects_streams(carrier, input, config)) << enc.failure();
    // The carrier travels in 16 bits; the encoder analyses what it carries.
    std::vector<std::vector<int32_t>> pcm;
    std::array<std::vector<float>, 31> bed_in;
    for (int32_t id = 0; id < 6; ++id) {
      float* x = carrier.get(static_cast<uint64_t>(id))->data();
      std::vector<int32_t> q(kBlock);
      for (uint64_t k = 0; k < kBlock; ++k) {
        q[k] = to_int(x[k]);
        x[k] = static_cast<float>(q[k]) / 32768.0f;
      }
      bed_in[static_cast<uint64_t>(id)].assign(x, x + kBlock);
      pcm.push_back(std::move(q));
    }
    zu::poc::Result result;
    ASSERT_TRUE(enc.analyze_streams(result, carrier, input, config, memory::Manager::heap())) << enc.failure();

    UnitPayload unit;
    add_awc(unit, pcm);
    namespace tx = encoder::pdu::transformation;
    tx::poc::Payload payload;
    payload.is_frequency_resolution_high = true;
    payload.quantisation_step = 1;
    payload.gains = {
        result.shape[0], result.shape[1], result.shape[2], {result.gain_indices.begin(), result.gain_indices.end()}};
    payload.object_groups = {0};
    const std::vector<uint64_t> streams{6, 7};
    tx::poc::PDU pdu(payload, streams, 1);
    encoder::view::View v;
    v.config = &config;
    v.header = config.header;
    ASSERT_TRUE(pdu.payload_bit_size(v, {}).has_value());
    schema::BitWriter w;
    ASSERT_TRUE(pdu.write_payload(w, v, {}));
    unit.add(w.data(), w.byte_size());
    elements[0].location = {PduLocation::kBitPosition, unit.starts[0]};
    elements[1].location = {PduLocation::kBitPosition, unit.starts[1]};
    ASSERT_EQ(decoder.decode(elements, unit.span(), info, nullptr, pool, &config), VIMO_RC_OK) << u;

    // A stand-alone decoder on the same carrier and parameters.
    zu::poc::Payload read;
    {
      std::vector<uint8_t> bytes(w.data(), w.data() + w.byte_size());
      bytes.resize(bytes.size() + bitstream::Reader::kZeroTail, 0);
      bitstream::Reader r;
      ASSERT_TRUE(r.open({bytes.data(), w.byte_size(), bytes.size()}));
      ASSERT_TRUE(parametric::read_poc_payload(r, kBlock, 48000, 2, read));
    }
    zu::poc::Decoder::Buffers restored{};
    for (uint32_t id = 0; id < 6; ++id) restored[id] = bed_in[id].data();
    std::vector<std::vector<float>> expected(2, std::vector<float>(kBlock));
    std::vector<float*> outs{expected[0].data(), expected[1].data()};
    ASSERT_TRUE(reference.configure(read.fine_bands, read.short_frames, read.time_resolution));
    ASSERT_TRUE(reference.run(outs, restored, kBlock, read));

    for (uint32_t id = 0; id < 6; ++id) {
      AudioStream* s = pool.find_used(id);
      ASSERT_NE(s, nullptr);
      ASSERT_TRUE(s->convert_format(AudioStream::kFloat));
      // LFE carries no objects: it is left as decoded, not delayed.
      EXPECT_EQ(s->latency, id == 3 ? 0u : 512u) << id;
      EXPECT_EQ(std::vector<float>(s->floats(), s->floats() + kBlock), bed_in[id]) << id << " unit " << u;
    }
    for (uint64_t j = 0; j < 2; ++j) {
      const AudioStream* s = pool.find_used(6 + j);
      ASSERT_NE(s, nullptr);
      EXPECT_EQ(s->latency, 512u);
      EXPECT_EQ(std::vector<float>(s->floats(), s->floats() + kBlock), expected[j]) << j << " unit " << u;
      double energy = 0.0;
      for (float x : expected[j]) energy += double(x) * x;
      if (u > 0) {
        EXPECT_GT(energy, 0.0) << j;
      }
      heard[j].insert(heard[j].end(), s->floats(), s->floats() + kBlock);
      EXPECT_EQ(decoder.records()[6 + j], (ResamplingRecord{1, 0, 0, 512, 1, 0, 0, 1}));
    }
  }
  // The end of the stream: the objects and the restored bed channels get
  // the half sub-block the core still holds, as a stand-alone decoder
  // flushes it; the LFE, which carries no objects, is not touched.
  {
    std::array<std::vector<float>, 31> bed_tail;
    zu::poc::Decoder::Buffers restored{};
    for (uint32_t id = 0; id < 6; ++id) {
      bed_tail[id].assign(512, 0.0f);
      restored[id] = bed_tail[id].data();
    }
    std::vector<std::vector<float>> objects(2, std::vector<float>(512));
    std::vector<float*> outs{objects[0].data(), objects[1].data()};
    ASSERT_TRUE(reference.flush(outs, restored, 512, continuing));
    ASSERT_EQ(decoder.finish(info, nullptr, pool, continuing), VIMO_RC_OK);
    for (uint32_t id = 0; id < 6; ++id) {
      AudioStream* s = pool.find_used(id);
      if (id == 3) {
        EXPECT_EQ(s, nullptr);
        continue;
      }
      ASSERT_NE(s, nullptr) << id;
      EXPECT_EQ(s->latency, 512u);
      EXPECT_EQ(std::vector<float>(s->floats(), s->floats() + 512), bed_tail[id]) << id;
    }
    for (uint64_t j = 0; j < 2; ++j) {
      const AudioStream* s = pool.find_used(6 + j);
      ASSERT_NE(s, nullptr);
      EXPECT_EQ(std::vector<float>(s->floats(), s->floats() + 512), objects[j]) << j;
      double energy = 0.0;
      for (float x : objects[j]) energy += double(x) * x;
      EXPECT_GT(energy, 0.0) << j;
      const ResamplingRecord want =
          continuing ? ResamplingRecord{1, 1, -1024, 512, 1, 0, 0x37, 1} : ResamplingRecord{1, 1, 0, 512, 1, 0, 0, 1};
      EXPECT_EQ(decoder.records()[6 + j], want);
    }
  }
  // Each object comes back from the carrier, 512 samples late, at its own
  // level whatever the group's gain. The header here holds no metadata
  // subblocks: the object coder still renders the objects into the carrier
  // (one subblock), as its parameters claim.
  for (uint64_t j = 0; j < 2; ++j) {
    double xy = 0.0, xx = 0.0, yy = 0.0;
    for (uint64_t i = kBlock; i + 512 < heard[j].size(); ++i) {
      const double x = said[j][i];
      const double y = heard[j][i + 512];
      xy += x * y;
      xx += x * x;
      yy += y * y;
    }
    EXPECT_GT(xy / std::sqrt(xx * yy), 0.9) << j;
    EXPECT_NEAR(10.0 * std::log10(yy / xx), 0.0, 1.5) << j;
  }
  // The plan: the carrier variant (holding the group mixed in) and a copy
  // derived from it without the group that needs the objects; the group's
  // variant is derived from the carrier.
  const VariantRow& row = decoder.store().bed_rows()[0];
  ASSERT_EQ(row.variants.size(), 2u);
  EXPECT_EQ(row.variants[0].object_groups, std::vector<uint64_t>{0});
  EXPECT_TRUE(row.variants[1].object_groups.empty());
  ASSERT_TRUE(row.variants[1].link.has_value());
  EXPECT_EQ(row.variants[1].link->variant, 0u);
  ASSERT_EQ(row.variants[1].dependencies.size(), 1u);
  EXPECT_EQ(row.variants[1].dependencies[0].kind, 1);
  const Variant& objects_variant = decoder.store().object_rows()[0].variants.at(0);
  ASSERT_TRUE(objects_variant.link.has_value());
  EXPECT_EQ(objects_variant.link->row, 0u);
  EXPECT_EQ(objects_variant.present, 1u);
}

TEST(ParametricElements, APocUnitDecodesObjectsAndTheRestoredBedThroughTheControllerSet) {
  for (const int32_t group_cB : {0, -60, 40}) {
    SCOPED_TRACE(group_cB);
    poc_unit_through_the_controller_set(group_cB, false);
    if (::testing::Test::HasFatalFailure()) return;
  }
  // Closed before a seamless switch: the same tails (nothing was handed
  // over on the bed channels to add them to), the records naming the
  // carrier channels.
  poc_unit_through_the_controller_set(0, true);
}

TEST(ParametricElements, ObjectGroupsOfAStreamRange) {
  std::vector<vimo_zu_schema_Object_t> a(2), b(1);
  a[0].audio_stream_idx = 4;
  a[1].audio_stream_idx = 5;
  b[0].audio_stream_idx = 6;
  std::vector<vimo_zu_schema_ObjectGroup_t> groups(2);
  groups[0].objects = {b.size(), b.data()};
  groups[1].objects = {a.size(), a.data()};
  vimo_zu_schema_Config_t config{};
  config.data.object_groups = {groups.size(), groups.data()};
  using transformation::poc::object_groups_of;
  EXPECT_EQ(object_groups_of(config, {4, 7}), (std::vector<uint32_t>{1, 0}));
  EXPECT_EQ(object_groups_of(config, {6, 7}), (std::vector<uint32_t>{0}));
  // Ranges the groups do not cover exactly.
  for (StreamRange r : {StreamRange{4, 5}, StreamRange{4, 8}, StreamRange{5, 7}, StreamRange{3, 7}, StreamRange{4, 4}})
    EXPECT_FALSE(object_groups_of(config, r).has_value()) << r.begin << " " << r.end;
}

// The element-side set-up steps refuse what they cannot set a core up for.
TEST(ParametricElements, CoreSetUpRefusesWhatItCannotServe) {
  pcc::testing::Bed bed = seven_one_four();
  zu::pcc::Settings settings;
  settings.block_length = kBlock;
  settings.sample_rate = 48000;
  settings.original_variant_ix = 0;
  settings.carrier_variant_ix = 1;
  zu::pcc::Decoder pcc_core;
  const memory::Manager heap = memory::Manager::heap();
  EXPECT_EQ(decoder::pcc::configure_core(pcc_core, settings, decoder::testing::pxc_table(), {}, heap), VIMO_RC_ERROR)
      << "no bed";
  vimo_zu_schema_Bed_t ambisonic{};
  ambisonic.config.tag = VIMO_ZU_SCHEMA_BED_CONFIG_Ambisonics;
  settings.bed = &ambisonic;
  EXPECT_EQ(decoder::pcc::configure_core(pcc_core, settings, decoder::testing::pxc_table(), {}, heap), VIMO_RC_ERROR);
  settings.bed = bed.as_bed();
  EXPECT_EQ(decoder::pcc::configure_core(pcc_core, settings, decoder::testing::pxc_table(), {10, 1}, heap), VIMO_RC_OK);
  EXPECT_EQ(pcc_core.core().parametric_count(), 10u);

  vimo_zu_schema_Config_t config = header_only();
  config.data.beds = {1, const_cast<vimo_zu_schema_Bed_t*>(bed.as_bed())};
  const uint32_t groups[] = {0};
  decoder::poc::CoreSettings poc_settings;
  poc_settings.frame_samples = kBlock;
  poc_settings.base_rate = 48000;
  poc_settings.config = &config;
  poc_settings.groups = groups;
  zu::poc::Decoder poc_core;
  std::vector<uint64_t> streams{99};
  EXPECT_EQ(decoder::poc::configure_core(poc_core, poc_settings, nullptr, streams), VIMO_RC_ERROR) << "no table";
  EXPECT_TRUE(streams.empty());
  EXPECT_EQ(decoder::poc::configure_core(poc_core, poc_settings, &decoder::testing::pxc_table(), streams),
            VIMO_RC_ERROR)
      << "no such group";
  poc_settings.groups = {};
  EXPECT_EQ(decoder::poc::configure_core(poc_core, poc_settings, &decoder::testing::pxc_table(), streams),
            VIMO_RC_ERROR)
      << "no groups";
}

// Object streams are claimed fresh for every step, one per object in the
// core's order; a slot another element filled fails the step.
TEST(ParametricElements, ObjectStreamsAreBoundInTheCoresOrder) {
  StreamPool pool;
  ASSERT_EQ(pool.configure(memory::Manager::heap(), VIMO_ZU_USER_BS_1024, 96000, kDepth, 8), VIMO_RC_OK);
  pool.reset(kBlock);
  const decoder::transformation::ParametricRate rate{2, 48000, 512, kDepth};
  const uint64_t objects[] = {7, 2};
  std::vector<float*> pointers{nullptr, nullptr, nullptr};
  const auto view = transformation::poc::bind_object_streams(rate, 0, 512, pool, objects, pointers);
  ASSERT_TRUE(view.has_value());
  EXPECT_EQ(view->samples, 512u);
  EXPECT_EQ(view->sample_rate, 48000u);
  EXPECT_EQ(view->bit_depth, int32_t{kDepth});
  ASSERT_EQ(pointers.size(), 2u);
  for (uint64_t j = 0; j < 2; ++j) {
    AudioStream* s = pool.find_used(objects[j]);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(pointers[j], s->floats());
    EXPECT_EQ(s->sample_count, 512u);
    EXPECT_EQ(s->rate_divisor, 2u);
    EXPECT_EQ(s->latency, 512u);
  }
  // The slots are taken now.
  EXPECT_FALSE(transformation::poc::bind_object_streams(rate, 0, 512, pool, objects, pointers).has_value());
  EXPECT_FALSE(transformation::poc::bind_object_streams(rate, 0, 512, pool, std::vector<uint64_t>{8}, pointers))
      << "beyond the pool";
}

}  // namespace comp_zu_decoder_pcc_processor_test
}  // namespace vimo::zu::decoder::pdu
