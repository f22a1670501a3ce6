// bench-deps: v3denc
// One 256-sample block of 16 written streams through the input preparation
// (accept_input, the block's plan, fill_pack of an encode at the input rate,
// release) against memcpy of the same samples in and out.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "v3denc/prep/time_domain.h"

namespace {

using namespace vimo::v3denc::v1;

constexpr uint64_t kStreams = 16;
constexpr uint64_t kBlock = 256;

void BM_InputPreparationBlock(benchmark::State& state) {
  encode::Plan plan;
  plan.grid = time::BlockGrid(time::BlockGridConfig{1024, 48000, false, 0});
  algo::zu::FloatInput entry;
  std::vector<uint64_t> channels;
  // Pairs, entry streams and channel list all use the same index 0 to 15, so the ids given to the
  // input block and to the pack below agree with the plan's.
  for (uint64_t s = 0; s < kStreams; ++s) {
    plan.requests.channel_pairs.push_back({s, s});
    entry.streams.push_back(s);
    channels.push_back(s);
  }
  plan.append_entry_with_id(plan.entries).content = entry;

  prep::TimeDomain domain;
  std::vector<encode::Plan*> encodes{&plan};
  prep::TimeDomain::Settings settings;
  settings.sample_rate = 48000;
  settings.history = 1024;
  settings.latency = 4096;
  if (domain.initialize(settings, encodes) != VIMO_RC_OK) std::abort();  // a benchmark without its input is void

  audio::BlockPool input;
  data::UpdatePool updates;
  // Both pools start at 0 and 48000, matching the position counter the loop starts from.
  input.reset(0, 48000);
  updates.reset(0, 48000);
  async::JobQueue queue;
  data::Pack pack;
  pack.floats[0].wanted = true;
  if (!pack.floats[0].block.set_streams(channels)) std::abort();

  int64_t position = 0;
  for (auto _ : state) {
    // No samples are written into the block, so producing input is not part of the measured time.
    auto& node = input.acquire(kBlock);
    if (!node.payload.set_streams(channels) || !node.payload.set_range(node.range)) std::abort();
    node.payload.bit_depth = 24;
    uint64_t count = 0;
    if (domain.accept_input(input, updates, &count) != VIMO_RC_OK) std::abort();
    if (domain.schedule(queue, count) != VIMO_RC_OK) std::abort();
    async::Job job;
    // Runs the jobs on this thread until the queue is empty, so the second schedule call, with the
    // same count, comes after all of them have executed.
    while (queue.take_newest(job)) {
      if (job.execute() != VIMO_RC_OK) std::abort();
    }
    if (domain.schedule(queue, count) != VIMO_RC_OK) std::abort();
    // Ranges abut from one iteration to the next: 0 to 256, then 256 to 512.
    pack.range = {position, position + static_cast<int64_t>(kBlock), 48000};
    if (domain.fill_pack(pack, plan.requests.stream_ids) != VIMO_RC_OK) std::abort();
    // Advanced before the release, so the first pass releases up to 256, the end of the block that
    // fill_pack has just read.
    position += kBlock;
    if (domain.release_until(position, nullptr) != VIMO_RC_OK) std::abort();
    benchmark::DoNotOptimize(pack.floats[0].block.table[0].samples.data());
  }
  // 16 x 256 x 4 = 16384 bytes an iteration, each sample counted once. The memcpy benchmark uses
  // the same formula although it copies each sample twice, so the two rates compare directly.
  state.SetBytesProcessed(state.iterations() * kStreams * kBlock * sizeof(float));
}
BENCHMARK(BM_InputPreparationBlock);

void BM_MemcpyBlock(benchmark::State& state) {
  std::vector<std::vector<float>> written(kStreams, std::vector<float>(kBlock, 0.25F));
  std::vector<std::vector<float>> prepared(kStreams, std::vector<float>(kBlock));
  std::vector<std::vector<float>> pack(kStreams, std::vector<float>(kBlock));
  for (auto _ : state) {
    for (uint64_t s = 0; s < kStreams; ++s) {
      std::memcpy(prepared[s].data(), written[s].data(), kBlock * sizeof(float));
      std::memcpy(pack[s].data(), prepared[s].data(), kBlock * sizeof(float));
    }
    benchmark::DoNotOptimize(pack[0].data());
    // Makes the compiler treat the copied memory as observed, so the copies are not dropped as
    // dead stores.
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * kStreams * kBlock * sizeof(float));
}
BENCHMARK(BM_MemcpyBlock);

}  // namespace

BENCHMARK_MAIN();
