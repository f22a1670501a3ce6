#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

// The small filter toolkit of the loudness meter and the output low-pass
// bank: first-order and biquad sections in single precision, cascades of
// them, the K-weighting filter of one channel and a Butterworth design.

// Adds 2^-103 and then subtracts 9.607615e-26, each step rounded to single
// precision: values far below the signal's range are pushed out of the
// denormal range (and biased a little), so recursive filters never stall
// on denormal arithmetic while they ring down. The measured loudness
// depends on this bias; keep both constants.
inline float flushDenormal(float value) {
  const float raised = value + 9.8607613e-32f;
  return raised - 9.607615e-26f;
}

// y = b0*x + b1*x1 - a1*y1, state x1, y1.
struct first_order_section {
  float b0 = 0.0f, b1 = 0.0f, a1 = -1.0f;
  float x1 = 0.0f, y1 = 0.0f;

  // Runs over `count` samples; `input` and `output` may be the same buffer.
  void process(const float* input, float* output, int count);
  void clearState() { x1 = y1 = 0.0f; }
};

// Direct form I: y = b0*x + b1*x1 - a1*y1 + b2*x2 - a2*y2, in this order.
struct biquad_section {
  float b0 = 0.0f, b1 = 0.0f, b2 = 0.0f, a1 = 0.0f, a2 = 0.0f;
  float x2 = 0.0f, x1 = 0.0f, y2 = 0.0f, y1 = 0.0f;

  // Runs over `count` samples; `input` and `output` may be the same buffer.
  void process(const float* input, float* output, int count);
  void setCoefficients(float nb0, float nb1, float nb2, float na1, float na2) {
    b0 = nb0, b1 = nb1, b2 = nb2, a1 = na1, a2 = na2;
  }
  void clearState() { x2 = x1 = y2 = y1 = 0.0f; }
};

// An optional first-order section followed by order/2 biquad sections.
class filter_cascade {
 public:
  // Order 2: one section, zero coefficients and state.
  filter_cascade();

  // Odd orders run the first-order section from `input` to `output` first;
  // the biquads then run, the first from `input` (when no first-order
  // section ran) to `output`, the others in place.
  void process(const float* input, float* output, int count);
  // Order 2 with one section (reallocating only when the order differs);
  // every section's coefficients zeroed, their states kept; the first-order
  // section reset to -1 coefficients and zero state.
  void setSecondOrder();
  // The same coefficients into every section.
  void setSectionCoefficients(float b0, float b1, float b2, float a1, float a2);

  int order() const { return order_; }
  std::vector<biquad_section>& sections() { return sections_; }
  const std::vector<biquad_section>& sections() const { return sections_; }

 private:
  int order_ = 2;
  std::vector<biquad_section> sections_;
  first_order_section firstOrder_;
};

// Second-order Butterworth low pass into the cascade's first section: the
// cut-off limited to fs/2 - 20 Hz, then to at least 20 Hz.
void designButterworthLowPass(filter_cascade& cascade, float cutoff, float sampleRate);

// The K-weighting of one channel: two stored stages (high shelf, high pass)
// built into one cascade each. The stages are the 48 kHz ones and are used
// at every sample rate on purpose: loudness figures stay comparable to what
// earlier versions of the service reported.
class channel_weighting_filter {
 public:
  struct stage {
    double b0, b1, b2, a1, a2, gain;
  };

  channel_weighting_filter();

  // Rebuilds the cascades when the rate differs from the one they were
  // built for; the stages are the same at every rate.
  void setSampleRate(int rate);
  // Appends cascades up to the number of stages and writes each stage's
  // coefficients (numerator times gain) into its cascade; states are kept.
  void rebuild();
  // A copy without cascades, else cascade 0 from `input` to `output` and
  // the others in place.
  void process(const float* input, float* output, int count);
  // The two biquads of the stored stages (two cascades of one biquad each),
  // first and second; false when the cascades are of another form.
  bool seriesSections(biquad_section*& first, biquad_section*& second);

 private:
  std::vector<stage> stages_;
  std::vector<filter_cascade> cascades_;
  std::vector<double> stageGains_;
  int cascadeCount_ = 0;
  int builtRate_ = 0;
};

// The K-weighting of up to eight channels side by side, one channel in each
// lane: frame n of lane l is samples[n * 8 + l], weighted in place. Each
// lane takes the operations of channel_weighting_filter::process in the same
// order, so the bits are the same; the lanes at and above `lanes` carry
// zeros and are for the caller to ignore. False, with nothing done, when a
// filter is not of the stored two-biquad form.
bool weightEightLanes(channel_weighting_filter* const* filters, int lanes, float* samples, int count);
// The same weighting of `blocks` blocks of `blockSamples` (a multiple of
// eight) read from each lane's own channel, inputs[l][0 .. blocks *
// blockSamples), and not stored: per block each lane's mean square into
// meanSquares[block * 8 + lane], the squares summed in four partial sums by
// the frame's place in the block (added 0 + 1, then 2, then 3) and divided
// by the block's length. The same bits as weightEightLanes and those sums
// of its output. False, with nothing done, for another block length or a
// filter of another form. Each of the `alongsideCount` sums at `alongside`
// takes up to eight values every eight frames.
// A float sum of values taken one after the other in their order, from up
// to two runs of memory (a ring's), that the weighting below carries on as
// it goes: its loop waits on the filters' recursion with the adders mostly
// idle, so a long sequential sum of the caller's costs little there.
struct ordered_sum {
  const float* runs[2] = {nullptr, nullptr};
  std::size_t lengths[2] = {0, 0};
  float sum = 0.0f;

  bool done() const { return lengths[0] == 0 && lengths[1] == 0; }
  // Adds the next `Count` values (fewer where fewer are left).
  template <std::size_t Count>
  [[gnu::always_inline]] void add() {
    if (lengths[0] >= Count) {
      float s = sum;
#pragma GCC unroll 16
      for (std::size_t i = 0; i < Count; ++i) s += runs[0][i];
      sum = s;
      runs[0] += Count;
      lengths[0] -= Count;
      return;
    }
    add(Count);
  }
  // Adds the next `most` values (fewer where fewer are left).
  void add(std::size_t most) {
    for (int r = 0; r < 2 && most > 0; ++r) {
      const std::size_t take = lengths[r] < most ? lengths[r] : most;
      float s = sum;
      for (std::size_t i = 0; i < take; ++i) s += runs[r][i];
      sum = s;
      runs[r] += take;
      lengths[r] -= take;
      most -= take;
    }
  }
};

// The true peak of the same frames, which weightEightLaneBlocks takes in
// its loop beside the weighting of up to four lanes: a 7-tap FIR of four
// phases over each lane's input, throughput-bound where the weighting
// waits on its recursion, so its multiplies and adds fill the cycles the
// recursion leaves idle. (With more lanes the loop is throughput-bound
// itself and the points are left to the caller: `taken` stays false.)
// Lane l's points read the row ext[n] = n < 6 ? its last six samples
// before the run : inputs[l][n - 6]; stitch[l] holds that row's first 14
// values (the six, then the run's first eight samples). Per eight points
// the sums are taken in tap order, squared, and the largest square of
// every phase and lane raises the block's eight values at most[block * 8
// ..] (a NaN square never wins).
inline constexpr int peakAlongsideTaps = 7;
inline constexpr int peakAlongsideHistory = peakAlongsideTaps - 1;
struct peak_alongside {
  const float* stitch[8] = {};
  const float (*phases)[peakAlongsideTaps] = nullptr;  // the four phases' weights
  float* most = nullptr;
  bool taken = false;  // set by the weighting: the points were taken
};

bool weightEightLaneBlocks(channel_weighting_filter* const* filters, const float* const* inputs, int lanes,
                           int blockSamples, int blocks, float* meanSquares, ordered_sum* alongside = nullptr,
                           int alongsideCount = 0, peak_alongside* peak = nullptr);

// destination[n] += gain * source[n].
void mixAddScaled(const float* source, float* destination, float gain, int count);
// block[n] *= gain.
void scaleSamples(float* block, float gain, int count);
