// bench-deps: core_std core_io comp_vpm comp_zu_encoder
// One block of the core encoder over the stub planner and the fake model
// (one stereo unit searched towards its target), with tracing off and on.
// Tracing off should be at least five times faster than tracing on.

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "comp/vpm/testing/document_builder.h"
#include "comp/zu/encoder/core/core_encoder.h"
#include "comp/zu/encoder/core/testing/stub_parts.h"

namespace {

using namespace vimo::zu::encoder;

void BM_CoreEncoderBlock(benchmark::State& state) {
  const bool tracing = state.range(0) != 0;
  vimo::vpm::v1::testing::SampleDocument doc;
  vimo_vpm_v1_ZuV1InternalParameters_t internal{};
  internal.profile = tracing ? 1 : 0;
  doc.zu().internal_parameters = vimo::vpm::v1::testing::DocumentBuilder::some(internal);
  MetadataUnitBlock block{};
  block.config = doc.config;
  std::vector<int32_t> samples(256, 9);
  vimo_Frames_const_int32_t input{};
  input.frame_size = 256;
  input.sample_rate = 48000;
  input.bit_depth = 16;
  input.channel_count = 2;
  input.channels[0] = input.channels[1] = samples.data();
  testing::StubParts parts;
  CoreEncoder core(input, block, 1, parts.make());
  if (core.status() != VIMO_RC_OK) {
    state.SkipWithError("the core encoder did not initialise");
    return;
  }
  core.workspace()->set_dump([](const std::string&, const vimo::profile::Table&, const auto&) {});
  std::vector<uint8_t> memory(1 << 16);
  const CoreEncoder::Callback prepare = [&](vimo_binary_Buffer_t& b, void*) { b.data = memory.data(); };
  const CoreEncoder::Callback ready = [](vimo_binary_Buffer_t&, void*) {};
  for (auto _ : state) {
    const vimo_ReturnCode_t rc = core.encode(&input, block, prepare, ready, nullptr);
    if (rc != VIMO_RC_OK) state.SkipWithError("a block failed");
    benchmark::DoNotOptimize(rc);
  }
  state.SetLabel(tracing ? "tracing on" : "tracing off");
}
BENCHMARK(BM_CoreEncoderBlock)->Arg(0)->Arg(1);

}  // namespace

BENCHMARK_MAIN();
