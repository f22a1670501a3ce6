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

}  // namespace vimo::zu::pwc::bwe
