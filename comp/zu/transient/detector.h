#pragma once
// A streaming attack detector for one channel. Two envelope followers (one
// on the signal, one on its high-passed form) are compared with their own
// future values within a look-ahead window: a rise by more than the
// threshold arms a branch, and when the branch disarms it keeps its flag on
// for as many samples as the rise lay ahead at its last armed decision.
// Envelopes, filter history and hold counters carry from call to call; the
// flags lag the input by `latency` samples.

#include <cmath>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace vimo::transient::detector {

// Branch a reads the full-band signal, branch b the high-passed one; both
// share the decay and the floor.
struct Settings {
  uint64_t sample_rate = 0;
  uint64_t lookahead_full = 0;  // look-ahead a, samples
  double ratio_full = 5.0;      // threshold a
  uint64_t lookahead_high = 0;  // look-ahead b, samples
  double ratio_high = 5.0;      // threshold b
  double decay = 0.998;         // per sample
  double floor = 0.0;           // lowest envelope value
};
using Config = Settings;

// The settings the system uses at a rate: 8 ms of look-ahead (rounded to
// samples of the rate), a rise of 5 and a floor of scale x 0.001.
Settings make_config(uint64_t sample_rate, double scale);

// Samples by which the flags lag the input at a rate: look-ahead + half the
// kernel + 1 (290, 404, 435 at 32, 44.1, 48 kHz); none without a kernel.
std::optional<uint64_t> latency(uint64_t sample_rate);
inline std::optional<uint64_t> lookahead(uint64_t sample_rate) { return latency(sample_rate); }

// The high-pass FIR, run block by block: the last `order` inputs and the
// new block lie in one contiguous buffer, so a few neighbouring outputs are
// computed together tap by tap and the compiler keeps them in vector
// registers. Each output sums its products in the same order as a
// sample-by-sample filter would, so the block size never changes a result.
class Fir {
 public:
  // Loads the rate's kernel with a cleared history; false, nothing changed,
  // for a rate without one.
  [[nodiscard]] bool configure(uint64_t sample_rate);

  // Sizes the work buffer for blocks of up to `count` samples, so that
  // filtering such blocks never allocates. Only after a successful configure.
  void reserve(size_t count);

  // Filters x into y (y[i] is the output for x[i]); the history carries on
  // to the next call. False, nothing changed, when y is shorter than x or
  // the filter is not configured.
  [[nodiscard]] bool filter(std::span<const double> x, std::span<double> y);

  // Takes one sample and answers the filter output for it. Only after a
  // successful configure.
  double step(double sample);

  int32_t half_length() const { return half_length_; }
  uint64_t configured_rate() const { return rate_; }
  uint64_t order() const { return taps_.empty() ? 0 : taps_.size() - 1; }

 private:
  int32_t half_length_ = 0;
  std::vector<double> taps_;
  std::vector<double> buffer_;  // order() inputs of history, then the block
  uint64_t rate_ = 0;
  bool symmetric_ = false;  // odd length, taps[k] = taps[N - 1 - k]
};

class Detector {
 public:
  explicit Detector(const Settings& settings) : settings_(settings) {}

  // Writes one flag (0 or 1) per sample of x into out; configures itself on
  // the first call. False, nothing written, for a rate without a kernel or
  // when out is shorter than x.
  [[nodiscard]] bool detect(std::span<const double> x, std::span<uint8_t> out);

  const Settings& settings() const { return settings_; }
  // Known after the first successful detect.
  uint64_t latency() const { return latency_; }

  // A buffer the caller may fill with a block before passing it to detect.
  std::vector<double>& input() { return input_; }

 private:
  struct Branch {
    bool previous_armed = false;
    int32_t last_offset = -1;
    int32_t hold = 0;
    int32_t lookahead = 0;
    double threshold = 0.0;
  };
  // The largest value of each decision's look-ahead window in one call, so
  // that a decision that cannot arm costs no scan of its window. Chunks of
  // kChunk decisions are first tested together against the maxima of
  // kChunk-value blocks over all their windows; the exact maximum of one
  // window is only worked out inside a chunk that fails that test.
  class Lookahead {
   public:
    static constexpr size_t kChunk = 64;
    // Decisions 0 .. count - 1 on envelope e, windows e[i + 1 .. i + L].
    void start(const double* e, size_t count, size_t L);
    // False when no decision of chunk c can arm at this threshold.
    bool chunk_may_arm(size_t c, double threshold) const;
    // The largest of e[i + 1 .. i + L].
    double window_max(size_t i);

   private:
    void fill_block_(size_t q);
    const double* e_ = nullptr;
    size_t count_ = 0;
    size_t L_ = 0;
    std::vector<double> chunk_max_;   // per kChunk-value block of e
    std::vector<double> from_start_;  // per L-value block of e[1 ..]
    std::vector<double> to_end_;
    std::vector<uint8_t> ready_;
  };
  struct Follower {
    double floor = 0.0;
    double decay = 0.0;
    double current = 0.0;
    double next(double v) {
      // A sign test would branch on the signal, at random for noise; fabs
      // only differs for -0, which compares like +0 everywhere after.
      double e = std::fabs(v);
      if (!(e >= floor)) e = floor;
      const double held = current * decay;
      if (held > e) e = held;
      current = e;
      return e;
    }
  };

  bool configure_();
  // Runs the branch's `count` decisions of this call on envelope e in order
  // and sets out[i] to 1 where decision i holds its flag (others untouched).
  void decide_(Branch& branch, const std::vector<double>& e, size_t count, uint8_t* out);

  Settings settings_;
  Fir fir_;
  uint64_t history_ = 0;
  uint64_t latency_ = 0;
  std::vector<double> input_history_;
  std::vector<double> envelope_b_;
  std::vector<double> envelope_a_;
  std::vector<double> filtered_;
  Lookahead lookahead_;
  Follower follower_a_;
  Follower follower_b_;
  Branch branch_a_;
  Branch branch_b_;
  std::vector<double> input_;
};

}  // namespace vimo::transient::detector
