/*
 * Checks the extension search, the line packing and the record differencing on small inputs whose
 * results can be worked out by hand. The search tests build flat or half-silent spectra, run the
 * search for one frame, then look at both the record and the MDCT lines it cleared or left. The
 * packing and differencing tests fill records directly, so they do not depend on what the search
 * decides. Arrays come from a heap manager local to the test, which has to outlive the records and
 * buffers that use it.
 */
#include "comp/zu/pwc/bwe.h"

#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>
#include <vector>

namespace vimo::zu::pwc::bwe {
namespace comp_zu_pwc_bwe_test {

// One frame's pair of spectra. The manager is declared first because the constructor allocates
// from it and members are destroyed in reverse order. Tests write only the MDCT lines they need
// and take the others, and the whole MDST, as zero.
struct Spectra {
  memory::Manager manager = memory::Manager::heap();
  Buffer2d<float> mdct;
  Buffer2d<float> mdst;
  Spectra(uint64_t rows, uint64_t cols) {
    // EXPECT and not ASSERT: the fatal macros return from the function, which a constructor does
    // not allow.
    EXPECT_TRUE(Buffer2d<float>::resize(mdct, {rows, cols}, manager));
    EXPECT_TRUE(Buffer2d<float>::resize(mdst, {rows, cols}, manager));
  }
};

TEST(Bwe, TablesAndSmallOperations) {
  // Each off code times its step is 90 dB: 120 x 0.75, 60 x 1.5, 30 x 3.0 and 24 x 3.75.
  EXPECT_EQ(off_code(0), 120u);
  EXPECT_EQ(off_code(1), 60u);
  EXPECT_EQ(off_code(2), 30u);
  EXPECT_EQ(off_code(3), 24u);
  for (const uint32_t rate : {32000u, 44100u, 48000u}) {
    for (int32_t r = 0; r < 3; ++r) {
      for (const bool s : {false, true}) {
        const Geometry g = geometry(r, s);
        // One reference value per band, so a band index valid for the geometry is valid for the
        // table too.
        EXPECT_EQ(noise_reference_tables(rate, r, s).size(), g.bands);
        EXPECT_EQ(g.bands * g.band_width, g.lines);
        EXPECT_LT(g.source_begin, g.source_end());
      }
    }
    // Resolution 1 long and resolution 2 short share their table.
    EXPECT_EQ(noise_reference_tables(rate, 1, false).data(), noise_reference_tables(rate, 2, true).data());
  }
  EXPECT_TRUE(noise_reference_tables(96000, 0, false).empty());
  EXPECT_FLOAT_EQ(noise_reference_tables(32000, 1, false)[0], 8.045282e-09F);
  EXPECT_FLOAT_EQ(noise_reference_tables(44100, 1, false)[5], 5.163429e-11F);
  EXPECT_FLOAT_EQ(noise_reference_tables(48000, 2, false)[0], 6.178965e-08F);
  EXPECT_EQ(geometry(0, false).source_end(), 352u);
  EXPECT_EQ(geometry(2, true).source_end(), 44u);

  const float a[2] = {3.0F, 1.0F};
  const float b[2] = {4.0F, 0.0F};
  float out[2];
  EXPECT_EQ(line_powers(a, a + 2, b, out), out + 2);
  // (9 + 16) / 2 = 12.5, the mean of the two squares and not their sum.
  EXPECT_EQ(out[0], 12.5F);
  EXPECT_EQ(out[1], 0.5F);
}

TEST(Bwe, CompactPowersKeepsCodesOfReplacedBands) {
  constexpr int32_t L = 60;
  // The gain code 0 at index 3 is an ordinary gain, so its power 13 must survive; only entries
  // equal to L are dropped.
  const int32_t gains[5] = {L, 3, L, 0, 5};
  int32_t powers[5] = {0, 11, 0, 13, 14};
  detail::compact_powers(gains, powers, 5, L);
  EXPECT_EQ(std::vector<int32_t>(powers, powers + 5), (std::vector<int32_t>{11, 13, 14, 0, 0}));
}

TEST(Bwe, ShapeMismatchKeepsTheSpectrum) {
  // 8 x 128 holds as many lines as the 1 x 1024 a long frame needs, so only a check of the shape
  // itself can reject it.
  Spectra short_frame(8, 128);
  short_frame.mdct.data[500] = 1.0F;
  Workspace ws;
  vimo_zu_bwe_Data_t record;
  const Settings settings{1, 2, 2, 0};
  EXPECT_FALSE(
      search_parameters(48000, false, ws, record, short_frame.mdct, short_frame.mdst, settings, short_frame.manager));
  EXPECT_EQ(short_frame.mdct.data[500], 1.0F);
  EXPECT_EQ(record.first_band, 11u);  // the reset values
  EXPECT_EQ(record.gains.count, 0u);
  // Step indices run from 0 to 3. The shape fits short windows here, which leaves the step as the
  // only reason to refuse.
  const Settings bad_step{1, 4, 0, 0};
  EXPECT_FALSE(
      search_parameters(48000, true, ws, record, short_frame.mdct, short_frame.mdst, bad_step, short_frame.manager));
}

TEST(Bwe, ModesOnALongFrame) {
  // A flat spectrum well above the thresholds: the patch copies the same
  // power, so the gain is 0 dB (v = 60), below every off code: every band
  // is replaced.
  for (const int32_t mode : {0, 1, 2, 3}) {
    Spectra f(1, 1024);
    for (uint64_t i = 0; i < 1024; ++i) f.mdct.data[i] = 1e-3F;
    Workspace ws;
    vimo_zu_bwe_Data_t record;
    const Settings settings{0, 2, 2, mode};
    ASSERT_TRUE(search_parameters(44100, false, ws, record, f.mdct, f.mdst, settings, f.manager)) << mode;
    EXPECT_EQ(record.source_begin, 100u);
    EXPECT_EQ(record.source_end, 352u);
    EXPECT_EQ(f.mdct.data[351], 1e-3F);
    // An unknown mode still succeeds and sets the source range, but codes no array and clears no
    // line.
    if (mode == 3) {
      EXPECT_EQ(record.gains.count, 0u);
      EXPECT_EQ(record.powers.count, 0u);
      EXPECT_EQ(f.mdct.data[352], 1e-3F);
      continue;
    }
    EXPECT_EQ(f.mdct.data[352], 0.0F) << mode;
    EXPECT_EQ(f.mdct.data[1023], 0.0F) << mode;
    if (mode != 1) {
      ASSERT_EQ(record.gains.cols, 42u);
      EXPECT_EQ(record.gains(0, 0), mode == 0 ? 20 : 19);  // 60 dB / 3 dB; mode 2 matches half: 57 dB
      EXPECT_TRUE(record.powers.count == 0 || mode == 2);
    }
    if (mode != 0) {
      ASSERT_EQ(record.powers.cols, 42u);
      EXPECT_GT(record.powers(0, 0), 0);
    }
  }
}

TEST(Bwe, SilentPatchKeepsBandsCoded) {
  // Power only above the source range: the patch is zero, g = 30 dB, the
  // code reaches the off code and the band stays.
  Spectra f(1, 1024);
  for (uint64_t i = 352; i < 1024; ++i) f.mdct.data[i] = 1e-2F;
  Workspace ws;
  vimo_zu_bwe_Data_t record;
  // Gain step 2 is 3 dB, so 30 dB with the 60 dB offset gives (30 + 60) / 3 = 30, exactly the off
  // code.
  ASSERT_TRUE(search_parameters(32000, false, ws, record, f.mdct, f.mdst, {1, 2, 0, 0}, f.manager));
  for (uint64_t c = 0; c < record.gains.cols; ++c) EXPECT_EQ(record.gains(0, c), 30);
  EXPECT_EQ(f.mdct.data[900], 1e-2F);
}

TEST(Bwe, PackLines) {
  const memory::Manager manager = memory::Manager::heap();
  Buffer2d<int32_t> spectrum;
  ASSERT_TRUE(Buffer2d<int32_t>::resize(spectrum, {8, 128}, manager));
  // Each line holds its column plus one, so after packing a value tells which line it came from.
  for (uint64_t i = 0; i < 1024; ++i) spectrum.data[i] = static_cast<int32_t>(i % 128) + 1;
  vimo_zu_bwe_Data_t record;
  record.resolution = 1;  // short: 16-line bands, 8 bands
  record.gain_step = 1;   // off code 60
  record.first_band = 5;
  ASSERT_TRUE(Buffer2d<int32_t>::resize(record.gains, {8, 3}, manager));
  for (uint64_t r = 0; r < 8; ++r) {
    record.gains(r, 0) = 60;
    // Band 6 of window 0 is therefore the one replaced band; 120 would mean off only with step 0.
    record.gains(r, 1) = r == 0 ? 120 : 60;  // 120 is not the off code of step 1
    record.gains(r, 2) = 60;
  }
  Workspace ws;
  ASSERT_TRUE(pack_lines(ws, spectrum, record, true));
  // Window 0: bands 5 and 7 adjacent from line 80, the last 16 lines zero.
  EXPECT_EQ(spectrum(0, 79), 80);
  EXPECT_EQ(spectrum(0, 80), 81);
  EXPECT_EQ(spectrum(0, 96), 113);
  EXPECT_EQ(spectrum(0, 111), 128);
  EXPECT_EQ(spectrum(0, 112), 0);
  EXPECT_EQ(spectrum(0, 127), 0);
  EXPECT_EQ(spectrum(1, 100), 101);  // all coded: unchanged

  // A 16-line grid has 8 bands in a short window, so a first band of 9 lies past the end and is
  // refused.
  record.first_band = 9;
  EXPECT_FALSE(pack_lines(ws, spectrum, record, true));
  vimo_zu_bwe_Data_t empty;
  EXPECT_TRUE(pack_lines(ws, spectrum, empty, true));
}

// A pair is coded when either array's differences carry less energy; the
// second record then holds differences in both arrays, as the decoder adds
// the first record to both.
TEST(Bwe, DifferentialRecordsDifferInBothArrays) {
  const memory::Manager manager = memory::Manager::heap();
  auto record = [&](std::initializer_list<int32_t> gains, std::initializer_list<int32_t> powers) {
    vimo_zu_bwe_Data_t r;
    r.resolution = 1;
    r.first_band = 3;
    EXPECT_TRUE(Buffer2d<int32_t>::resize(r.gains, {1, gains.size()}, manager));
    EXPECT_TRUE(Buffer2d<int32_t>::resize(r.powers, {1, powers.size()}, manager));
    std::copy(gains.begin(), gains.end(), r.gains.data);
    std::copy(powers.begin(), powers.end(), r.powers.data);
    return r;
  };
  struct Case {
    const char* name;
    vimo_zu_bwe_Data_t a, b;
    bool paired;
    std::vector<int32_t> gains, powers;
  };
  // Worked energies: in the first case the gains fall from 81 + 121 = 202 to 2 while the powers
  // stay at 2. In the second the gains stay at 8 and the powers fall from 61 to 1. In the last, 1
  // - 2 = -1 has the same energy as 1, so the pair is not worth coding although d already holds
  // the difference.
  const Case cases[] = {
      {"gains only better", record({10, 10}, {0, 0}), record({9, 11}, {1, 1}), true, {-1, 1}, {1, 1}},
      {"powers only better", record({0, 0}, {5, 5}), record({2, 2}, {5, 6}), true, {2, 2}, {0, 1}},
      {"neither", record({0, 0}, {0, 0}), record({2, 2}, {1, 1}), false, {2, 2}, {1, 1}},
      {"equal energy", record({2}, {0}), record({1}, {0}), false, {-1}, {0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    vimo_zu_bwe_Data_t d;
    // Starts as the opposite of the expected value, so a call that never wrote the flag would
    // fail.
    bool paired = !c.paired;
    ASSERT_TRUE(differential_data(d, c.a, c.b, manager, paired));
    EXPECT_EQ(paired, c.paired);
    EXPECT_EQ(d.first_band, 3u);
    EXPECT_EQ(std::vector<int32_t>(d.gains.data, d.gains.data + d.gains.cols), c.gains);
    EXPECT_EQ(std::vector<int32_t>(d.powers.data, d.powers.data + d.powers.cols), c.powers);
  }
  // Without a reference array nothing is subtracted.
  vimo_zu_bwe_Data_t empty, d;
  bool paired = true;
  // The empty record has no rows, so both subtractions are refused and d stays a plain copy of b,
  // with its first gain 9.
  ASSERT_TRUE(differential_data(d, empty, cases[0].b, manager, paired));
  EXPECT_FALSE(paired);
  EXPECT_EQ(d.gains.data[0], 9);
}

// The test refuses arrays it cannot subtract and leaves the destination as
// it was; in place (d = b) it leaves the differences.
TEST(Bwe, DifferenceEnergyTest) {
  int32_t a[4] = {1, 2, 3, 4};
  int32_t b[4] = {1, 2, 3, 5};
  int32_t d[4] = {9, 9, 9, 9};
  Buffer2d<int32_t> da{2, 2, 4, a};
  Buffer2d<int32_t> db{2, 2, 4, b};
  Buffer2d<int32_t> dd{2, 2, 4, d};
  // No rows, no columns, the same four elements in another shape, and too few columns.
  const Buffer2d<int32_t> refused[] = {{0, 2, 4, a}, {2, 0, 4, a}, {1, 4, 4, a}, {2, 1, 4, a}};
  for (const auto& r : refused) {
    EXPECT_FALSE(pwc::difference_energy_test(dd, db, r));
    EXPECT_EQ(d[0], 9);
  }
  // Here a and b agree and only the destination's shape differs.
  Buffer2d<int32_t> wide{1, 4, 4, d};
  EXPECT_FALSE(pwc::difference_energy_test(wide, db, da));
  EXPECT_EQ(d[0], 9);
  // b's own energy is 1 + 4 + 9 + 25 = 39 against 1 for the difference.
  EXPECT_TRUE(pwc::difference_energy_test(dd, db, da));
  EXPECT_EQ(std::vector<int32_t>(d, d + 4), (std::vector<int32_t>{0, 0, 0, 1}));
  EXPECT_TRUE(pwc::difference_energy_test(db, db, da));
  EXPECT_EQ(std::vector<int32_t>(b, b + 4), (std::vector<int32_t>{0, 0, 0, 1}));
  // Equal energies are no gain.
  int32_t two[1] = {2};
  int32_t one[1] = {1};
  Buffer2d<int32_t> d2{1, 1, 1, two};
  // The destination shares a's storage, which works because each element of a is read before its
  // slot is written. The result 1 - 2 = -1 is stored even though the answer is false.
  EXPECT_FALSE(pwc::difference_energy_test(d2, Buffer2d<int32_t>{1, 1, 1, one}, Buffer2d<int32_t>{1, 1, 1, two}));
  EXPECT_EQ(two[0], -1);
}

}  // namespace comp_zu_pwc_bwe_test
}  // namespace vimo::zu::pwc::bwe
