/*
 * Checks the transparent collation on hand-filled producer outputs of three streams and two
 * subblocks. The first test compares addresses to prove that coefficients and coded residuals are
 * referenced, and values for what is copied. The second covers inputs that must be refused, either
 * in configure or only in append_jobs.
 */
#include "v3denc/task/awc/collate_tasks.h"

#include <gtest/gtest.h>

#include <vector>

namespace vimo::v3denc::v1::task::zu::awc {
namespace v3denc_task_awc_collate_tasks_test {

// The producers' outputs a transparent collation reads, filled by hand.
struct TransparentInputs {
  ::vimo::zu::schema::ManagedConfig config;
  TimeSubblocks subblocks;
  lpc::ComputeErrors::MyOutput residuals;
  task::ldc::Serialize::MyOutput errors;
  pca::Angle::MyOutput angles;
  ScaleFactors_MyOutput factors;
  // Declared after the four outputs because members are initialised in declaration order and these
  // entries refer to them.
  AnyValue anys[4] = {AnyValue::of(residuals), AnyValue::of(errors), AnyValue::of(angles), AnyValue::of(factors)};
  PortSet ports{ports_of(42)};

  TransparentInputs() {
    EXPECT_EQ(config.set_bit_depth(24), VIMO_RC_OK);
    // The two appended lengths fill the range exactly, 32 + 64 = 96, which append_jobs needs to
    // find the subblocks complete.
    subblocks.reset({0, 96, 48000});
    EXPECT_TRUE(subblocks.append(32));
    EXPECT_TRUE(subblocks.append(64));
    residuals.coefficients.assign(3, std::vector<std::vector<uint32_t>>(2, {32, 40}));
    errors.streams.resize(3);
    for (auto& s : errors.streams) s.resize(2);
    // One rotation for the first subblock and a present but empty list for the second, which must
    // not count as missing.
    angles.subblocks = {{{0, 1, 16}}, {}};
    factors.streams.assign(3, std::vector<ScaleFactor>(2, {196, 24, 81, 0, 24}));
    // Stream 2 differs from the others in subblock 1 alone, so a mix-up of stream or subblock
    // index shows in the scale factor checks.
    factors.streams[2][1] = {371, 24, 256, 0, 24};
    EXPECT_TRUE(ports.find(DataType::ZuConfig)->bind(&config));
    EXPECT_TRUE(ports.find(DataType::TimeSubblocks)->bind(&subblocks));
    for (auto& a : anys) EXPECT_TRUE(ports.find(DataType::Any)->bind(&a));
  }
};

TEST(TransparentCollate, PointsIntoTheProducersAndCopiesScaleFactorsAndRotations) {
  TransparentInputs in;
  transparent::CollateASG task;
  // Descending order makes the position in the record differ from the stream index.
  ASSERT_EQ(task.configure({{{2, 0}}}, in.ports), VIMO_RC_OK);
  std::vector<async::Job> jobs;
  ASSERT_EQ(task.append_jobs(jobs, in.ports), VIMO_RC_OK);
  EXPECT_TRUE(jobs.empty());
  const SerializeInput& v = task.value();
  EXPECT_EQ(v.bit_depths, (std::vector<uint64_t>{24, 24}));
  ASSERT_EQ(v.subblocks.size(), 2U);
  EXPECT_EQ(v.subblocks[0].length, 32U);
  EXPECT_EQ(v.subblocks[1].length, 64U);
  EXPECT_EQ(v.subblocks[0].rotations, (std::vector<Rotation>{{0, 1, 16}}));
  EXPECT_TRUE(v.subblocks[1].rotations.empty());
  const auto& stream = v.subblocks[1].streams[0];  // stream index 2
  EXPECT_EQ(stream.coefficients, &in.residuals.coefficients[2][1]);
  EXPECT_EQ(stream.errors, &in.errors.streams[2][1]);
  EXPECT_TRUE(stream.residuals.empty());  // the residual block holds no stream
  EXPECT_TRUE(stream.scale_factor.silent());
  EXPECT_EQ(v.subblocks[1].streams[1].scale_factor, (ScaleFactor{196, 24, 81, 0, 24}));
}

TEST(TransparentCollate, Refusals) {
  TransparentInputs no_depth;
  ASSERT_EQ(no_depth.config.set_bit_depth(0), VIMO_RC_OK);
  transparent::CollateASG task;
  ASSERT_EQ(task.configure({{{0}}}, no_depth.ports), VIMO_RC_OK);
  std::vector<async::Job> jobs;
  // The zero depth got through configure, so the refusal comes from append_jobs.
  EXPECT_EQ(task.append_jobs(jobs, no_depth.ports), VIMO_RC_ERROR);
  TransparentInputs short_angles;
  // One rotation list is left for two subblocks, so collation fails at j = 1.
  short_angles.angles.subblocks.pop_back();
  transparent::CollateASG second;
  ASSERT_EQ(second.configure({{{0}}}, short_angles.ports), VIMO_RC_OK);
  EXPECT_EQ(second.append_jobs(jobs, short_angles.ports), VIMO_RC_ERROR);
  PortSet empty{ports_of(42)};
  EXPECT_EQ(transparent::CollateASG().configure({{{0}}}, empty), VIMO_RC_ERROR);
}

}  // namespace v3denc_task_awc_collate_tasks_test
}  // namespace vimo::v3denc::v1::task::zu::awc
