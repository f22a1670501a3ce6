/*
 * Turns a key into a live object by handing the store a maker, and for band arrays and pair lists
 * also a renewer that resets an object taken back from an earlier unit. Private helpers hold the
 * shared work, and the public accessors fix the transform kind, the row count or the sample rate.
 * The returned pointers are borrowed, as ownership stays with the store's shared pointers.
 */
#include "comp/zu/encoder/model/stores.h"

#include <memory>

namespace vimo::zu::pwc {

namespace {

constexpr uint64_t kLines = 1024;

// The kind matters only while the object is being made: a later call under the same key gets the
// stored analyzer, whichever kind it names.
Analyzer* analyzer_of(StoreKey key, FrameTransform::Kind kind) {
  return key.store->find_or_create<Analyzer>(key.key, [kind] {
    auto made = std::make_shared<Analyzer>();
    (void)made->transform.configure(memory::Manager::heap(), kind);
    return made;
  });
}

// Rows of n zeros; in the unit's store, an earlier unit's arrays under the
// key come back with their storage.
BandArrays* band_arrays_of(StoreKey key, uint64_t rows, uint64_t n) {
  // Used by both the maker and the renewer, so a renewed object can't be told from a new one.
  // assign() keeps the capacity: 2 x 75 values renewed as 1 x 50 need no new allocation.
  const auto fill = [rows, n](BandArrays& a) {
    a.rows = rows;
    a.columns = n;
    a.data.assign(rows * n, 0.0F);
  };
  return key.store->find_or_create<BandArrays>(
      key.key,
      [&] {
        auto made = std::make_shared<BandArrays>();
        fill(*made);
        return made;
      },
      fill);
}

transient::detector::Detector* detector_of(StoreKey key, uint64_t rate) {
  return key.store->find_or_create<transient::detector::Detector>(key.key, [rate] {
    return std::make_shared<transient::detector::Detector>(transient::detector::make_config(rate, 1.0));
  });
}

}  // namespace

Analyzer* mdct_analyzer_of(StoreKey key) { return analyzer_of(key, FrameTransform::Kind::cosine); }
Analyzer* mdst_analyzer_of(StoreKey key) { return analyzer_of(key, FrameTransform::Kind::sine); }

std::vector<vimo_zu_schema_pdu_pwc_BWE_t>* bwe_pairs_of(StoreKey key) {
  using List = std::vector<vimo_zu_schema_pdu_pwc_BWE_t>;
  // The renewer empties a list taken back from an earlier unit; a list found in use keeps its
  // pairs.
  return key.store->find_or_create<List>(
      key.key, [] { return std::make_shared<List>(); }, [](List& list) { list.clear(); });
}

BandArrays* band_arrays2_of(StoreKey key, uint64_t n) { return band_arrays_of(key, 2, n); }
BandArrays* band_arrays1_of(StoreKey key, uint64_t n) { return band_arrays_of(key, 1, n); }

transient::detector::Detector* transient_detector_of_32k(StoreKey key) { return detector_of(key, 32000); }
transient::detector::Detector* transient_detector_of_44k1(StoreKey key) { return detector_of(key, 44100); }
transient::detector::Detector* transient_detector_of_48k(StoreKey key) { return detector_of(key, 48000); }

transient::detector::Detector* transient_detector_of(StoreKey key, uint64_t sample_rate) {
  switch (sample_rate) {
    case 32000:
      return transient_detector_of_32k(key);
    case 44100:
      return transient_detector_of_44k1(key);
    case 48000:
      return transient_detector_of_48k(key);
    default:
      return nullptr;
  }
}

// Rate and resolution are read only when the model is made, so a stream that changes either needs
// another key.
perceptual::Model* perceptual_model_of(StoreKey key, uint64_t sample_rate, int32_t resolution) {
  return key.store->find_or_create<perceptual::Model>(
      key.key, [&] { return std::make_shared<perceptual::Model>(sample_rate, kLines, resolution); });
}

}  // namespace vimo::zu::pwc
