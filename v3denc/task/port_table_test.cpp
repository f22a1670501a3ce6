/*
 * Checks the port table as a whole through ports_of(). One test tallies producers and consumers
 * per data type against fixed numbers; the other keeps the types within a row distinct.
 */
#include "v3denc/task/port_table.h"

#include <gtest/gtest.h>

#include <map>

#include "v3denc/task/spec.h"

namespace vimo::v3denc::v1::task {
namespace v3denc_task_port_table_test {

// How many task types produce, and how many accept, each data type: a
// cross-check of the whole port table row by row.
TEST(PortTable, ProducersAndConsumersPerDataType) {
  std::map<uint32_t, int> producers;
  std::map<uint32_t, int> consumers;
  for (size_t i = 0; i < kTaskTypeCount; ++i) {
    const auto& row = ports_of(i);
    ++producers[static_cast<uint32_t>(row.output)];
    // Ports are counted, not the producers they can hold: a port of capacity 5 adds one.
    for (uint8_t p = 0; p < row.input_count; ++p) ++consumers[static_cast<uint32_t>(row.inputs[p].type)];
  }
  // Keyed by the data type's numeric value, then {producers, consumers}: {7, {3, 20}} means three
  // task types output type 7 and twenty ports accept it. One more port of type 7 fails the test
  // until 20 becomes 21.
  const std::map<uint32_t, std::pair<int, int>> expected{
      {1, {22, 31}}, {2, {4, 4}},   {3, {17, 21}}, {5, {2, 1}},  {6, {1, 0}},  {7, {3, 20}},   {8, {9, 4}},
      {9, {1, 30}},  {10, {2, 14}}, {11, {2, 4}},  {12, {1, 1}}, {13, {1, 3}}, {14, {48, 52}},
  };
  for (const auto& [type, counts] : expected) {
    EXPECT_EQ(producers[type], counts.first) << "producers of " << type;
    EXPECT_EQ(consumers[type], counts.second) << "consumers of " << type;
  }
  EXPECT_EQ(producers[0], 0);
  EXPECT_EQ(producers[4], 0);
  EXPECT_EQ(consumers[4], 0);
}

// PortSet::find() returns the first port of a type, so a second one of the same type could not be
// reached through it.
TEST(PortTable, NoTwoPortsOfOneType) {
  for (size_t i = 0; i < kTaskTypeCount; ++i) {
    const auto& row = ports_of(i);
    for (uint8_t a = 0; a < row.input_count; ++a)
      for (uint8_t b = a + 1; b < row.input_count; ++b) EXPECT_NE(row.inputs[a].type, row.inputs[b].type) << i;
  }
}

}  // namespace v3denc_task_port_table_test
}  // namespace vimo::v3denc::v1::task
