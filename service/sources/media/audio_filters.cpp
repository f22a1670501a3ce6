#include "service/sources/media/audio_filters.h"

#include "core/math/transform/lanes.h"
#include "core/std/vector_clones.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#if defined(__SSE__)
#include <xmmintrin.h>
#endif

void first_order_section::process(const float* input, float* output, int count) {
  float px1 = x1;
  float py1 = y1;
  for (int n = 0; n < count; ++n) {
    const float x = input[n];
    const float y = flushDenormal(b0 * x + b1 * px1 - a1 * py1);
    px1 = x;
    py1 = y;
    output[n] = y;
  }
  x1 = px1;
  y1 = py1;
}

void biquad_section::process(const float* input, float* output, int count) {
  float px1 = x1, px2 = x2, py1 = y1, py2 = y2;
  const float cb0 = b0, cb1 = b1, cb2 = b2, ca1 = a1, ca2 = a2;
  for (int n = 0; n < count; ++n) {
    const float x = input[n];
    const float y = flushDenormal(cb0 * x + cb1 * px1 - ca1 * py1 + cb2 * px2 - ca2 * py2);
    px2 = px1;
    py2 = py1;
    px1 = x;
    py1 = y;
    output[n] = y;
  }
  x1 = px1, x2 = px2, y1 = py1, y2 = py2;
}

filter_cascade::filter_cascade() : sections_(1) {}

void filter_cascade::process(const float* input, float* output, int count) {
  const float* from = input;
  if (order_ % 2 != 0) {
    firstOrder_.process(input, output, count);
    from = output;
  }
  const std::size_t biquads = std::min<std::size_t>(static_cast<std::size_t>(order_ / 2), sections_.size());
  for (std::size_t i = 0; i < biquads; ++i) {
    sections_[i].process(from, output, count);
    from = output;
  }
}

void filter_cascade::setSecondOrder() {
  if (order_ != 2) {
    order_ = 2;
    sections_.assign(1, biquad_section{});
  }
  firstOrder_ = first_order_section{};
  for (biquad_section& section : sections_) section.setCoefficients(0.0f, 0.0f, 0.0f, 0.0f, 0.0f);
}

void filter_cascade::setSectionCoefficients(float b0, float b1, float b2, float a1, float a2) {
  for (biquad_section& section : sections_) section.setCoefficients(b0, b1, b2, a1, a2);
}

void designButterworthLowPass(filter_cascade& cascade, float cutoff, float sampleRate) {
  float fc = std::min(cutoff, sampleRate / 2.0f - 20.0f);
  fc = std::max(fc, 20.0f);
  const float k = static_cast<float>(std::tan(M_PI * static_cast<double>(fc) / static_cast<double>(sampleRate)));
  const float sqrt2 = 1.41421356f;
  const float k2 = k * k;
  const float norm = 1.0f / (1.0f + sqrt2 * k + k2);
  const float b0 = k2 * norm;
  cascade.setSecondOrder();
  cascade.sections().front().setCoefficients(b0, 2.0f * k2 * norm, b0, 2.0f * (k2 - 1.0f) * norm,
                                             (1.0f - sqrt2 * k + k2) * norm);
}

channel_weighting_filter::channel_weighting_filter()
    : stages_{{1.53512485958697, -2.69169618940638, 1.19839281085285, -1.69065929318241, 0.73248077421585, 1.0},
              {1.0, -2.0, 1.0, -1.99004745483398, 0.99007225036621, 1.0}} {}

void channel_weighting_filter::setSampleRate(int rate) {
  if (rate == builtRate_) return;
  builtRate_ = rate;
  rebuild();
}

void channel_weighting_filter::rebuild() {
  while (cascades_.size() < stages_.size()) {
    cascades_.emplace_back();
    stageGains_.push_back(1.0);
  }
  cascadeCount_ = static_cast<int>(cascades_.size());
  for (std::size_t i = 0; i < stages_.size(); ++i) {
    const stage& s = stages_[i];
    cascades_[i].setSectionCoefficients(static_cast<float>(s.b0 * s.gain), static_cast<float>(s.b1 * s.gain),
                                        static_cast<float>(s.b2 * s.gain), static_cast<float>(s.a1),
                                        static_cast<float>(s.a2));
    stageGains_[i] = s.gain;
  }
}

namespace {

// Two biquads in series in one pass: each sample goes through the first
// section and straight on into the second, the same operations in the
// same order as two passes (the value between them is the float the first
// pass stored). Each section's recursion waits on its own last output; run
// side by side the two overlap, where two passes ran one recursion at a
// time (a third of the intake's CPU went to these loops).
void processSeries(biquad_section& first, biquad_section& second, const float* input, float* output, int count) {
  float ax1 = first.x1, ax2 = first.x2, ay1 = first.y1, ay2 = first.y2;
  float bx1 = second.x1, bx2 = second.x2, by1 = second.y1, by2 = second.y2;
  const float a0 = first.b0, a1 = first.b1, a2 = first.b2, aa1 = first.a1, aa2 = first.a2;
  const float b0 = second.b0, b1 = second.b1, b2 = second.b2, ba1 = second.a1, ba2 = second.a2;
  for (int n = 0; n < count; ++n) {
    const float x = input[n];
    const float y = flushDenormal(a0 * x + a1 * ax1 - aa1 * ay1 + a2 * ax2 - aa2 * ay2);
    ax2 = ax1;
    ay2 = ay1;
    ax1 = x;
    ay1 = y;
    const float z = flushDenormal(b0 * y + b1 * bx1 - ba1 * by1 + b2 * bx2 - ba2 * by2);
    bx2 = bx1;
    by2 = by1;
    bx1 = y;
    by1 = z;
    output[n] = z;
  }
  first.x1 = ax1, first.x2 = ax2, first.y1 = ay1, first.y2 = ay2;
  second.x1 = bx1, second.x2 = bx2, second.y1 = by1, second.y2 = by2;
}

}  // namespace

bool channel_weighting_filter::seriesSections(biquad_section*& first, biquad_section*& second) {
  const auto single = [](const filter_cascade& c) { return c.order() == 2 && !c.sections().empty(); };
  if (cascades_.size() != 2 || !single(cascades_[0]) || !single(cascades_[1])) return false;
  first = &cascades_[0].sections().front();
  second = &cascades_[1].sections().front();
  return true;
}

void channel_weighting_filter::process(const float* input, float* output, int count) {
  if (cascades_.empty()) {
    if (output != input && count > 0) std::memmove(output, input, static_cast<std::size_t>(count) * sizeof(float));
    return;
  }
  biquad_section* first = nullptr;
  biquad_section* second = nullptr;
  if (seriesSections(first, second)) {
    processSeries(*first, *second, input, output, count);
    return;
  }
  cascades_.front().process(input, output, count);
  for (std::size_t i = 1; i < cascades_.size(); ++i) cascades_[i].process(output, output, count);
}

namespace {

namespace v = vimo::frequency_transform::lanes;
constexpr int kLanes = 8;

// The coefficients and states of both sections of up to eight filters, one
// filter in each lane, zeros in the lanes no filter fills.
struct lane_sections {
  biquad_section* first[kLanes] = {};
  biquad_section* second[kLanes] = {};
  int lanes = 0;
  v::Floats a0, a1, a2, aa1, aa2, ax1, ax2, ay1, ay2;
  v::Floats b0, b1, b2, ba1, ba2, bx1, bx2, by1, by2;

  // False when a filter is not of the stored two-biquad form.
  [[gnu::always_inline]] bool take(channel_weighting_filter* const* filters, int count) {
    lanes = std::clamp(count, 0, kLanes);
    for (int l = 0; l < lanes; ++l)
      if (filters[l] == nullptr || !filters[l]->seriesSections(first[l], second[l])) return false;
    float lane[18][kLanes] = {};
    for (int l = 0; l < lanes; ++l) {
      const biquad_section* s[2] = {first[l], second[l]};
      for (int k = 0; k < 2; ++k) {
        float* row = &lane[k * 9][0];
        const float values[9] = {s[k]->b0, s[k]->b1, s[k]->b2, s[k]->a1, s[k]->a2,
                                 s[k]->x1, s[k]->x2, s[k]->y1, s[k]->y2};
        for (int i = 0; i < 9; ++i) row[i * kLanes + l] = values[i];
      }
    }
    a0 = v::load(lane[0]), a1 = v::load(lane[1]), a2 = v::load(lane[2]), aa1 = v::load(lane[3]), aa2 = v::load(lane[4]);
    ax1 = v::load(lane[5]), ax2 = v::load(lane[6]), ay1 = v::load(lane[7]), ay2 = v::load(lane[8]);
    b0 = v::load(lane[9]), b1 = v::load(lane[10]), b2 = v::load(lane[11]), ba1 = v::load(lane[12]),
    ba2 = v::load(lane[13]);
    bx1 = v::load(lane[14]), bx2 = v::load(lane[15]), by1 = v::load(lane[16]), by2 = v::load(lane[17]);
    return true;
  }

  // The states back into the filters.
  [[gnu::always_inline]] void give() const {
    float lane[8][kLanes];
    v::store(lane[0], ax1), v::store(lane[1], ax2), v::store(lane[2], ay1), v::store(lane[3], ay2);
    v::store(lane[4], bx1), v::store(lane[5], bx2), v::store(lane[6], by1), v::store(lane[7], by2);
    for (int l = 0; l < lanes; ++l) {
      first[l]->x1 = lane[0][l], first[l]->x2 = lane[1][l], first[l]->y1 = lane[2][l], first[l]->y2 = lane[3][l];
      second[l]->x1 = lane[4][l], second[l]->x2 = lane[5][l], second[l]->y1 = lane[6][l], second[l]->y2 = lane[7][l];
    }
  }
};

// Whether any lane of a comparison's mask is set.
[[gnu::always_inline]] inline bool anyLane(const v::Ints& mask) {
#if defined(__SSE__)
  __m128 low;
  __m128 high;
  std::memcpy(&low, &mask, sizeof low);
  std::memcpy(&high, reinterpret_cast<const char*>(&mask) + sizeof low, sizeof high);
  return _mm_movemask_ps(_mm_or_ps(low, high)) != 0;
#else
  std::int32_t lanes[kLanes];
  std::memcpy(lanes, &mask, sizeof lanes);
  std::int32_t any = 0;
  for (const std::int32_t lane : lanes) any |= lane;
  return any != 0;
#endif
}

// Whether a lane of `used` kept a magnitude below 2^-40 (see sectionStep).
[[gnu::always_inline]] inline bool anySmall(const v::Ints& least, const v::Ints& used) {
  return anyLane((least < std::bit_cast<std::int32_t>(0x1p-40f)) & used);
}

// The eight rows of eight frames (row l: lane l's samples) as eight frames
// of eight lanes.
[[gnu::always_inline]] inline void transpose(const v::Floats (&rows)[kLanes], v::Floats (&frames)[kLanes]) {
  v::Floats t[kLanes];
  for (int i = 0; i < kLanes; i += 2) {
    t[i] = __builtin_shufflevector(rows[i], rows[i + 1], 0, 8, 1, 9, 4, 12, 5, 13);
    t[i + 1] = __builtin_shufflevector(rows[i], rows[i + 1], 2, 10, 3, 11, 6, 14, 7, 15);
  }
  v::Floats u[kLanes];
  for (int i = 0; i < kLanes; i += 4)
    for (int j = 0; j < 2; ++j) {
      u[i + 2 * j] = __builtin_shufflevector(t[i + j], t[i + j + 2], 0, 1, 8, 9, 4, 5, 12, 13);
      u[i + 2 * j + 1] = __builtin_shufflevector(t[i + j], t[i + j + 2], 2, 3, 10, 11, 6, 7, 14, 15);
    }
  for (int k = 0; k < 4; ++k) {
    frames[k] = __builtin_shufflevector(u[k], u[k + 4], 0, 1, 2, 3, 8, 9, 10, 11);
    frames[k + 4] = __builtin_shufflevector(u[k], u[k + 4], 4, 5, 6, 7, 12, 13, 14, 15);
  }
}

// One section's step of a frame: its output, and its state moved on. `Exact`:
// flushDenormal on the output, as weightEightLanes takes it. Otherwise the
// flush is left out and `least` keeps each lane's smallest magnitude (its
// bits, an integer in the order of the magnitudes): the flush leaves a
// value of at least 2^-40 as it is, both of its steps rounding back to the
// value, and a NaN or an infinity too, so where no lane went below 2^-40
// the bits are the same. A minimum of integers takes two operations a
// step where a float comparison took three, one of them on the ports the
// recursion's multiplies wait for.
constexpr v::Ints kNoneSmall = v::Ints{} + 0x7fffffff;

template <bool Exact>
[[gnu::always_inline]] inline v::Floats sectionStep(const v::Floats& x, const v::Floats& c0, const v::Floats& c1,
                                                    const v::Floats& c2, const v::Floats& d1, const v::Floats& d2,
                                                    v::Floats& x1, v::Floats& x2, v::Floats& y1, v::Floats& y2,
                                                    v::Ints& least) {
  v::Floats y = c0 * x + c1 * x1 - d1 * y1 + c2 * x2 - d2 * y2;
  if constexpr (Exact) {
    y = (y + v::all(9.8607613e-32f)) - v::all(9.607615e-26f);
  } else {
    const v::Ints magnitude = (v::Ints)y & 0x7fffffff;
    least = magnitude < least ? magnitude : least;
  }
  x2 = x1;
  y2 = y1;
  x1 = x;
  y1 = y;
  return y;
}
// One frame through both sections, its square added to `sum`.
template <bool Exact>
[[gnu::always_inline]] inline void weighFrame(lane_sections& f, const v::Floats& x, v::Floats& sum, v::Ints& least) {
  const v::Floats y = sectionStep<Exact>(x, f.a0, f.a1, f.a2, f.aa1, f.aa2, f.ax1, f.ax2, f.ay1, f.ay2, least);
  const v::Floats z = sectionStep<Exact>(y, f.b0, f.b1, f.b2, f.ba1, f.ba2, f.bx1, f.bx2, f.by1, f.by2, least);
  sum += z * z;
}

// A group's share of the sums carried alongside: eight values each (a few
// adds beside the recursion's, which leave the adders mostly idle; more
// would make the recursion wait), independent of the weighting and not
// taken again where a group is.
[[gnu::always_inline]] inline void addAlongside(ordered_sum* sums, int count) {
  for (int i = 0; i < count; ++i) sums[i].add<kLanes>();
}

// The true peak beside the weighting (peak_alongside) of `Lanes` lanes (0:
// none): the current group's rows and block's eight largest squares. Its
// work comes in slices, one phase of one lane's eight points each, spread
// over the steps of a group so that every step of the recursion has
// independent work beside it in the processor's window (taken all at once,
// the group's waiting steps filled the window and the points waited too).
template <int Lanes>
struct peak_lanes {
  const peak_alongside* peak = nullptr;
  const float* rows[Lanes > 0 ? Lanes : 1] = {};
  v::Floats largest = v::all(0.0f);
  // The weights in every lane (read from memory where they are used).
  v::Floats w[Lanes > 0 ? 4 : 1][peakAlongsideTaps];

  [[gnu::always_inline]] explicit peak_lanes(const peak_alongside* from) : peak(from) {
    if constexpr (Lanes > 0)
      for (int p = 0; p < 4; ++p)
        for (int i = 0; i < peakAlongsideTaps; ++i) w[p][i] = v::all(peak->phases[p][i]);
  }
  [[gnu::always_inline]] void beginBlock(int block) {
    if constexpr (Lanes > 0) largest = v::load(peak->most + static_cast<std::size_t>(block) * kLanes);
  }
  [[gnu::always_inline]] void endBlock(int block) {
    if constexpr (Lanes > 0) v::store(peak->most + static_cast<std::size_t>(block) * kLanes, largest);
  }
  // The rows of the group of eight frames from frame n (a multiple of eight).
  [[gnu::always_inline]] void beginGroup(const float* const* inputs, std::size_t n) {
    for (int l = 0; l < Lanes; ++l)
      rows[l] = n == 0 ? peak->stitch[l] : inputs[l] + (n - static_cast<std::size_t>(peakAlongsideHistory));
  }
  // Every point of the groups of frames [from, to), one group after the
  // other.
  [[gnu::always_inline]] void groups(const float* const* inputs, std::size_t from, std::size_t to) {
    if constexpr (Lanes > 0)
      for (std::size_t n = from; n < to; n += kLanes) {
        beginGroup(inputs, n);
#pragma GCC unroll 8
        for (int k = 0; k < kLanes; ++k) step(k);
      }
  }
  // The slices that go beside step k of the group: phase j % 4 of lane j / 4
  // for j = k, k + 8, ...; each point's sum in tap order as one value would
  // take it.
  [[gnu::always_inline]] void step(int k) {
#pragma GCC unroll 4
    for (int j = k; j < 4 * Lanes; j += kLanes) {
      const float* ext = rows[j / 4];
      const v::Floats* weights = w[j % 4];
      v::Floats y = v::load(ext) * weights[0];
#pragma GCC unroll 7
      for (int i = 1; i < peakAlongsideTaps; ++i) y += v::load(ext + i) * weights[i];
      const v::Floats square = y * y;
      largest = square > largest ? square : largest;
    }
  }
};

// The weighting of up to four channels with both sections in one vector:
// lanes 0-3 take the first section of the four channels, lanes 4-7 their
// second section two frames behind, so one step of the vector moves both
// sections a frame on and one chain of four dependent operations a frame
// serves both (where two vectors, one a section, ran two such chains side
// by side, each waiting on its own). The second section's input at frame m
// is the first section's output of frame m, which the vector made two
// steps before (its y2): moving that half into the upper lanes is off the
// chain. Each lane takes sectionStep's operations in its order, so the
// bits are those of the two sections one after the other. (Two such
// vectors for five to eight channels were slower than lane_sections.)
constexpr int kQuad = 4;

struct piped_sections {
  biquad_section* first[kQuad] = {};
  biquad_section* second[kQuad] = {};
  int lanes = 0;
  v::Floats c0, c1, c2, d1, d2, x1, x2, y1, y2;
  // The lanes of both sections that a channel fills.
  v::Ints used{};

  [[gnu::always_inline]] bool take(channel_weighting_filter* const* filters, int count) {
    lanes = std::clamp(count, 0, kQuad);
    for (int l = 0; l < lanes; ++l)
      if (filters[l] == nullptr || !filters[l]->seriesSections(first[l], second[l])) return false;
    float lane[9][kLanes] = {};
    for (int l = 0; l < lanes; ++l) {
      used[l] = used[kQuad + l] = -1;
      const biquad_section* s[2] = {first[l], second[l]};
      for (int k = 0; k < 2; ++k) {
        const float values[9] = {s[k]->b0, s[k]->b1, s[k]->b2, s[k]->a1, s[k]->a2,
                                 s[k]->x1, s[k]->x2, s[k]->y1, s[k]->y2};
        for (int j = 0; j < 9; ++j) lane[j][k * kQuad + l] = values[j];
      }
    }
    c0 = v::load(lane[0]), c1 = v::load(lane[1]), c2 = v::load(lane[2]), d1 = v::load(lane[3]), d2 = v::load(lane[4]);
    x1 = v::load(lane[5]), x2 = v::load(lane[6]), y1 = v::load(lane[7]), y2 = v::load(lane[8]);
    return true;
  }

  // The states back into the filters after `frames` (at least two) frames
  // of inputs[l][0 .. frames) and two steps more. Those two steps gave the
  // second sections their last two inputs and fed the first sections
  // nothing real; the first sections' states are their last two inputs and
  // outputs, which the second sections now hold as their own inputs.
  [[gnu::always_inline]] void give(const float* const* inputs, std::size_t frames) const {
    float lane[4][kLanes];
    v::store(lane[0], x1), v::store(lane[1], x2), v::store(lane[2], y1), v::store(lane[3], y2);
    for (int l = 0; l < lanes; ++l) {
      first[l]->x1 = inputs[l][frames - 1], first[l]->x2 = inputs[l][frames - 2];
      first[l]->y1 = lane[0][kQuad + l], first[l]->y2 = lane[1][kQuad + l];
      second[l]->x1 = lane[0][kQuad + l], second[l]->x2 = lane[1][kQuad + l];
      second[l]->y1 = lane[2][kQuad + l], second[l]->y2 = lane[3][kQuad + l];
    }
  }

  // The lanes without a channel back to zeros (after steps with the flush).
  [[gnu::always_inline]] void clearUnused() {
    for (v::Floats* state : {&x1, &x2, &y1, &y2}) *state = (v::Floats)((v::Ints)*state & used);
  }
};

// Four rows of eight frames (row i: channel i's samples) as the eight
// frames of four lanes: frame k in the low half of quads[k % 4] for k < 4,
// in its high half for the others.
[[gnu::always_inline]] inline void transposeQuad(const v::Floats* rows, v::Floats (&quads)[kQuad]) {
  const v::Floats t0 = __builtin_shufflevector(rows[0], rows[1], 0, 8, 1, 9, 4, 12, 5, 13);
  const v::Floats t1 = __builtin_shufflevector(rows[0], rows[1], 2, 10, 3, 11, 6, 14, 7, 15);
  const v::Floats t2 = __builtin_shufflevector(rows[2], rows[3], 0, 8, 1, 9, 4, 12, 5, 13);
  const v::Floats t3 = __builtin_shufflevector(rows[2], rows[3], 2, 10, 3, 11, 6, 14, 7, 15);
  quads[0] = __builtin_shufflevector(t0, t2, 0, 1, 8, 9, 4, 5, 12, 13);
  quads[1] = __builtin_shufflevector(t0, t2, 2, 3, 10, 11, 6, 7, 14, 15);
  quads[2] = __builtin_shufflevector(t1, t3, 0, 1, 8, 9, 4, 5, 12, 13);
  quads[3] = __builtin_shufflevector(t1, t3, 2, 3, 10, 11, 6, 7, 14, 15);
}

// The vector's input of a step: frame k of the transposed quads in the
// first sections' lanes, the low half of `older` (the first sections'
// output two steps before) in the second sections'.
[[gnu::always_inline]] inline v::Floats pipedInput(const v::Floats (&quads)[kQuad], int k, const v::Floats& older) {
  if (k < kQuad) return __builtin_shufflevector(quads[k], older, 0, 1, 2, 3, 8, 9, 10, 11);
  return __builtin_shufflevector(quads[k - kQuad], older, 4, 5, 6, 7, 8, 9, 10, 11);
}

// weightEightLaneBlocks for up to four channels in the piped lanes. Step m
// of the loop takes the second sections' frame m and the first sections'
// frame m + 2; two steps of the first sections alone (the second sections'
// lanes kept as they were) go before, so groups of eight steps are the
// second sections' groups of eight frames, whole blocks of them.
template <int PeakLanes>
[[gnu::always_inline]] inline bool pipedLaneBlocks(channel_weighting_filter* const* filters, const float* const* inputs,
                                                   int lanes, int blockSamples, int blocks, float* meanSquares,
                                                   ordered_sum* alongside, int alongsideCount,
                                                   const peak_alongside* peak) {
  piped_sections f;
  if (!f.take(filters, lanes)) return false;
  if (blocks <= 0) return true;
  const std::size_t frames = static_cast<std::size_t>(blocks) * static_cast<std::size_t>(blockSamples);
  v::Floats rows[kQuad] = {};
  // The transposed frames of the group the first sections are in (cur)
  // and of the next one (zeros beyond the run).
  v::Floats cur[kQuad];
  v::Floats next[kQuad];
  const auto transposeAt = [&](std::size_t n, v::Floats(&into)[kQuad]) {
    if (n >= frames) {
      for (v::Floats& quad : into) quad = v::all(0.0f);
      return;
    }
    for (int l = 0; l < f.lanes; ++l) rows[l] = v::load(inputs[l] + n);
    transposeQuad(rows, into);
  };
  transposeAt(0, cur);
  // The first sections' frames 0 and 1, with the flush: the second
  // sections' lanes are set back to what they held.
  const v::Ints lower = {-1, -1, -1, -1, 0, 0, 0, 0};
  for (int k = 0; k < 2; ++k) {
    const v::Floats kept[4] = {f.x1, f.x2, f.y1, f.y2};
    v::Ints ignored{};
    sectionStep<true>(pipedInput(cur, k, f.y2), f.c0, f.c1, f.c2, f.d1, f.d2, f.x1, f.x2, f.y1, f.y2, ignored);
    v::Floats* state[4] = {&f.x1, &f.x2, &f.y1, &f.y2};
    for (int i = 0; i < 4; ++i) *state[i] = (v::Floats)(((v::Ints)*state[i] & lower) | ((v::Ints)kept[i] & ~lower));
  }
  f.clearUnused();
  const v::Floats samples = v::all(static_cast<float>(blockSamples));
  // As in weightEightLaneBlocks: the groups go without the flush while no
  // value is small enough for it to matter, else again from where they
  // began with it, and so do the next exactGroups groups.
  constexpr int exactGroups = 31;
  peak_lanes<PeakLanes> peaks(peak);
  // The first frame of the block's groups taken with the flush whose points
  // are still to be taken, if any.
  constexpr std::size_t noneLeft = SIZE_MAX;
  std::size_t pending = noneLeft;
  std::size_t n = 0;
  int exactLeft = 0;
  for (int b = 0; b < blocks; ++b) {
    v::Floats sums[4] = {v::all(0.0f), v::all(0.0f), v::all(0.0f), v::all(0.0f)};
    peaks.beginBlock(b);
    for (int t = 0; t < blockSamples; t += kLanes, n += kLanes) {
      transposeAt(n + kLanes, next);
      addAlongside(alongside, alongsideCount);
      peaks.beginGroup(inputs, n);
      // Step k: the first sections' frame n + k + 2, from this group's
      // frames or, for the last two steps, the next group's.
      const auto group = [&]<bool Exact>(v::Ints& least) {
#pragma GCC unroll 8
        for (int k = 0; k < kLanes; ++k) {
          const v::Floats x = k + 2 < kLanes ? pipedInput(cur, k + 2, f.y2) : pipedInput(next, k - 6, f.y2);
          const v::Floats y = sectionStep<Exact>(x, f.c0, f.c1, f.c2, f.d1, f.d2, f.x1, f.x2, f.y1, f.y2, least);
          sums[k % 4] += y * y;
          // The points go beside the fast steps only: beside the steps with
          // the flush they made the recursion wait longer than the points
          // cost on their own, so those groups' points are taken after them.
          if constexpr (!Exact) peaks.step(k);
        }
      };
      v::Ints least = kNoneSmall;
      bool exact = exactLeft > 0;
      if (!exact) {
        const v::Floats before[8] = {f.x1, f.x2, f.y1, f.y2, sums[0], sums[1], sums[2], sums[3]};
        group.template operator()<false>(least);
        if (__builtin_expect(anySmall(least, f.used), 0)) {
          f.x1 = before[0], f.x2 = before[1], f.y1 = before[2], f.y2 = before[3];
          for (int j = 0; j < 4; ++j) sums[j] = before[4 + j];
          exactLeft = exactGroups + 1;
          exact = true;
        }
      }
      if (exact) {
        group.template operator()<true>(least);
        f.clearUnused();
        // A group tried the fast way first has its points.
        if (exactLeft <= exactGroups && pending == noneLeft) pending = n;
        --exactLeft;
      } else if (pending != noneLeft) {
        peaks.groups(inputs, pending, n);
        pending = noneLeft;
      }
      for (int i = 0; i < kQuad; ++i) cur[i] = next[i];
    }
    if (pending != noneLeft) {
      peaks.groups(inputs, pending, n);
      pending = noneLeft;
    }
    peaks.endBlock(b);
    // The upper lanes' squares: the second sections', the channels'.
    float mean[kLanes];
    v::store(mean, (((sums[0] + sums[1]) + sums[2]) + sums[3]) / samples);
    float* out = meanSquares + static_cast<std::size_t>(b) * kLanes;
    for (int l = 0; l < kLanes; ++l) out[l] = l < kQuad ? mean[kQuad + l] : 0.0f;
  }
  f.give(inputs, frames);
  return true;
}

// weightEightLaneBlocks for five to eight channels, one section a vector.
[[gnu::always_inline]] inline bool laneSectionBlocks(channel_weighting_filter* const* filters,
                                                     const float* const* inputs, int lanes, int blockSamples,
                                                     int blocks, float* meanSquares, ordered_sum* alongside,
                                                     int alongsideCount) {
  lane_sections f;
  if (!f.take(filters, lanes)) return false;
  v::Ints used{};
  for (int l = 0; l < f.lanes; ++l) used[l] = -1;
  const float* from[kLanes];
  for (int l = 0; l < kLanes; ++l) from[l] = l < f.lanes ? inputs[l] : nullptr;
  const v::Floats samples = v::all(static_cast<float>(blockSamples));
  // Eight frames at a time, transposed from the channels' rows (the rows of
  // lanes without a channel zeros). They go through without the flush
  // first: the recursion then waits on two adds fewer per section (a third
  // of its latency). Where a value was small enough for the flush to
  // matter (a lane silent or ringing down), the eight frames are
  // taken again from where they began, with it, and so are the next
  // exactGroups groups straight away (a silent channel would otherwise
  // have every group taken twice); then the fast way is tried again. The
  // lanes without a channel are set back to zeros after a group taken with
  // the flush (zeros stay zeros without it). Each lane's squares go into
  // four partial sums by the frame's place in the block, as sumOfSquares
  // takes them (a block is a whole number of eight frames).
  constexpr int exactGroups = 31;
  const auto clearUnused = [&f, &used] {
    for (v::Floats* state : {&f.ax1, &f.ax2, &f.ay1, &f.ay2, &f.bx1, &f.bx2, &f.by1, &f.by2})
      *state = (v::Floats)((v::Ints)*state & used);
  };
  v::Floats rows[kLanes] = {};
  v::Floats frames[kLanes];
  std::size_t n = 0;
  int exactLeft = 0;
  for (int b = 0; b < blocks; ++b) {
    v::Floats sums[4] = {v::all(0.0f), v::all(0.0f), v::all(0.0f), v::all(0.0f)};
    for (int t = 0; t < blockSamples; t += kLanes, n += kLanes) {
      addAlongside(alongside, alongsideCount);
      for (int l = 0; l < f.lanes; ++l) rows[l] = v::load(from[l] + n);
      transpose(rows, frames);
      v::Ints least = kNoneSmall;
      if (exactLeft == 0) {
        const v::Floats before[12] = {f.ax1, f.ax2, f.ay1,   f.ay2,   f.bx1,   f.bx2,
                                      f.by1, f.by2, sums[0], sums[1], sums[2], sums[3]};
#pragma GCC unroll 8
        for (int k = 0; k < kLanes; ++k) weighFrame<false>(f, frames[k], sums[k % 4], least);
        if (__builtin_expect(!anySmall(least, used), 1)) continue;
        f.ax1 = before[0], f.ax2 = before[1], f.ay1 = before[2], f.ay2 = before[3];
        f.bx1 = before[4], f.bx2 = before[5], f.by1 = before[6], f.by2 = before[7];
        for (int j = 0; j < 4; ++j) sums[j] = before[8 + j];
        exactLeft = exactGroups + 1;
      }
#pragma GCC unroll 8
      for (int k = 0; k < kLanes; ++k) weighFrame<true>(f, frames[k], sums[k % 4], least);
      clearUnused();
      --exactLeft;
    }
    v::store(meanSquares + static_cast<std::size_t>(b) * kLanes, (((sums[0] + sums[1]) + sums[2]) + sums[3]) / samples);
  }
  f.give();
  return true;
}

// pipedLaneBlocks for each count of lanes with a true peak (0: none), a
// function of its own each: in one function the loops' registers were
// allocated together, and every loop ran slower.
#define VIMO_PIPED_BLOCKS(NAME, PEAK_LANES)                                                                          \
  VIMO_VECTOR_CLONES [[gnu::noinline]] bool NAME(                                                                    \
      channel_weighting_filter* const* filters, const float* const* inputs, int lanes, int blockSamples, int blocks, \
      float* meanSquares, ordered_sum* alongside, int alongsideCount, const peak_alongside* peak) {                  \
    return pipedLaneBlocks<PEAK_LANES>(filters, inputs, lanes, blockSamples, blocks, meanSquares, alongside,         \
                                       alongsideCount, peak);                                                        \
  }
VIMO_PIPED_BLOCKS(pipedBlocks, 0)
VIMO_PIPED_BLOCKS(pipedBlocksPeak1, 1)
VIMO_PIPED_BLOCKS(pipedBlocksPeak2, 2)
VIMO_PIPED_BLOCKS(pipedBlocksPeak3, 3)
VIMO_PIPED_BLOCKS(pipedBlocksPeak4, 4)
#undef VIMO_PIPED_BLOCKS

// laneSectionBlocks in a function of its own too.
VIMO_VECTOR_CLONES [[gnu::noinline]] bool sectionBlocks(channel_weighting_filter* const* filters,
                                                        const float* const* inputs, int lanes, int blockSamples,
                                                        int blocks, float* meanSquares, ordered_sum* alongside,
                                                        int alongsideCount) {
  return laneSectionBlocks(filters, inputs, lanes, blockSamples, blocks, meanSquares, alongside, alongsideCount);
}

}  // namespace

VIMO_VECTOR_CLONES bool weightEightLanes(channel_weighting_filter* const* filters, int lanes, float* samples,
                                         int count) {
  lane_sections f;
  if (!f.take(filters, lanes)) return false;
  const v::Floats raise = v::all(9.8607613e-32f);
  const v::Floats lower = v::all(9.607615e-26f);
  for (int n = 0; n < count; ++n) {
    float* frame = samples + static_cast<std::ptrdiff_t>(n) * kLanes;
    const v::Floats x = v::load(frame);
    // flushDenormal in every lane: the same two rounded steps.
    const v::Floats y = ((f.a0 * x + f.a1 * f.ax1 - f.aa1 * f.ay1 + f.a2 * f.ax2 - f.aa2 * f.ay2) + raise) - lower;
    f.ax2 = f.ax1;
    f.ay2 = f.ay1;
    f.ax1 = x;
    f.ay1 = y;
    const v::Floats z = ((f.b0 * y + f.b1 * f.bx1 - f.ba1 * f.by1 + f.b2 * f.bx2 - f.ba2 * f.by2) + raise) - lower;
    f.bx2 = f.bx1;
    f.by2 = f.by1;
    f.bx1 = y;
    f.by1 = z;
    v::store(frame, z);
  }
  f.give();
  return true;
}

VIMO_VECTOR_CLONES bool weightEightLaneBlocks(channel_weighting_filter* const* filters, const float* const* inputs,
                                              int lanes, int blockSamples, int blocks, float* meanSquares,
                                              ordered_sum* alongside, int alongsideCount, peak_alongside* peak) {
  if (peak != nullptr) peak->taken = false;
  if (blockSamples <= 0 || blockSamples % kLanes != 0) return false;
  if (lanes > kQuad)
    return sectionBlocks(filters, inputs, lanes, blockSamples, blocks, meanSquares, alongside, alongsideCount);
  using piped = bool (*)(channel_weighting_filter* const*, const float* const*, int, int, int, float*, ordered_sum*,
                         int, const peak_alongside*);
  constexpr piped withPeak[kQuad] = {pipedBlocksPeak1, pipedBlocksPeak2, pipedBlocksPeak3, pipedBlocksPeak4};
  if (peak == nullptr || lanes < 1)
    return pipedBlocks(filters, inputs, lanes, blockSamples, blocks, meanSquares, alongside, alongsideCount, nullptr);
  peak->taken =
      withPeak[lanes - 1](filters, inputs, lanes, blockSamples, blocks, meanSquares, alongside, alongsideCount, peak);
  return peak->taken;
}

void mixAddScaled(const float* source, float* destination, float gain, int count) {
  for (int n = 0; n < count; ++n) destination[n] += gain * source[n];
}

void scaleSamples(float* block, float gain, int count) {
  for (int n = 0; n < count; ++n) block[n] *= gain;
}
