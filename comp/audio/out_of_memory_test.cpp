// The audio tables with every allocation failing: each entry gives its
// failure code (or no instance) and the instance stays usable afterwards.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <vector>

#include "comp/audio/compressor/compressor_api.h"
#include "comp/audio/loudness/loudness_api.h"
#include "core/std/testing/replaced_new.h"

std::atomic<uint64_t> g_allocations{0};
void vimo::testing::on_allocation() noexcept { ++g_allocations; }

namespace comp_audio_out_of_memory_test {

using vimo::testing::without_memory;

TEST(LoudnessTableOutOfMemory, EntriesReportTheShortageAndTheMeterGoesOn) {
  const vimo_loudness_v1_api_Calculator_t& api = *vimo_loudness_v1_api_Calculator_get();
  const vimo_loudness_v1_parameter_Static_t statics{48000};
  std::vector<uint64_t> storage(api.header.instance_size(&statics) / 8 + 1);
  // The histories the meter is built with cannot be had: no instance.
  EXPECT_EQ(without_memory([&] { return api.header.construct(storage.data(), &statics); }), nullptr);

  void* meter = api.header.construct(storage.data(), &statics);
  ASSERT_NE(meter, nullptr);
  std::vector<float> samples(1024, 0.25f);
  const float* channels[] = {samples.data()};
  const vimo_loudness_v1_Frames_t frames{1024, 0, 32, 1, channels};
  // The first block sizes the per-channel filters.
  EXPECT_EQ(without_memory([&] { return api.process(meter, &frames); }), VIMO_RC_OUT_OF_MEMORY);
  EXPECT_EQ(api.process(meter, &frames), VIMO_RC_OK);
  EXPECT_EQ(without_memory([&] { return api.reset(meter); }), VIMO_RC_OUT_OF_MEMORY);
  EXPECT_EQ(api.reset(meter), VIMO_RC_OK);
  for (int i = 0; i < 40; ++i) ASSERT_EQ(api.process(meter, &frames), VIMO_RC_OK);
  vimo_loudness_v1_Values_t values{};
  EXPECT_EQ(api.get_values(meter, &values), VIMO_RC_OK);
  EXPECT_GT(values.momentary, vimo::loudness::kUnmeasured);
  api.header.destruct(meter);
}

TEST(CompressorTableOutOfMemory, RunsWithoutAnyAllocation) {
  const vimo_compressor_v1_api_Processor_t& api = *vimo_compressor_v1_api_Processor_get();
  const vimo_compressor_v1_parameter_Static_t statics{48000, 2, 32, 0, 1};
  std::vector<uint64_t> storage(api.header.instance_size(&statics) / 8 + 1);
  std::vector<float> left(256, 0.9f), right(256, -0.9f);
  float* channels[] = {left.data(), right.data()};
  vimo_compressor_v1_Parameters_t parameters{};
  ASSERT_EQ(api.get_default_parameters(&parameters), VIMO_RC_OK);
  // Its state lives in the caller's storage: construct, set and process
  // succeed though the heap gives nothing.
  void* compressor = without_memory([&] { return api.header.construct(storage.data(), &statics); });
  ASSERT_NE(compressor, nullptr);
  EXPECT_EQ(without_memory([&] { return api.set_parameters(compressor, &parameters); }), VIMO_RC_OK);
  EXPECT_EQ(without_memory([&] { return api.process_in_place(compressor, channels, 256); }), VIMO_RC_OK);
  EXPECT_EQ(without_memory([&] { return api.reset(compressor); }), VIMO_RC_OK);
  EXPECT_NE(left[255], 0.9f);
  api.header.destruct(compressor);
}

}  // namespace comp_audio_out_of_memory_test
