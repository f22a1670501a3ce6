/*
 * Checks the accessors against a real store, first for keys, then for lookups within one unit,
 * then for renewal across release(). Identity is tested by comparing raw pointers, and content by
 * values planted before the second lookup. Each test owns its store, so small literal keys can't
 * collide between tests.
 */
#include "comp/zu/encoder/model/stores.h"

#include <gtest/gtest.h>

#include <vector>

#include "comp/zu/store_keys.h"

namespace vimo::zu::pwc {
namespace comp_zu_pwc_stores_test {

TEST(StoreKey, CombineChainsLikeTheKeyFunction) {
  KeyedStore store;
  StoreKey key{&store, fnv1a("pwc_mdct")};
  // combine() changes the key in place and returns it for chaining, so the checks below read the
  // result from key itself.
  key.combine(7).combine(2);
  EXPECT_EQ(key.key, store_key(encoder::names::pwc_mdct, uint64_t{7}, uint64_t{2}));
  EXPECT_EQ(key.key, 0x11a6f879fcf00af4ull);
  StoreKey zero{&store, 0};
  // From a start of 0 only the value's hash plus the constant is left, so combining a 0 still
  // changes the key.
  EXPECT_EQ(zero.combine(0).key, fnv1a_of(uint64_t{0}) + 0x9e3779b9ull);
  StoreKey swapped{&store, fnv1a("pwc_mdct")};
  EXPECT_NE(swapped.combine(2).combine(7).key, key.key);
  EXPECT_EQ(zero.store, &store);
}

TEST(StoreAccessors, FindTheObjectOrMakeItOnce) {
  KeyedStore store;
  Analyzer* mdct = mdct_analyzer_of({&store, 1});
  ASSERT_NE(mdct, nullptr);
  EXPECT_EQ(mdct_analyzer_of({&store, 1}), mdct);
  EXPECT_TRUE(mdct->frames.empty());
  // Configured for long windows of 2048 and short ones of 256 samples.
  std::vector<float> samples(2048, 0.25F), lines(1024);
  EXPECT_TRUE(mdct->transform.transform_window(0, samples, lines));
  EXPECT_TRUE(mdct->transform.transform_window(1, std::span<const float>(samples).first(256),
                                               std::span<float>(lines).first(128)));
  Analyzer* mdst = mdst_analyzer_of({&store, 2});
  ASSERT_NE(mdst, nullptr);
  EXPECT_NE(mdst, mdct);
  std::vector<float> sine(1024);
  EXPECT_TRUE(mdst->transform.transform_window(0, samples, sine));
  EXPECT_NE(sine, lines);

  auto* pairs = bwe_pairs_of({&store, 3});
  ASSERT_NE(pairs, nullptr);
  EXPECT_TRUE(pairs->empty());
  pairs->push_back({0, 1});
  // The pair is still there: a second lookup within the unit must not run the renewer, which would
  // clear the list.
  EXPECT_EQ(bwe_pairs_of({&store, 3})->size(), 1u);

  // An existing entry comes back as it is, whatever n.
  BandArrays* two = band_arrays2_of({&store, 4}, 49);
  ASSERT_NE(two, nullptr);
  EXPECT_EQ(two->rows, 2u);
  EXPECT_EQ(two->columns, 49u);
  EXPECT_EQ(two->data, std::vector<float>(98, 0.0F));
  two->data[5] = 1.5F;
  BandArrays* again = band_arrays2_of({&store, 4}, 25);
  EXPECT_EQ(again, two);
  EXPECT_EQ(again->columns, 49u);
  EXPECT_EQ(again->data[5], 1.5F);
  BandArrays* one = band_arrays1_of({&store, 5}, 25);
  ASSERT_NE(one, nullptr);
  EXPECT_EQ(one->rows, 1u);
  EXPECT_EQ(one->data.size(), 25u);

  perceptual::Model* model = perceptual_model_of({&store, 6}, 48000, 1);
  ASSERT_NE(model, nullptr);
  // Other settings under the same key still give the first model.
  EXPECT_EQ(perceptual_model_of({&store, 6}, 32000, 0), model);
  // Keys 1 to 6 made one entry each; the repeated lookups added none.
  EXPECT_EQ(store.size(), 6u);
}

// Between units the unit's store keeps aside what nobody holds; the next
// unit's accessor takes it back renewed, with its storage.
TEST(StoreAccessors, ARenewedEntryStartsAsNewWithItsStorage) {
  KeyedStore store;
  BandArrays* arrays = band_arrays2_of({&store, 1}, 75);
  // 150 threes fill both rows of 75, so a value left over after renewal would show up as non-zero.
  arrays->data.assign(150, 3.0F);
  const float* storage = arrays->data.data();
  auto* pairs = bwe_pairs_of({&store, 2});
  pairs->push_back({1, 0});
  store.release();
  // release() leaves the key in the map with a null pointer, so finding a key doesn't prove that
  // an object is there.
  EXPECT_EQ(store.find(1)->second, nullptr);

  BandArrays* renewed = band_arrays1_of({&store, 1}, 50);
  EXPECT_EQ(renewed, arrays);
  EXPECT_EQ(renewed->rows, 1u);
  EXPECT_EQ(renewed->columns, 50u);
  EXPECT_EQ(renewed->data, std::vector<float>(50, 0.0F));
  // The 50 values fit the capacity of the earlier 150, hence the same address.
  EXPECT_EQ(renewed->data.data(), storage);
  auto* empty = bwe_pairs_of({&store, 2});
  EXPECT_EQ(empty, pairs);
  EXPECT_TRUE(empty->empty());

  // An object someone still holds is not handed out again.
  std::shared_ptr<void> held = store[1];
  // The copy in held shares ownership, so this release can't recycle the object and the next
  // accessor has to make another.
  store.release();
  BandArrays* fresh = band_arrays2_of({&store, 1}, 4);
  EXPECT_NE(fresh, static_cast<BandArrays*>(held.get()));
  EXPECT_EQ(fresh->data, std::vector<float>(8, 0.0F));
  EXPECT_EQ(static_cast<BandArrays*>(held.get())->columns, 50u);
}

}  // namespace comp_zu_pwc_stores_test
}  // namespace vimo::zu::pwc
