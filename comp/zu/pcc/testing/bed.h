#pragma once
// Channel beds for the parametric coder's tests.

#include <cstdint>

#include "comp/zu/testing/channel_bed.h"

namespace vimo::zu::pcc::testing {

enum : int32_t { L = 0, R = 1, C = 2, LFE = 3, Ls = 4, Rs = 5, HL = 9, HR = 10, M = 30 };

using vimo::zu::testing::mask;
using Bed = vimo::zu::testing::ChannelBed;

// Original variant 0 {L, R}, carrier variant 1 {M}.
inline Bed stereo_into_mono() {
  Bed b;
  b.add(L, 1);
  b.add(R, 1);
  b.add(M, 2);
  return b;
}

}  // namespace vimo::zu::pcc::testing
