/*
 * Checks the parametric decoder from its transform up to whole encode and decode runs. The first
 * tests pin the short-time transform and the sine table that later energy measurements rely on.
 * round_trip then makes coloured noise, folds it into a 5.1 carrier, encodes it block by block,
 * sends each result through through_payload, and decodes and compares band energies. Two tests
 * call it with different start-up lengths. The remaining tests drive a Decoder directly to check
 * its phase tables, gain dequantisation and refusals. Signals sit in arrays of 31 channels, where
 * an empty vector marks a channel that takes no part.
 */
#include "comp/zu/decoder/pcc/decoder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "comp/zu/decoder/pcc/payload.h"
#include "comp/zu/decoder/pcc/testing/tables.h"
#include "comp/zu/encoder/pdu/transformation/pcc.h"
#include "comp/zu/ldc/testing/read_back.h"
#include "comp/zu/pcc/encoder.h"
#include "comp/zu/pcc/testing/bed.h"
#include "comp/zu/schema/gain_forms.h"

namespace vimo::zu::pcc {
namespace comp_zu_decoder_pcc_decoder_test {

using decoder::Spectrum;

const pxc::Table& table() { return decoder::testing::pxc_table(); }

TEST(PccStft, AnalysisAndSynthesisGiveBackTheInputOneHopLate) {
  decoder::StftAnalysis a;
  decoder::StftSynthesis s;
  ASSERT_TRUE(a.initialize(table()));
  ASSERT_TRUE(s.initialize(table()));
  std::mt19937 random(3);
  std::uniform_real_distribution<float> noise(-1.0f, 1.0f);
  std::vector<float> in(512 * 8);
  for (float& x : in) x = noise(random);
  std::vector<float> out(in.size());
  Spectrum x{};
  for (uint64_t h = 0; h < 8; ++h) {
    ASSERT_TRUE(a.analyze(in.data() + 512 * h, x));
    // Bins are stored as real and imaginary pairs, so index 1 is the imaginary part of bin 0 and
    // index 1025 that of bin 512. Both are exactly zero for real input.
    EXPECT_EQ(x[1], 0.0f);
    EXPECT_EQ(x[1025], 0.0f);
    ASSERT_TRUE(s.synthesize(x, out.data() + 512 * h));
  }
  // The first frame is half empty history, so the first 512 output samples are silence; from there
  // on, sample i matches input i - 512.
  for (uint64_t i = 0; i < 512; ++i) ASSERT_NEAR(out[i], 0.0f, 1e-6);
  for (uint64_t i = 512; i < in.size(); ++i) ASSERT_NEAR(out[i], in[i - 512], 2e-5) << i;
}

TEST(PccStft, SpectraUseTheNegativeExponentConvention) {
  // A sine at bin 8 gives a bin whose imaginary part is -sum(x sin), i.e.
  // negative for a windowed sine.
  decoder::StftAnalysis a;
  ASSERT_TRUE(a.initialize(table()));
  std::vector<float> in(1024);
  for (uint64_t n = 0; n < 1024; ++n) in[n] = std::sin(2.0 * M_PI * 8.0 * n / 1024.0);
  Spectrum x{};
  ASSERT_TRUE(a.analyze(in.data(), x));
  // The first call only supplies the older half of the window. After this second call the frame
  // spans all 1024 samples, eight full periods, and it overwrites x.
  ASSERT_TRUE(a.analyze(in.data() + 512, x));
  EXPECT_LT(x[2 * 8 + 1], -100.0f);
  EXPECT_NEAR(x[2 * 8], 0.0f, 1.0f);
}

TEST(PccStft, QuarterWaveTableGivesSinAndCosOfEveryStep) {
  const auto& t = *table().trigonometric;
  // An odd stride of 7 visits all four quadrants, so the mirrored and negated parts of the wave
  // are tested as well as the stored quarter.
  for (uint32_t step = 0; step < 1024; step += 7) {
    EXPECT_NEAR(decoder::table_sin(t, step), std::sin(2.0 * M_PI * step / 1024.0), 1e-6) << step;
    EXPECT_NEAR(decoder::table_cos(t, step), std::cos(2.0 * M_PI * step / 1024.0), 1e-6) << step;
  }
  // 1024 steps per turn divided by 2 pi gives 162.97466.
  EXPECT_FLOAT_EQ(t.points_per_radian, 162.97466f);
}

using namespace testing;

// 7.1.4 (variant 0) carried as 5.1 (variant 1).
Bed seven_one_four() {
  Bed b;
  // These six ids and the six below are exactly the set bits of the 0x67BF mask in round_trip;
  // change one and the other must follow.
  for (int32_t id : {0, 1, 2, 3, 4, 5}) b.add(id, 3);
  for (int32_t id : {7, 8, 9, 10, 13, 14}) b.add(id, 1);
  return b;
}

// Keeps only the pointer to the bed, so the Bed behind it must outlive the returned Settings.
Settings settings_of(const vimo_zu_schema_Bed_t* bed, uint64_t block = 1024) {
  Settings s;
  s.block_length = block;
  s.sample_rate = 48000;
  s.bed = bed;
  s.original_variant_ix = 0;
  s.carrier_variant_ix = 1;
  return s;
}

TEST(PccDecoder, PhaseTablesFollowTheSeededGenerator) {
  Bed bed = seven_one_four();
  Decoder d;
  ASSERT_EQ(d.initialize(settings_of(bed.as_bed()), memory::Manager::heap(), table(), 0, 1), VIMO_RC_OK);
  const CoderSetup& core = d.core();
  // The first row generated is the first target of the first node.
  const uint64_t row = core.membership(0, 0);
  std::mt19937 random(0);
  // The low 24 bits scaled by 2^-24 give a value in [0, 1), which is mapped to [-pi, pi) and
  // shrunk to 0.8 of that. A draw of 0 gives about -2.513 and a draw of 0x800000 about 0. The
  // float arithmetic must keep this order, because r1 is compared exactly below.
  auto raw = [&] {
    return (static_cast<float>(random() & 0xFFFFFFU) * 5.9604645e-08F * 6.2831855F - 3.1415927F) * 0.8F;
  };
  // Bin 0 uses up a draw although its stored phase is zero. Without r0 the later bins would be
  // checked against the wrong draws.
  const float r0 = raw();
  const float r1 = raw();
  const float r2 = raw();
  EXPECT_EQ(d.raw_phases()[row][0], 0.0f);  // bin 0 is never rotated
  EXPECT_EQ(d.smooth_phases()[row][0], 0.0f);
  EXPECT_EQ(d.raw_phases()[row][1], r1);
  // The smoothing averages a bin with the two draws before it and always divides by 3. Bin 1 has
  // just one predecessor, so the missing term counts as zero, while r0 enters with its drawn value
  // and not the stored zero.
  EXPECT_FLOAT_EQ(d.smooth_phases()[row][1], (r1 + r0) / 3.0f);
  EXPECT_FLOAT_EQ(d.smooth_phases()[row][2], (r2 + r1 + r0) / 3.0f);
  for (const auto& r : d.raw_phases())
    for (float v : r) ASSERT_LE(std::fabs(v), 0.8f * 3.1415927f);
  // The same on every run.
  Decoder again;
  ASSERT_EQ(again.initialize(settings_of(bed.as_bed()), memory::Manager::heap(), table(), 0, 1), VIMO_RC_OK);
  EXPECT_EQ(again.raw_phases(), d.raw_phases());
  // 48000 times 4.9268001e-05 is about 2.365, so the expected coefficient is exp(-0.423), about
  // 0.655. It is tied to the sample rate in settings_of.
  EXPECT_NEAR(core.smoothing_coefficient(), std::exp(-1.0 / (48000 * 4.9268001e-05)), 1e-6);
}

// Encodes `blocks` blocks of a 7.1.4 bed of independent noise (each channel
// at its own level and colour) with the encoder's core, writes and reads
// each block's payload through the PDU writer and reader, decodes them from
// the 5.1 carrier and returns the mean absolute band-energy error in dB of
// the parametric channels, over the blocks after the first.
struct RoundTrip {
  uint32_t step = 0;
  uint32_t startup = 0;
  // Holds a running sum until round_trip divides it by the number of channel and band pairs.
  double error_db = 0.0;
  // Largest absolute error of a single band in a single channel.
  double worst_db = 0.0;
};

// The block's parameters written by the encoder's pcc PDU writer and read
// back by the decoder's payload reader.
bool through_payload(const CoderSetup& enc, const vimo_zu_schema_Bed_t* bed, const Parameters& p, const Result& result,
                     decoder::parametric::PccPayload& out) {
  namespace tx = encoder::pdu::transformation;
  vimo_zu_schema_Config_t config{};
  // The config field takes a mutable pointer, hence the cast. The view points at this local
  // config, so neither may be used after the function returns.
  config.data.beds = {1, const_cast<vimo_zu_schema_Bed_t*>(bed)};
  config.header.nr_beds = 1;
  encoder::view::View view;
  view.config = &config;
  view.header = config.header;
  view.header.sample_rate = 48000;
  tx::pcc::Payload payload;
  payload.is_frequency_resolution_high = p.is_frequency_resolution_high != 0;
  payload.is_time_resolution_high = p.is_time_resolution_high != 0;
  payload.quantisation_step = p.quantizer_step_ix;
  const auto& shape = result.gain_shape;
  payload.gains = {shape[0], shape[1], shape[2], {result.gain_indices.begin(), result.gain_indices.end()}};
  payload.frame_flags.assign(result.flags.begin(), result.flags.end());
  std::vector<uint64_t> streams(shape[0]);
  // Identity mapping: gain row i belongs to stream i.
  for (uint64_t i = 0; i < streams.size(); ++i) streams[i] = i;
  tx::pcc::PDU pdu(payload, streams, 1);
  schema::BitWriter w;
  // A failed size computation or write ends here, before the reader sees the bits.
  if (!pdu.payload_bit_size(view, {}).has_value() || !pdu.write_payload(w, view, {})) return false;
  ldc::testing::ReadBack back(w);
  // Block length, sample rate and channel counts are passed in by the caller instead of coming
  // from the payload. Requiring zero bits left catches a reader that parses successfully but
  // consumes fewer bits than were written.
  return decoder::parametric::read_pcc_payload(back.reader, 1024, 48000, enc.parametric_count(), enc.carrier_count(),
                                               out) &&
         back.reader.bits_left == 0;
}

// Uses EXPECT throughout because gtest's ASSERT macros need a function returning void; a failed
// step is therefore recorded and the run carries on.
RoundTrip round_trip(uint32_t step, uint32_t startup, uint64_t blocks) {
  Bed bed = seven_one_four();
  const vimo_zu_schema_Bed_t* b = bed.as_bed();
  constexpr uint64_t kBlock = 1024;
  const uint64_t n = blocks * kBlock;
  std::mt19937 random(11);
  std::normal_distribution<float> noise(0.0f, 1.0f);
  std::array<std::vector<float>, 31> input;
  for (uint32_t c = 0; c < 31; ++c) {
    if (((0x67BFU >> c) & 1U) == 0) continue;
    input[c].resize(n);
    // Channel 13, for example, gets level 0.05 * 4 = 0.2 and pole 0.6. The pole never exceeds 0.6,
    // so the recursion below stays stable.
    const float level = 0.05f * static_cast<float>(1 + c % 5);
    const float pole = 0.1f * static_cast<float>(c % 7);  // colour
    float y = 0.0f;
    for (float& x : input[c]) x = y = pole * y + level * noise(random);
  }
  Encoder enc;
  EXPECT_EQ(enc.initialize(settings_of(b), memory::Manager::heap()), VIMO_RC_OK);
  Parameters p;
  p.is_frequency_resolution_high = 1;
  p.quantizer_step_ix = step;
  EXPECT_TRUE(enc.configure(p));
  EXPECT_EQ(enc.initialize_buffers(memory::Manager::heap()), VIMO_RC_OK);
  // The carrier: D1 folds the parametric channels; the others pass.
  std::array<std::vector<float>, 31> carrier;
  // Carriers must start at zero because the downmix loop accumulates: several sources can add into
  // one target.
  for (uint64_t c = 0; c < enc.carrier_count(); ++c) carrier[enc.carrier_channel(c)].assign(n, 0.0f);
  for (uint64_t i = 0; i < enc.downmix().count; ++i) {
    const auto& e = enc.downmix().entries[i];
    for (uint64_t k = 0; k < n; ++k) carrier[e.target][k] += e.gain * input[e.source][k];
  }
  Decoder dec;
  EXPECT_EQ(dec.initialize(settings_of(b), memory::Manager::heap(), table(), startup, 1), VIMO_RC_OK);
  std::array<std::vector<float>, 31> output;
  // The extra 512 samples take the tail that flush delivers after the last block. Channels without
  // an output buffer are handed to the decoder as null pointers.
  for (uint64_t r = 0; r < enc.parametric_count(); ++r) output[enc.parametric_channel(r)].assign(n + 512, 0.0f);
  // All zero, so no sample is marked as a transient; one buffer serves every channel.
  std::vector<uint8_t> marks(kBlock, 0);
  Result result;
  for (uint64_t blk = 0; blk < blocks; ++blk) {
    ChannelBlockView view;
    view.frame_count = kBlock;
    TransientFlags flags;
    flags.block_size = kBlock;
    for (uint32_t c = 0; c < 31; ++c) {
      if (input[c].empty()) continue;
      view.channels[c] = input[c].data() + blk * kBlock;
      flags.data[c] = marks.data();
      flags.size[c] = kBlock;
    }
    EXPECT_TRUE(enc.select_bed(b));
    EXPECT_EQ(enc.encode(result, view, flags, memory::Manager::heap()), VIMO_RC_OK);
    Decoder::Buffers outs{};
    Decoder::Inputs ins{};
    for (uint32_t c = 0; c < 31; ++c) {
      if (!output[c].empty()) outs[c] = output[c].data() + blk * kBlock;
      if (!carrier[c].empty()) ins[c] = carrier[c].data() + blk * kBlock;
    }
    decoder::parametric::PccPayload read;
    EXPECT_TRUE(through_payload(enc, b, p, result, read));
    // The decoder is set up from the parameters that were read back, not from p, and before run,
    // so that the gain indices are interpreted with the transmitted quantiser step.
    EXPECT_TRUE(dec.configure(read.parameters));
    EXPECT_TRUE(dec.run(outs, ins, kBlock, read.gains, b));
  }
  Decoder::Buffers tail{};
  for (uint32_t c = 0; c < 31; ++c)
    if (!output[c].empty()) tail[c] = output[c].data() + n;
  EXPECT_TRUE(dec.flush(tail, 512, false));
  if (startup > 1) {
    // Start-up sub-blocks hold the static upmix of the carrier 512 late.
    for (uint64_t i = 0; i < enc.prediction().count; ++i) {
      const auto& e = enc.prediction().entries[i];
      if (e.target != 7) continue;  // Lb, from the Ls carrier alone
      // With a start-up of 10 this covers samples 512 to 4607, the second to ninth sub-blocks.
      // Starting at 512 keeps k - 512 in range, and stopping there leaves out the cross-fade.
      for (uint64_t k = 512; k < 512 * (startup - 1); ++k)
        EXPECT_NEAR(output[7][k], e.gain * carrier[e.source][k - 512], 1e-6) << k;
    }
  }
  // Band energies over whole blocks, output aligned by its 512-sample delay.
  decoder::StftAnalysis ai;
  // Each analysis keeps the previous hop, so input and output need one each. They are not reset
  // between channels; the hops skipped below also discard the frame that mixes two channels.
  decoder::StftAnalysis ao;
  EXPECT_TRUE(ai.initialize(table()));
  EXPECT_TRUE(ao.initialize(table()));
  const BandTable& bands = enc.band_table();
  RoundTrip rt;
  uint64_t count = 0;
  for (uint64_t r = 0; r < enc.parametric_count(); ++r) {
    const uint32_t c = enc.parametric_channel(r);
    std::vector<double> ein(bands.band_count(), 0.0);
    std::vector<double> eout(bands.band_count(), 0.0);
    Spectrum xi{};
    Spectrum xo{};
    // 24 blocks make 48 hops, so h runs from 0 to 46 and the output is read up to sample n; the
    // flushed tail is not measured.
    for (uint64_t h = 0; h + 1 < n / 512; ++h) {
      EXPECT_TRUE(ai.analyze(input[c].data() + h * 512, xi));
      EXPECT_TRUE(ao.analyze(output[c].data() + h * 512 + 512, xo));
      // The skip comes after both analyze calls so that their history keeps advancing.
      if (h < 4 + startup) continue;  // start-up and the analysis lead-in
      for (uint64_t b2 = 0; b2 < bands.band_count(); ++b2)
        for (uint64_t k = bands.edges[b2]; k < bands.edges[b2 + 1]; ++k) {
          ein[b2] += double(xi[2 * k]) * xi[2 * k] + double(xi[2 * k + 1]) * xi[2 * k + 1];
          eout[b2] += double(xo[2 * k]) * xo[2 * k] + double(xo[2 * k + 1]) * xo[2 * k + 1];
        }
    }
    for (uint64_t b2 = 0; b2 < bands.band_count(); ++b2) {
      // The absolute value stops a loud band from cancelling a quiet one: doubled and halved
      // energy both count as 3.01 dB. The noise input keeps ein above zero, which the division
      // needs.
      const double e = std::fabs(10.0 * std::log10(eout[b2] / ein[b2]));
      rt.error_db += e;
      rt.worst_db = std::max(rt.worst_db, e);
      ++count;
    }
  }
  rt.error_db /= static_cast<double>(count);
  return rt;
}

TEST(PccDecoder, RebuildsASevenOneFourBedFromItsFiveOneCarrier) {
  for (uint32_t step : {0u, 2u}) {
    const RoundTrip rt = round_trip(step, 0, 24);
    std::printf("pcc 7.1.4 from 5.1, step %u: mean band-energy error %.2f dB, worst %.2f dB\n", step, rt.error_db,
                rt.worst_db);
    EXPECT_LT(rt.error_db, 1.5) << step;
    EXPECT_LT(rt.worst_db, 6.0) << step;
  }
}

TEST(PccDecoder, GainIndicesDequantiseInTenthDecibelSteps) {
  struct Case {
    uint32_t step;
    uint32_t index;
    // Expected gain in tenths of a decibel. The step 0 cases fit 0.75 dB per index, with halves
    // going towards zero: 7.5 becomes 7 and 292.5 becomes 292. Step 3 fits 3.75 dB: 7 * 37.5 =
    // 262.5 becomes 262.
    int32_t tenths;
  };
  // Step 2 (3.0 dB) has 10 levels; the level count and above give -120 dB.
  const Case cases[] = {{2, 3, -90}, {2, 10, -1200}, {2, 11, -1200}, {0, 1, -7}, {0, 39, -292}, {3, 7, -262}};
  Bed bed = seven_one_four();
  for (const Case& c : cases) {
    // A fresh decoder per case keeps gains of an earlier case from carrying over.
    Decoder d;
    ASSERT_EQ(d.initialize(settings_of(bed.as_bed()), memory::Manager::heap(), table(), 0, 1), VIMO_RC_OK);
    Parameters p;
    p.is_frequency_resolution_high = 1;
    p.quantizer_step_ix = c.step;
    ASSERT_TRUE(d.configure(p));
    const uint64_t rows = d.core().parametric_count();
    Result r;
    r.gain_indices.set_manager(memory::Manager::heap());
    r.flags.set_manager(memory::Manager::heap());
    // One time slot of 21 bands per row, matching the high frequency resolution configured above.
    // The size must equal the product of gain_shape.
    ASSERT_TRUE(r.gain_indices.resize(rows * 21));
    ASSERT_TRUE(r.flags.resize(rows));
    // Every entry has the same index, so the row and band picked for the final check do not
    // matter.
    std::fill(r.gain_indices.begin(), r.gain_indices.end(), c.index);
    std::fill(r.flags.begin(), r.flags.end(), 0);
    r.gain_shape = {rows, 1, 21};
    r.flag_shape = {rows, 1};
    std::vector<float> zeros(1024, 0.0f);
    std::array<std::vector<float>, 31> out;
    Decoder::Buffers outs{};
    Decoder::Inputs ins{};
    for (uint32_t ch = 0; ch < 31; ++ch) {
      out[ch].assign(1024, 0.0f);
      outs[ch] = out[ch].data();
      ins[ch] = zeros.data();
    }
    ASSERT_TRUE(d.run(outs, ins, 1024, r, bed.as_bed()));
    EXPECT_EQ(d.gain(0, 5), gain_steps_to_linear(c.tenths)) << c.step << " " << c.index;
  }
}

TEST(PccDecoder, StartUpPlaysTheStaticUpmixThenCrossFades) {
  // With a start-up of 10, sub-blocks 1 to 9 carry only the delayed static
  // upmix; the 10th cross-fades; later ones are parametric. Band energies
  // still follow the input afterwards.
  const RoundTrip rt = round_trip(0, 10, 24);
  EXPECT_LT(rt.error_db, 1.5);
}

TEST(PccDecoder, RefusesBlocksOfAnotherLengthAndFlushesOfAnotherSize) {
  Bed bed = seven_one_four();
  Decoder d;
  ASSERT_EQ(d.initialize(settings_of(bed.as_bed()), memory::Manager::heap(), table(), 0, 1), VIMO_RC_OK);
  Parameters p;
  ASSERT_TRUE(d.configure(p));
  Result r;
  Decoder::Buffers outs{};
  Decoder::Inputs ins{};
  // The decoder was initialised for blocks of 1024, so half a block is refused; flush in turn
  // takes the 512-sample tail and not a full block.
  EXPECT_FALSE(d.run(outs, ins, 512, r, bed.as_bed()));
  EXPECT_FALSE(d.flush(outs, 1024, false));
  // Steps 0, 2 and 3 are accepted in the tests above; 4 is out of range and configure must report
  // it.
  p.quantizer_step_ix = 4;
  EXPECT_FALSE(d.configure(p));
}

}  // namespace comp_zu_decoder_pcc_decoder_test
}  // namespace vimo::zu::pcc
