/*
 * Drives the decoder end to end with 5.1 units written in memory, through the Decoder class and
 * through the published function table, and compares what comes out with the samples that went in.
 * The usual path is to write a unit from generated samples, then set_buffer, decode and render,
 * with a flush at the end for the frames still held back. Output lags input by the latency, so
 * input sample i is looked up at kLatency + i. Other tests make calls out of order or pass damaged
 * units and bad track lists, and check the codes and that decoding can go on.
 */
#include "comp/zu/decoder/api/decoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "comp/zu/decoder/api/decoder_api.h"
#include "comp/zu/decoder/core/take_unit.h"
#include "comp/zu/round_trip/decoder/testing/bed_stream.h"
#include "comp/zu/user/block_builder.h"
#include "comp/zu/user/testing/block_text.h"

namespace vimo::zu::decoder {
namespace comp_zu_decoder_api_decoder_test {

// One bit per channel 0..5. Bit 3 is the LFE, which the layout test clears to get 0x37.
constexpr uint32_t kFiveOne = 0x3f;
constexpr uint32_t kBlock = 1024;
// One block and 256 frames: the first unit renders as pure silence, and the second begins with 256
// silent frames before the first input sample appears.
constexpr uint32_t kLatency = 1280;  // 1024-sample blocks at 48 kHz

// A 24-bit 5.1 stream written unit by unit.
class StreamWriter {
 public:
  // The next unit's samples, per stream.
  std::vector<std::vector<int32_t>> next_pcm() {
    // The phases carry over from call to call, so each tone runs on smoothly across unit
    // boundaries. Tone and noise together stay within 2^21 + 128, far below the 24-bit limit of
    // 2^23 - 1.
    std::vector<std::vector<int32_t>> pcm(6, std::vector<int32_t>(kBlock));
    for (uint32_t k = 0; k < 6; ++k) {
      for (auto& v : pcm[k]) {
        // Stream k turns k + 1 times as fast as stream 0, so the streams differ and swapped
        // channels would fail the comparisons.
        phase_[k] += 0.01 * (k + 1);
        v = static_cast<int32_t>(std::sin(phase_[k]) * (1 << 21)) + static_cast<int32_t>(rng_() % 257) - 128;
      }
    }
    pcm[2][0] = (1 << 23) - 1;  // full scale both ways survives
    pcm[3][1] = -(1 << 23);
    return pcm;
  }

  // A damaged unit still passes set_buffer and is refused only by decode; the tests of refused
  // units depend on that split.
  std::vector<uint8_t> unit(const std::vector<std::vector<int32_t>>& pcm, bool damage = false) {
    return stream_.unit(pcm, damage);
  }

 private:
  testing::BedStream stream_{{0, 1, 2, 3, 4, 5}, 24};
  double phase_[6] = {};
  // The seed is fixed and the phases start at zero, so every writer hands out the same sequence of
  // samples and a failure can be repeated.
  std::mt19937 rng_{5};
};

// target_device keeps its default. The setter tests count on that default being a device for which
// binaural rendering is refused.
StaticParameters five_one() {
  StaticParameters p;
  p.channel_layout = kFiveOne;
  p.sample_type = VIMO_AUDIO_SAMPLE_TYPE_INT32;
  p.bit_depth = 24;
  return p;
}

// Reads n frames of every channel of the layout through `render`.
template <typename Render>
vimo_ReturnCode_t read_frames(Render&& render, uint32_t n, std::vector<std::vector<int32_t>>& out) {
  vimo_Frames_void_t frames{};
  frames.frame_size = n;
  frames.sample_rate = 48000;
  frames.bit_depth = 24;
  frames.sample_type = VIMO_AUDIO_SAMPLE_TYPE_INT32;
  // Each call renders into new zeroed buffers, one per channel, and copies them over only on
  // success. A refused render therefore leaves `out` as it was, and later comparisons by index
  // still line up.
  std::vector<std::vector<int32_t>> buffers(6, std::vector<int32_t>(n));
  for (uint32_t c = 0; c < 6; ++c) frames.channels[c] = buffers[c].data();
  const vimo_ReturnCode_t rc = render(frames);
  if (rc == VIMO_RC_OK) {
    // On the first call this makes six empty channels; afterwards it changes nothing, so
    // successive reads join into one signal per channel.
    out.resize(6);
    for (uint32_t c = 0; c < 6; ++c) out[c].insert(out[c].end(), buffers[c].begin(), buffers[c].end());
  }
  return rc;
}

// Asking for more frames than are available is an error and not a short read, so callers pass
// frames_available() or a count they know is ready.
vimo_ReturnCode_t read(Decoder& d, uint32_t n, std::vector<std::vector<int32_t>>& out) {
  return read_frames([&](vimo_Frames_void_t& f) { return d.render(f); }, n, out);
}

// Hands unit u's bytes to the decoder, decodes them and appends what can be
// read to `out`.
void decode_unit(Decoder& d, const std::vector<uint8_t>& bytes, size_t u, std::vector<std::vector<int32_t>>& out) {
  // A failed ASSERT leaves only this function, so callers wrap the call in ASSERT_NO_FATAL_FAILURE
  // to end the test too. A temporary passed as `bytes` lives until this function returns, which
  // covers both set_buffer and decode.
  ASSERT_EQ(d.set_buffer(bytes.data(), bytes.size(), nullptr, nullptr), VIMO_RC_OK) << u;
  const vimo_ReturnCode_t rc = d.decode();
  ASSERT_EQ(rc, VIMO_RC_OK) << u << " " << return_code_text(rc);
  ASSERT_EQ(read(d, static_cast<uint32_t>(d.frames_available()), out), VIMO_RC_OK) << u;
}

// Flushes the decoder and appends the rest to `out`.
void flush_into(Decoder& d, std::vector<std::vector<int32_t>>& out) {
  // With every unit's output already read, what the flush releases is the delayed tail. Without it
  // the last kLatency input samples would never come out.
  ASSERT_EQ(d.flush(), VIMO_RC_OK);
  ASSERT_EQ(read(d, static_cast<uint32_t>(d.frames_available()), out), VIMO_RC_OK);
}

// Three units render 3 * 1024 = 3072 frames and the flush adds 1280, so each channel ends with
// 4352. The last input sample, 3071, then lands on the last output index, 1280 + 3071 = 4351.
TEST(ZuDecoder, AWrittenStreamDecodesToItsSamplesAfterTheLatency) {
  StreamWriter writer;
  Decoder d;
  ASSERT_EQ(d.initialize(five_one()), VIMO_RC_OK);
  // The latency reads 0 until a unit has been decoded, so a caller cannot use it to plan ahead of
  // the stream.
  EXPECT_EQ(d.latency(), 0u);
  std::vector<std::vector<int32_t>> in(6), out;
  for (int u = 0; u < 3; ++u) {
    const auto pcm = writer.next_pcm();
    for (uint32_t k = 0; k < 6; ++k) in[k].insert(in[k].end(), pcm[k].begin(), pcm[k].end());
    const auto bytes = writer.unit(pcm);
    user::Block block{};
    ASSERT_EQ(d.set_buffer(bytes.data(), bytes.size(), nullptr, &block), VIMO_RC_OK) << u;
    // The user block is filled by set_buffer alone; decode has not run yet.
    EXPECT_EQ(block.block_size, kBlock);
    EXPECT_EQ(block.block_size_id, VIMO_ZU_USER_BS_1024);
    const vimo_ReturnCode_t rc = d.decode();
    ASSERT_EQ(rc, VIMO_RC_OK) << return_code_text(rc);
    EXPECT_EQ(d.frames_available(), kBlock);
    // A unit read in two halves.
    ASSERT_EQ(read(d, 300, out), VIMO_RC_OK);
    // The 724 frames left by the first read must still be queued and in order. An offset lost
    // between the two renders would show up in the sample comparison at the end.
    ASSERT_EQ(read(d, kBlock - 300, out), VIMO_RC_OK);
    EXPECT_EQ(d.frames_available(), 0u);
  }
  EXPECT_EQ(d.latency(), kLatency);
  ASSERT_EQ(d.flush(), VIMO_RC_OK);
  // Nothing was left unread before the flush, so the count is the latency exactly.
  EXPECT_EQ(d.frames_available(), kLatency);
  ASSERT_EQ(read(d, kLatency, out), VIMO_RC_OK);
  ASSERT_EQ(out[0].size(), 3 * kBlock + kLatency);
  for (uint32_t k = 0; k < 6; ++k) {
    // Both comparisons are exact: the delay has to be true zeros, and the samples have to return
    // bit for bit, the two full-scale ones included.
    for (uint32_t i = 0; i < kLatency; ++i) ASSERT_EQ(out[k][i], 0) << k << " " << i;
    for (uint32_t i = 0; i < 3 * kBlock; ++i) ASSERT_EQ(out[k][kLatency + i], in[k][i]) << k << " " << i;
  }
  // Headroom reads back once a unit is decoded.
  v1::ChannelHeadroom h;
  ASSERT_EQ(d.get_channel_headroom(3, h), VIMO_RC_OK);
  EXPECT_EQ(h.in_output_layout, 1u);
  EXPECT_EQ(h.carried_by_stream, 1u);
  EXPECT_EQ(d.get_channel_headroom(31, h), VIMO_ZU_V1_DECODER_RC_CHANNEL_INVALID);
}

// Units whose configurations alternate (one bit apart, each with its own
// stream-switch value), then repeat, then change again: every unit decodes
// to its own samples, as in a stream of one configuration.
TEST(ZuDecoder, AlternatingAndRepeatedConfigurationsDecodeEveryUnitToItsSamples) {
  struct Step {
    uint32_t subblocks;
    uint16_t stream_switch;
  };
  // The counts alternate over the first four units, then 2 holds for the values 4 to 6 and 4 for 7
  // and 8, and 1 appears once between 4s. The switch values rise from 1 to 10, so no two units
  // share one even where the count repeats.
  const std::vector<Step> steps = {{4, 1}, {2, 2}, {4, 3}, {2, 4}, {2, 5}, {2, 6}, {4, 7}, {4, 8}, {1, 9}, {4, 10}};
  testing::BedStream stream({0, 1, 2, 3, 4, 5}, 24);
  // Used for its samples only. The units come from `stream`, whose header the loop has to edit
  // before each one is written.
  StreamWriter source;
  Decoder d;
  ASSERT_EQ(d.initialize(five_one()), VIMO_RC_OK);
  std::vector<std::vector<int32_t>> in(6), out;
  for (size_t u = 0; u < steps.size(); ++u) {
    stream.header().nr_subblocks = static_cast<uint8_t>(steps[u].subblocks);
    stream.header().stream_switch = {1, steps[u].stream_switch};
    const auto pcm = source.next_pcm();
    for (uint32_t k = 0; k < 6; ++k) in[k].insert(in[k].end(), pcm[k].begin(), pcm[k].end());
    ASSERT_NO_FATAL_FAILURE(decode_unit(d, stream.unit(pcm), u, out));
  }
  ASSERT_NO_FATAL_FAILURE(flush_into(d, out));
  const uint64_t total = steps.size() * kBlock;
  // Guards the indexing below: the last sample read is at kLatency + total - 1.
  ASSERT_GE(out[0].size(), kLatency + total);
  for (uint32_t k = 0; k < 6; ++k)
    for (uint64_t i = 0; i < total; ++i) ASSERT_EQ(out[k][kLatency + i], in[k][i]) << k << " " << i;
}

// Units whose configurations change between units and back (loudness
// levels brought, left out until they expire and brought again): every
// unit decodes to its own samples, and the user block each unit gives is
// the one a builder given every configuration afresh (told no
// configuration ids) builds.
TEST(ZuDecoder, ConfigurationsThatChangeAndComeBackGiveTheBlocksOfFreshBuilds) {
  struct Step {
    int kind;  // 0 no loudness, 1 integrated and momentary, 2 another integrated
    int units;
  };
  // Loudness is absent for runs of 8, 62, 4 and 3 units, so it comes back after short and long
  // gaps, sometimes with the same levels and sometimes with others. That makes 89 units in all.
  const std::vector<Step> steps = {{1, 3}, {0, 8}, {1, 2}, {0, 62}, {2, 3}, {1, 3}, {0, 4}, {2, 1}, {0, 3}};
  testing::BedStream stream({0, 1, 2, 3, 4, 5}, 24);
  StreamWriter source;
  Decoder d;
  ASSERT_EQ(d.initialize(five_one()), VIMO_RC_OK);
  // The reference: each unit's configurations as a parser reads them,
  // built without their ids.
  StreamParser parser;
  PendingResult parsed;
  // The callback moves each parsed unit into `parsed`, which it holds by reference. take_unit
  // below is given both the parser and `parsed` and hands the result out through `unit`.
  ASSERT_EQ(parser.initialize(
                3, [&parsed](ParsedUnit&& r) { hand_over_result(parsed, std::move(r)); }, true),
            VIMO_RC_OK);
  user::BlockBuilder fresh;
  ASSERT_EQ(fresh.reset(memory::Manager::heap()), VIMO_RC_OK);
  std::vector<std::vector<int32_t>> in(6), out;
  int u = 0;
  for (const Step& step : steps) {
    for (int k = 0; k < step.units; ++k, ++u) {
      vimo_zu_schema_Program_t& program = stream.program();
      // The program outlives the unit, so it is cleared each time; otherwise a unit of kind 0
      // would still carry the levels of the run before it.
      program.loudness = {};
      if (step.kind != 0) {
        program.loudness.valid = 1;
        program.loudness.value.standard = VIMO_ZU_USER_LOUDNESS_STANDARD_EBU_R_128;
        auto& set = program.loudness.value.programme_data_set;
        set.valid = 1;
        // Index 0 holds the integrated level and index 3 the momentary one. Kind 2 leaves index 3
        // cleared, so kinds 1 and 2 differ in which levels are present and not just in a value.
        set.value.levels[0] = {1, step.kind == 1 ? -20.0f : -23.0f};
        if (step.kind == 1) set.value.levels[3] = {1, -9.0f};
      }
      const auto pcm = source.next_pcm();
      for (uint32_t c = 0; c < 6; ++c) in[c].insert(in[c].end(), pcm[c].begin(), pcm[c].end());
      const auto bytes = stream.unit(pcm);
      user::Block block{};
      ASSERT_EQ(d.set_buffer(bytes.data(), bytes.size(), nullptr, &block), VIMO_RC_OK) << u;
      std::optional<DecodedUnit> unit;
      ASSERT_EQ(take_unit(parser, parsed, bytes.data(), bytes.size(), unit), VIMO_RC_OK) << u;
      // The reference builder keeps what earlier units built and starts over only at a unit whose
      // continuity status is 0. Clearing it for every unit would drop configurations that a unit
      // does not repeat.
      if (unit->continuity_status == 0) ASSERT_EQ(fresh.clear(), VIMO_RC_OK);
      for (const UnitConfig& c : unit->configs) ASSERT_EQ(fresh.build(c.entry.config), VIMO_RC_OK) << u;
      user::Block expected = fresh.block();
      // The builder sees configurations only, so the block size is taken from the decoder's block
      // and is not itself under test here.
      expected.block_size = block.block_size;
      // EXPECT lets the loop go on, so one run shows every unit whose block differs, with both
      // blocks printed as text.
      EXPECT_EQ(user::testing::block_text(block), user::testing::block_text(expected)) << "unit " << u;
      const vimo_ReturnCode_t rc = d.decode();
      ASSERT_EQ(rc, VIMO_RC_OK) << u << " " << return_code_text(rc);
      ASSERT_EQ(read(d, static_cast<uint32_t>(d.frames_available()), out), VIMO_RC_OK) << u;
    }
  }
  ASSERT_EQ(d.flush(), VIMO_RC_OK);
  ASSERT_EQ(read(d, static_cast<uint32_t>(d.frames_available()), out), VIMO_RC_OK);
  const uint64_t total = static_cast<uint64_t>(u) * kBlock;
  ASSERT_GE(out[0].size(), kLatency + total);
  for (uint32_t k = 0; k < 6; ++k)
    for (uint64_t i = 0; i < total; ++i) ASSERT_EQ(out[k][kLatency + i], in[k][i]) << k << " " << i;
}

// Units whose bed layout changes while their elements (the coded streams)
// stay: all six channels, a second variant without the LFE, the LFE left
// out, and back, in runs of different lengths. Every frame comes out as a
// decoder given only units of that frame's layout gives it.
TEST(ZuDecoder, ALayoutThatChangesWhileTheElementsStayDecodesAsInAStreamOfThatLayout) {
  // 0: the 5.1 bed; 1: the bed and a variant without the LFE; 2: the bed
  // without the LFE (its stream still coded).
  std::vector<vimo_zu_schema_Channel_t> five;
  // The bed keeps a pointer to the channels in `five` until the unit is written, which is why that
  // vector lives outside the lambda. Every call refills it, so the layout has to be set again
  // before each unit.
  const auto set_layout = [&five](testing::BedStream& stream, int kind) {
    auto& bed = stream.bed().config.channels;
    bed.variants.count = kind == 1 ? 2 : 1;
    // 0x3f without bit 3 is 0x37. Entry 1 is written for every kind, but the count above makes it
    // part of the bed only for kind 1.
    bed.variants.data[0] = kind == 2 ? kFiveOne & ~(1u << 3) : kFiveOne;
    bed.variants.data[1] = kFiveOne & ~(1u << 3);
    // Bit v of the mask puts a channel into variant v. With two variants the LFE gets 1, the first
    // only, and the others get 3, both; with one variant every channel gets 1.
    for (vimo_zu_schema_Channel_t& c : stream.channels()) c.variant_mask = c.id == 3 || kind != 1 ? 1u : 3u;
    // The copies are taken after the masks are set; the other way round they would carry the masks
    // of the previous layout.
    five.clear();
    for (const vimo_zu_schema_Channel_t& c : stream.channels())
      if (c.id != 3) five.push_back(c);
    // Only the list of the bed's channels shrinks for kind 2. The stream still codes six signals,
    // so the elements do not change with the layout.
    bed.channels = kind == 2 ? decltype(bed.channels){five.size(), five.data()}
                             : decltype(bed.channels){stream.channels().size(), stream.channels().data()};
  };
  struct Run {
    int kind;
    int units;
  };
  // The order contains all six possible switches from one kind to another, and runs of one to four
  // units, 20 units in total.
  const std::vector<Run> runs = {{0, 3}, {2, 2}, {0, 2}, {1, 3}, {2, 1}, {1, 1}, {0, 4}, {2, 3}, {0, 1}};
  int total_units = 0;
  for (const Run& r : runs) total_units += r.units;
  StreamWriter source;
  std::vector<std::vector<std::vector<int32_t>>> pcm;
  // The samples are drawn once, so the mixed stream and the three plain ones carry the same input,
  // and any difference in output comes from the layout.
  for (int u = 0; u < total_units; ++u) pcm.push_back(source.next_pcm());
  // Decodes the units, unit u in layout kind_of(u); what came out, per channel.
  const auto decode = [&](const std::function<int(int)>& kind_of, std::vector<std::vector<int32_t>>& out) {
    testing::BedStream stream({0, 1, 2, 3, 4, 5}, 24);
    Decoder d;
    ASSERT_EQ(d.initialize(five_one()), VIMO_RC_OK);
    for (int u = 0; u < total_units; ++u) {
      set_layout(stream, kind_of(u));
      ASSERT_NO_FATAL_FAILURE(decode_unit(d, stream.unit(pcm[u]), static_cast<size_t>(u), out));
    }
    ASSERT_NO_FATAL_FAILURE(flush_into(d, out));
  };
  // One entry per unit: the runs {0, 3}, {2, 2} become 0, 0, 0, 2, 2, and so on.
  std::vector<int> kinds;
  for (const Run& r : runs)
    for (int k = 0; k < r.units; ++k) kinds.push_back(r.kind);
  std::vector<std::vector<int32_t>> changing;
  decode([&](int u) { return kinds[u]; }, changing);
  std::vector<std::vector<int32_t>> alone[3];
  // Three reference decodes, each with a new stream and a new decoder that see a single layout
  // from start to end.
  for (int kind = 0; kind < 3; ++kind) decode([kind](int) { return kind; }, alone[kind]);
  const uint64_t total = static_cast<uint64_t>(total_units) * kBlock;
  ASSERT_GE(changing[0].size(), kLatency + total);
  for (int kind = 0; kind < 3; ++kind) ASSERT_EQ(alone[kind][0].size(), changing[0].size());
  for (uint32_t k = 0; k < 6; ++k) {
    for (uint64_t i = 0; i < total; ++i) {
      // Input frame i belongs to unit i / 1024: frame 3100 is in unit 3, the first of kind 2, so
      // it is compared with alone[2].
      const int kind = kinds[i / kBlock];
      ASSERT_EQ(changing[k][kLatency + i], alone[kind][k][kLatency + i]) << "channel " << k << " frame " << i;
    }
  }
  // The layouts differ where it shows: without the LFE, the LFE is silent.
  for (uint64_t i = 0; i < total; ++i) ASSERT_EQ(alone[2][3][kLatency + i], 0) << i;
  // Ties the references to the real input. Without this check the mixed and plain streams could
  // agree with each other and both be wrong.
  for (uint32_t k = 0; k < 6; ++k)
    for (uint64_t i = 0; i < total; ++i)
      ASSERT_EQ(alone[0][k][kLatency + i], pcm[i / kBlock][k][i % kBlock]) << k << " " << i;
}

// Each case has a decoder of its own and goes on after a refused call, so it also tests that a
// refusal changes nothing: decode still works after a second set_buffer, and so does render after
// one that asked for too much.
TEST(ZuDecoder, CallFlow) {
  StreamWriter writer;
  const auto unit = writer.unit(writer.next_pcm());
  enum Op { kSet, kDecode, kFlush, kRender, kRenderTooMany, kHeadroom };
  struct Case {
    const char* name;
    std::vector<std::pair<Op, vimo_ReturnCode_t>> steps;
  } cases[] = {
      {"decode right after construct", {{kDecode, VIMO_ZU_V1_DECODER_RC_UNSUPPORTED_CALL_FLOW}}},
      {"render right after construct", {{kRender, VIMO_ZU_V1_DECODER_RC_UNSUPPORTED_CALL_FLOW}}},
      {"headroom before a decode", {{kHeadroom, VIMO_ZU_V1_DECODER_RC_UNSUPPORTED_CALL_FLOW}}},
      {"flush before decode",
       {{kSet, VIMO_RC_OK}, {kFlush, VIMO_ZU_V1_DECODER_RC_UNSUPPORTED_CALL_FLOW}, {kDecode, VIMO_RC_OK}}},
      {"a second set_buffer",
       {{kSet, VIMO_RC_OK}, {kSet, VIMO_ZU_V1_DECODER_RC_UNSUPPORTED_CALL_FLOW}, {kDecode, VIMO_RC_OK}}},
      {"flush twice",
       {{kSet, VIMO_RC_OK},
        {kDecode, VIMO_RC_OK},
        {kFlush, VIMO_RC_OK},
        {kFlush, VIMO_ZU_V1_DECODER_RC_UNSUPPORTED_CALL_FLOW}}},
      {"render beyond the available frames",
       {{kSet, VIMO_RC_OK},
        {kDecode, VIMO_RC_OK},
        {kRenderTooMany, VIMO_ZU_V1_DECODER_RC_BUFFER_UNDERFLOW},
        {kRender, VIMO_RC_OK}}},
      {"decode twice",
       {{kSet, VIMO_RC_OK}, {kDecode, VIMO_RC_OK}, {kDecode, VIMO_ZU_V1_DECODER_RC_UNSUPPORTED_CALL_FLOW}}},
      {"the stream goes on after a flush",
       {{kSet, VIMO_RC_OK},
        {kDecode, VIMO_RC_OK},
        {kFlush, VIMO_RC_OK},
        {kSet, VIMO_RC_OK},
        {kDecode, VIMO_RC_OK},
        {kRender, VIMO_RC_OK}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Decoder d;
    ASSERT_EQ(d.initialize(five_one()), VIMO_RC_OK);
    for (const auto& [op, want] : c.steps) {
      vimo_ReturnCode_t rc = VIMO_RC_OK;
      std::vector<std::vector<int32_t>> out;
      v1::ChannelHeadroom h;
      switch (op) {
        case kSet:
          rc = d.set_buffer(unit.data(), unit.size(), nullptr, nullptr);
          break;
        case kDecode:
          rc = d.decode();
          break;
        case kFlush:
          rc = d.flush();
          break;
        case kRender:
          // Before any decode there are no frames, so the request is for zero of them, and the
          // refusal expected there is about the order of calls, not the amount.
          rc = read(d, static_cast<uint32_t>(d.frames_available()), out);
          break;
        case kRenderTooMany: {
          // One frame too many must take none at all: with 1024 queued, a request for 1025 fails
          // and leaves 1024.
          const uint64_t before = d.frames_available();
          rc = read(d, static_cast<uint32_t>(before + 1), out);
          EXPECT_EQ(d.frames_available(), before);
          break;
        }
        case kHeadroom:
          rc = d.get_channel_headroom(0, h);
          break;
      }
      // The number printed is the value of the Op, from 0 for kSet to 5 for kHeadroom, not the
      // position of the step in its case.
      EXPECT_EQ(rc, want) << "step " << op;
    }
  }
}

TEST(ZuDecoder, GarbageAndTruncatedBuffersGiveACodeAndTheNextUnitDecodes) {
  StreamWriter writer;
  const auto pcm = writer.next_pcm();
  const auto unit = writer.unit(pcm);
  std::vector<std::vector<uint8_t>> bad = {
      std::vector<uint8_t>(unit.begin(), unit.begin() + static_cast<std::ptrdiff_t>(unit.size() / 2)),
      std::vector<uint8_t>(100, 0x5a),
      std::vector<uint8_t>(unit.begin(), unit.begin() + 9),
  };
  // A well-framed packet whose configuration bytes are noise.
  bad.push_back(testing::make_frame(1, std::vector<uint8_t>(64, 0xc3)));
  // A readable unit whose waveform payload is noise.
  bad.push_back(writer.unit(pcm, true));
  // One decoder takes all the bad buffers in turn, with a valid unit after each, so damage that
  // builds up over several refusals would show as well.
  Decoder d;
  ASSERT_EQ(d.initialize(five_one()), VIMO_RC_OK);
  EXPECT_EQ(d.set_buffer(nullptr, 10, nullptr, nullptr), VIMO_ZU_V1_DECODER_RC_BUFFER_INVALID);
  EXPECT_EQ(d.set_buffer(unit.data(), 0, nullptr, nullptr), VIMO_ZU_V1_DECODER_RC_BUFFER_INVALID);
  for (const auto& b : bad) {
    SCOPED_TRACE(b.size());
    // Either set_buffer or decode fails with a code; the instance takes the
    // valid unit next.
    const vimo_ReturnCode_t rc = d.set_buffer(b.data(), b.size(), nullptr, nullptr);
    if (rc == VIMO_RC_OK) {
      EXPECT_NE(d.decode(), VIMO_RC_OK);
    } else {
      // A buffer refused this early has to say what was wrong with it; the general error code does
      // not count.
      EXPECT_NE(rc, VIMO_RC_ERROR) << "a specific code";
    }
    // In the kBufferSet state another set_buffer is refused, so a bad buffer that left the decoder
    // there would block the valid unit that follows.
    EXPECT_NE(d.call_flow(), Decoder::kBufferSet);
    ASSERT_EQ(d.set_buffer(unit.data(), unit.size(), nullptr, nullptr), VIMO_RC_OK);
    ASSERT_EQ(d.decode(), VIMO_RC_OK);
    // Reading empties the queue before the next bad buffer. Only the return codes matter here; the
    // samples are not compared.
    std::vector<std::vector<int32_t>> out;
    ASSERT_EQ(read(d, static_cast<uint32_t>(d.frames_available()), out), VIMO_RC_OK);
  }
}

// A refused unit after units that decoded ends nothing: the flush still
// hands out the frames of the good units, the same as without it.
TEST(ZuDecoder, FlushAfterARefusedUnitHandsOutTheGoodUnits) {
  // The pass without a refused unit is the control: both passes have to meet the same length and
  // the same samples.
  for (const bool refusedLast : {false, true}) {
    SCOPED_TRACE(refusedLast ? "a refused unit before the flush" : "no refused unit");
    StreamWriter writer;
    Decoder d;
    ASSERT_EQ(d.initialize(five_one()), VIMO_RC_OK);
    std::vector<std::vector<int32_t>> in(6), out;
    for (int u = 0; u < 2; ++u) {
      const auto pcm = writer.next_pcm();
      for (uint32_t k = 0; k < 6; ++k) in[k].insert(in[k].end(), pcm[k].begin(), pcm[k].end());
      const auto bytes = writer.unit(pcm);
      ASSERT_EQ(d.set_buffer(bytes.data(), bytes.size(), nullptr, nullptr), VIMO_RC_OK);
      ASSERT_EQ(d.decode(), VIMO_RC_OK);
      ASSERT_EQ(read(d, static_cast<uint32_t>(d.frames_available()), out), VIMO_RC_OK);
    }
    if (refusedLast) {
      // Its samples are not added to `in`, because nothing of this unit may reach the output.
      const auto bad = writer.unit(writer.next_pcm(), true);
      ASSERT_EQ(d.set_buffer(bad.data(), bad.size(), nullptr, nullptr), VIMO_RC_OK);
      EXPECT_NE(d.decode(), VIMO_RC_OK);
    }
    const vimo_ReturnCode_t rc = d.flush();
    ASSERT_EQ(rc, VIMO_RC_OK) << return_code_text(rc);
    ASSERT_EQ(read(d, static_cast<uint32_t>(d.frames_available()), out), VIMO_RC_OK);
    // 2 * 1024 + 1280 = 3328 frames in either pass. A refused unit that still advanced the decoder
    // would change the count or shift the samples.
    ASSERT_EQ(out[0].size(), 2 * kBlock + kLatency);
    for (uint32_t k = 0; k < 6; ++k)
      for (uint32_t i = 0; i < 2 * kBlock; ++i) ASSERT_EQ(out[k][kLatency + i], in[k][i]) << k << " " << i;
  }
}

TEST(ZuDecoder, SettersAndStaticChecks) {
  // The words come back as version and profile, the same pair, 1 and 3, that get_codec of the
  // table reports.
  uint32_t profile[2] = {0, 0};
  ASSERT_EQ(Decoder::get_supported_profile(profile), VIMO_RC_OK);
  EXPECT_EQ(profile[0], 1u);
  EXPECT_EQ(profile[1], 3u);
  StaticParameters bad = five_one();
  // The static check and initialize have to agree, so a caller can test parameters without
  // building a decoder.
  bad.target_device = 1;
  EXPECT_EQ(Decoder::validate_static_parameters(bad), VIMO_ZU_V1_DECODER_RC_TARGET_DEVICE_INVALID);
  Decoder refused;
  EXPECT_EQ(refused.initialize(bad), VIMO_ZU_V1_DECODER_RC_TARGET_DEVICE_INVALID);

  Decoder d;
  ASSERT_EQ(d.initialize(five_one()), VIMO_RC_OK);
  // The two words are binaural_enabled and loudness_mode. Enabling is refused on this output
  // device and must not be stored, while a loudness mode with rendering off is accepted.
  EXPECT_EQ(d.set_binaural({1, 0}), VIMO_ZU_V1_DECODER_RC_BINAURAL_INVALID_FOR_OUTPUT_DEVICE);
  EXPECT_EQ(d.get_binaural().binaural_enabled, 0u);
  EXPECT_EQ(d.set_binaural({0, 1}), VIMO_RC_OK);
  EXPECT_EQ(d.get_binaural().loudness_mode, 1u);
  // Channel numbers are signed, so both sides of the range are tried. A negative headroom has a
  // code of its own, given for a channel that is valid.
  EXPECT_EQ(d.set_channel_headroom(31, 1.0f), VIMO_ZU_V1_DECODER_RC_CHANNEL_INVALID);
  EXPECT_EQ(d.set_channel_headroom(-1, 1.0f), VIMO_ZU_V1_DECODER_RC_CHANNEL_INVALID);
  EXPECT_EQ(d.set_channel_headroom(2, -0.5f), VIMO_ZU_V1_DECODER_RC_HEADROOM_OUT_OF_RANGE);
  EXPECT_EQ(d.set_channel_headroom(2, 0.5f), VIMO_RC_OK);
  EXPECT_EQ(d.set_user_selection(UserSelection{}), VIMO_RC_OK);
}

// The published table as a caller drives it: argument checks first, then
// the getters and setters around one decoded unit.
TEST(ZuDecoder, TheTableAnswersItsGettersAndSettersAroundAUnit) {
  const vimo_zu_decoder_v1_api_Decoder_t* t = vimo_zu_decoder_v1_api_Decoder_get();
  vimo_zu_user_CodecId_t codec{};
  EXPECT_EQ(t->get_codec(nullptr), VIMO_RC_NULLPTR);
  ASSERT_EQ(t->get_codec(&codec), VIMO_RC_OK);
  EXPECT_EQ(codec.version, 1u);
  EXPECT_EQ(codec.profile, 3u);
  StaticParameters p = five_one();
  EXPECT_EQ(t->validate(nullptr), VIMO_RC_NULLPTR);
  EXPECT_EQ(t->validate(&p), VIMO_RC_OK);
  // The caller owns the memory of an instance. Dividing by 8 and adding 1 rounds up to whole
  // 64-bit words, so 20 bytes would give 3 words, and the element type gives the block 8-byte
  // alignment.
  std::vector<uint64_t> storage(t->header.instance_size(nullptr) / 8 + 1);
  StaticParameters bad = p;
  bad.target_device = 2;
  EXPECT_EQ(t->validate(&bad), VIMO_ZU_V1_DECODER_RC_TARGET_DEVICE_INVALID);
  // A refused construct returns null and leaves nothing to destruct, so the same storage can be
  // used for the valid parameters next.
  EXPECT_EQ(t->header.construct(storage.data(), &bad), nullptr);
  void* d = t->header.construct(storage.data(), &p);
  ASSERT_NE(d, nullptr);

  vimo_zu_decoder_v1_BinauralArguments_t arguments{0, 1};
  // The outputs start at 7, a value that none of the checks expects, so a getter that returned OK
  // without writing would be caught.
  vimo_zu_decoder_v1_BinauralArguments_t got{7, 7};
  uint32_t latency = 7;
  int32_t available = 7;
  EXPECT_EQ(t->set_binaural_arguments(nullptr, &arguments), VIMO_RC_INVALID_INSTANCE);
  EXPECT_EQ(t->set_binaural_arguments(d, nullptr), VIMO_RC_NULLPTR);
  EXPECT_EQ(t->get_binaural_arguments(nullptr, &got), VIMO_RC_INVALID_INSTANCE);
  EXPECT_EQ(t->get_binaural_arguments(d, nullptr), VIMO_RC_NULLPTR);
  EXPECT_EQ(t->get_latency(nullptr, &latency), VIMO_RC_INVALID_INSTANCE);
  EXPECT_EQ(t->get_latency(d, nullptr), VIMO_RC_NULLPTR);
  EXPECT_EQ(t->get_frames_available(nullptr, &available), VIMO_RC_INVALID_INSTANCE);
  EXPECT_EQ(t->get_frames_available(d, nullptr), VIMO_RC_NULLPTR);
  // Binaural rendering is refused on loudspeakers and the stored words stay.
  ASSERT_EQ(t->set_binaural_arguments(d, &arguments), VIMO_RC_OK);
  // Both words differ from the stored {0, 1}, so a refused call that wrote even one of them would
  // show in the values read back.
  const vimo_zu_decoder_v1_BinauralArguments_t refused{1, 0};
  EXPECT_EQ(t->set_binaural_arguments(d, &refused), VIMO_ZU_V1_DECODER_RC_BINAURAL_INVALID_FOR_OUTPUT_DEVICE);
  ASSERT_EQ(t->get_binaural_arguments(d, &got), VIMO_RC_OK);
  EXPECT_EQ(got.binaural_enabled, 0u);
  EXPECT_EQ(got.loudness_mode, 1u);
  ASSERT_EQ(t->get_latency(d, &latency), VIMO_RC_OK);
  EXPECT_EQ(latency, 0u) << "no unit yet";
  ASSERT_EQ(t->get_frames_available(d, &available), VIMO_RC_OK);
  EXPECT_EQ(available, 0);

  StreamWriter writer;
  const auto pcm = writer.next_pcm();
  const auto unit = writer.unit(pcm);
  ASSERT_EQ(t->set_buffer(d, {unit.size(), unit.data()}, nullptr, nullptr), VIMO_RC_OK);
  // No element of this stream is carried externally, so the track list may be null.
  ASSERT_EQ(t->decode(d, nullptr), VIMO_RC_OK);
  ASSERT_EQ(t->get_latency(d, &latency), VIMO_RC_OK);
  EXPECT_EQ(latency, kLatency);
  ASSERT_EQ(t->get_frames_available(d, &available), VIMO_RC_OK);
  EXPECT_EQ(available, static_cast<int32_t>(kBlock));
  // Filled with 7 so that the silence checked below must have been written by render and cannot be
  // left over from the allocation.
  std::vector<std::vector<int32_t>> buffers(6, std::vector<int32_t>(kBlock, 7));
  vimo_Frames_void_t frames{};
  frames.frame_size = kBlock;
  frames.sample_rate = 48000;
  frames.bit_depth = 24;
  frames.sample_type = VIMO_AUDIO_SAMPLE_TYPE_INT32;
  for (uint32_t c = 0; c < 6; ++c) frames.channels[c] = buffers[c].data();
  ASSERT_EQ(t->render(d, &frames), VIMO_RC_OK);
  ASSERT_EQ(t->get_frames_available(d, &available), VIMO_RC_OK);
  EXPECT_EQ(available, 0);
  // The first block out is the decoder's delay: silence up to the latency.
  for (uint32_t c = 0; c < 6; ++c)
    for (uint32_t i = 0; i < kBlock; ++i) ASSERT_EQ(buffers[c][i], 0) << c << " " << i;
  // Has to come before `storage` goes out of scope, since the instance lives inside it.
  t->header.destruct(d);
}

// A 5.1 stream whose channels 4 and 5 travel beside it as an external
// 24-bit PCM track (id 9, its channels in reverse order), decoded through
// the published table.
class ExternalTrackStream {
 public:
  static constexpr uint32_t kTrackId = 9;

  ExternalTrackStream() { writer_.carry_externally(2, kTrackId); }

  // The next unit and the track data that goes with it: pcm holds what every
  // channel should decode to.
  std::vector<uint8_t> next(std::vector<std::vector<int32_t>>& pcm) {
    pcm.assign(6, std::vector<int32_t>(kBlock));
    // Noise over the whole 24-bit range: 0..2^24 - 1 less 2^23 gives -8388608..8388607.
    for (uint32_t k = 0; k < 6; ++k)
      for (uint32_t i = 0; i < kBlock; ++i) pcm[k][i] = static_cast<int32_t>((rng_() % (1u << 24))) - (1 << 23);
    // The track is planar: 1024 samples of its channel 0, then 1024 of channel 1. Each call
    // overwrites the same buffer, so the track data of the previous unit is gone afterwards.
    samples_.resize(2 * kBlock);
    // Track channel 1 is stream 4, channel 0 stream 5.
    std::copy(pcm[5].begin(), pcm[5].end(), samples_.begin());
    std::copy(pcm[4].begin(), pcm[4].end(), samples_.begin() + kBlock);
    return writer_.unit(pcm);
  }

  // The result only points into this object: it must be taken after next(), used before the
  // following next(), and not outlive the stream. The size is in bytes, 2048 samples of 4 bytes,
  // or 8192.
  vimo_zu_decoder_v1_ExternalTrack_t track() const {
    vimo_zu_decoder_v1_ExternalTrack_t t{};
    t.description.track_id = kTrackId;
    t.description.pcm = &pcm_;
    t.data = {samples_.size() * 4, reinterpret_cast<const uint8_t*>(samples_.data())};
    return t;
  }

  // Public so that a test can edit it. track() hands out its address, so a change also shows in
  // tracks that were taken earlier.
  PcmTrackDescription pcm_{1, 48000, 2, 24, 1, 0, 0, kBlock};

 private:
  testing::BedStream writer_{{0, 1, 2, 3, 4, 5}, 24};
  std::vector<int32_t> samples_;
  std::mt19937 rng_{17};
};

// The counterpart of read() for an instance behind the table.
vimo_ReturnCode_t read_table(const vimo_zu_decoder_v1_api_Decoder_t* t, void* d, uint32_t n,
                             std::vector<std::vector<int32_t>>& out) {
  return read_frames([&](vimo_Frames_void_t& f) { return t->render(d, &f); }, n, out);
}

TEST(ZuDecoder, ExternalTracksDecodeThroughTheTableToWhatTheirAssetsCarry) {
  const vimo_zu_decoder_v1_api_Decoder_t* t = vimo_zu_decoder_v1_api_Decoder_get();
  const StaticParameters p = five_one();
  std::vector<uint64_t> storage(t->header.instance_size(nullptr) / 8 + 1);
  void* d = t->header.construct(storage.data(), &p);
  ASSERT_NE(d, nullptr);
  ExternalTrackStream stream;
  // A track no element names comes first: the decoder sorts by id.
  std::vector<int32_t> other(kBlock, 77);
  PcmTrackDescription other_pcm{1, 48000, 1, 24, 1, 0, 0, kBlock};
  vimo_zu_decoder_v1_ExternalTrack_t extra{};
  // Listed ahead of id 9 and filled with a constant 77, so a track chosen by its position and not
  // by its id would spoil channels 4 and 5.
  extra.description.track_id = 30;
  extra.description.pcm = &other_pcm;
  extra.data = {other.size() * 4, reinterpret_cast<const uint8_t*>(other.data())};
  std::vector<std::vector<int32_t>> in(6), out, pcm;
  for (int u = 0; u < 3; ++u) {
    const auto bytes = stream.next(pcm);
    for (uint32_t k = 0; k < 6; ++k) in[k].insert(in[k].end(), pcm[k].begin(), pcm[k].end());
    // Built anew for each unit, after next() has written the samples that belong to it.
    const vimo_zu_decoder_v1_ExternalTrack_t tracks[2] = {extra, stream.track()};
    const vimo_zu_decoder_v1_ExternalTrackList_t list{2, tracks};
    ASSERT_EQ(t->set_buffer(d, {bytes.size(), bytes.data()}, nullptr, nullptr), VIMO_RC_OK) << u;
    const vimo_ReturnCode_t rc = t->decode(d, &list);
    ASSERT_EQ(rc, VIMO_RC_OK) << return_code_text(rc);
    ASSERT_EQ(read_table(t, d, kBlock, out), VIMO_RC_OK);
  }
  // The flush needs the external track as well. No further unit follows, so the samples of the
  // last one are passed again.
  const vimo_zu_decoder_v1_ExternalTrack_t last[1] = {stream.track()};
  const vimo_zu_decoder_v1_ExternalTrackList_t list{1, last};
  ASSERT_EQ(t->flush(d, &list), VIMO_RC_OK);
  int32_t available = 0;
  ASSERT_EQ(t->get_frames_available(d, &available), VIMO_RC_OK);
  EXPECT_EQ(available, static_cast<int32_t>(kLatency));
  ASSERT_EQ(read_table(t, d, kLatency, out), VIMO_RC_OK);
  ASSERT_EQ(out[0].size(), 3 * kBlock + kLatency);
  for (uint32_t k = 0; k < 6; ++k)
    for (uint32_t i = 0; i < 3 * kBlock; ++i) ASSERT_EQ(out[k][kLatency + i], in[k][i]) << k << " " << i;
  t->header.destruct(d);
}

// Each bad list gives its code on a unit that decodes with the good one,
// and the instance decodes the next unit with the good list.
TEST(ZuDecoder, BadExternalTrackListsGiveTheirCodes) {
  const vimo_zu_decoder_v1_api_Decoder_t* t = vimo_zu_decoder_v1_api_Decoder_get();
  const StaticParameters p = five_one();
  using Track = vimo_zu_decoder_v1_ExternalTrack_t;
  struct Case {
    const char* name;
    // Edits the good track and the list around it.
    std::function<void(Track& track, PcmTrackDescription& pcm, vimo_zu_decoder_v1_ExternalTrackList_t& list)> edit;
    vimo_ReturnCode_t rc;
    // The list itself is at fault: the closing step of a flush refuses it
    // too (the controllers' own checks run while decoding only).
    bool at_flush = true;
  };
  // The last four lists are sound in themselves and clash only with what the unit expects, so they
  // are tried on decode and not on flush. The others have to be refused in both places.
  const Case cases[] = {
      {"entries missing behind the count", [](Track&, PcmTrackDescription&, auto& l) { l.tracks = nullptr; },
       VIMO_RC_NULLPTR},
      {"an absurd count", [](Track&, PcmTrackDescription&, auto& l) { l.count = uint64_t{1} << 40; }, VIMO_RC_ERROR},
      {"an id given twice", [](Track&, PcmTrackDescription&, auto& l) { l.count = 2; }, VIMO_RC_ERROR},
      {"another codec kind", [](Track& tr, PcmTrackDescription&, auto&) { tr.description.codec_kind = 2; },
       VIMO_RC_ERROR},
      {"an embedded stream", [](Track& tr, PcmTrackDescription&, auto&) { tr.description.track_kind = 0; },
       VIMO_ZU_V1_DECODER_EXTERNAL_TRACK_RC_UNKNOWN_CODEC},
      {"a PCM track without its description",
       [](Track& tr, PcmTrackDescription&, auto&) { tr.description.pcm = nullptr; }, VIMO_RC_ERROR},
      {"null data", [](Track& tr, PcmTrackDescription&, auto&) { tr.data.data = nullptr; },
       VIMO_ZU_V1_DECODER_EXTERNAL_TRACK_PCM_RC_TRACK_DATA_INSUFFICIENT},
      {"data one byte short", [](Track& tr, PcmTrackDescription&, auto&) { tr.data.size -= 1; },
       VIMO_ZU_V1_DECODER_EXTERNAL_TRACK_PCM_RC_TRACK_DATA_INSUFFICIENT},
      {"an unknown sample type", [](Track&, PcmTrackDescription& pcm, auto&) { pcm.sample_type = 2; },
       VIMO_ZU_V1_DECODER_EXTERNAL_TRACK_PCM_RC_UNSUPPORTED_SAMPLE_TYPE},
      {"another sample rate", [](Track&, PcmTrackDescription& pcm, auto&) { pcm.sample_rate = 44100; },
       VIMO_ZU_V1_DECODER_EXTERNAL_TRACK_PCM_RC_INVALID_SAMPLE_RATE, false},
      {"a channel missing", [](Track&, PcmTrackDescription& pcm, auto&) { pcm.channel_count = 1; },
       VIMO_ZU_V1_DECODER_EXTERNAL_TRACK_PCM_RC_TRACK_CHANNEL_MISSING, false},
      {"another block length", [](Track&, PcmTrackDescription& pcm, auto&) { pcm.block_length = kBlock / 2; },
       VIMO_ZU_V1_DECODER_EXTERNAL_TRACK_PCM_RC_INVALID_BLOCK_SIZE, false},
      {"no track under the element's id", [](Track& tr, PcmTrackDescription&, auto&) { tr.description.track_id = 8; },
       VIMO_ZU_V1_DECODER_RC_UNABLE_TO_PLAN, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint64_t> storage(t->header.instance_size(nullptr) / 8 + 1);
    void* d = t->header.construct(storage.data(), &p);
    ASSERT_NE(d, nullptr);
    ExternalTrackStream stream;
    std::vector<std::vector<int32_t>> pcm, out;
    const PcmTrackDescription good_pcm = stream.pcm_;
    // The array is taken by reference because the returned list points into it: the caller's
    // tracks must outlive their use by decode or flush.
    const auto bad_list = [&](Track(&tracks)[2]) {
      stream.pcm_ = good_pcm;
      // Both entries are the good track, but a count of 1 hides the second. Raising the count to 2
      // is then enough to give id 9 twice.
      tracks[0] = tracks[1] = stream.track();
      vimo_zu_decoder_v1_ExternalTrackList_t list{1, tracks};
      // Edits of the PCM description work although the tracks were taken before, because they hold
      // a pointer to it.
      c.edit(tracks[0], stream.pcm_, list);
      return list;
    };
    auto bytes = stream.next(pcm);
    Track tracks[2];
    vimo_zu_decoder_v1_ExternalTrackList_t list = bad_list(tracks);
    ASSERT_EQ(t->set_buffer(d, {bytes.size(), bytes.data()}, nullptr, nullptr), VIMO_RC_OK);
    const vimo_ReturnCode_t rc = t->decode(d, &list);
    EXPECT_EQ(rc, c.rc) << return_code_text(rc);
    // Undoes an edit of the shared description; without this the track called good below would
    // still be described wrongly.
    stream.pcm_ = good_pcm;
    bytes = stream.next(pcm);
    const Track good = stream.track();
    const vimo_zu_decoder_v1_ExternalTrackList_t one{1, &good};
    ASSERT_EQ(t->set_buffer(d, {bytes.size(), bytes.data()}, nullptr, nullptr), VIMO_RC_OK);
    ASSERT_EQ(t->decode(d, &one), VIMO_RC_OK);
    ASSERT_EQ(read_table(t, d, kBlock, out), VIMO_RC_OK);
    // Only the amount of output is checked. That the samples are right with a good list is covered
    // by the test before this one.
    for (uint32_t k = 0; k < 6; ++k) ASSERT_EQ(out[k].size(), kBlock);
    if (c.at_flush) {
      // Made again from the good track, because the unit decoded in between has replaced the
      // samples. The flush comes after a successful decode, so the refusal is due to the list and
      // not to the order of calls.
      list = bad_list(tracks);
      EXPECT_EQ(t->flush(d, &list), c.rc);
    }
    t->header.destruct(d);
  }
}

// The codes are written as plain numbers, so renumbering a constant fails here even if its name
// and text stay the same. Each text is the name, a colon and a sentence.
TEST(ZuDecoder, ReturnCodeTexts) {
  struct Case {
    uint32_t code;
    const char* text;
  } cases[] = {
      {70, "VIMO_ZU_V1_DECODER_RC_SAMPLE_RATE_INVALID: The device sample rate is invalid"},
      {73,
       "VIMO_ZU_V1_DECODER_RC_BINAURAL_INVALID_FOR_OUTPUT_DEVICE: Binaural rendering is not available for current "
       "output device"},
      {72,
       "VIMO_ZU_V1_DECODER_RC_CHANNEL_LAYOUT_INVALID_FOR_OUTPUT_DEVICE: channel layout is not available for current "
       "output device"},
      {78, "VIMO_ZU_V1_DECODER_RC_BUFFER_UNDERFLOW: There is not enough encoded data provided to decode"},
      {82, "VIMO_ZU_V1_DECODER_RC_SYNC_DECODING_FAILED: The set buffer is sync encoded, but decoding failed"},
      {83, "VIMO_ZU_V1_DECODER_RC_BUFFER_INVALID: The set buffer is invalid"},
      {86,
       "VIMO_ZU_V1_DECODER_RC_FRAME_SIZE_MISMATCH: The destination frame size does not match the block size of the "
       "encoded block"},
      {88,
       "VIMO_ZU_V1_DECODER_RC_BIT_DEPTH_MISMATCH: The destination bit depth does not match the bit depth of the "
       "encoded block"},
      {89, "VIMO_ZU_V1_DECODER_RC_SAMPLE_TYPE_MISMATCH: The destination sample type does not match the bit depth"},
      {90, "VIMO_ZU_V1_DECODER_RC_SAMPLE_TYPE_INVALID: The destination sample type is unsupported"},
      {91, "VIMO_ZU_V1_DECODER_RC_TARGET_DEVICE_INVALID: The target device is unsupported"},
      {106,
       "VIMO_ZU_V1_DECODER_RC_UNSUPPORTED_SAMPLE_RATE: The requested sample rate is not supported for this profile"},
      {107,
       "VIMO_ZU_V1_DECODER_RC_UNSUPPORTED_OUTPUT_LAYOUT: The requested output layout is not supported for this "
       "profile"},
      {109, "VIMO_ZU_V1_DECODER_RC_CHANNEL_INVALID: The channel argument has an invalid value"},
      {110, "VIMO_ZU_V1_DECODER_RC_HEADROOM_OUT_OF_RANGE: The supplied headroom is out of range"},
      {111, "VIMO_ZU_V1_DECODER_RC_HEADROOM_HANDLING_DISABLED: The headroom handling has been explicitly disabled"},
      {113, "VIMO_ZU_V1_DECODER_RC_UNSUPPORTED_CALL_FLOW: The API functions are called in an unsupported sequence"},
  };
  // The conversion makes EXPECT_EQ compare characters; with two plain char pointers it would
  // compare addresses.
  for (const Case& c : cases) EXPECT_EQ(std::string(return_code_text(c.code)), c.text) << c.code;
}

}  // namespace comp_zu_decoder_api_decoder_test
}  // namespace vimo::zu::decoder
