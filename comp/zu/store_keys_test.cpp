#include "comp/zu/store_keys.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace vimo::zu {
namespace comp_zu_store_keys_test {

namespace names = encoder::names;

// Keys computed independently (a few lines of Python over the same bytes).
static_assert(fnv1a("") == 0xcbf29ce484222325ull);
static_assert(store_key(names::lfe_delayer) == 0x9f830090ce81899dull);

TEST(StoreKeys, KnownValues) {
  EXPECT_EQ(store_key(names::lfe_delayer), fnv1a("lfe_delayer"));
  EXPECT_EQ(store_key(names::pcc_encoder, uint32_t{3}), 0xa9a881e946ca1bcfull);
  EXPECT_EQ(store_key(names::pcc_encoder, uint64_t{3}), 0x970a253e863448afull);
  EXPECT_EQ(store_key(names::pwc_mdct, uint64_t{7}, uint64_t{2}), 0x11a6f879fcf00af4ull);
  EXPECT_EQ(store_key(names::pwc_perceptual_model), 0xb75dd2c28bcf90cdull);
  EXPECT_EQ(store_key(names::audio_features_rms_linear, uint64_t{5}, uint32_t{1}), 0x40e9573cb7ac676bull);
  EXPECT_EQ(store_key(names::beds, int32_t{-1}), 0x46d1e1a992de55c8ull);
  EXPECT_EQ(hash_combine(0, 0), 0xa8c7f832c651b37eull);
  EXPECT_EQ(hash_combine(0, 0), fnv1a_of(uint64_t{0}) + 0x9e3779b9ull);
}

TEST(StoreKeys, IdentifiersOrderAndWidthMatter) {
  EXPECT_NE(store_key(names::pwc_mdct, uint64_t{1}, uint64_t{2}), store_key(names::pwc_mdct, uint64_t{2}, uint64_t{1}));
  EXPECT_NE(store_key(names::pwc_mdct, uint32_t{1}), store_key(names::pwc_mdct, uint64_t{1}));
  EXPECT_NE(store_key(names::pwc_mdct), store_key(names::pwc_mdct, uint64_t{0}));
  // No folding or trimming: the misspelt name is its own key.
  EXPECT_NE(store_key(names::pwc_perceptual_model), store_key("pwc_perceptual_model"));
  EXPECT_NE(store_key("Beds"), store_key(names::beds));
}

TEST(StoreKeys, TheFiftyTwoNames) {
  ASSERT_EQ(names::all.size(), 52u);
  EXPECT_EQ(names::all[0], "beds");
  EXPECT_EQ(names::all[28], "pwc_perceptual_moder");
  EXPECT_EQ(names::all[51], "sasc_scg_plan");
  // Three pairs share a text; every other text is unique.
  EXPECT_EQ(names::all[39], names::all[40]);
  EXPECT_EQ(names::all[44], names::all[46]);
  EXPECT_EQ(names::all[45], names::all[47]);
  EXPECT_EQ(names::all[45], "pcc_encoder");
  EXPECT_EQ(std::set<std::string_view>(names::all.begin(), names::all.end()).size(), 49u);

  // The channel coder and the object coder of one bed differ only by the bed:
  // the same bed gives the same key, which is why stores check the kind.
  EXPECT_EQ(store_key(names::pcc_encoder, uint32_t{2}), store_key(names::poc_encoder, uint32_t{2}));
  EXPECT_NE(store_key(names::pcc_encoder, uint32_t{2}), store_key(names::poc_encoder, uint32_t{3}));
}

}  // namespace comp_zu_store_keys_test
}  // namespace vimo::zu
