/*
 * Copies extension records and turns the second record of a channel pair into differences against
 * the first. The differential path first deep-copies b into d, then subtracts a in place, array by
 * array. Storage already held by the destination is carried through the copy, so a record used
 * again for each block seldom needs the manager.
 */
#include "comp/zu/pwc/bwe_data.h"

#include <cstring>

namespace vimo::zu::pwc {

bool make_pair_table(Buffer2d<int32_t>& dest, const Buffer2d<int32_t>& source, const memory::Manager& manager) {
  dest.rows = source.rows;
  dest.cols = source.cols;
  const uint64_t n = source.count;
  // A reused array keeps its old count, which may exceed rows x cols. Shared storage takes the
  // path below, so the copy gets elements of its own.
  if (n != 0 && dest.data != nullptr && dest.count >= n && dest.data != source.data) {
    // The storage an earlier copy left is reused: no allocation per block.
    std::memcpy(dest.data, source.data, n * sizeof(int32_t));
    return true;
  }
  dest.count = 0;
  dest.data = nullptr;
  return detail::copy_elements(dest.data, dest.count, source.data, n, manager);
}

bool difference_energy_test(Buffer2d<int32_t>& d, const Buffer2d<int32_t>& b, const Buffer2d<int32_t>& a) {
  if (a.rows == 0 || a.cols == 0 || a.rows != b.rows || a.cols != b.cols || d.rows != b.rows || d.cols != b.cols ||
      d.data == nullptr || b.data == nullptr || a.data == nullptr)
    return false;
  // Sums are in double because squares of int32 codes can exceed the integer range.
  double own = 0.0;
  double difference = 0.0;
  for (uint64_t i = 0; i < a.rows * a.cols; ++i) {
    const double v = b.data[i];
    const double e = v - static_cast<double>(a.data[i]);
    own += v * v;
    difference += e * e;
    d.data[i] = b.data[i] - a.data[i];
  }
  // Strict, so equal energies give false; d holds the differences either way.
  return own > difference;
}

}  // namespace vimo::zu::pwc

namespace vimo::zu::pwc::bwe {

bool copy_data(vimo_zu_bwe_Data_t& dest, const vimo_zu_bwe_Data_t& source, const memory::Manager& manager) {
  // The arrays' storage stays for the copy; every other field restarts.
  const Buffer2d<int32_t> gains = dest.gains;
  const Buffer2d<int32_t> powers = dest.powers;
  dest = vimo_zu_bwe_Data_t{};
  dest.gains = gains;
  dest.powers = powers;
  dest.resolution = source.resolution;
  if (!make_pair_table(dest.gains, source.gains, manager)) return false;
  dest.gain_step = source.gain_step;
  dest.first_band = source.first_band;
  dest.source_begin = source.source_begin;
  dest.source_end = source.source_end;
  if (!make_pair_table(dest.powers, source.powers, manager)) return false;
  dest.power_step = source.power_step;
  return true;
}

bool differential_data(vimo_zu_bwe_Data_t& d, const vimo_zu_bwe_Data_t& a, const vimo_zu_bwe_Data_t& b,
                       const memory::Manager& manager, bool& paired) {
  paired = false;
  if (!copy_data(d, b, manager)) return false;
  const bool gains = difference_energy_test(d.gains, b.gains, a.gains);
  // Evaluated before the || below: short-circuiting would leave the powers as plain codes whenever
  // the gains win.
  const bool powers = difference_energy_test(d.powers, b.powers, a.powers);
  paired = gains || powers;
  return true;
}

}  // namespace vimo::zu::pwc::bwe
