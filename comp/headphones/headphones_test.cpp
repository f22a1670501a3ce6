/*
 * Tests the headphone renderer from the bottom up: return code texts, decibel and fixed-point
 * helpers, bank parsing, the late reverb alone, the configurator, and then whole rendered blocks.
 * The usual path is that a configurator fills a Static and a Dynamic struct, the Static sizes and
 * constructs a renderer in memory the test owns, the Dynamic is set on it, and process turns
 * planar source and LFE channels into two ears. Bed runs that path through the C API tables, while
 * one_source builds a bare Static by hand for tests that need a single known path. Memory, sources
 * and sample buffers are passed as raw pointers, so the test objects that own them must outlive
 * the calls that use them.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <numbers>
#include <vector>

#include "comp/api/registry.h"
#include "comp/headphones/api.h"
#include "comp/headphones/bank.h"
#include "comp/headphones/configurator.h"
#include "comp/headphones/fixed.h"
#include "comp/headphones/late_reverb.h"
#include "comp/headphones/renderer.h"
#include "comp/headphones/testing/test_bank.h"
#include "core/std/return_code.h"

// This supplies the registry's list of getters for the test binary, which is how vimo_api_get in
// Bed finds the two tables by name. The array is static because the returned span only points at
// it.
std::span<const vimo::api::Getter> vimo::api::linked_getters() {
  static const Getter getters[] = {&header_of<&vimo_headphones_v2_api_Renderer_get>,
                                   &header_of<&vimo_headphones_v2_api_Configurator_get>};
  return getters;
}

namespace vimo::headphones {
namespace comp_headphones_headphones_test {

using v2::lin;

// ---- Codes, levels, fixed point ----

TEST(HeadphoneCodes, TextsKeepTheirSpelling) {
  // The literals are compared byte for byte, including the misspelt identifier, the double space
  // after one colon and the trailing space in the last text. Tidying them here or in the table
  // changes strings that callers can see.
  EXPECT_STREQ(return_code_text(376),
               "VIMO_HEADPHONES_V2_RC_GAIN_EXPLICIT_SORUCES_INVALID: The explicit sources gain is out of range");
  EXPECT_STREQ(return_code_text(374),
               "VIMO_HEADPHONES_V2_RC_LATE_REVERB_HIGH_PASS_FREQUENCY_INVALID:  The late reverb high pass filter "
               "frequency is out of range");
  EXPECT_STREQ(return_code_text(377),
               "VIMO_HEADPHONES_V2_RC_GAIN_EARLY_REFLECTIONS_INVALID: The early reflections gain is out of range ");
}

// Gains are 10^(dB/20), so -6 dB gives 0.501187, but -144 dB and anything lower must be exactly
// zero. Later tests depend on that exact zero when they mute a path and compare the output with
// 0.0.
TEST(Levels, LinearGain) {
  EXPECT_EQ(lin(-144.0f), 0.0f);
  EXPECT_EQ(lin(-200.0f), 0.0f);
  EXPECT_GT(lin(-143.9f), 0.0f);
  EXPECT_FLOAT_EQ(lin(0.0f), 1.0f);
  EXPECT_NEAR(lin(-6.0f), 0.501187, 1e-6);
}

TEST(Fixed, ConstantsAndConversions) {
  EXPECT_EQ(fixed::kHalfPi, 13176796);
  EXPECT_EQ(fixed::kPi, 26353590);
  EXPECT_EQ(fixed::atan2(0, -fixed::kOne), fixed::kPi);
  EXPECT_EQ(fixed::atan2(0, 0), 0);
  // One degree in Q23 is kOne, so whole degrees multiply it directly. 180 degrees is 1509949440,
  // which still fits in 32 bits; 256 degrees would not.
  const int32_t deg = fixed::kOne;
  // These three points fix the axes: negative y is behind at 180 degrees, negative x is left at
  // +90, and positive z is up. Straight ahead is therefore positive y, and the allowed error is a
  // hundredth of a degree.
  auto d = fixed::to_spherical(0, -fixed::kOne, 0);
  EXPECT_NEAR(d.azimuth, 180 * deg, deg / 100);
  d = fixed::to_spherical(-fixed::kOne, 0, 0);
  EXPECT_NEAR(d.azimuth, 90 * deg, deg / 100);
  d = fixed::to_spherical(0, 0, fixed::kOne);
  EXPECT_NEAR(d.elevation, 90 * deg, deg / 100);
  struct Case {
    int az, el;
    float r;
  };
  // The round trip visits different quadrants. For -135, -20 and 3.5 m the point is about x 2.33,
  // y -2.33, z -1.20, so the way back has to pick the rear right quadrant from the signs. The
  // tolerance of a twentieth of a degree absorbs the rounding of both conversions.
  for (const Case c : {Case{30, 10, 2.0f}, Case{-135, -20, 3.5f}, Case{90, 0, 1.0f}, Case{0, 45, 7.0f}}) {
    const auto v = fixed::to_cartesian(c.az * deg, c.el * deg, fixed::from_float(c.r));
    const auto back = fixed::to_spherical(v.x, v.y, v.z);
    EXPECT_NEAR(back.azimuth, c.az * deg, deg / 20) << c.az;
    EXPECT_NEAR(back.elevation, c.el * deg, deg / 20) << c.el;
    EXPECT_NEAR(fixed::to_float(back.distance), c.r, 1e-3);
  }
}

// ---- Bank images ----

struct LoadBuffer {
  // The result of build is stored in ok instead of being asserted here, because GoogleTest's fatal
  // assertions return from the function and cannot be used in a constructor. Tests must check ok
  // before they use buffer.
  LoadBuffer() : memory(new uint8_t[BankBuffer::size() + 64]) {
    memory::Arena arena(memory.get(), BankBuffer::size() + 64);
    ok = buffer.build(arena);
  }
  // Declared before buffer so that it is destroyed after it: the buffer was built in an arena over
  // this block.
  std::unique_ptr<uint8_t[]> memory;
  BankBuffer buffer;
  bool ok;
};

TEST(BankBuffer, ParsesAndChecksImages) {
  LoadBuffer lb;
  ASSERT_TRUE(lb.ok);
  auto& b = lb.buffer;
  const auto image = testing::small_bank_image(3, {1, 2, 5});
  vimo_binary_Buffer_const_t buf{image.size(), image.data()};
  ASSERT_EQ(b.load(&buf, "test bank"), VIMO_RC_OK);
  EXPECT_EQ(b.loaded, 1u);
  EXPECT_STREQ(b.header.name, "test bank");
  EXPECT_EQ(b.header.nr_components, 3);
  EXPECT_EQ(b.header.nr_filter_orders, 3);
  EXPECT_EQ(b.header.nr_azimuths, 24);
  EXPECT_EQ(b.header.nr_elevations, 13);
  // The image was written with orders 1, 2 and 5, so order 5 is found at 48000 while order 3, or
  // order 5 at 44100, gives null. The lookup wants an exact match and does not fall back to a
  // neighbouring order or rate.
  const auto* f = find_filter(b.header, 2, 1, 5, 48000);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->order, 5);
  EXPECT_FLOAT_EQ(f->warping, 0.3f);
  EXPECT_FLOAT_EQ(f->coefficients[4], -0.5f);  // a1 of the first-order section
  EXPECT_EQ(find_filter(b.header, 0, 0, 3, 48000), nullptr);
  EXPECT_EQ(find_filter(b.header, 0, 0, 5, 44100), nullptr);

  // Every truncation is an end of file, never a crash.
  for (size_t n : {size_t(0), size_t(1), size_t(9), image.size() / 2, image.size() - 1}) {
    // The cut buffer shares the image's bytes and only claims a shorter length, so the parser has
    // to stop at the stated size although readable data follows.
    vimo_binary_Buffer_const_t cut{n, image.data()};
    EXPECT_EQ(b.load(&cut, "x"), VIMO_RC_UNEXPECTED_END_OF_FILE) << n;
    // The load above had set this to 1. A failed load clears it, so a BankBuffer does not go on
    // presenting its previous bank as loaded after an error.
    EXPECT_EQ(b.loaded, 0u);
  }
  struct Patch {
    size_t offset;
    uint8_t value;
    vimo_ReturnCode_t code;
  };
  // Byte 0: component count - 1; byte 1: order count; byte 2: first order.
  for (const Patch p : {Patch{0, 10, VIMO_HEADPHONES_V2_RC_HRTF_BANK_FILE_VALUE_OUT_OF_RANGE},
                        Patch{1, 11, VIMO_HEADPHONES_V2_RC_HRTF_BANK_FILE_VALUE_OUT_OF_RANGE},
                        Patch{2, 20, VIMO_HEADPHONES_V2_RC_HRTF_BANK_FILE_VALUE_OUT_OF_RANGE}}) {
    // A fresh copy per patch keeps exactly one byte wrong, so the code that comes back belongs to
    // that byte. The 10 at offset 0 stands for 11 components, because the count is stored minus
    // one.
    auto bad = image;
    bad[p.offset] = p.value;
    vimo_binary_Buffer_const_t bb{bad.size(), bad.data()};
    EXPECT_EQ(b.load(&bb, "x"), p.code) << p.offset;
  }
  // A delay of 1024 in the first grid entry is out of range.
  testing::ImageWriter w;
  w.i32(1024);
  auto bad = image;
  // The grid is located from the end of the image. It has 24 x 13 = 312 entries, each a 4-byte
  // delay followed by 2 x 3 floats for the three components, so 28 bytes an entry and 8736 bytes
  // in total. Changing the test bank's component count or grid size means changing this sum.
  const size_t grid_start = image.size() - 24 * 13 * (4 + 2 * 3 * 4);
  std::memcpy(&bad[grid_start], w.bytes.data(), 4);
  vimo_binary_Buffer_const_t bb{bad.size(), bad.data()};
  EXPECT_EQ(b.load(&bb, "x"), VIMO_HEADPHONES_V2_RC_HRTF_BANK_FILE_VALUE_OUT_OF_RANGE);

  // The two names sit on either side of the limit: 511 characters are accepted and 512 are refused
  // with an error, not cut short.
  const std::string name511(511, 'n'), name512(512, 'n');
  EXPECT_EQ(b.load(&buf, name511.c_str()), VIMO_RC_OK);
  EXPECT_EQ(b.load(&buf, name512.c_str()), VIMO_HEADPHONES_V2_RC_HRTF_BANK_NAME_TOO_LONG);
  EXPECT_EQ(b.load(nullptr, "x"), VIMO_RC_NULLPTR);
}

TEST(Personalization, DefaultsPerLevel) {
  vimo_headphones_v1_parameter_PersonalizationInfo_t p{};
  // The index is the level, and the value is the filter order that level selects. Levels run from
  // 0 to 4; 5 is refused, and a null struct gives the general error code instead of the null
  // pointer code that load returns.
  const uint32_t orders[5] = {4, 7, 7, 9, 10};
  for (int level = 0; level < 5; ++level) {
    ASSERT_EQ(default_personalization(&p, level), VIMO_RC_OK);
    EXPECT_EQ(p.filter_order, orders[level]);
  }
  EXPECT_EQ(default_personalization(&p, 5), VIMO_RC_OUT_OF_RANGE);
  EXPECT_EQ(default_personalization(nullptr, 0), VIMO_RC_ERROR);
}

// ---- Late reverb ----

TEST(LateReverb, DelaysAtTheSampleRate) {
  // The nominal lengths count samples at 44100 Hz. 983 x 48000 / 44100 is 1069.93 and 2011 gives
  // 2188.84, so truncating would yield 1069 and 2188 and fail here.
  EXPECT_EQ(scale_delay(983, 48000), 1070u);
  EXPECT_EQ(scale_delay(2011, 48000), 2189u);
}

TEST(LateReverb, DecaysAtItsRt60) {
  // Without all-passes the loop delay is the line length alone, so the decay
  // follows the line gains exactly.
  const LateReverbConfig config{0.0f, 8000.0f, 0, 0.0f, 0.5f, 0, 250.0f, 48000, 2, 0, 0};
  // Sizing and building are two passes over the same config. The arena gets exactly the bytes
  // counted, so an allocation added to init but not to count_size makes init run out of room.
  memory::SizeCounter counter;
  LateReverb::count_size(counter, config);
  std::vector<uint8_t> memory(counter.bytes);
  memory::Arena arena(memory.data(), memory.size());
  auto reverb = std::make_unique<LateReverb>();
  ASSERT_TRUE(reverb->init(arena, config, nullptr, 0));
  const float rt60 = 0.8f;
  reverb->set_parameters(1.0f, 0.0f, rt60);
  // 1800 chunks of 32 samples are 57600 samples, or 1.2 s. That is one and a half times the RT60,
  // so the energy lost by stopping there hardly moves the -25 dB point.
  const int chunks = int(1.2 * 48000 / 32);
  std::vector<double> energy;
  // Only the first element is 1 and the rest are zero, which makes a unit impulse. It is cleared
  // after the first chunk so that the remaining chunks record nothing but the tail.
  float in[32] = {1.0f}, out[32];
  float* outs[1] = {out};
  for (int k = 0; k < chunks; ++k) {
    ASSERT_TRUE(reverb->process(in, outs));
    in[0] = 0.0f;
    for (float v : out) energy.push_back(double(v) * v);
  }
  // Schroeder backward integration; the slope between -5 and -25 dB.
  std::vector<double> edc(energy.size());
  double sum = 0;
  // The sum runs from the last sample to the first, so edc[i] holds the energy from i onwards and
  // can only fall as i grows. That gives each threshold a single crossing, where the raw samples
  // would cross it many times. Testing i before the decrement lets the unsigned index reach 0
  // without wrapping.
  for (size_t i = energy.size(); i-- > 0;) edc[i] = sum += energy[i];
  size_t i5 = 0, i25 = 0;
  for (size_t i = 0; i < edc.size(); ++i) {
    const double db = 10 * std::log10(edc[i] / edc[0]);
    // Zero doubles as "not found yet", which works because the curve is 0 dB at index 0 and cannot
    // be below a threshold there. A silent reverb makes the ratio NaN, both indices stay 0, and
    // the assertion after the loop fails.
    if (i5 == 0 && db < -5) i5 = i;
    if (i25 == 0 && db < -25) i25 = i;
  }
  ASSERT_GT(i25, i5);
  // The 20 dB between the two points is a third of 60 dB, hence the factor 3. At an RT60 of 0.8 s
  // they lie about 12800 samples apart, and 3 x 12800 / 48000 is 0.8.
  const double measured = 3.0 * double(i25 - i5) / 48000.0;
  EXPECT_NEAR(measured, rt60, 0.25 * rt60);
}

// ---- Configurator ----

struct ConfiguratorFixture {
  // instance_size and construct get the same flag, since the block is allocated from the first
  // answer and then used by the second. Construct may return null, so tests that depend on the
  // instance assert it first. A flag of 1 enables bank loading.
  explicit ConfiguratorFixture(uint32_t loading = 0) {
    api = vimo_headphones_v2_api_Configurator_get();
    const uint32_t size = api->header.instance_size(&loading);
    memory.reset(new uint8_t[size]);
    instance = api->header.construct(memory.get(), &loading);
  }
  const vimo_headphones_v2_api_Configurator_t* api;
  std::unique_ptr<uint8_t[]> memory;
  void* instance;
  vimo_headphones_v2_parameter_Static_t s{};
  vimo_headphones_v2_parameter_Dynamic_t d{};
};

TEST(Configurator, RoomSizesGiveTheirWalls) {
  ConfiguratorFixture f;
  ASSERT_NE(f.instance, nullptr);
  vimo_headphones_v2_parameter_Configuration_t c{0.0f, 1.0f, 0, -12, -14, 0.5f, 1.0f};
  // Mask 0x3F names six channels. The LFE is counted separately, which leaves five sources
  // numbered without a gap, so source 3 is the fourth non-LFE channel (bit 4) and not mask bit 3.
  ASSERT_EQ(f.api->configure(f.instance, &f.s, &f.d, &c, 0x3F), VIMO_RC_OK);
  const float small[6] = {1.696f, 1.504f, 1.5f, 1.0f, 1.7325f, 2.1175f};
  for (int i = 0; i < 6; ++i) EXPECT_NEAR(f.s.wall_distances[i], small[i], 1e-5) << i;
  EXPECT_NEAR(f.d.gains.main_dB, -3.5206f, 1e-3);
  EXPECT_EQ(f.s.source_count, 5u);
  EXPECT_EQ(f.s.lfe_source_count, 1);
  EXPECT_FLOAT_EQ(f.s.sources[0].distance, 1.0f);
  EXPECT_FLOAT_EQ(f.s.sources[3].azimuth, 124.0f);
  EXPECT_FLOAT_EQ(f.d.gains.source_late_reverb_dB[2], -4.0f);
  EXPECT_FLOAT_EQ(f.d.late_reverb_rt60, 0.1892f);
  // Only the room size changes from 0 to 1 between the two calls, and the same s and d are reused,
  // so configure has to overwrite what the small room left behind.
  c.room_size = 1.0f;
  ASSERT_EQ(f.api->configure(f.instance, &f.s, &f.d, &c, 0x3F), VIMO_RC_OK);
  const float large[6] = {8.1408f, 7.2192f, 1.5f, 10.0f, 8.316f, 10.0f};
  for (int i = 0; i < 6; ++i) EXPECT_NEAR(f.s.wall_distances[i], large[i], 1e-4) << i;
  EXPECT_NEAR(f.s.sources[0].distance, 7.2192f, 1e-4);
  EXPECT_EQ(f.d.gains.main_dB, 12.0f);
  EXPECT_NEAR(f.s.early_reflections_delay_factor, 2.0f, 1e-3);
  EXPECT_NEAR(f.s.late_reverb_pre_delay, 0.0581f, 1e-4);

  ASSERT_EQ(f.api->get_user_preset(&c, VIMO_HEADPHONES_V2_USER_PRESET_HOME_CINEMA), VIMO_RC_OK);
  ASSERT_EQ(f.api->configure(f.instance, &f.s, &f.d, &c, 0x3F), VIMO_RC_OK);
  EXPECT_NEAR(f.s.sources[0].distance, 3.0f, 0.01f);
  EXPECT_NEAR(f.d.late_reverb_rt60, 0.4f, 0.01f);

  // Bit 15 on its own is not an accepted layout.
  EXPECT_EQ(f.api->configure(f.instance, &f.s, &f.d, &c, 1u << 15), VIMO_HEADPHONES_V2_RC_CHANNEL_LAYOUT_INVALID);
  EXPECT_EQ(f.api->configure(nullptr, &f.s, &f.d, &c, 0x3F), VIMO_RC_INVALID_INSTANCE);
  // This mask has eight bits set and lacks the LFE bit, so it yields eight sources and an LFE
  // count of zero.
  ASSERT_EQ(f.api->configure(f.instance, &f.s, &f.d, &c, 0x3606600), VIMO_RC_OK);
  EXPECT_EQ(f.s.source_count, 8u);
  EXPECT_EQ(f.s.lfe_source_count, 0);
  // Raised sources push this wall outwards. 0.25 + 0.7071 x 3 is about 2.37 m, which lies within
  // the limits of 1.5 and 10 m, while the layout without height channels above stayed at the lower
  // limit of 1.5.
  EXPECT_NEAR(f.s.wall_distances[2], std::fmin(10.0f, std::fmax(1.5f, 0.25f + 0.70710677f * 3.0f)), 0.01f);
  EXPECT_EQ(f.api->get_user_preset(&c, vimo_headphones_v2_parameter_UserPreset_t(4)),
            VIMO_HEADPHONES_V2_RC_USER_PRESET_INVALID);
}

TEST(Configurator, PresetsAndPersonalization) {
  ConfiguratorFixture f;
  EXPECT_EQ(f.api->set_performance_preset(&f.s, vimo_headphones_v2_parameter_PerformancePreset_t(7)),
            VIMO_RC_OUT_OF_RANGE);
  // The preset was refused, yet the all-pass count reads 4 afterwards. An error from
  // set_performance_preset therefore does not mean that s was left untouched.
  EXPECT_EQ(f.s.late_reverb_all_pass_count, 4);
  ASSERT_EQ(f.api->set_performance_preset(&f.s, VIMO_HEADPHONES_V2_PERFORMANCE_PRESET_FULL), VIMO_RC_OK);
  EXPECT_EQ(f.s.personalization_info.filter_order, 10);
  EXPECT_EQ(f.s.early_reflections_order, 1);
  EXPECT_EQ(f.api->select_hrtf_preset(&f.s, vimo_headphones_v2_parameter_HRTFPreset_t(2)),
            VIMO_HEADPHONES_V2_RC_HRTF_BANK_NOT_FOUND);
  ASSERT_EQ(f.api->select_hrtf_preset(&f.s, VIMO_HEADPHONES_V2_HRTF_PRESET_GENERIC2), VIMO_RC_OK);
  EXPECT_EQ(f.s.personalization_info.max_filter_order, 10u);
  // One value is set too high and one too low. The order comes down to the selected bank's
  // maximum, from 12 to 10, and the component count comes up from 0 to 1.
  f.s.personalization_info.filter_order = 12;
  f.s.personalization_info.explicit_source_nr_components = 0;
  ASSERT_EQ(f.api->clamp_personalization(&f.s), VIMO_RC_OK);
  EXPECT_EQ(f.s.personalization_info.filter_order, 10);
  EXPECT_EQ(f.s.personalization_info.explicit_source_nr_components, 1);

  // Fitting to the room: a source straight ahead lands on the front wall.
  vimo_headphones_v2_parameter_Configuration_t c{0.5f, 1.0f, 0, -12, -14, 0.5f, 1.0f};
  ASSERT_EQ(f.api->configure(f.instance, &f.s, &f.d, &c, 0x7), VIMO_RC_OK);
  // Zero margins let a source sit on the wall itself. Mask 0x7 gives left, right and centre, so
  // source 2 is the one straight ahead and its distance becomes that of wall 4.
  const float margins[6] = {0, 0, 0, 0, 0, 0};
  const int unused = 0;
  ASSERT_EQ(f.api->fit_sources_to_room(&f.s, &unused, margins, 0), VIMO_RC_OK);
  EXPECT_NEAR(f.s.sources[2].distance, f.s.wall_distances[4], 1e-4);
  float too_big[6] = {0, 0, 0, 0, 0, 0};
  // A margin equal to the whole distance to the wall leaves no room for a source, and that
  // boundary value already counts as too large.
  too_big[3] = f.s.wall_distances[3];
  EXPECT_EQ(f.api->fit_sources_to_room(&f.s, &unused, too_big, 0), VIMO_HEADPHONES_V2_RC_MINIMAL_DISTANCE_TOO_LARGE);
}

TEST(Configurator, LoadsBanksIntoAlternatingBuffers) {
  ConfiguratorFixture disabled(0);
  const auto image = testing::small_bank_image(2, {1, 2});
  vimo_binary_Buffer_const_t buf{image.size(), image.data()};
  EXPECT_EQ(disabled.api->load_bank(disabled.instance, &disabled.s, &buf, "a"),
            VIMO_HEADPHONES_V2_RC_HRTF_BANK_LOADING_NOT_ENABLED);
  ConfiguratorFixture f(1);
  ASSERT_NE(f.instance, nullptr);
  const char* names[3] = {"first", "second", "third"};
  const vimo_headphones_v2_PCABank_t* banks[3];
  for (int i = 0; i < 3; ++i) {
    ASSERT_EQ(f.api->load_bank(f.instance, &f.s, &buf, names[i]), VIMO_RC_OK);
    banks[i] = f.s.personalization_info.pca_bank;
  }
  // Two buffers take turns, so the third load lands in the first one's storage. A bank pointer
  // survives the next successful load but not the one after it: banks[0] now reads "third". Code
  // that still uses an older bank has to let go of it before then.
  EXPECT_EQ(banks[0], banks[2]);
  EXPECT_NE(banks[0], banks[1]);
  EXPECT_STREQ(banks[1]->name, "second");
  EXPECT_STREQ(banks[2]->name, "third");
  // Ten bytes are too few to parse. After the failure s must still point at the last good bank, so
  // a bad file does not change what a renderer built from s would use.
  vimo_binary_Buffer_const_t cut{10, image.data()};
  EXPECT_EQ(f.api->load_bank(f.instance, &f.s, &cut, "bad"), VIMO_RC_UNEXPECTED_END_OF_FILE);
  EXPECT_EQ(f.s.personalization_info.pca_bank, banks[2]);
}

// ---- Renderer ----

// A 7.1.4 bed: L R C LFE Ls Rs Lb Rb and four heights.
constexpr uint32_t k714 = 0x663F | (1u << 7) | (1u << 8);

// Collects what a renderer needs for one speaker layout, using the public API tables. The
// constructor fills s and d through a configurator, and construct() then builds a renderer from
// the current s, so a test may alter s in between. The default mask names twelve channels: eleven
// sources and one LFE. The configurator's memory is a member and not a local because s and d carry
// pointers that configuring filled in.
struct Bed {
  explicit Bed(uint32_t mask = k714,
               vimo_headphones_v2_parameter_PerformancePreset_t preset = VIMO_HEADPHONES_V2_PERFORMANCE_PRESET_FULL,
               uint32_t block = 1024) {
    EXPECT_EQ(vimo_api_get(&cfg_header, "vimo_headphones", "Configurator", 2, 0, 3, VIMO_API_BETA_RELEASE,
                           vimo::api::git_hash()),
              VIMO_RC_OK);
    EXPECT_EQ(vimo_api_get(&renderer_header, "vimo_headphones", "Renderer", 2, 0, 3, VIMO_API_BETA_RELEASE,
                           vimo::api::git_hash()),
              VIMO_RC_OK);
    cfg = reinterpret_cast<const vimo_headphones_v2_api_Configurator_t*>(cfg_header);
    api = reinterpret_cast<const vimo_headphones_v2_api_Renderer_t*>(renderer_header);
    const uint32_t flag = 0;
    cfg_memory.resize(cfg->header.instance_size(&flag) + 16);
    void* c = cfg->header.construct(cfg_memory.data(), &flag);
    // A constructor cannot use fatal assertions, so a missing configurator ends the setup here
    // with s and d still empty.
    if (c == nullptr) return;
    EXPECT_EQ(cfg->set_format(&s, 48000, block), VIMO_RC_OK);
    EXPECT_EQ(cfg->select_hrtf_preset(&s, VIMO_HEADPHONES_V2_HRTF_PRESET_HPV2), VIMO_RC_OK);
    EXPECT_EQ(cfg->set_performance_preset(&s, preset), VIMO_RC_OK);
    EXPECT_EQ(cfg->configure_user_preset(c, &s, &d, VIMO_HEADPHONES_V2_USER_PRESET_HOME_CINEMA, mask), VIMO_RC_OK);
  }
  void* construct() {
    const uint32_t size = api->header.instance_size(&s);
    // A size of zero is how the sizing call refuses the parameters, and it is reported as null,
    // just like a failed construct.
    if (size == 0) return nullptr;
    // Reassigning the vector overwrites or frees the previous block, so a renderer made by an
    // earlier construct() on the same Bed must not be used afterwards.
    memory.assign(size, 0);
    return api->header.construct(memory.data(), &s);
  }
  const vimo_api_Descriptor_t* cfg_header = nullptr;
  const vimo_api_Descriptor_t* renderer_header = nullptr;
  const vimo_headphones_v2_api_Configurator_t* cfg = nullptr;
  const vimo_headphones_v2_api_Renderer_t* api = nullptr;
  std::vector<uint8_t> cfg_memory;
  std::vector<uint8_t> memory;
  vimo_headphones_v2_parameter_Static_t s{};
  vimo_headphones_v2_parameter_Dynamic_t d{};
};

// Holds planar test channels and hands out windows onto them. frames() returns a struct that
// points into views, and the next frames() call rewrites that array, so an earlier window from the
// same Signal then shows the new offset. Process one window before asking for the next. Offset
// plus count must stay within the channel length, since nothing here checks it. With zero channels
// the lists are simply empty.
struct Signal {
  Signal(uint32_t channels, uint32_t frames) : data(channels, std::vector<float>(frames)) {
    for (auto& c : data) pointers.push_back(c.data());
  }
  vimo_headphones_v2_Frames_t frames(uint32_t offset, uint32_t count) {
    views.clear();
    for (auto* p : pointers) views.push_back(p + offset);
    return {count, 48000, 32, uint32_t(views.size()), VIMO_AUDIO_SAMPLE_TYPE_FLOAT, views.data()};
  }
  std::vector<std::vector<float>> data;
  std::vector<float*> pointers;
  std::vector<float*> views;
};

vimo_Frames_void_t stereo(float* left, float* right, uint32_t count) {
  // Value initialisation clears the fields not set below. The sample type stays at its zero value,
  // which process accepts as float output in the tests that follow.
  vimo_Frames_void_t out{};
  out.frame_size = count;
  out.sample_rate = 48000;
  out.bit_depth = 32;
  out.channels[0] = left;
  out.channels[1] = right;
  return out;
}

TEST(Renderer, Validation) {
  Bed bed;
  auto& s = bed.s;
  const auto* api = bed.api;
  ASSERT_EQ(api->validate(&s), VIMO_RC_OK);
  // The mutators capture nothing, which is what lets the generic lambdas convert to plain function
  // pointers.
  struct Case {
    void (*mutate)(vimo_headphones_v2_parameter_Static_t&);
    vimo_ReturnCode_t code;
  };
  // The first case breaks both the rate and the bank and expects the rate's code, which pins the
  // order of the checks. The NaN elevation needs a range test that fails for unordered values.
  // Equal high and low pass frequencies are refused, so the high pass must lie strictly below the
  // low pass. The high pass frequency of 10 is an error only while that filter is enabled, as the
  // following case with the filter off returns OK.
  const Case cases[] = {
      {[](auto& p) { p.sample_rate = 22050, p.personalization_info.pca_bank = nullptr; },
       VIMO_HEADPHONES_V2_RC_SAMPLE_RATE_INVALID},
      {[](auto& p) { p.block_size = 1000; }, VIMO_HEADPHONES_V2_RC_BLOCK_SIZE_INVALID},
      {[](auto& p) { p.block_size = 0; }, VIMO_HEADPHONES_V2_RC_BLOCK_SIZE_INVALID},
      {[](auto& p) { p.source_count = 0; }, VIMO_HEADPHONES_V2_RC_SOUND_SOURCE_COUNT_INVALID},
      {[](auto& p) { const_cast<vimo_headphones_v2_parameter_Source_t*>(p.sources)[0].azimuth = 180.5f; },
       VIMO_HEADPHONES_V2_RC_SOUND_SOURCE_AZIMUTH_INVALID},
      {[](auto& p) { const_cast<vimo_headphones_v2_parameter_Source_t*>(p.sources)[0].azimuth_deg = 181; },
       VIMO_HEADPHONES_V2_RC_SOUND_SOURCE_AZIMUTH_INVALID},
      {[](auto& p) { const_cast<vimo_headphones_v2_parameter_Source_t*>(p.sources)[1].elevation = NAN; },
       VIMO_HEADPHONES_V2_RC_SOUND_SOURCE_ELEVATION_INVALID},
      {[](auto& p) { p.personalization_info.interaural_time_delay_scale = 0.4f; },
       VIMO_HEADPHONES_V2_RC_PERSONALIZATION_INFO_INTERAURAL_TIME_DELAY_SCALE_INVALID},
      {[](auto& p) { p.personalization_info.pca_bank = nullptr; },
       VIMO_HEADPHONES_V2_RC_PERSONALIZATION_INFO_PCA_BANK_INVALID},
      {[](auto& p) { p.personalization_info.filter_order = 11; },
       VIMO_HEADPHONES_V2_RC_PERSONALIZATION_INFO_FILTER_ORDER_INVALID},
      {[](auto& p) { p.personalization_info.explicit_source_nr_components = 11; },
       VIMO_HEADPHONES_V2_RC_PERSONALIZATION_INFO_EXPLICIT_SOURCE_NR_COMPONENTS_INVALID},
      {[](auto& p) { p.personalization_info.implicit_source_nr_components = 0; },
       VIMO_HEADPHONES_V2_RC_PERSONALIZATION_INFO_IMPLICIT_SOURCE_NR_COMPONENTS_INVALID},
      {[](auto& p) { p.wall_distances[5] = 10.5f; }, VIMO_HEADPHONES_V2_RC_WALL_DISTANCE_INVALID},
      {[](auto& p) { p.early_reflections_delay_factor = 0.9f; },
       VIMO_HEADPHONES_V2_RC_EARLY_REFLECTIONS_DELAY_FACTOR_INVALID},
      {[](auto& p) { p.early_reflections_order = 2; }, VIMO_HEADPHONES_V2_RC_EARLY_REFLECTIONS_ORDER_INVALID},
      {[](auto& p) { p.late_reverb_type = 2; }, VIMO_HEADPHONES_V2_RC_LATE_REVERB_TYPE_INVALID},
      {[](auto& p) { p.late_reverb_pre_delay = 0.2f; }, VIMO_HEADPHONES_V2_RC_LATE_REVERB_PRE_DELAY_INVALID},
      {[](auto& p) { p.late_reverb_damping_frequency = 400; },
       VIMO_HEADPHONES_V2_RC_LATE_REVERB_DAMPING_FREQUENCY_INVALID},
      {[](auto& p) { p.late_reverb_modulation_strength = 1.5f; },
       VIMO_HEADPHONES_V2_RC_LATE_REVERB_MODULATION_STRENGTH_INVALID},
      {[](auto& p) { p.late_reverb_modulation_frequency = 0; },
       VIMO_HEADPHONES_V2_RC_LATE_REVERB_MODULATION_FREQUENCY_INVALID},
      {[](auto& p) { p.room_wall_material_high_pass_frequency = 20; },
       VIMO_HEADPHONES_V2_RC_ROOM_WALL_MATERIAL_HIGH_PASS_FREQUENCY_INVALID},
      {[](auto& p) { p.room_wall_material_low_pass_frequency = 30000; },
       VIMO_HEADPHONES_V2_RC_ROOM_WALL_MATERIAL_LOW_PASS_FREQUENCY_INVALID},
      {[](auto& p) { p.room_wall_material_low_pass_frequency = p.room_wall_material_high_pass_frequency = 1000; },
       VIMO_HEADPHONES_V2_RC_ROOM_WALL_MATERIAL_FREQUENCY_INVALID},
      {[](auto& p) { p.late_reverb_high_pass_frequency = 10; },
       VIMO_HEADPHONES_V2_RC_LATE_REVERB_HIGH_PASS_FREQUENCY_INVALID},
      {[](auto& p) { p.late_reverb_high_pass_frequency = 10, p.late_reverb_high_pass_enabled = 0; }, VIMO_RC_OK},
      {[](auto& p) { p.late_reverb_line_set = 3; }, VIMO_RC_ERROR},
      {[](auto& p) { p.late_reverb_output_count = 4; }, VIMO_RC_ERROR},
      {[](auto& p) { p.late_reverb_all_pass_count = 5; }, VIMO_RC_ERROR},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    // A new Bed for each case is necessary because some mutators write through the sources
    // pointer. Copying s back would not undo that, and the bad angle would leak into the next
    // case.
    Bed fresh;
    cases[i].mutate(fresh.s);
    EXPECT_EQ(api->validate(&fresh.s), cases[i].code) << i;
    if (cases[i].code != VIMO_RC_OK) {
      EXPECT_EQ(fresh.construct(), nullptr) << i;
    }
  }
}

TEST(Renderer, DefaultsAndDynamicValidation) {
  Bed bed;
  void* r = bed.construct();
  ASSERT_NE(r, nullptr);
  vimo_headphones_v2_parameter_Dynamic_t d{};
  // Read before anything is set, so these are the renderer's own starting values and not the ones
  // the configurator put in bed.d.
  ASSERT_EQ(bed.api->get_dynamic_parameters(r, &d), VIMO_RC_OK);
  EXPECT_EQ(d.gains.main_dB, 0.0f);
  EXPECT_EQ(d.gains.explicit_sources_dB, 0.0f);
  EXPECT_EQ(d.gains.early_reflections_dB, -3.0f);
  EXPECT_EQ(d.gains.late_reverb_dB, -3.0f);
  EXPECT_EQ(d.gains.lfe_sources_dB, 0.0f);
  EXPECT_EQ(d.gains.source_late_reverb_dB_count, 0u);
  EXPECT_EQ(d.late_reverb_damping, 0.5f);
  EXPECT_FLOAT_EQ(d.late_reverb_rt60, 0.35f);
  EXPECT_FLOAT_EQ(d.early_reflections_diffusion_rt60, 0.25f);
  EXPECT_EQ(bed.api->set_dynamic_parameters(r, &bed.d), VIMO_RC_OK);
  auto bad = bed.d;
  // A send count one short of the source count is refused, while a count of zero with a null
  // pointer is accepted below and means there are no per-source sends.
  bad.gains.source_late_reverb_dB_count = bed.s.source_count - 1;
  EXPECT_EQ(bed.api->set_dynamic_parameters(r, &bad), VIMO_HEADPHONES_V2_RC_GAIN_SOURCE_LATE_REVERB_INVALID);
  bad = bed.d;
  bad.head_shadowing.angle = 90.5f;
  EXPECT_EQ(bed.api->set_dynamic_parameters(r, &bad), VIMO_HEADPHONES_V2_RC_HEAD_SHADOWING_ANGLE_INVALID);
  bad = bed.d;
  bad.gains.source_late_reverb_dB_count = 0;
  bad.gains.source_late_reverb_dB = nullptr;
  EXPECT_EQ(bed.api->set_dynamic_parameters(r, &bad), VIMO_RC_OK);
  EXPECT_EQ(bed.api->set_dynamic_parameters(nullptr, &bad), VIMO_RC_INVALID_INSTANCE);
  EXPECT_EQ(bed.api->set_dynamic_parameters(r, nullptr), VIMO_RC_NULLPTR);
  bed.api->header.destruct(r);
}

TEST(Renderer, ScratchBelowItsSizeFailsConstruct) {
  Bed bed;
  std::vector<uint8_t> scratch(5888);
  bed.s.scratch = scratch.data();
  bed.s.scratch_size = 5887;
  // The sizing call does not look at the scratch size: it still returns a size when the scratch is
  // one byte short, and construct is the step that refuses. Callers who supply scratch must check
  // construct's result, not just the size.
  EXPECT_GT(bed.api->header.instance_size(&bed.s), 0u);
  EXPECT_EQ(bed.construct(), nullptr);
  bed.s.scratch_size = 5888;
  EXPECT_NE(bed.construct(), nullptr);
}

TEST(Renderer, RendersABedBinaurally) {
  for (auto preset : {VIMO_HEADPHONES_V2_PERFORMANCE_PRESET_LOW, VIMO_HEADPHONES_V2_PERFORMANCE_PRESET_FULL}) {
    Bed bed(k714, preset);
    void* r = bed.construct();
    ASSERT_NE(r, nullptr) << preset;
    ASSERT_EQ(bed.api->set_dynamic_parameters(r, &bed.d), VIMO_RC_OK);
    Signal in(uint32_t(bed.s.source_count), 1024), lfe(1, 1024);
    // Each source gets its own frequency, 0.01 x (c + 1) radians per sample, so the channels are
    // not copies of one another. The LFE stays silent.
    for (uint32_t c = 0; c < bed.s.source_count; ++c) {
      for (int i = 0; i < 1024; ++i) in.data[c][i] = float(std::sin(0.01 * (c + 1) * i));
    }
    std::vector<float> left(1024), right(1024);
    auto frames = in.frames(0, 1024);
    auto lf = lfe.frames(0, 1024);
    auto out = stereo(left.data(), right.data(), 1024);
    ASSERT_EQ(bed.api->process(r, &frames, &lf, &out), VIMO_RC_OK);
    double energy = 0;
    for (int i = 0; i < 1024; ++i) {
      ASSERT_TRUE(std::isfinite(left[i]) && std::isfinite(right[i]));
      energy += double(left[i]) * left[i] + double(right[i]) * right[i];
    }
    // Over 2 x 1024 samples a sum above 1 needs an RMS of only about 0.022. This tells sound from
    // silence and does not pin the level.
    EXPECT_GT(energy, 1.0);
  }
}

TEST(Renderer, ProcessArgumentChecks) {
  Bed bed(k714, VIMO_HEADPHONES_V2_PERFORMANCE_PRESET_LOW, 64);
  void* r = bed.construct();
  ASSERT_NE(r, nullptr);
  Signal in(uint32_t(bed.s.source_count), 64), lfe(1, 64);
  std::vector<float> left(64), right(64);
  auto frames = in.frames(0, 64);
  auto lf = lfe.frames(0, 64);
  auto out = stereo(left.data(), right.data(), 64);
  // The layout has an LFE, so its frames are mandatory; renderers configured without one are given
  // null further down. From here on each step spoils one field and puts it back before the next,
  // so that each code has a single cause.
  EXPECT_EQ(bed.api->process(r, &frames, nullptr, &out), VIMO_RC_NULLPTR);
  lf.channel_count = 2;
  EXPECT_EQ(bed.api->process(r, &frames, &lf, &out), VIMO_HEADPHONES_V2_RC_LFE_SOURCE_COUNT_INVALID);
  lf.channel_count = 1;
  frames.frame_size = 32;
  EXPECT_EQ(bed.api->process(r, &frames, &lf, &out), VIMO_HEADPHONES_V2_RC_BLOCK_SIZE_INVALID);
  frames.frame_size = 64;
  frames.channel_count -= 1;
  EXPECT_EQ(bed.api->process(r, &frames, &lf, &out), VIMO_HEADPHONES_V2_RC_SOUND_SOURCE_COUNT_INVALID);
  frames.channel_count += 1;
  // Processing changes the processor's denormal mode, and an early return must give the caller's
  // mode back. The comparison straddles a rejected call to cover that path.
  const uint32_t mode = dsp::flush_mode();
  frames.sample_type = VIMO_AUDIO_SAMPLE_TYPE_INT32;
  EXPECT_EQ(bed.api->process(r, &frames, &lf, &out), VIMO_HEADPHONES_V2_RC_SAMPLE_TYPE_INVALID);
  EXPECT_EQ(dsp::flush_mode(), mode);
  frames.sample_type = VIMO_AUDIO_SAMPLE_TYPE_FLOAT;
  out.sample_type = VIMO_AUDIO_SAMPLE_TYPE_INT16;
  // A wrong output type gives the general error, unlike a wrong input type, which has a code of
  // its own.
  EXPECT_EQ(bed.api->process(r, &frames, &lf, &out), VIMO_RC_ERROR);
  out.sample_type = VIMO_AUDIO_SAMPLE_TYPE_FLOAT;
  out.channels[1] = nullptr;
  EXPECT_EQ(bed.api->process(r, &frames, &lf, &out), VIMO_RC_NULLPTR);
  EXPECT_EQ(bed.api->process(nullptr, &frames, &lf, &out), VIMO_RC_INVALID_INSTANCE);
}

// One source, no room and no reverb: the plain HRTF render.
vimo_headphones_v2_parameter_Static_t one_source(const vimo_headphones_v2_parameter_Source_t* src, uint32_t block) {
  // Filled by hand instead of by configure, so no room model adds anything. The struct stores src
  // as a pointer, so the caller's source must stay alive as long as s is in use.
  vimo_headphones_v2_parameter_Static_t s{};
  (void)v2::set_format(&s, 48000, block);
  (void)v2::select_hrtf_preset(&s, VIMO_HEADPHONES_V2_HRTF_PRESET_HPV2);
  (void)v2::set_performance_preset(&s, VIMO_HEADPHONES_V2_PERFORMANCE_PRESET_MEDIUM);
  s.source_count = 1;
  s.sources = src;
  // The Validation test shows 0.4 refused for this scale, 0.9 for the delay factor and 0 for the
  // modulation frequency, so the zeros left by value initialisation have to be replaced here and
  // below.
  s.personalization_info.interaural_time_delay_scale = 1.0f;
  for (float& w : s.wall_distances) w = 4.0f;
  s.early_reflections_enabled = 0;
  s.early_reflections_delay_factor = 1.0f;
  // Type 1 renders without the late reverb; LateReverbSends sets 0 to get one.
  s.late_reverb_type = 1;
  s.late_reverb_damping_frequency = 8000;
  s.late_reverb_modulation_frequency = 0.5f;
  s.room_wall_material_high_pass_frequency = 250;
  s.room_wall_material_low_pass_frequency = 8000;
  return s;
}

TEST(Renderer, LeftSourceReachesTheLeftEarFirst) {
  // Positive azimuth is to the left. The position is given twice, as floats and as whole degrees,
  // and the two must agree because validation looks at both.
  const vimo_headphones_v2_parameter_Source_t src{90, 0, 1.0f, 90, 0};
  auto s = one_source(&src, 256);
  std::vector<uint8_t> memory(v2::Renderer::instance_size(&s));
  auto* r = v2::Renderer::construct(memory.data(), &s);
  ASSERT_NE(r, nullptr);
  Signal in(1, 256);
  in.data[0][0] = 1.0f;
  std::vector<float> left(256), right(256);
  auto frames = in.frames(0, 256);
  auto out = stereo(left.data(), right.data(), 256);
  ASSERT_EQ(r->process(&frames, nullptr, &out), VIMO_RC_OK);
  // Returns the first index louder than 1e-4, or -1 when there is none.
  const auto onset = [](const std::vector<float>& x) {
    for (size_t i = 0; i < x.size(); ++i) {
      if (std::fabs(x[i]) > 1e-4f) return int(i);
    }
    return -1;
  };
  // Without this check a silent left ear would pass the comparison below, since its -1 is less
  // than any real onset. A silent right ear needs no check: its -1 makes the comparison fail.
  ASSERT_GE(onset(left), 0);
  EXPECT_LT(onset(left), onset(right));
}

TEST(Renderer, OneLargeBlockEqualsManyChunks) {
  Bed big(k714, VIMO_HEADPHONES_V2_PERFORMANCE_PRESET_FULL, 1024);
  Bed small(k714, VIMO_HEADPHONES_V2_PERFORMANCE_PRESET_FULL, 32);
  void* rb = big.construct();
  void* rs = small.construct();
  ASSERT_NE(rb, nullptr);
  ASSERT_NE(rs, nullptr);
  ASSERT_EQ(big.api->set_dynamic_parameters(rb, &big.d), VIMO_RC_OK);
  ASSERT_EQ(small.api->set_dynamic_parameters(rs, &small.d), VIMO_RC_OK);
  const uint32_t n = uint32_t(big.s.source_count);
  Signal in(n, 1024), lfe(1, 1024);
  for (uint32_t c = 0; c < n; ++c) {
    // Every seventh sample is twice as loud as the others. Seven does not divide 32, so the
    // pattern starts at a different phase in neighbouring chunks and a state error at a chunk
    // border cannot hide behind repetition.
    for (int i = 0; i < 1024; ++i) in.data[c][i] = float(std::sin(0.013 * (c + 2) * i)) * (i % 7 == 0 ? 1.0f : 0.5f);
  }
  for (int i = 0; i < 1024; ++i) lfe.data[0][i] = float(std::cos(0.002 * i));
  std::vector<float> l1(1024), r1(1024), l2(1024), r2(1024);
  auto f = in.frames(0, 1024);
  auto lf = lfe.frames(0, 1024);
  auto o = stereo(l1.data(), r1.data(), 1024);
  // The large block must be processed before the loop below, because the loop's frames() calls
  // rewrite the pointer arrays that f and lf refer to.
  ASSERT_EQ(big.api->process(rb, &f, &lf, &o), VIMO_RC_OK);
  for (uint32_t k = 0; k < 32; ++k) {
    auto fs = in.frames(k * 32, 32);
    auto ls = lfe.frames(k * 32, 32);
    auto os = stereo(l2.data() + k * 32, r2.data() + k * 32, 32);
    ASSERT_EQ(small.api->process(rs, &fs, &ls, &os), VIMO_RC_OK);
  }
  // The comparison is exact, with no tolerance. Delay lines, filters, gains and modulation have to
  // carry over from call to call in the same way whether 1024 samples arrive at once or as 32
  // blocks of 32.
  EXPECT_EQ(l1, l2);
  EXPECT_EQ(r1, r2);
}

TEST(Renderer, LfeNormalisationAndMainGain) {
  struct Case {
    float distance;
    float factor;
  };
  // The LFE is scaled by 1 / distance, limited to 10. At 2 m that is 0.5, so 0.25 becomes 0.125;
  // at 0.05 m it would be 20, but the limit gives 2.5.
  for (const Case c : {Case{0.05f, 10.0f}, Case{2.0f, 0.5f}}) {
    const vimo_headphones_v2_parameter_Source_t src{0, 0, c.distance, 0, 0};
    auto s = one_source(&src, 32);
    s.lfe_source_count = 1;
    s.lfe_distance_normalization = 1;
    std::vector<uint8_t> memory(v2::Renderer::instance_size(&s));
    auto* r = v2::Renderer::construct(memory.data(), &s);
    ASSERT_NE(r, nullptr);
    Signal in(1, 32), lfe(1, 32);
    std::fill(lfe.data[0].begin(), lfe.data[0].end(), 0.25f);
    std::vector<float> left(32), right(32);
    auto f = in.frames(0, 32);
    auto lf = lfe.frames(0, 32);
    auto o = stereo(left.data(), right.data(), 32);
    ASSERT_EQ(r->process(&f, &lf, &o), VIMO_RC_OK);
    // The source channel is all zeros, so this sample is the LFE alone, and it must reach both
    // ears with the same value.
    EXPECT_NEAR(left[5], 0.25f * c.factor, 1e-5);
    EXPECT_EQ(left[5], right[5]);
    auto d = r->dynamic;
    d.gains.main_dB = -144.0f;
    ASSERT_EQ(r->set_dynamic_parameters(&d), VIMO_RC_OK);
    ASSERT_EQ(r->process(&f, &lf, &o), VIMO_RC_OK);
    // Sample 5 of the very next block is already exactly zero, so a main gain change cannot be
    // spread over a ramp that reaches this far.
    EXPECT_EQ(left[5], 0.0f);
  }
}

TEST(Renderer, RendersFromALoadedTestBank) {
  ConfiguratorFixture f(1);
  const auto image = testing::small_bank_image(4, {3, 4});
  vimo_binary_Buffer_const_t buf{image.size(), image.data()};
  ASSERT_EQ(f.api->set_format(&f.s, 48000, 64), VIMO_RC_OK);
  ASSERT_EQ(f.api->load_bank(f.instance, &f.s, &buf, "test"), VIMO_RC_OK);
  ASSERT_EQ(f.api->set_performance_preset(&f.s, VIMO_HEADPHONES_V2_PERFORMANCE_PRESET_LOW), VIMO_RC_OK);
  // The loaded bank has only orders 3 and 4. The order is set after the performance preset because
  // the preset writes this field too and would overwrite an earlier choice.
  f.s.personalization_info.filter_order = 3;
  ASSERT_EQ(f.api->configure_user_preset(f.instance, &f.s, &f.d, VIMO_HEADPHONES_V2_USER_PRESET_LOUNGE, 0x3F),
            VIMO_RC_OK);
  const auto* api = vimo_headphones_v2_api_Renderer_get();
  EXPECT_EQ(api->validate(&f.s), VIMO_RC_OK);
  std::vector<uint8_t> memory(api->header.instance_size(&f.s));
  void* r = api->header.construct(memory.data(), &f.s);
  ASSERT_NE(r, nullptr);
  ASSERT_EQ(api->set_dynamic_parameters(r, &f.d), VIMO_RC_OK);
  // Mask 0x3F means five sources and one LFE, and both channel counts must match what was
  // configured or process refuses the block.
  Signal in(5, 64), lfe(1, 64);
  in.data[0][0] = 1.0f;
  std::vector<float> left(64), right(64);
  auto fr = in.frames(0, 64);
  auto lf = lfe.frames(0, 64);
  auto o = stereo(left.data(), right.data(), 64);
  EXPECT_EQ(api->process(r, &fr, &lf, &o), VIMO_RC_OK);
  // A bank without the renderer's rate fails construct.
  f.s.sample_rate = 44100;
  // The bank holds filters for 48000 Hz only. This call is handed the block that r lives in, so r
  // is not used after it.
  EXPECT_EQ(api->header.construct(memory.data(), &f.s), nullptr);
}

TEST(Renderer, ReflectionChainsOnlyForSourcesInsideTheRoom) {
  struct Case {
    float wall;
    float distance;
    int order;
    uint32_t chains;
  };
  // Order 0 gives one chain for each of the six walls. Order 1 gives 24, which equals those 6 plus
  // the 18 distinct two-bounce images of a box-shaped room. In the last case y is 2.5 x cos 30 x
  // cos 10, about 2.13 m, which is beyond the 2 m wall, so the source is outside and gets no
  // chains.
  for (const Case c : {Case{4, 1, 1, 24}, Case{4, 1, 0, 6}, Case{1, 2, 1, 0}, Case{2, 2.5f, 0, 0}}) {
    const vimo_headphones_v2_parameter_Source_t src{30, 10, c.distance, 30, 10};
    auto s = one_source(&src, 64);
    for (float& w : s.wall_distances) w = c.wall;
    s.early_reflections_enabled = 1;
    s.early_reflections_order = c.order;
    std::vector<uint8_t> memory(v2::Renderer::instance_size(&s));
    auto* r = v2::Renderer::construct(memory.data(), &s);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->engine.reflection_count, c.chains) << c.wall << " " << c.distance;
    Signal in(1, 64);
    in.data[0][3] = 1.0f;
    std::vector<float> left(64), right(64);
    auto f = in.frames(0, 64);
    auto o = stereo(left.data(), right.data(), 64);
    // Having no chains is a normal state, and processing has to succeed in that case too.
    EXPECT_EQ(r->process(&f, nullptr, &o), VIMO_RC_OK);
  }
}

TEST(Renderer, LateReverbSends) {
  // Only the reverb is heard: explicit sources and reflections are muted.
  const vimo_headphones_v2_parameter_Source_t src[2] = {{30, 0, 1.5f, 30, 0}, {-30, 0, 1.5f, -30, 0}};
  auto s = one_source(src, 256);
  s.source_count = 2;
  s.late_reverb_type = 0;
  s.late_reverb_output_count = 1;
  std::vector<uint8_t> memory(v2::Renderer::instance_size(&s));
  auto* r = v2::Renderer::construct(memory.data(), &s);
  ASSERT_NE(r, nullptr);
  // At -144 dB both sends are exactly zero, so nothing enters the reverb although it is built and
  // its own gain is 0 dB. Only the pointer goes into d, so the array has to stay in scope.
  float sends[2] = {-144.0f, -144.0f};
  auto d = r->dynamic;
  d.gains.explicit_sources_dB = -144.0f;
  d.gains.late_reverb_dB = 0.0f;
  d.gains.source_late_reverb_dB_count = 2;
  d.gains.source_late_reverb_dB = sends;
  ASSERT_EQ(r->set_dynamic_parameters(&d), VIMO_RC_OK);
  Signal in(2, 256);
  for (int i = 0; i < 256; ++i) in.data[0][i] = in.data[1][i] = 0.5f;
  std::vector<float> left(256), right(256);
  auto f = in.frames(0, 256);
  auto o = stereo(left.data(), right.data(), 256);
  const auto energy = [&] {
    double e = 0;
    // Twenty blocks are 5120 samples. A single block of 256 would end before the reverb answered:
    // a delay of 1070 samples, as scale_delay gives above, takes more than four blocks to return.
    // The reverb keeps its state between calls of this lambda.
    for (int k = 0; k < 20; ++k) {
      EXPECT_EQ(r->process(&f, nullptr, &o), VIMO_RC_OK);
      for (float v : left) e += double(v) * v;
    }
    return e;
  };
  EXPECT_EQ(energy(), 0.0);
  d.gains.source_late_reverb_dB_count = 0;  // no sends: the plain sum feeds the reverb
  ASSERT_EQ(r->set_dynamic_parameters(&d), VIMO_RC_OK);
  EXPECT_GT(energy(), 0.0);

  // Without a late reverb, sends are accepted and do nothing.
  auto plain = one_source(src, 256);
  plain.source_count = 2;
  std::vector<uint8_t> memory2(v2::Renderer::instance_size(&plain));
  auto* r2 = v2::Renderer::construct(memory2.data(), &plain);
  ASSERT_NE(r2, nullptr);
  // The count goes back to 2 so that this renderer, which has no reverb, really is offered sends.
  d.gains.source_late_reverb_dB_count = 2;
  EXPECT_EQ(r2->set_dynamic_parameters(&d), VIMO_RC_OK);
}

TEST(LateReverb, FourLinesLeaveOutputsBeyondFourSilent) {
  const LateReverbConfig config{0.0f, 8000.0f, 1, 0.0f, 0.5f, 1, 100.0f, 44100, 0, 3, 2};
  memory::SizeCounter counter;
  LateReverb::count_size(counter, config);
  std::vector<uint8_t> memory(counter.bytes);
  memory::Arena arena(memory.data(), memory.size());
  auto reverb = std::make_unique<LateReverb>();
  ASSERT_TRUE(reverb->init(arena, config, nullptr, 0));
  EXPECT_EQ(reverb->depth, 0.0f);
  EXPECT_NEAR(reverb->rotation.angle, std::numbers::pi_v<float> / 4, 1e-6);  // 2 theta = 90 degrees
  reverb->set_parameters(1.0f, 0.5f, 1.0f);
  // These arrays are left uninitialised on purpose of the check at the end: outputs 4 to 7 read as
  // zero only if process writes zeros to them instead of skipping them.
  float in[32], outs[8][32];
  float* out[8];
  for (int o = 0; o < 8; ++o) out[o] = outs[o];
  double e[8] = {};
  for (int k = 0; k < 200; ++k) {
    // The input is 1 for four chunks, or 128 samples, and then silent. 200 chunks are 6400
    // samples, about 145 ms at 44100 Hz, which gives the lines time to return the burst.
    for (int i = 0; i < 32; ++i) in[i] = k < 4 ? 1.0f : 0.0f;
    ASSERT_TRUE(reverb->process(in, out));
    for (int o = 0; o < 8; ++o) {
      for (float v : outs[o]) e[o] += double(v) * v;
    }
  }
  for (int o = 0; o < 4; ++o) EXPECT_GT(e[o], 0.0) << o;
  for (int o = 4; o < 8; ++o) EXPECT_EQ(e[o], 0.0) << o;
  const LateReverbConfig bad{0.0f, 8000.0f, 0, 0.0f, 0.5f, 0, 100.0f, 44100, 3, 0, 0};
  EXPECT_FALSE(LateReverb().init(arena, bad, nullptr, 0));
}

TEST(Renderer, AChunkTheEngineCannotRenderIsMutedAndReported) {
  EXPECT_EQ(v2::kScratchBytes, 5888u);
  EXPECT_EQ(v2::kEngineScratchBytes, 3712u);
  EXPECT_EQ(kLateReverbScratchBytes, 2176u);
  // The engine's scratch is one row of 4-byte samples per bus and nine more rows. With chunks of
  // 32 samples a row is 128 bytes, so 3712 bytes are 29 rows. Together with the reverb's 2176 this
  // makes the 5888 that construct demands of supplied scratch.
  EXPECT_EQ(v2::kEngineScratchBytes, kMaxBuses * kChunk * 4 + 9 * kChunk * 4);
  const vimo_headphones_v2_parameter_Source_t src{0, 0, 1.0f, 0, 0};
  auto s = one_source(&src, 64);
  s.lfe_source_count = 1;
  std::vector<uint8_t> memory(v2::Renderer::instance_size(&s));
  auto* r = v2::Renderer::construct(memory.data(), &s);
  ASSERT_NE(r, nullptr);
  // A read beyond the input line's capacity makes the chain fail.
  r->engine.explicit_chains[0].distance_delay = int32_t(r->engine.input_delays[0].capacity) + 1;
  Signal in(1, 64), lfe(1, 64);
  std::fill(in.data[0].begin(), in.data[0].end(), 1.0f);
  std::fill(lfe.data[0].begin(), lfe.data[0].end(), 1.0f);
  // The outputs start at 9, so the zeros expected below must have been written by process and
  // cannot be left over from the buffer.
  std::vector<float> left(64, 9.0f), right(64, 9.0f);
  auto f = in.frames(0, 64);
  auto lf = lfe.frames(0, 64);
  auto o = stereo(left.data(), right.data(), 64);
  // The failure comes from a source chain, but the LFE carries ones as well. The whole output has
  // to be silent, with no LFE left in it, and the error must still reach the caller.
  EXPECT_EQ(r->process(&f, &lf, &o), VIMO_RC_ERROR);
  EXPECT_EQ(left, std::vector<float>(64, 0.0f));
  EXPECT_EQ(right, std::vector<float>(64, 0.0f));
}

TEST(Renderer, ConstructsInExactlyItsSizeAtAnyAlignment) {
  for (auto preset : {VIMO_HEADPHONES_V2_PERFORMANCE_PRESET_LOW, VIMO_HEADPHONES_V2_PERFORMANCE_PRESET_HIGH,
                      VIMO_HEADPHONES_V2_PERFORMANCE_PRESET_FULL}) {
    for (int itd_mode : {0, 1}) {
      for (uint32_t mask : {k714, 0x3606600u, 0x7u}) {
        Bed bed(mask, preset, 64);
        // The time delay mode and the diffusion switch are toggled together, so both optional
        // parts are counted by instance_size and built by construct in the same runs.
        bed.s.source_itd_mode = itd_mode;
        bed.s.early_reflections_diffusion_enabled = itd_mode;
        const uint32_t size = bed.api->header.instance_size(&bed.s);
        ASSERT_GT(size, 0u);
        // The eight extra bytes make room for the largest offset, 7. With odd offsets the start is
        // unsuitable for floats or pointers, so the size returned must already include the padding
        // that construct needs to align itself.
        std::vector<uint8_t> memory(size + 8);
        for (uint32_t offset : {1u, 7u}) {
          // A fresh block each time: construct may not rely on zeroed memory.
          std::fill(memory.begin(), memory.end(), uint8_t(0xA5));
          void* r = bed.api->header.construct(memory.data() + offset, &bed.s);
          ASSERT_NE(r, nullptr) << preset << " " << itd_mode << " " << mask << " " << offset;
          // The masks 0x3606600 and 0x7 have no LFE, so this Signal may have zero channels.
          // Process then gets a frames struct with a count of zero instead of a null pointer, and
          // must accept it.
          Signal in(uint32_t(bed.s.source_count), 64), lfe(bed.s.lfe_source_count, 64);
          in.data[0][0] = 1.0f;
          std::vector<float> left(64), right(64);
          auto f = in.frames(0, 64);
          auto lf = lfe.frames(0, 64);
          auto o = stereo(left.data(), right.data(), 64);
          EXPECT_EQ(bed.api->process(r, &f, &lf, &o), VIMO_RC_OK);
        }
      }
    }
  }
}

}  // namespace comp_headphones_headphones_test
}  // namespace vimo::headphones
