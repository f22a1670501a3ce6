/*
 * Feeds hand-made gain matrices to the LDC task, decodes the bits again and compares every index.
 * PccFixture stands in for the task that produces the parameters, and its run configures the task
 * and executes the jobs in order, returning false at the first failure. The refusal cases cover
 * errors raised by configure as well as those found inside a job.
 */
#include "v3denc/task/awc/pcc_ldc_task.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "comp/zu/ldc/matrix_decode.h"
#include "v3denc/task/awc/testing/test_inverse.h"

namespace vimo::v3denc::v1::task::zu::pcc {
namespace v3denc_task_awc_pcc_ldc_task_test {

struct PccFixture {
  PCC<0>::MyOutput parameters;
  // Wraps parameters, so it has to be declared after it: members are initialised in declaration
  // order.
  AnyValue any = AnyValue::of(parameters);
  PortSet ports{ports_of(58)};
  LDC task;

  PccFixture(uint64_t elements, uint64_t slots, uint64_t bands) {
    // The array needs its memory manager before the resize below can allocate.
    parameters.result.gain_indices.set_manager(memory::Manager::heap());
    parameters.result.gain_shape = {elements, slots, bands};
    EXPECT_TRUE(parameters.result.gain_indices.resize(elements * slots * bands));
    EXPECT_TRUE(ports.find(DataType::Any)->bind(&any));
  }
  // Row-major within an element: with 2 slots of 21 bands, element 1, slot 1, band 3 is at (1 * 2
  // + 1) * 21 + 3 = 66.
  uint32_t& at(uint64_t e, uint64_t h, uint64_t m) {
    const auto& s = parameters.result.gain_shape;
    return parameters.result.gain_indices[(e * s[1] + h) * s[2] + m];
  }
  bool run(const SpecAlternative<58>& config) {
    if (task.configure(config, ports) != VIMO_RC_OK) return false;
    std::vector<async::Job> jobs;
    if (task.append_jobs(jobs, ports) != VIMO_RC_OK) return false;
    for (auto& j : jobs)
      if (j.execute() != VIMO_RC_OK) return false;
    return true;
  }
};

// 48 kHz, 1024 samples, high resolution: 2 time slots, 21 bands.
const SpecAlternative<58> kConfig{48000, 1024, 0b11, true, true};

TEST(PccLdcTask, BandsAndSlots) {
  struct Case {
    uint64_t rate;
    bool high_frequency;
    uint64_t bands;
  };
  for (const Case c : {Case{32000, true, 20}, Case{32000, false, 12}, Case{44100, false, 12}, Case{44100, true, 21},
                       Case{48000, true, 21}, Case{96000, true, 0}}) {
    EXPECT_EQ(bands_of({c.rate, 1024, 1, c.high_frequency, false}), c.bands) << c.rate;
  }
  EXPECT_EQ(time_slots_of({48000, 1024, 1, false, true}), 2U);
  EXPECT_EQ(time_slots_of({48000, 1024, 1, false, false}), 1U);
}

TEST(PccLdcTask, ConstantParametersCodeAlongTime) {
  PccFixture f(2, 2, 21);
  for (uint64_t h = 0; h < 2; ++h)
    for (uint64_t m = 0; m < 21; ++m) {
      f.at(0, h, m) = 7;
      // Element 1 varies along both time and bands, so the round trip also covers a matrix that is
      // not constant.
      f.at(1, h, m) = (h * 5 + m * 3) % 11;
    }
  ASSERT_TRUE(f.run(kConfig));
  // Every value but the first becomes 0 along either direction; direction 1 wins the tie.
  EXPECT_EQ(f.task.coding(0).params.delta, 1);
  EXPECT_EQ(f.task.coding(0).params.direction, 1);
  for (uint64_t e = 0; e < 2; ++e) {
    const binary::BitWriter& bits = f.task.value().elements[e];
    EXPECT_EQ(bits.total_bits(), f.task.coding(e).bits);
    // The decoder reads back the matrix from the bits and the shared groups.
    testing::PackedBits packed(bits);
    auto r = packed.reader();
    // Filled with -1, which no expected index equals, so a cell the decoder skips shows up as a
    // mismatch.
    std::vector<int32_t> out(2 * 21, -1);
    const uint64_t rows[] = {1, 1};
    const uint64_t columns[] = {21};
    // Column groups for difference coding: the first band stands apart from the other 20, together
    // the same 21 columns.
    const uint64_t delta_columns[] = {1, 20};
    const ::vimo::zu::ldc::decoder::MatrixView view{out.data(), 2, 21, 21, 1};
    ASSERT_TRUE(::vimo::zu::ldc::decoder::decode_matrix_unsigned(
        r, view, {0, 2, 0, 21}, {rows, columns, rows, delta_columns}, memory::Manager::heap()))
        << e;
    for (uint64_t h = 0; h < 2; ++h)
      for (uint64_t m = 0; m < 21; ++m) EXPECT_EQ(static_cast<uint32_t>(out[h * 21 + m]), f.at(e, h, m)) << e;
  }
}

TEST(PccLdcTask, Refusals) {
  PccFixture f(1, 2, 21);
  EXPECT_FALSE(f.run({96000, 1024, 1, true, true}));  // no bands at 96 kHz
  EXPECT_FALSE(f.run({48000, 256, 1, true, true}));   // no time slot
  // configure accepts this mask; the failure comes from the second job, whose element number 1 is
  // beyond the single matrix.
  PccFixture beyond(1, 2, 21);
  EXPECT_FALSE(beyond.run({48000, 1024, 0b110, true, true}));  // two elements, one in the parameters
  // The band count is likewise compared in the job, once the actual matrix shape is at hand.
  PccFixture shape(1, 2, 12);
  EXPECT_FALSE(shape.run(kConfig));  // 12 bands where the configuration says 21
  LDC unbound;
  PortSet ports{ports_of(58)};
  EXPECT_EQ(unbound.configure(kConfig, ports), VIMO_RC_ERROR);
}

}  // namespace v3denc_task_awc_pcc_ldc_task_test
}  // namespace vimo::v3denc::v1::task::zu::pcc
