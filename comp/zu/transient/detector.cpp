#include "comp/zu/transient/detector.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#include "comp/zu/transient/highpass_coefficients.h"
#include "core/std/vector_clones.h"

namespace vimo::transient::detector {

Settings make_config(uint64_t sample_rate, double scale) {
  Settings settings;
  settings.sample_rate = sample_rate;
  settings.lookahead_full = static_cast<uint64_t>(std::llround(static_cast<double>(sample_rate) * 384.0 / 48000.0));
  settings.lookahead_high = settings.lookahead_full;
  settings.floor = scale * 0.001;
  return settings;
}

std::optional<uint64_t> latency(uint64_t sample_rate) {
  if (sample_rate > UINT32_MAX) return std::nullopt;
  const auto taps = highpass_coefficients.find(static_cast<uint32_t>(sample_rate));
  if (!taps.has_value()) return std::nullopt;
  const Settings s = make_config(sample_rate, 1.0);
  return std::max(s.lookahead_full, s.lookahead_high) + taps->size() / 2 + 1;
}

namespace {

// One output of the kernel t (n taps) whose inputs are b[0 .. n - 1],
// b[n - 1] the newest. The products are summed in four running sums by tap
// index modulo 4 (the leftover taps into the first) and the sums are added
// pairwise; the vector path below keeps exactly this order per output, so a
// value does not depend on the block it was computed in.
double symmetric_output(const double* t, size_t n, const double* b) {
  // taps[k] = taps[n - 1 - k]: each mirrored pair of samples is added before
  // its one multiplication.
  const size_t h = n / 2;
  const double* newest = b + (n - 1);
  double s0 = 0.0, s1 = 0.0, s2 = 0.0, s3 = 0.0;
  size_t k = 0;
  for (; k + 4 <= h; k += 4) {
    s0 += t[k] * (newest[-static_cast<std::ptrdiff_t>(k)] + b[k]);
    s1 += t[k + 1] * (newest[-static_cast<std::ptrdiff_t>(k + 1)] + b[k + 1]);
    s2 += t[k + 2] * (newest[-static_cast<std::ptrdiff_t>(k + 2)] + b[k + 2]);
    s3 += t[k + 3] * (newest[-static_cast<std::ptrdiff_t>(k + 3)] + b[k + 3]);
  }
  for (; k < h; ++k) s0 += t[k] * (newest[-static_cast<std::ptrdiff_t>(k)] + b[k]);
  return (s0 + s1) + (s2 + s3) + t[h] * b[h];
}

double general_output(const double* t, size_t n, const double* b) {
  const double* newest = b + (n - 1);
  double s0 = 0.0, s1 = 0.0, s2 = 0.0, s3 = 0.0;
  size_t k = 0;
  for (; k + 4 <= n; k += 4) {
    s0 += t[k] * newest[-static_cast<std::ptrdiff_t>(k)];
    s1 += t[k + 1] * newest[-static_cast<std::ptrdiff_t>(k + 1)];
    s2 += t[k + 2] * newest[-static_cast<std::ptrdiff_t>(k + 2)];
    s3 += t[k + 3] * newest[-static_cast<std::ptrdiff_t>(k + 3)];
  }
  for (; k < n; ++k) s0 += t[k] * newest[-static_cast<std::ptrdiff_t>(k)];
  return (s0 + s1) + (s2 + s3);
}

// Four neighbouring outputs, one per lane. Two SSE registers per value in
// the baseline build, one AVX register where the processor has it; neither
// contracts to fused multiply-adds, so both give the scalar values.
using Lanes = double __attribute__((vector_size(32)));

// Always inlined into the two builds below, so no vector ever crosses a
// call and the calling convention of the baseline build does not matter.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpsabi"
[[gnu::always_inline]] inline Lanes load(const double* p) {
  Lanes v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

// Outputs y[0 .. count - 1] of the symmetric kernel over b (n - 1 samples
// of history, then the block).
[[gnu::always_inline]] inline void symmetric_block(const double* t, size_t n, const double* b, double* y,
                                                   size_t count) {
  const size_t h = n / 2;
  size_t i = 0;
  for (; i + 4 <= count; i += 4) {
    const double* first = b + i;
    const double* newest = first + (n - 1);
    Lanes s0{}, s1{}, s2{}, s3{};
    size_t k = 0;
    for (; k + 4 <= h; k += 4) {
      s0 += t[k] * (load(newest - k) + load(first + k));
      s1 += t[k + 1] * (load(newest - (k + 1)) + load(first + k + 1));
      s2 += t[k + 2] * (load(newest - (k + 2)) + load(first + k + 2));
      s3 += t[k + 3] * (load(newest - (k + 3)) + load(first + k + 3));
    }
    for (; k < h; ++k) s0 += t[k] * (load(newest - k) + load(first + k));
    const Lanes out = (s0 + s1) + (s2 + s3) + t[h] * load(first + h);
    std::memcpy(y + i, &out, sizeof out);
  }
  for (; i < count; ++i) y[i] = symmetric_output(t, n, b + i);
}

void symmetric_block_baseline(const double* t, size_t n, const double* b, double* y, size_t count) {
  symmetric_block(t, n, b, y, count);
}

[[gnu::target("avx2")]] void symmetric_block_avx2(const double* t, size_t n, const double* b, double* y, size_t count) {
  symmetric_block(t, n, b, y, count);
}
#pragma GCC diagnostic pop

}  // namespace

bool Fir::configure(uint64_t sample_rate) {
  if (sample_rate > UINT32_MAX) return false;
  const auto taps = highpass_coefficients.find(static_cast<uint32_t>(sample_rate));
  if (!taps.has_value() || taps->empty()) return false;
  taps_.assign(taps->begin(), taps->end());
  buffer_.assign(taps_.size() - 1, 0.0);
  half_length_ = static_cast<int32_t>(taps_.size() / 2);
  symmetric_ = taps_.size() % 2 == 1 && std::equal(taps_.begin(), taps_.end(), taps_.rbegin());
  rate_ = sample_rate;
  return true;
}

void Fir::reserve(size_t count) {
  if (!taps_.empty()) buffer_.reserve(taps_.size() - 1 + count);
}

bool Fir::filter(std::span<const double> x, std::span<double> y) {
  if (taps_.empty() || y.size() < x.size()) return false;
  const size_t n = taps_.size();
  const size_t count = x.size();
  buffer_.insert(buffer_.end(), x.begin(), x.end());
  const double* b = buffer_.data();
  const double* t = taps_.data();
  double* out = y.data();
  if (symmetric_) {
    if (cpu::has_avx2())
      symmetric_block_avx2(t, n, b, out, count);
    else
      symmetric_block_baseline(t, n, b, out, count);
  } else {
    for (size_t i = 0; i < count; ++i) out[i] = general_output(t, n, b + i);
  }
  buffer_.erase(buffer_.begin(), buffer_.end() - static_cast<std::ptrdiff_t>(n - 1));
  return true;
}

double Fir::step(double sample) {
  double y = 0.0;
  return filter({&sample, 1}, {&y, 1}) ? y : 0.0;
}

bool Detector::configure_() {
  if (!fir_.configure(settings_.sample_rate)) return false;
  const auto clamp_lookahead = [](uint64_t v) { return static_cast<int32_t>(std::min<uint64_t>(v, INT32_MAX)); };
  branch_a_ = {false, -1, 0, clamp_lookahead(settings_.lookahead_full), settings_.ratio_full};
  branch_b_ = {false, -1, 0, clamp_lookahead(settings_.lookahead_high), settings_.ratio_high};
  follower_a_ = {settings_.floor, settings_.decay, settings_.floor};
  follower_b_ = follower_a_;
  history_ = std::max<uint64_t>(static_cast<uint64_t>(branch_a_.lookahead), static_cast<uint64_t>(branch_b_.lookahead));
  const auto half = static_cast<uint64_t>(fir_.half_length());
  latency_ = half + 1 + history_;
  input_history_.assign(half, 0.0);
  envelope_a_.assign(history_, settings_.floor);
  envelope_b_.assign(history_, settings_.floor);
  filtered_.clear();
  return true;
}

void Detector::Lookahead::start(const double* e, size_t count, size_t L) {
  e_ = e;
  count_ = count;
  L_ = L;
  if (L == 0 || count == 0) return;
  // The windows reach e[count - 1 + L].
  const size_t end = count + L;
  chunk_max_.resize((end + kChunk - 1) / kChunk);
  for (size_t b = 0; b < chunk_max_.size(); ++b) {
    const size_t first = b * kChunk;
    const size_t last = std::min(first + kChunk, end);
    // Four running maxima side by side (the order does not change a
    // maximum); a value that does not compare marks the whole block.
    double m[4] = {e[first], e[first], e[first], e[first]};
    bool unordered = false;
    size_t p = first;
    for (; p + 4 <= last; p += 4) {
      for (size_t k = 0; k < 4; ++k) {
        m[k] = std::max(m[k], e[p + k]);
        unordered |= std::isnan(e[p + k]);
      }
    }
    for (; p < last; ++p) {
      m[0] = std::max(m[0], e[p]);
      unordered |= std::isnan(e[p]);
    }
    const double top = std::max(std::max(m[0], m[1]), std::max(m[2], m[3]));
    chunk_max_[b] = unordered ? std::numeric_limits<double>::quiet_NaN() : top;
  }
  const size_t span = count + L - 1;  // e[1 .. count + L - 1]
  from_start_.resize(span);
  to_end_.resize(span);
  ready_.assign((span + L - 1) / L, 0);
}

bool Detector::Lookahead::chunk_may_arm(size_t c, double threshold) const {
  const size_t first = c * kChunk;
  const size_t last = std::min(first + kChunk, count_);
  // Every window of the chunk lies in e[first + 1 .. last - 1 + L], inside
  // the blocks from c to (last - 1 + L) / kChunk; a decision whose limit is
  // at least their largest value cannot arm (a value that does not compare,
  // in the limit or the blocks, leaves the chunk to the exact test).
  double top = chunk_max_[c];
  bool unordered = std::isnan(top);
  for (size_t b = c + 1; b <= (last - 1 + L_) / kChunk; ++b) {
    top = std::max(top, chunk_max_[b]);
    unordered |= std::isnan(chunk_max_[b]);
  }
  if (unordered) return true;
  int below = 0;
  for (size_t i = first; i < last; ++i) below |= !(e_[i] * threshold >= top) ? 1 : 0;
  return below != 0;
}

void Detector::Lookahead::fill_block_(size_t q) {
  // Cut e[1 ..] into blocks of L values and keep, for every value, the
  // largest value from its block's start up to it and from it to its
  // block's end. A window of L values spans the end of one block and the
  // start of the next (or one whole block), so its largest value is the
  // larger of those two.
  const double* v = e_ + 1;
  const size_t span = from_start_.size();
  const size_t start = q * L_;
  const size_t end = std::min(start + L_, span);
  double m = v[start];
  for (size_t p = start; p < end; ++p) from_start_[p] = m = std::max(m, v[p]);
  m = v[end - 1];
  for (size_t p = end; p-- > start;) to_end_[p] = m = std::max(m, v[p]);
  ready_[q] = 1;
}

double Detector::Lookahead::window_max(size_t i) {
  // Decision i's window is v[i .. i + L - 1].
  const size_t a = i / L_;
  const size_t b = (i + L_ - 1) / L_;
  if (ready_[a] == 0) fill_block_(a);
  if (ready_[b] == 0) fill_block_(b);
  return std::max(to_end_[i], from_start_[i + L_ - 1]);
}

void Detector::decide_(Branch& branch, const std::vector<double>& e, size_t count, uint8_t* out) {
  const size_t L = static_cast<size_t>(branch.lookahead);
  const double threshold = branch.threshold;
  constexpr size_t kChunk = Lookahead::kChunk;
  lookahead_.start(e.data(), count, L);
  size_t tested = SIZE_MAX;  // the last chunk that may arm
  size_t i = 0;
  while (i < count) {
    // At rest (not armed before, nothing held) a decision that does not arm
    // changes nothing and holds nothing: skip to the next one that can arm,
    // whole chunks at a time where they cannot.
    if (!branch.previous_armed && branch.hold == 0) {
      if (L == 0) return;
      for (; i < count; ++i) {
        const size_t c = i / kChunk;
        if (c != tested) {
          if (!lookahead_.chunk_may_arm(c, threshold)) {
            i = std::min((c + 1) * kChunk, count) - 1;
            continue;
          }
          tested = c;
        }
        if (e[i] * threshold < lookahead_.window_max(i)) break;
      }
      if (i == count) return;
    }
    bool armed = false;
    const double limit = e[i] * threshold;
    if (L > 0 && limit < lookahead_.window_max(i)) {
      for (size_t j = 1; j <= L; ++j) {
        if (limit < e[i + j]) {
          armed = true;
          branch.last_offset = static_cast<int32_t>(j);
          break;
        }
      }
    }
    if (branch.previous_armed && !armed) branch.hold = std::max(branch.hold, branch.last_offset);
    const int32_t h = branch.hold;
    branch.previous_armed = armed;
    if (h != 0) {
      branch.hold = h - 1;
      out[i] = 1;
    }
    ++i;
  }
}

bool Detector::detect(std::span<const double> x, std::span<uint8_t> out) {
  if (out.size() < x.size()) return false;
  if (fir_.configured_rate() == 0 || fir_.configured_rate() != settings_.sample_rate) {
    if (!configure_()) return false;
  }
  const size_t n = x.size();
  const auto half = static_cast<size_t>(fir_.half_length());

  input_history_.insert(input_history_.end(), x.begin(), x.end());
  fir_.reserve(n);
  filtered_.resize(n);
  if (!fir_.filter(x, filtered_)) return false;

  // The full-band branch reads the input half a kernel late, in step with
  // the filter's output. Both followers advance in one loop: each is a
  // chain of dependent steps, and two chains side by side take the time of
  // one.
  envelope_a_.resize(history_ + n);
  envelope_b_.resize(history_ + n);
  {
    const double* xa = input_history_.data();
    const double* xb = filtered_.data();
    double* ea = envelope_a_.data() + history_;
    double* eb = envelope_b_.data() + history_;
    Follower fa = follower_a_;
    Follower fb = follower_b_;
    for (size_t i = 0; i < n; ++i) {
      ea[i] = fa.next(xa[i]);
      eb[i] = fb.next(xb[i]);
    }
    follower_a_ = fa;
    follower_b_ = fb;
  }

  // Decision i looks at the sample `history` before the newest envelope
  // value, with the whole look-ahead window known. The two branches are
  // independent; a flag is set where either holds.
  std::fill(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(n), uint8_t{0});
  decide_(branch_b_, envelope_b_, n, out.data());
  decide_(branch_a_, envelope_a_, n, out.data());

  const auto keep_tail = [](std::vector<double>& v, size_t count) {
    v.erase(v.begin(), v.end() - static_cast<std::ptrdiff_t>(count));
  };
  keep_tail(envelope_a_, history_);
  keep_tail(envelope_b_, history_);
  keep_tail(input_history_, half);
  return true;
}

}  // namespace vimo::transient::detector
