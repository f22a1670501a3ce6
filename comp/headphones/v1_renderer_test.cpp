/*
 * Exercises the renderer only through its published function table, the way a C caller would: ask
 * for the instance size, construct in caller memory, configure, process, destruct. Statics builds
 * parameters around a small synthetic bank, Instance owns the memory and the handle, and Inputs
 * supplies repeatable noise. The tests start from valid parameters and change one thing at a time,
 * so a failing status points at that change. The last test covers lookup in the bank registry that
 * the renderer tests rely on.
 */
#include "comp/headphones/v1_renderer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "comp/headphones/testing/v1_test_bank.h"
#include "comp/headphones/v1_api.h"

namespace vimo::headphones {
namespace comp_headphones_v1_renderer_test {

constexpr const char kBankName[] = "test.v1.synthetic";
constexpr uint32_t kOrder = 4;

// The process-wide registry gets one synthetic warped bank, once.
const IPCABank& test_bank() {
  // Both statics last until the program ends, because the registry is handed a bare pointer to the
  // bank. Registration runs on the first call only; later calls just check its stored result
  // again.
  static testing::SyntheticV1Bank synthetic(9, kOrder, 0.5f, {44100, 48000});
  static const bool registered = builtin_banks().register_bank(kBankName, kOrder, synthetic.bank.get());
  EXPECT_TRUE(registered);
  return *synthetic.bank;
}

// The built-in 9.1 layout fed straight into the static parameters.
struct Statics {
  // The bank has to be registered before any renderer is constructed, since the parameters refer
  // to it by name and order rather than by pointer.
  Statics() {
    test_bank();
    auto* layouts = vimo_headphones_v1_api_SpeakerLayout_get();
    const uint32_t mask = kLayout91Mask;
    // The caller provides the storage for the layout. It is a member, so the layout object stays
    // alive alongside the parameters that were read from it.
    layout_memory.resize(layouts->header.instance_size(&mask));
    void* layout = layouts->header.construct(layout_memory.data(), &mask);
    EXPECT_EQ(layouts->speakers(layout, &s.speakers, &s.speaker_count), 1);
    EXPECT_EQ(layouts->lfe_channels(layout, &s.lfe_channels, &s.lfe_channel_count), 1);
    // These match the synthetic bank: order 4 and no more than its 9 components. The refusal cases
    // below step just outside them, with order 5 and 10 components.
    s.personalization = {kBankName, kOrder, 9, 6};
    s.late_reverb_enabled = 1;
    s.sample_rate = 48000;
    s.block_size = 512;
  }
  std::vector<unsigned char> layout_memory;
  vimo_headphones_v1_parameter_Static_t s{};
};

// An instance in caller memory, through the published table.
struct Instance {
  // A refused construct is not asserted here: it leaves `handle` null, which the refusal test
  // looks for. Tests that need a live renderer check the handle themselves.
  explicit Instance(const vimo_headphones_v1_parameter_Static_t& s) : api(vimo_headphones_v1_api_Renderer_get()) {
    memory.resize(api->header.instance_size(&s));
    handle = api->header.construct(memory.data(), &s);
  }
  // With a null handle the raw memory is passed instead, so destruct also runs on memory where
  // construct was refused and on a renderer already destructed. It has to accept both.
  ~Instance() { api->header.destruct(handle != nullptr ? handle : memory.data()); }
  vimo_headphones_v1_api_Renderer_t* api;
  std::vector<unsigned char> memory;
  void* handle = nullptr;
};

// Noise on every channel id of the layout (0 to 14).
struct Inputs {
  // The same seed gives the same noise, so two renderers can be compared on equal input. The
  // blocks must not be resized once `pointers` is filled, or the stored addresses would dangle.
  explicit Inputs(uint32_t frames, unsigned seed = 1) : blocks(15, std::vector<float>(frames)) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> u(-0.5f, 0.5f);
    for (auto& b : blocks) {
      for (float& v : b) v = u(rng);
    }
    for (auto& b : blocks) pointers.push_back(b.data());
  }
  // Pointers `offset` frames into every block.
  std::vector<const float*> at(uint32_t offset) const {
    // The result borrows from `blocks`, so it must not outlive this object, and `offset` plus the
    // frames processed must stay within the block length.
    std::vector<const float*> p;
    for (const auto& b : blocks) p.push_back(b.data() + offset);
    return p;
  }
  std::vector<std::vector<float>> blocks;
  std::vector<const float*> pointers;
};

bool finite(const std::vector<float>& x) {
  return std::all_of(x.begin(), x.end(), [](float v) { return std::isfinite(v); });
}

TEST(HeadphonesV1Renderer, TheBuiltInLayoutRendersBinaurally) {
  Statics st;
  Instance r(st.s);
  ASSERT_NE(r.handle, nullptr);
  EXPECT_EQ(r.api->header.instance_size(&st.s), sizeof(v1::Renderer));
  EXPECT_EQ(r.api->header.instance_size(nullptr), 0u);
  Inputs in(512);
  std::vector<float> left(512), right(512);
  double energy = 0.0;
  for (int block = 0; block < 4; ++block) {
    ASSERT_EQ(r.api->process(r.handle, in.pointers.data(), left.data(), right.data(), 512), VIMO_RC_OK);
    ASSERT_TRUE(finite(left) && finite(right));
    for (uint32_t i = 0; i < 512; ++i) energy += double(left[i]) * left[i] + double(right[i]) * right[i];
  }
  // Four blocks of 512 frames on two ears are 4096 samples, so a sum above 1 means an RMS level
  // above 1/64. Near-silent output would fail.
  EXPECT_GT(energy, 1.0);
  EXPECT_NE(left, right);
  // The bytes stay allocated in `r.memory`, so the old handle can still be passed in. Process and
  // configure must recognise the dead renderer and return an error.
  r.api->header.destruct(r.handle);
  EXPECT_EQ(r.api->process(r.handle, in.pointers.data(), left.data(), right.data(), 512), VIMO_RC_ERROR);
  vimo_headphones_v1_parameter_Configuration_t c{};
  ASSERT_EQ(Presets::by_index(&c, 0), VIMO_RC_OK);
  EXPECT_EQ(r.api->configure(r.handle, &c), VIMO_RC_ERROR);
  // Makes the Instance destructor go by the memory address, so the same memory is destructed a
  // second time.
  r.handle = nullptr;
}

TEST(HeadphonesV1Renderer, OneLongBlockEqualsTheSameAudioInShortBlocks) {
  Statics st;
  Instance whole(st.s);
  Instance pieces(st.s);
  ASSERT_NE(whole.handle, nullptr);
  ASSERT_NE(pieces.handle, nullptr);
  // The renderers are kept across rounds while the noise changes, so state carried over from one
  // round has to agree in both before the next round can match.
  for (int round = 0; round < 3; ++round) {
    Inputs in(512, unsigned(round + 1));
    std::vector<float> l1(512), r1(512), l2(512), r2(512);
    ASSERT_EQ(whole.api->process(whole.handle, in.pointers.data(), l1.data(), r1.data(), 512), VIMO_RC_OK);
    // Eight calls of 64 frames cover the 512 that `whole` renders at once. Input and output
    // pointers advance together, and a block shorter than the configured size is legal.
    for (uint32_t offset = 0; offset < 512; offset += 64) {
      const auto p = in.at(offset);
      ASSERT_EQ(pieces.api->process(pieces.handle, p.data(), l2.data() + offset, r2.data() + offset, 64), VIMO_RC_OK);
    }
    for (uint32_t i = 0; i < 512; ++i) {
      ASSERT_NEAR(l1[i], l2[i], 1e-6f) << round << " " << i;
      ASSERT_NEAR(r1[i], r2[i], 1e-6f) << round << " " << i;
    }
  }
}

TEST(HeadphonesV1Renderer, ConfigureAppliesValuesUpToTheFirstOutOfRange) {
  Statics st;
  Instance a(st.s);
  Instance b(st.s);
  vimo_headphones_v1_parameter_Configuration_t c{};
  // Starting from a complete preset keeps every field in range, so only the fields altered below
  // can cause a refusal.
  ASSERT_EQ(Presets::by_index(&c, 0), VIMO_RC_OK);
  c.stereo = 1;
  ASSERT_EQ(a.api->configure(a.handle, &c), VIMO_RC_OK);
  // The output gain passes and acts at once; the pre-delay after it fails.
  c.output_gain = 2.0f;
  c.late_reverb_pre_delay = 0.2f;
  EXPECT_EQ(b.api->configure(b.handle, &c), VIMO_RC_OUT_OF_RANGE);
  Inputs in(512);
  std::vector<float> la(512), ra(512), lb(512), rb(512);
  ASSERT_EQ(a.api->process(a.handle, in.pointers.data(), la.data(), ra.data(), 512), VIMO_RC_OK);
  ASSERT_EQ(b.api->process(b.handle, in.pointers.data(), lb.data(), rb.data(), 512), VIMO_RC_OK);
  // Exact doubling shows that the gain acts from the first sample, without a ramp, and that the
  // settings accepted before it match those of `a`. It relies on preset 0 having an output gain of
  // 1.
  for (uint32_t i = 0; i < 512; ++i) ASSERT_FLOAT_EQ(lb[i], 2.0f * la[i]) << i;

  c.late_reverb_pre_delay = 0.01f;
  // NaN compares false with both ends of a range, so a check written as "below the minimum or
  // above the maximum" would let it through. The pre-delay is back in range, leaving the wall
  // distance as the cause.
  c.wall_distances[2] = NAN;
  EXPECT_EQ(a.api->configure(a.handle, &c), VIMO_RC_OUT_OF_RANGE);
  EXPECT_EQ(a.api->configure(a.handle, nullptr), VIMO_RC_NULLPTR);
  // A missing renderer and a missing configuration give different codes: a null handle is a
  // general error, a null argument a null-pointer error.
  EXPECT_EQ(a.api->configure(nullptr, &c), VIMO_RC_ERROR);
  // Every preset configures and renders.
  for (int32_t i = 0; i < Presets::kCount; ++i) {
    ASSERT_EQ(Presets::by_index(&c, i), VIMO_RC_OK);
    ASSERT_EQ(a.api->configure(a.handle, &c), VIMO_RC_OK) << i;
    ASSERT_EQ(a.api->process(a.handle, in.pointers.data(), la.data(), ra.data(), 512), VIMO_RC_OK) << i;
    ASSERT_TRUE(finite(la) && finite(ra)) << i;
  }
}

TEST(HeadphonesV1Renderer, ProcessRefusesWithoutTouchingTheOutputs) {
  Statics st;
  Instance r(st.s);
  ASSERT_NE(r.handle, nullptr);
  // One frame more than the block size of 512, so the oversized call below is refused for its
  // length while the buffers really are that long.
  Inputs in(513);
  // The value 7 marks samples that nothing has written; the checks at the end look for it.
  std::vector<float> left(513, 7.0f), right(513, 7.0f);
  EXPECT_EQ(r.api->process(r.handle, in.pointers.data(), left.data(), right.data(), 0), VIMO_RC_OK);
  EXPECT_EQ(r.api->process(r.handle, in.pointers.data(), left.data(), right.data(), 513), VIMO_RC_OUT_OF_RANGE);
  EXPECT_EQ(r.api->process(r.handle, in.pointers.data(), nullptr, right.data(), 64), VIMO_RC_NULLPTR);
  EXPECT_EQ(r.api->process(r.handle, nullptr, left.data(), right.data(), 64), VIMO_RC_NULLPTR);
  auto missing = in.pointers;
  missing[VIMO_CHANNEL_ID_LFE] = nullptr;  // the LFE path reads it
  EXPECT_EQ(r.api->process(r.handle, missing.data(), left.data(), right.data(), 64), VIMO_RC_NULLPTR);
  missing = in.pointers;
  missing[6] = nullptr;  // no speaker reads channel 6
  EXPECT_EQ(r.api->process(r.handle, missing.data(), left.data(), right.data(), 64), VIMO_RC_OK);
  // Only the last 64-frame call may write, so index 0 has changed and index 64 still holds the
  // marker. A write by the refused 513-frame call would show here.
  EXPECT_EQ(left[64], 7.0f);
  EXPECT_NE(left[0], 7.0f);
  EXPECT_EQ(r.api->process(nullptr, in.pointers.data(), left.data(), right.data(), 64), VIMO_RC_ERROR);
}

TEST(HeadphonesV1Renderer, ConstructRefusesUnusableParameters) {
  struct Case {
    const char* what;
    // A plain function pointer suffices because the lambdas capture nothing, which is also why the
    // array they use has to be static.
    void (*change)(vimo_headphones_v1_parameter_Static_t&);
  };
  static const uint32_t kThreeLfe[3] = {3, 3, 3};
  const Case cases[] = {
      {"three LFE channels", [](auto& s) { s.lfe_channel_count = 3, s.lfe_channels = kThreeLfe; }},
      {"a rate the bank lacks", [](auto& s) { s.sample_rate = 176400; }},
      {"a block the reverberation cannot hold", [](auto& s) { s.block_size = 1025; }},
      {"block size 0", [](auto& s) { s.block_size = 0; }},
      {"an unknown bank", [](auto& s) { s.personalization.pca_bank_name = "nowhere"; }},
      {"no bank name", [](auto& s) { s.personalization.pca_bank_name = nullptr; }},
      {"an order the bank lacks", [](auto& s) { s.personalization.filter_order = 5; }},
      {"more components than the bank", [](auto& s) { s.personalization.explicit_source_nr_components = 10; }},
      {"no speakers", [](auto& s) { s.speaker_count = 0; }},
  };
  for (const Case& c : cases) {
    // Fresh parameters for each case keep one change from hiding behind another.
    Statics st;
    c.change(st.s);
    Instance r(st.s);
    EXPECT_EQ(r.handle, nullptr) << c.what;
  }
  Statics st;
  Instance fine(st.s);
  EXPECT_NE(fine.handle, nullptr);
  // A refused construct over a live renderer leaves it working and owning its core.
  EXPECT_EQ(vimo_headphones_v1_api_Renderer_get()->header.construct(fine.memory.data(), nullptr), nullptr);
  // The null parameters above are turned down at once; these are readable but name an unknown
  // bank. Neither kind of refusal may disturb the renderer already living in the memory.
  Statics unknown;
  unknown.s.personalization.pca_bank_name = "nowhere";
  EXPECT_EQ(vimo_headphones_v1_api_Renderer_get()->header.construct(fine.memory.data(), &unknown.s), nullptr);
  Inputs in(512);
  std::vector<float> left(512), right(512);
  EXPECT_EQ(fine.api->process(fine.handle, in.pointers.data(), left.data(), right.data(), 512), VIMO_RC_OK);
  // Memory that holds no renderer is left cleared.
  std::vector<unsigned char> fresh(fine.memory.size(), 0xAB);
  EXPECT_EQ(vimo_headphones_v1_api_Renderer_get()->header.construct(fresh.data(), nullptr), nullptr);
  const auto* cleared = reinterpret_cast<const v1::Renderer*>(fresh.data());
  EXPECT_FALSE(cleared->constructed_ok());
  EXPECT_EQ(cleared->core, nullptr);
}

TEST(HeadphonesV1Renderer, EveryDefaultPersonalizationRendersWithTheBuiltInBanks) {
  for (int32_t level = 0; level <= 4; ++level) {
    Statics st;
    // Replaces the synthetic bank chosen by Statics, so these renderers draw on the banks named by
    // the defaults.
    ASSERT_EQ(default_personalization(&st.s.personalization, level), VIMO_RC_OK);
    // 192000 is a rate the synthetic bank does not have, so the two rates also show that the
    // default banks reach beyond it.
    for (uint32_t rate : {44100u, 192000u}) {
      st.s.sample_rate = rate;
      Instance r(st.s);
      ASSERT_NE(r.handle, nullptr) << level << " " << rate;
      Inputs in(512);
      std::vector<float> left(512), right(512);
      ASSERT_EQ(r.api->process(r.handle, in.pointers.data(), left.data(), right.data(), 512), VIMO_RC_OK);
      ASSERT_TRUE(finite(left) && finite(right)) << level;
      EXPECT_NE(left, right) << level;
    }
  }
}

TEST(HeadphonesV1PCABank, DescribesAndFindsRegisteredBanks) {
  const IPCABank& bank = test_bank();
  auto* api = vimo_headphones_v1_api_PCABank_get();
  // Compares addresses: lookup must return the registered object itself, not a copy.
  EXPECT_EQ(api->find(kBankName, kOrder), &bank);
  EXPECT_EQ(api->find(kBankName, kOrder + 1), nullptr);
  EXPECT_EQ(api->find(nullptr, kOrder), nullptr);
  EXPECT_EQ(api->nr_components(&bank), 9u);
  EXPECT_EQ(api->nr_components(nullptr), 0u);
  bool seen = false;
  vimo_headphones_v1_PCABankInfo_t info{};
  // The index runs until info returns 0, which marks the end of the registry. Other banks may sit
  // at any index, so the test bank is picked out by name.
  for (uint32_t i = 0; api->info(i, &info) != 0; ++i) {
    if (std::strcmp(info.name, kBankName) != 0) continue;
    seen = true;
    EXPECT_EQ(info.min_filter_order, kOrder);
    EXPECT_EQ(info.max_filter_order, kOrder);
    EXPECT_EQ(info.nr_components, 9u);
  }
  EXPECT_TRUE(seen);
  // Index 0 exists, since at least the test bank is registered, so the 0 here comes from the null
  // destination.
  EXPECT_EQ(api->info(0, nullptr), 0);
}

}  // namespace comp_headphones_v1_renderer_test
}  // namespace vimo::headphones
