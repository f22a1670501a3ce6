#pragma once
// Test helper: two vector codings agree in every decision a search makes
// (the coded length, the truncation and grouping, each group's size, merge
// count and code).

#include <gtest/gtest.h>

#include <cstdint>

#include "comp/zu/ldc/vector_encode.h"

namespace vimo::zu::ldc::testing {

inline void expect_same_coding(const vector::Coding& a, const vector::Coding& b) {
  EXPECT_EQ(a.non_empty, b.non_empty);
  EXPECT_EQ(a.coded_length, b.coded_length);
  EXPECT_EQ(a.truncated, b.truncated);
  EXPECT_EQ(a.grouped, b.grouped);
  ASSERT_EQ(a.group_count, b.group_count);
  for (uint64_t i = 0; i < a.group_count; ++i) {
    EXPECT_EQ(a.merge_counts[i], b.merge_counts[i]) << i;
    EXPECT_EQ(a.group_sizes[i], b.group_sizes[i]) << i;
    EXPECT_EQ(a.group_codings[i], b.group_codings[i]) << i;
  }
}

}  // namespace vimo::zu::ldc::testing
