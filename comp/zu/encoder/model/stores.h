#pragma once
// The lossy coder's find-or-create accessors over the encoder's object
// stores: each looks its key up and returns the object stored there, or
// makes the object, stores it under the key and returns it. None replaces
// a stored object. Null only when memory runs out.

#include <cstdint>
#include <vector>

#include "comp/zu/encoder/pdu/generation/pwc.h"
#include "comp/zu/keyed_store.h"
#include "comp/zu/perceptual/model.h"
#include "comp/zu/pwc/frame_transform.h"
#include "comp/zu/transient/detector.h"

namespace vimo::zu::pwc {

// The MDCT or MDST analyzer of one stream: the frame transform of its kind
// and the stream's delayed frames that its transforms read. The lossy model
// keeps the frames in the MDCT analyzer alone (its MDST and perceptual pass
// read them there); the MDST analyzer's stay empty.
struct Analyzer {
  FrameTransform transform;
  std::vector<float> frames;
};

// Band values of the window groups of one frame: one row of `columns`
// values per window group, row-major.
using BandArrays = encoder::pdu::generation::pwc::Matrix<float>;

// Analyzers of long windows of 2048 and short windows of 256 samples. An
// analyzer whose transform could not be configured is stored all the same;
// it refuses every window.
Analyzer* mdct_analyzer_of(StoreKey key);
Analyzer* mdst_analyzer_of(StoreKey key);
// An empty list when absent.
std::vector<vimo_zu_schema_pdu_pwc_BWE_t>* bwe_pairs_of(StoreKey key);
// Two rows (one) of n zeros when absent; an entry there is returned as it
// is, whatever n.
BandArrays* band_arrays2_of(StoreKey key, uint64_t n);
BandArrays* band_arrays1_of(StoreKey key, uint64_t n);
// A detector with the system's settings for the rate, in its initial state.
transient::detector::Detector* transient_detector_of_32k(StoreKey key);
transient::detector::Detector* transient_detector_of_44k1(StoreKey key);
transient::detector::Detector* transient_detector_of_48k(StoreKey key);
// The one of the three for the rate; null for another rate.
transient::detector::Detector* transient_detector_of(StoreKey key, uint64_t sample_rate);
// A stream's perceptual model for 1024 lines at the rate and resolution.
perceptual::Model* perceptual_model_of(StoreKey key, uint64_t sample_rate, int32_t resolution);

}  // namespace vimo::zu::pwc
