#pragma once
// The engine's gain record in decibels, shared by production metadata and its
// consumers.

#include "core/std/types.h"

// A gain in dB; when `is_mute` is set the gain is silence whatever
// `value_in_dB` holds.
struct vimo_Gain_t {
  vimo_bool_t is_mute;
  float value_in_dB;
};
