#include "comp/zu/pwc/bwe_data.h"

namespace vimo::zu::pwc::bwe {

bool copy_data(vimo_zu_bwe_Data_t& dest, const vimo_zu_bwe_Data_t& source, const memory::Manager& manager) {
  dest = vimo_zu_bwe_Data_t{};
  dest.resolution = source.resolution;
  if (!Buffer2d<int32_t>::copy(dest.gains, source.gains, manager)) return false;
  dest.gain_step = source.gain_step;
  dest.first_band = source.first_band;
  dest.source_begin = source.source_begin;
  dest.source_end = source.source_end;
  if (!Buffer2d<int32_t>::copy(dest.powers, source.powers, manager)) return false;
  dest.power_step = source.power_step;
  return true;
}

namespace {

// d := d - a element by element when the shapes allow; whether the
// difference carries less energy than d's own values.
bool subtract(Buffer2d<int32_t>& d, const Buffer2d<int32_t>& a) {
  if (a.rows == 0 || a.cols == 0 || a.rows != d.rows || a.cols != d.cols || d.data == nullptr || a.data == nullptr)
    return false;
  double own = 0.0;
  double difference = 0.0;
  for (uint64_t i = 0; i < a.rows * a.cols; ++i) {
    const double v = d.data[i];
    const double e = v - static_cast<double>(a.data[i]);
    own += v * v;
    difference += e * e;
    d.data[i] -= a.data[i];
  }
  return own > difference;
}

}  // namespace

bool differential_data(vimo_zu_bwe_Data_t& d, const vimo_zu_bwe_Data_t& a, const vimo_zu_bwe_Data_t& b,
                       const memory::Manager& manager, bool& paired) {
  paired = false;
  if (!copy_data(d, b, manager)) return false;
  const bool gains = subtract(d.gains, a.gains);
  const bool powers = subtract(d.powers, a.powers);
  paired = gains || powers;
  return true;
}

}  // namespace vimo::zu::pwc::bwe
