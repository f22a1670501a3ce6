#pragma once
// The high-pass FIR kernels of the transient detector, one per sample rate.
// Each kernel is symmetric with an odd number of taps (linear phase, a delay
// of (N - 1) / 2 samples) and crosses half gain at 7 kHz. The table is
// constant data, initialised before any code runs, read from any thread
// without a lock. A detector copies its kernel when its filter is set up, so
// the per-sample path never reads the table.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace vimo::transient::detector {

struct HighpassKernel {
  uint32_t rate;                 // Hz
  std::span<const double> taps;  // N taps, N odd
};

// Rate -> kernel, ascending by rate. There is no kernel for a rate that is
// not a key; callers do not fall back to a neighbouring rate.
class HighpassKernelTable {
 public:
  constexpr explicit HighpassKernelTable(std::span<const HighpassKernel> entries) : entries_(entries) {}

  // The taps of exactly this rate, or nothing.
  constexpr std::optional<std::span<const double>> find(uint32_t rate) const {
    for (const HighpassKernel& k : entries_)
      if (k.rate == rate) return k.taps;
    return std::nullopt;
  }
  constexpr bool contains(uint32_t rate) const { return find(rate).has_value(); }

  constexpr const HighpassKernel* begin() const { return entries_.data(); }
  constexpr const HighpassKernel* end() const { return entries_.data() + entries_.size(); }
  constexpr size_t size() const { return entries_.size(); }

 private:
  std::span<const HighpassKernel> entries_;
};

// Kernels for 32000 (67 taps), 44100 (101), 48000 (101) and 96000 Hz (201).
extern const HighpassKernelTable highpass_coefficients;

// The delay of the rate's kernel, (N - 1) / 2 samples, or nothing without one.
std::optional<uint32_t> highpass_delay(uint32_t rate);

}  // namespace vimo::transient::detector
