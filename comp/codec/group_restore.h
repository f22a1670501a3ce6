#pragma once
// Rebuilding a carrier channel's group of one, two or three original channels
// from the carrier's audio bits and the per-sample residuals, in pieces that
// may end anywhere inside the unit, with the gains of the 0.1 dB table. The
// stream decoder and the unit decoder share it, so both give the same samples
// for the same unit.

#include <cstdint>

namespace vimo::codec::v3 {

inline constexpr uint32_t kGainCodeCount = 241;
inline constexpr int32_t kSampleLimit = 8388607;

// g[i] = 10^(i/200) in single precision, exact powers of two at 60, 120, 180
// and 240; built once per process.
const float* gain_table();
// The factor of a code sum; sums beyond the table are refused before any
// restoring starts, so the clamp here only keeps the index in range.
float gain_of_code(uint32_t code);

// A restored sample held to the 24-bit range, symmetric around 0.
inline int32_t clamp_sample(int64_t v) {
  return v > kSampleLimit ? kSampleLimit : (v < -kSampleLimit ? -kSampleLimit : static_cast<int32_t>(v));
}

// The output of one restored value v of a two- or three-channel group whose
// carrier has s data bits: the gain applies in the audio domain and only then
// is the sample shifted back to 24 bits, clamp(trunc(float(v) * gain) << s).
// The encoder scores its candidates through this same function, so what it
// measures is what a decoder gives.
inline int32_t restored_group_sample(int32_t v, float gain, uint32_t s) {
  const float f = static_cast<float>(v) * gain;
  const auto t = static_cast<int64_t>(f);  // |f| <= 2^31 * 16
  return clamp_sample(t * (int64_t{1} << s));
}

// The output of a one-channel group's carrier sample x with s data bits: the
// data bits are cleared and the gain applies at the 24-bit scale.
inline int32_t restored_single_sample(int32_t x, float gain, uint32_t s) {
  const auto cleared = static_cast<int32_t>(static_cast<uint32_t>(x >> s) << s);
  return clamp_sample(static_cast<int64_t>(static_cast<float>(cleared) * gain));
}

// What reconstruction needs of one carrier channel's unit.
struct GroupSetup {
  uint32_t c = 0;     // group size, 0 to 3
  uint32_t d = 24;    // audio bits of the carrier samples
  int32_t W[5] = {};  // group parameters in wire order
  float gains[3] = {1.0f, 1.0f, 1.0f};
};

}  // namespace vimo::codec::v3

namespace vimo::codec::v3::stream::decoder {

class GroupRestorer {
 public:
  // Clears the state and binds the unit's values.
  void start(const GroupSetup& setup);
  // n samples: x the carrier samples (full 24-bit, data bits included);
  // residuals one per sample for c = 2, a pair per sample for c = 3; o0 to o2
  // the outputs of slots 0 to 2 (each used only up to c). c = 0 writes
  // nothing.
  void restore(const int32_t* x, const int32_t* residuals, int32_t* o0, int32_t* o1, int32_t* o2, uint32_t n);
  const GroupSetup& setup() const { return setup_; }

 private:
  void restore_one(const int32_t* x, int32_t* o0, uint32_t n);
  void restore_two(const int32_t* x, const int32_t* r, int32_t* o0, int32_t* o1, uint32_t n);
  void restore_three(const int32_t* x, const int32_t* r, int32_t* o0, int32_t* o1, int32_t* o2, uint32_t n);

  GroupSetup setup_;
  uint32_t count_ = 0;
  struct {
    uint32_t n;
    int32_t s1, s2, s3;
  } two_{};
  struct {
    uint32_t n;
    int32_t A, B, C, D;
  } three_{};
};

}  // namespace vimo::codec::v3::stream::decoder
