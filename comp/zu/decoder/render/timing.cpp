/*
 * Carries timing positions and sample counts between rates and folds several timing records into
 * one. Scaling a record multiplies its whole part and moves full units of the fraction into it,
 * while plain counts go through resample_ratio, which adds the resampler delay. Both table folds
 * run the pairwise merge in index order, so on a tie the earlier record stays.
 */
#include "comp/zu/decoder/render/timing.h"

#include "comp/audio/multirate/delays.h"

namespace vimo::zu::sasc::sample_rate {

namespace {

// Signed 32-bit arithmetic that wraps instead of overflowing.
int32_t wrap(int64_t v) { return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(v))); }

}  // namespace

void Ratio::scale(uint32_t x) {
  if (x == 0) return;
  // Widening first keeps the division below from giving zero: a denominator of 1 with x = 4
  // becomes 4, then 1 again.
  if (denominator < x) {
    numerator *= x;
    denominator *= x;
  }
  block_length = wrap(int64_t{block_length} * x);
  denominator /= x;
  if (denominator == 0) return;
  const uint32_t carry = numerator / denominator;
  numerator %= denominator;
  // One-based position 3 lies 2 past the first sample, so x = 4 gives 4 * 2 + 0 + 1 = 9.
  if (one_based != 0) {
    whole = wrap(int64_t{x} * (int64_t{whole} - 1) + carry + 1);
  } else {
    whole = wrap(int64_t{x} * whole + carry);
  }
}

uint64_t resampler_delay(uint64_t factor) {
  return factor == 2 || factor == 4 ? vimo::multirate::resampler_delay_b(factor) : 0;
}

std::optional<uint64_t> resample_ratio(uint32_t a, uint32_t b, uint64_t c, uint32_t d) {
  const uint64_t e = uint64_t{b} * d;
  if (e > a) {
    if (a == 0 || e % a != 0) return std::nullopt;
    const uint64_t k = e / a;
    return c * k + resampler_delay(k);
  }
  if (e < a) {
    if (e == 0 || (d != 0 && a % d != 0)) return std::nullopt;
    const uint64_t k = a / e;
    // The delay counts in samples at the higher rate, here a, so it is added before dividing; a
    // remainder is dropped, as in (101 + 18) / 2 = 59.
    return (c + resampler_delay(k)) / k;
  }
  return c;
}

}  // namespace vimo::zu::sasc::sample_rate

namespace vimo::zu::decoder {

namespace {

// Sums of positions wrap like the 32-bit arithmetic of the records.
int32_t add(int64_t a, int64_t b) { return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(a + b))); }

}  // namespace

Ratio merge(const Ratio& current, const Ratio& candidate) {
  bool wins = false;
  if (candidate.one_based != 0) {
    const int32_t top = current.one_based != 0 ? add(current.whole, current.block_length) : current.whole;
    wins = top < add(candidate.whole, candidate.block_length);
  } else {
    const int32_t bottom = current.one_based != 0 ? current.whole : add(current.whole, -int64_t{current.block_length});
    // A block of 512 at 700 starts at 188, which does not beat a one-based current at 100.
    wins = add(candidate.whole, -int64_t{candidate.block_length}) < bottom;
  }
  Ratio r = wins ? candidate : current;
  r.valid = 1;
  return r;
}

Ratio merge_mask(const TimingTable& table, uint32_t mask) {
  const uint64_t n = table.records.size();
  // With 32 or more records every mask bit has an entry, and shifting by 32 would be undefined,
  // hence the test on n first.
  if (n < 32 && mask >= (uint32_t{1} << n)) return {};
  Ratio folded;
  bool first = true;
  for (uint32_t c = 0; c < 32; ++c) {
    if (((mask >> c) & 1) == 0) continue;
    const Ratio& r = table.records[c];
    if (r.valid == 0) return {};
    folded = first ? r : merge(folded, r);
    folded.valid = 1;
    first = false;
  }
  return first ? Ratio{} : folded;
}

Ratio merge_all(const TimingTable& table) {
  Ratio folded;
  bool first = true;
  for (const Ratio& r : table.records) {
    if (r.valid == 0) continue;
    folded = first ? r : merge(folded, r);
    folded.valid = 1;
    first = false;
  }
  return folded;
}

}  // namespace vimo::zu::decoder
