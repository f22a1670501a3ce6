// bench-deps: comp_lyrpan
// The room-centric panner: ramped mixing of 1,024 frames into 12 speaker
// feeds against a constant-gain multiply-add over the same samples (target:
// within 2x), and the node engine's gain computation per call for 5.1,
// 7.1.4 and 22.2 (object panning runs it per object and block). Items are
// frames for the mixing, calls for the gains.

#include <benchmark/benchmark.h>

#include <vector>

#include "bench/signal.h"
#include "comp/lyrpan/node_panner.h"
#include "comp/lyrpan/room_centric_panner.h"
#include "comp/lyrpan/speaker_layout.h"

namespace {

constexpr uint32_t kFrames = 1024;
constexpr uint32_t kOutputs = 12;

void BM_ConstantGainMultiplyAdd(benchmark::State& state) {
  const std::vector<float> in = bench::signal(kFrames, 7);
  std::vector<std::vector<float>> out(kOutputs, std::vector<float>(kFrames));
  float gains[kOutputs];
  for (uint32_t i = 0; i < kOutputs; ++i) gains[i] = 0.1F * static_cast<float>(i);
  for (auto _ : state) {
    for (uint32_t i = 0; i < kOutputs; ++i) {
      float* o = out[i].data();
      const float g = gains[i];
      for (uint32_t n = 0; n < kFrames; ++n) o[n] += g * in[n];
    }
    benchmark::DoNotOptimize(out[0].data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kFrames);
}
BENCHMARK(BM_ConstantGainMultiplyAdd);

void BM_RampedProcess(benchmark::State& state) {
  const auto* api = vimo_lyrpan_v1_api_RoomCentricPanner_get();
  const vimo_lyrpan_v1_SpeakerLayout_t* layout = vimo_lyrpan_v1_api_SpeakerLayout_get()->layout_by_id(17);
  const vimo_lyrpan_v1_RoomCentricPanner_Parameters_t p{layout, 64};
  std::vector<uint64_t> memory(api->header.instance_size(&p) / 8 + 1);
  void* instance = api->header.construct(memory.data(), &p);
  const std::vector<float> in = bench::signal(kFrames, 7);
  std::vector<std::vector<float>> out(kOutputs, std::vector<float>(kFrames));
  float* outs[kOutputs];
  for (uint32_t i = 0; i < kOutputs; ++i) outs[i] = out[i].data();
  float x = -1;
  for (auto _ : state) {
    x = x > 1 ? -1 : x + 0.01F;
    if (state.range(0) != 0) (void)api->set_position(instance, x, 0.3F, 0.2F);
    (void)api->process(instance, kFrames, in.data(), outs);
    benchmark::DoNotOptimize(out[0].data());
    benchmark::ClobberMemory();
  }
  api->header.destruct(instance);
  state.SetItemsProcessed(state.iterations() * kFrames);
}
// 0: the gains stay (the ramp alone); 1: a new position every block (the
// gain computation included).
BENCHMARK(BM_RampedProcess)->Arg(0)->Arg(1);

void BM_NodeEngineGains(benchmark::State& state) {
  const uint32_t mask = static_cast<uint32_t>(state.range(0));
  const auto* layouts = vimo_lyrpan_v3_api_SpeakerLayout_get();
  const auto* api = vimo_lyrpan_v3_api_RoomCentricPanner_get();
  vimo_lyrpan_v3_Speaker_t records[31];
  vimo_lyrpan_v3_SpeakerList_t list{31, records};
  if (layouts->layout_from_mask(static_cast<int32_t>(mask), &list, nullptr) != VIMO_RC_OK) {
    state.SkipWithError("layout");
    return;
  }
  const vimo_lyrpan_v3_RoomCentricPanner_Parameters_t p{list.count, records, nullptr};
  std::vector<uint64_t> memory(api->header.instance_size(&p) / 8 + 1);
  void* instance = api->header.construct(memory.data(), &p);
  float gains[31];
  float x = -1;
  for (auto _ : state) {
    x = x > 1 ? -1 : x + 0.01F;
    (void)api->set_position(instance, x, 0.3F, 0.2F);
    (void)api->get_channel_gains(instance, gains, 31);
    benchmark::DoNotOptimize(gains);
  }
  api->header.destruct(instance);
  state.SetItemsProcessed(state.iterations());
}
// 5.1, 7.1.4 and 22.2 as channel masks: 22.2 is L R C LFE Ls Rs Cs Lb Rb,
// HL HR HC T HLs HRs HCs HLb HRb, LC RC, LFE2, BL BR BC.
constexpr int64_t k22_2 = 0xFFFFFF;
BENCHMARK(BM_NodeEngineGains)->Arg(0x3F)->Arg(0x3F | 0x180 | 0x600 | 0x30000)->Arg(k22_2);

}  // namespace
