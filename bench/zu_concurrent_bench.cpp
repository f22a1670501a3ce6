// bench-deps: comp_zu_format comp_vpm v3denc
// A lossless Zu encode of twelve 24-bit channels at 48 kHz (six stereo beds,
// blocks of 1024 samples) through the encoder object and the concurrent
// back-end with 1, 2 and 4 workers, against the same plan's tasks run one
// after another on one thread with no runner, queue or input preparation
// (the sum of the chain's kernels). Both code the same blocks (the last
// one half input, half the flush's silence) from the same input and
// metadata state: past the first bytes of each unit's configuration (two
// more in the encode's) their units are the same. Items are samples per
// channel, so items/s divided by 48000 is real-time factor per channel.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <vector>

#include "bench/order_statistics.h"
#include "bench/signal.h"
#include "v3denc/core/vpm/update_queue.h"
#include "v3denc/encode/concurrent.h"
#include "v3denc/encoder/testing/zu_encoding.h"
#include "v3denc/task/audio/input_tasks.h"
#include "v3denc/task/stage.h"
#include "v3denc/task/task.h"
#include "v3denc/task/time_range_task.h"

namespace {

namespace enc = vimo::v3denc::v1::encode;
namespace task = vimo::v3denc::v1::task;
namespace time_ns = vimo::v3denc::v1::time;

constexpr uint32_t kRate = 48000;
constexpr uint64_t kBlock = 1024;
constexpr size_t kChannels = 12;
constexpr int64_t kSamples = 4 * kRate;
// Blocks an encode of the material codes, the last one partly input.
constexpr int64_t kBlocks = (kSamples + static_cast<int64_t>(kBlock) - 1) / static_cast<int64_t>(kBlock);

// FNV-1a over the bytes of every unit; the low 48 bits, exact in a
// counter's double.
struct UnitHash {
  uint64_t value = 1469598103934665603ULL;
  void add(const std::vector<uint8_t>& bytes) {
    for (const uint8_t byte : bytes) value = (value ^ byte) * 1099511628211ULL;
  }
  double counter() const { return static_cast<double>(value & 0xFFFFFFFFFFFFULL); }
};

// Per channel: two partials at a channel's own pitch and a little noise,
// 24-bit; neighbours correlate so the pair prediction has work.
const std::vector<std::vector<int32_t>>& material() {
  static const auto m = [] {
    std::vector<std::vector<int32_t>> out(kChannels, std::vector<int32_t>(kSamples));
    for (size_t c = 0; c < kChannels; ++c) {
      const auto noise = bench::signal(kSamples, static_cast<uint32_t>(c + 1));
      for (int64_t i = 0; i < kSamples; ++i) {
        const double t = static_cast<double>(i) / kRate;
        const double v = 2.0e6 * std::sin(2 * M_PI * 110.0 * static_cast<double>(c / 2 + 1) * t) +
                         3.0e5 * std::sin(2 * M_PI * (1500.0 + 70.0 * static_cast<double>(c)) * t) +
                         2.0e4 * noise[static_cast<size_t>(i)];
        out[c][static_cast<size_t>(i)] = static_cast<int32_t>(v);
      }
    }
    return out;
  }();
  return m;
}

void add_beds(enc::testing::ZuDocument& doc) {
  for (size_t b = 0; b < kChannels / 2; ++b) doc.add_bed({0, 1}, VIMO_VPM_V1_ZU_V1_WAVEFORM_CODING_TYPE_LOSSLESS);
  doc.stream_switch = vimo_vpm_v1_ZuV1StreamSwitchData_t{4321, 1234, 0};
}

// Arguments: workers, and the latency factor of the initialisation (0: the
// least latency, one block in flight; 2: four times that, so the workers
// may run ahead on later blocks while the caller waits for an earlier one).
// The counter `blob_hash` (FNV-1a over every delivered unit) shows that the
// units do not depend on either; the configuration carries the minute of
// the encode, so only hashes made within one minute compare.
void BM_ConcurrentLossless(benchmark::State& state) {
  const auto threads = static_cast<uint32_t>(state.range(0));
  const auto encode = [&](enc::testing::ZuEncoding& run) {
    enc::testing::ZuDocument doc;
    add_beds(doc);
    run.latency_factor = static_cast<uint32_t>(state.range(1));
    return enc::testing::encode_zu(run, doc, material(), 24, threads);
  };
  for (auto _ : state) {
    enc::testing::ZuEncoding run;
    run.keep_blobs = false;
    if (encode(run) != VIMO_RC_OK) return state.SkipWithError(run.last_message().c_str());
    benchmark::DoNotOptimize(run.bytes);
  }
  state.SetItemsProcessed(state.iterations() * kSamples);
  // One more encode, untimed, keeping its units for the hash.
  enc::testing::ZuEncoding kept;
  if (encode(kept) != VIMO_RC_OK) return state.SkipWithError(kept.last_message().c_str());
  UnitHash hash;
  for (const auto& blob : kept.blobs) hash.add(blob);
  state.counters["blob_hash"] = hash.counter();
  state.counters["blocks"] = static_cast<double>(kept.blobs.size());
}
BENCHMARK(BM_ConcurrentLossless)
    ->ArgsProduct({{1, 2, 4}, {0, 2}})
    ->ArgNames({"workers", "latency_factor"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The same plan in one stage: every block, every task in plan order, its
// jobs run at once on this thread.
struct Inline {
  enc::testing::ZuDocument doc;
  enc::zu::Concurrent backend;
  task::Plan plan;
  task::Stage stage;
  vimo::v3denc::v1::vpm::UpdateQueue queue;
  vimo::v3denc::v1::vpm::UpdateBlock state;

  vimo_ReturnCode_t set_up() {
    add_beds(doc);
    enc::Plan p;
    VIMO_RETURN_IF_ERROR(doc.plan(p, vimo::v3denc::v1::msg::Sender()));
    backend.plan = p;
    VIMO_RETURN_IF_ERROR(backend.build_plan());
    plan = backend.task_plan();
    // The metadata state the input preparation hands over with every block
    // (the document has no updates, so it is the same for all blocks).
    const time_ns::Range first{0, static_cast<int64_t>(kBlock), kRate};
    VIMO_RETURN_IF_ERROR(queue.initialize(doc.block.config));
    VIMO_RETURN_IF_ERROR(queue.push(nullptr, 0, first));
    VIMO_RETURN_IF_ERROR(queue.extract_block(state, first, vimo::memory::Manager::heap()));
    if (state.size() != 1) return VIMO_RC_ERROR;
    return task::initialize_stages(plan, {&stage, 1}, kBlock);
  }

  template <class T>
  T* at(const std::optional<uint64_t>& id) {
    return id ? dynamic_cast<T*>(stage.task_at(*id)) : nullptr;
  }

  // Adds the block's unit to `hash` when given.
  vimo_ReturnCode_t block(int64_t start, UnitHash* hash = nullptr) {
    const time_ns::Range range{start, start + static_cast<int64_t>(kBlock), kRate};
    const auto& slots = backend.slots();
    VIMO_RETURN_IF_ERROR(stage.begin(range));
    VIMO_RETURN_IF_ERROR(stage.publish_range(range));
    auto* valid = at<task::Task<time_ns::range::Task>>(slots.valid);
    auto* updates = at<task::Task<task::input::VpmUpdates>>(slots.updates);
    if (valid == nullptr || updates == nullptr) return VIMO_RC_ERROR;
    VIMO_RETURN_IF_ERROR(valid->set_block_range(range));
    VIMO_RETURN_IF_ERROR(updates->clear());
    updates->updates().range = range;
    VIMO_RETURN_IF_ERROR(updates->updates().append(state[0]));
    for (size_t i = 0; i < 3; ++i) {
      time_ns::Range at_rate{};
      if (!range.to_lower_rate(at_rate, range.sample_rate >> i)) return VIMO_RC_ERROR;
      auto* floats = at<task::Task<task::input::AudioFloat>>(slots.floats[i]);
      auto* ints = at<task::Task<task::input::AudioInt>>(slots.ints[i]);
      if (floats == nullptr || ints == nullptr) return VIMO_RC_ERROR;
      if (!floats->block().set_range(at_rate) || !ints->block().set_range(at_rate)) return VIMO_RC_ERROR;
      if (i != 0) continue;
      auto& block = ints->block();
      const auto& streams = std::get<task::spec::input::AudioInt>(spec_of(*slots.ints[0])).stream_ixs;
      if (!block.set_streams(streams)) return VIMO_RC_ERROR;
      block.bit_depth = 24;
      // Past the material the flush's silence, as the encode gets it.
      const auto given = static_cast<uint64_t>(std::clamp<int64_t>(kSamples - start, 0, kBlock));
      for (size_t s = 0; s < streams.size(); ++s) {
        const auto& from = material()[streams[s] % kChannels];
        auto& to = block.table[s].samples;
        for (uint64_t k = 0; k < given; ++k) to[k] = from[static_cast<size_t>(start) + k];
        for (uint64_t k = given; k < kBlock; ++k) to[k] = 0;
      }
    }
    std::vector<vimo::v3denc::v1::async::Job> jobs;
    for (auto& t : stage.tasks) {
      VIMO_RETURN_IF_ERROR(t->append_jobs(jobs, task::Mode::Normal));
      for (auto& job : jobs) VIMO_RETURN_IF_ERROR(job.execute());
      jobs.clear();
    }
    if (hash != nullptr) {
      auto* unit = slots.output ? stage.task_at(*slots.output) : nullptr;
      const auto* blob = unit != nullptr ? task::output_of<vimo::v3denc::v1::zu::Blob>(
                                               *unit, vimo::v3denc::v1::task::DataType::DataBlob)
                                         : nullptr;
      if (blob == nullptr || blob->bytes() == nullptr) return VIMO_RC_ERROR;
      hash->add(*blob->bytes());
    }
    return stage.end();
  }

  const task::Spec& spec_of(uint64_t id) const {
    for (const auto& e : plan.entries())
      if (e.id == id) return e.spec;
    return plan.entries().front().spec;
  }
};

void BM_ChainKernels(benchmark::State& state) {
  Inline run;
  if (run.set_up() != VIMO_RC_OK) {
    state.SkipWithError("set-up");
    return;
  }
  for (auto _ : state) {
    for (int64_t b = 0; b < kBlocks; ++b) {
      if (run.block(b * static_cast<int64_t>(kBlock)) != VIMO_RC_OK) {
        state.SkipWithError("block");
        return;
      }
    }
  }
  state.SetItemsProcessed(state.iterations() * kSamples);
  // One more pass, untimed, for the hash of its units.
  UnitHash hash;
  for (int64_t b = 0; b < kBlocks; ++b) {
    if (run.block(b * static_cast<int64_t>(kBlock), &hash) != VIMO_RC_OK) {
      state.SkipWithError("block");
      return;
    }
  }
  state.counters["blob_hash"] = hash.counter();
  state.counters["blocks"] = static_cast<double>(kBlocks);
}
BENCHMARK(BM_ChainKernels)->Unit(benchmark::kMillisecond)->UseRealTime();

using ::vimo::bench::median;

// Two measurements taken in turns, each pair within a fraction of a second
// on the same core(s). On a shared or virtual machine a core's speed drifts
// by a third for seconds to minutes (the same instructions, the same page
// faults, no migration: only the wall time changes), so two figures timed in
// separate benchmarks may each have met a different speed; taken in turns
// they meet the same. The time is `measured`'s; `reference_ms` the other's;
// `speed_ratio` (reference time / measured time, median of the pairs) is
// the figure a target bounds.
template <class Reference, class Measured>
void in_turns(benchmark::State& state, Reference&& reference, Measured&& measured) {
  using Clock = std::chrono::steady_clock;
  std::vector<double> reference_s, measured_s, ratios;
  bool reference_first = true;
  for (auto _ : state) {
    double r = 0, m = 0;
    for (int k = 0; k < 2; ++k) {
      const bool is_reference = (k == 0) == reference_first;
      const auto t0 = Clock::now();
      const bool ok = is_reference ? reference() : measured();
      const double took = std::chrono::duration<double>(Clock::now() - t0).count();
      if (!ok) return state.SkipWithError("run failed");
      (is_reference ? r : m) = took;
    }
    reference_first = !reference_first;  // either order as often: no drift favours one
    state.SetIterationTime(m);
    reference_s.push_back(r);
    measured_s.push_back(m);
    ratios.push_back(r / m);
  }
  state.SetItemsProcessed(state.iterations() * kSamples);
  state.counters["reference_ms"] = median(reference_s) * 1e3;
  state.counters["speed_ratio"] = median(ratios);
}

bool encode_with(uint32_t workers) {
  enc::testing::ZuDocument doc;
  add_beds(doc);
  enc::testing::ZuEncoding run;
  run.keep_blobs = false;
  run.latency_factor = 2;
  return enc::testing::encode_zu(run, doc, material(), 24, workers) == VIMO_RC_OK;
}

// The one-worker encode (latency factor 2) against the kernel chain. Pin
// it to two cores (taskset -c N,M): the encode's worker and the chain then
// meet the same cores, and the caller that writes the input has one of its
// own, as in a real encode. Target: speed_ratio >= 0.8.
void BM_OneWorkerAgainstChain(benchmark::State& state) {
  Inline chain;
  if (chain.set_up() != VIMO_RC_OK) return state.SkipWithError("set-up");
  in_turns(
      state,
      [&chain] {
        for (int64_t b = 0; b < kBlocks; ++b)
          if (chain.block(b * static_cast<int64_t>(kBlock)) != VIMO_RC_OK) return false;
        return true;
      },
      [] { return encode_with(1); });
}
BENCHMARK(BM_OneWorkerAgainstChain)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(8);

// The encode with n workers against one worker (latency factor 2): the
// speed-up. Target at 4 workers: speed_ratio >= 2.5.
void BM_WorkersAgainstOne(benchmark::State& state) {
  const auto workers = static_cast<uint32_t>(state.range(0));
  in_turns(
      state, [] { return encode_with(1); }, [workers] { return encode_with(workers); });
}
BENCHMARK(BM_WorkersAgainstOne)
    ->Arg(2)
    ->Arg(4)
    ->ArgName("workers")
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(8);

}  // namespace
