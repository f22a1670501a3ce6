#pragma once
// The combined impulse responses of the LFE decimation and interpolation
// chains, at the high rate, built straight from the coefficient tables and
// the chains' stage lists (each stage's taps spread by the ratio of the high
// rate to the stage's own rate), not from the chains themselves: a test can
// hold a chain, or a codec path through one, against the filter it is meant
// to be. Decimating by F is filtering with the decimation response and
// keeping every F-th sample; interpolating by F is inserting F - 1 zeros
// after every sample and filtering with the interpolation response.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "comp/audio/multirate/coefficient_tables.h"

namespace vimo::zu::multirate::testing {

struct SpreadStage {
  const float* (*taps)();
  int count;
  int spread;  // at the high rate
};

inline std::vector<double> combined(const std::vector<SpreadStage>& stages) {
  std::vector<double> r{1.0};
  for (const SpreadStage& s : stages) {
    std::vector<double> next(r.size() + static_cast<size_t>((s.count - 1) * s.spread), 0.0);
    for (size_t i = 0; i < r.size(); ++i)
      for (int k = 0; k < s.count; ++k) next[i + static_cast<size_t>(k * s.spread)] += r[i] * s.taps()[k];
    r = std::move(next);
  }
  return r;
}

// The long LFE chains; empty for any other factor. 160 and 320 are the
// tails of 640 at a quarter and a half of its rate.
inline std::vector<double> decimation_response(uint64_t factor) {
  using namespace tables;
  if (factor == 40) return combined({{dec_fir7_div2_a1, 7, 1}, {dec_fir37_div5_a, 37, 2}, {dec_fir119_div4, 119, 10}});
  if (factor == 80)
    return combined(
        {{dec_fir7_div2_a2, 7, 1}, {dec_fir7_div2_a1, 7, 2}, {dec_fir37_div5_a, 37, 4}, {dec_fir119_div4, 119, 20}});
  const std::vector<SpreadStage> d640 = {
      {dec_fir7_div2_b5, 7, 1},  {dec_fir7_div2_b4, 7, 2},   {dec_fir7_div2_b3, 7, 4}, {dec_fir7_div2_b2, 7, 8},
      {dec_fir7_div2_b1, 7, 16}, {dec_fir37_div5_b, 37, 32}, {dec_fir89_div4, 89, 160}};
  int skip = 0;
  if (factor == 320)
    skip = 1;
  else if (factor == 160)
    skip = 2;
  else if (factor != 640)
    return {};
  std::vector<SpreadStage> stages(d640.begin() + skip, d640.end());
  for (SpreadStage& s : stages) s.spread >>= skip;
  return combined(stages);
}

inline std::vector<double> interpolation_response(uint64_t factor) {
  using namespace tables;
  if (factor == 40 || factor == 80) {
    const int k = factor == 80 ? 2 : 1;
    std::vector<SpreadStage> stages = {{int_fir87_mul2, 87, 20 * k},
                                       {int_fir23_mul2, 23, 10 * k},
                                       {int_fir15_mul2_a, 15, 5 * k},
                                       {int_fir33_mul5_a, 33, k}};
    if (factor == 80) stages.push_back({int_fir7_mul2_a1, 7, 1});
    return combined(stages);
  }
  const std::vector<SpreadStage> i640 = {
      {int_fir67_mul2, 67, 320}, {int_fir27_mul2, 27, 160}, {int_fir15_mul2_b, 15, 80}, {int_fir33_mul5_b, 33, 16},
      {int_fir7_mul2_b1, 7, 8},  {int_fir7_mul2_b2, 7, 4},  {int_fir7_mul2_b3, 7, 2},   {int_fir7_mul2_b4, 7, 1}};
  int drop = 0;
  if (factor == 320)
    drop = 1;
  else if (factor == 160)
    drop = 2;
  else if (factor != 640)
    return {};
  std::vector<SpreadStage> stages(i640.begin(), i640.end() - drop);
  for (SpreadStage& s : stages) s.spread >>= drop;
  return combined(stages);
}

// The index of the largest magnitude of a response.
template <typename T>
size_t peak_index(const std::vector<T>& r) {
  return static_cast<size_t>(std::max_element(r.begin(), r.end(), [](T a, T b) { return std::abs(a) < std::abs(b); }) -
                             r.begin());
}

// The largest difference between a measured response and a filter, the
// filter taken as zero past its end.
template <typename T>
double largest_difference(const std::vector<T>& measured, const std::vector<double>& filter) {
  double off = 0.0;
  for (size_t i = 0; i < std::max(measured.size(), filter.size()); ++i)
    off = std::max(off,
                   std::abs((i < measured.size() ? double{measured[i]} : 0.0) - (i < filter.size() ? filter[i] : 0.0)));
  return off;
}

}  // namespace vimo::zu::multirate::testing
