#pragma once
// Test helper: one parametric transform table for a whole test binary.

#include <gtest/gtest.h>

#include "comp/zu/decoder/tables.h"

namespace vimo::zu::decoder::testing {

inline const pxc::Table& pxc_table() {
  static const pxc::Table t = [] {
    pxc::Table x;
    EXPECT_EQ(x.initialize(memory::Manager::heap()), VIMO_RC_OK);
    return x;
  }();
  return t;
}

}  // namespace vimo::zu::decoder::testing
