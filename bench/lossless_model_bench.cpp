// bench-deps: comp_zu_encoder v3denc
// A lossless unit of 12 streams at 48 kHz, 2048-sample blocks, coded by the
// core encoder's lossless waveform-coding model (every slot of one unit's
// search, then the PDU's LDC coding and writing) against the task plan's
// lossless chain (subblock detection, inter-channel prediction, LPC
// coefficients and residuals, LDC search and writing, collation, PDU) on
// the same audio in the same run. Items are samples per channel, so items/s
// divided by 48000 is channel-seconds per second; the counter `bits` is the
// coded size of the whole material.

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "comp/zu/encoder/model/context.h"
#include "comp/zu/encoder/model/waveform_coding/lossless/model.h"
#include "comp/zu/encoder/view.h"
#include "v3denc/task/awc/collate_tasks.h"
#include "v3denc/task/awc/compute_coefficients_task.h"
#include "v3denc/task/awc/detect_subblocks_task.h"
#include "v3denc/task/awc/ldc_tasks.h"
#include "v3denc/task/awc/pair_tasks.h"
#include "v3denc/task/awc/residual_tasks.h"
#include "v3denc/task/awc/serialize_task.h"
#include "v3denc/task/awc/testing/test_inverse.h"

namespace {

constexpr uint64_t kRate = 48000;
constexpr uint64_t kStreams = 12;
constexpr uint64_t kBlock = 2048;
// The material is 24 × 2048 = 49152 samples per stream, or 1.024 s at 48 kHz, a whole number of
// blocks, so neither run has to handle a short last block.
constexpr uint64_t kBlocks = 24;  // about one second
constexpr uint32_t kBits = 16;

namespace enc = vimo::zu::encoder;
namespace task = vimo::v3denc::v1::task;

// Music-like streams, the first two of every pair correlated.
const std::vector<std::vector<int32_t>>& material() {
  // Built once on the first call and kept for the life of the program, so both benchmarks read the
  // same samples and their `bits` counters can be compared.
  static const std::vector<std::vector<int32_t>> streams = [] {
    std::vector<std::vector<int32_t>> out(kStreams);
    for (uint64_t s = 0; s < kStreams; ++s) {
      // The two streams of a pair share the last argument, s / 2 (1 for streams 2 and 3), while
      // the third cycles through 6000, 3000 and 2000 with s % 3 and so differs within a pair.
      const auto x =
          task::testing::music_like(kBlock * kBlocks, kRate, 6000.0 / (1 + s % 3), static_cast<uint32_t>(s / 2));
      out[s].resize(x.size());
      // Odd streams are scaled by 0.7 and get a small repeating offset from 0 to 12 (0, 7, 1, 8
      // and so on), which keeps them from being an exact multiple of the unscaled signal.
      for (uint64_t i = 0; i < x.size(); ++i)
        out[s][i] = static_cast<int32_t>(std::lround(x[i] * (s % 2 ? 0.7 : 1.0) + (s % 2 ? (i * 7 % 13) : 0)));
    }
    return out;
  }();
  return streams;
}

// Disjoint neighbours: (0, 1), (2, 3) up to (10, 11). Both runs take their pairs from here, so
// they predict between the same streams. With an odd stream count the last stream would stay
// unpaired.
std::vector<std::pair<uint64_t, uint64_t>> pairs() {
  std::vector<std::pair<uint64_t, uint64_t>> out;
  for (uint64_t s = 0; s + 1 < kStreams; s += 2) out.emplace_back(s, s + 1);
  return out;
}

// Codes all streams as one unit per block. The members point at each other (the model at the view,
// the context at the unit, the frames at the staged samples), so an instance has to stay where it
// was built.
struct ModelRun {
  enc::view::View view;
  enc::Context context;
  enc::planner::UnitPlan unit;
  vimo_Frames_const_int32_t frames{};
  std::vector<std::vector<int32_t>> staged = std::vector<std::vector<int32_t>>(kStreams);
  // Takes the address of a member of `view`, which is why `view` is declared earlier and outlives
  // the model.
  enc::model::waveform_coding::lossless::Model model{&view.waveform_coding};

  ModelRun() {
    unit.is_lossless = true;
    for (uint64_t s = 0; s < kStreams; ++s) {
      unit.streams.push_back(s);
      unit.stream_order.push_back(s);
    }
    unit.pca_pairs = pairs();
    // Rate, depth and block size are repeated in the view's header, the frames, the context and
    // its input; a change to one has to be made in all of them.
    view.header.sample_rate = kRate;
    view.header.bit_depth = kBits;
    view.header.block_size = kBlock;
    frames.frame_size = kBlock;
    frames.sample_rate = kRate;
    frames.bit_depth = kBits;
    frames.channel_count = kStreams;
    context.block_size = kBlock;
    context.sample_rate = kRate;
    context.input.block_size = kBlock;
    context.input.sample_rate = kRate;
    context.input.bit_depth = kBits;
    context.input.channel_count = kStreams;
    context.unit = &unit;
    // Sized once here, because run() copies into these buffers without growing them.
    for (auto& s : staged) s.resize(kBlock);
  }

  // Returns the coded bits of all blocks, or 0 as soon as one step fails; the benchmark relies on
  // that 0 to report an error.
  uint64_t run() {
    uint64_t bits = 0;
    vimo::zu::schema::BitWriter w;
    for (uint64_t b = 0; b < kBlocks; ++b) {
      for (uint64_t s = 0; s < kStreams; ++s) {
        std::copy_n(material()[s].begin() + static_cast<std::ptrdiff_t>(b * kBlock), kBlock, staged[s].begin());
        frames.channels[s] = staged[s].data();
      }
      context.input.reset(&frames);
      // Each block starts from a newly created model state, after the input has been pointed at
      // the block's frames.
      if (!context.solution_set.reset(context.input, model.create_state(), &unit)) return 0;
      // The calls depend on this order, and the short circuit stops at the first that fails.
      if (!model.begin_search(context) || !model.set_signal(context, 0.0) || !model.encode_unit(context) ||
          !model.new_best(context) || !model.end_unit(context))
        return 0;
      auto& pdu = *context.solution_set.current().waveform_coding_pdu;
      if (!pdu.payload_bit_size(view, {}).has_value()) return 0;
      // The writer is reused, so it is emptied first; otherwise bit_size() would count earlier
      // blocks again.
      w.clear();
      if (!pdu.write_payload(w, view, {})) return 0;
      bits += w.bit_size();
    }
    return bits;
  }
};

// Runs the same audio through separate tasks. The constructor binds each task's ports to the
// outputs of earlier tasks and configures them once; run() then only refills the input and runs
// the tasks block by block.
struct ChainRun {
  task::StreamIxs streams;
  vimo::v3denc::v1::audio::BlockInt input;
  // Stays at samples 0 to 2048 for every block, since run() overwrites the input in place instead
  // of moving the range forward.
  vimo::v3denc::v1::time::Range range{0, static_cast<int64_t>(kBlock), kRate};
  vimo::zu::schema::ManagedConfig config;
  task::zu::awc::DetectSubblocksInt detect;
  task::zu::icp::Angle angle;
  task::zu::icp::Process process;
  task::zu::lpc::ComputeCoefficientsInt coefficients;
  task::zu::lpc::ComputeErrors errors;
  task::ldc::Optimize optimize;
  task::ldc::Serialize serialize;
  task::zu::awc::lossless::CollateASG collate;
  task::zu::awc::Serialize pdu;
  task::PortSet detect_ports{task::ports_of(37)}, angle_ports{task::ports_of(49)}, process_ports{task::ports_of(50)},
      coefficient_ports{task::ports_of(53)}, error_ports{task::ports_of(54)}, optimize_ports{task::ports_of(102)},
      serialize_ports{task::ports_of(103)}, collate_ports{task::ports_of(41)}, pdu_ports{task::ports_of(40)};
  // Collects the result of every set-up step; once false, the remaining binds and configurations
  // are skipped.
  bool ready = false;

  ChainRun() {
    for (uint64_t s = 0; s < kStreams; ++s) streams.push_back(s);
    input.bit_depth = kBits;
    ready = input.set_range(range) && input.set_streams(streams) && config.set_bit_depth(kBits) == VIMO_RC_OK &&
            config.set_sample_rate(kRate) == VIMO_RC_OK && task::testing::set_stream_count(config, kStreams);
    auto* subblocks = const_cast<vimo::v3denc::v1::task::TimeSubblocks*>(&detect.subblocks());
    using task::DataType;
    // Ports take untyped pointers, so where a task has several Any inputs only the order of the
    // calls tells them apart: for serialisation the errors come first, then the optimiser's
    // output.
    auto bind = [&](task::PortSet& ports, DataType t, void* p) { ready = ready && ports.find(t)->bind(p); };
    bind(detect_ports, DataType::AudioBlockInt32, &input);
    bind(angle_ports, DataType::AudioBlockInt32, &input);
    bind(angle_ports, DataType::TimeSubblocks, subblocks);
    bind(process_ports, DataType::AudioBlockInt32, &input);
    bind(process_ports, DataType::TimeSubblocks, subblocks);
    bind(process_ports, DataType::Any, angle.output());
    // Coefficients and errors both read the output of inter-channel prediction, not the raw input,
    // so the filter is fitted to the signal it is applied to.
    bind(coefficient_ports, DataType::AudioBlockInt32, process.output());
    bind(coefficient_ports, DataType::TimeSubblocks, subblocks);
    bind(error_ports, DataType::AudioBlockInt32, process.output());
    bind(error_ports, DataType::TimeRange, &range);
    bind(error_ports, DataType::TimeSubblocks, subblocks);
    bind(error_ports, DataType::Any, coefficients.output());
    bind(optimize_ports, DataType::TimeSubblocks, subblocks);
    bind(optimize_ports, DataType::Any, errors.output());
    bind(serialize_ports, DataType::TimeSubblocks, subblocks);
    bind(serialize_ports, DataType::Any, errors.output());
    bind(serialize_ports, DataType::Any, optimize.output());
    bind(collate_ports, DataType::TimeSubblocks, subblocks);
    bind(collate_ports, DataType::Any, errors.output());
    bind(collate_ports, DataType::Any, serialize.output());
    bind(collate_ports, DataType::Any, angle.output());
    bind(pdu_ports, DataType::ZuConfig, &config);
    bind(pdu_ports, DataType::TimeRange, &range);
    bind(pdu_ports, DataType::Any, collate.output());
    // One order for the coefficient, error and optimiser tasks, which have to agree on it.
    const uint64_t order = 6;
    // Comes after the binding, as configure() is handed the port sets.
    ready = ready && detect.configure({{streams}}, detect_ports) == VIMO_RC_OK &&
            angle.configure({streams, pairs()}, angle_ports) == VIMO_RC_OK &&
            process.configure({{streams}}, process_ports) == VIMO_RC_OK &&
            coefficients.configure({streams, order}, coefficient_ports) == VIMO_RC_OK &&
            errors.configure({streams, order}, error_ports) == VIMO_RC_OK &&
            optimize.configure({streams, order}, optimize_ports) == VIMO_RC_OK &&
            serialize.configure({{streams}}, serialize_ports) == VIMO_RC_OK &&
            collate.configure({{streams}}, collate_ports) == VIMO_RC_OK &&
            pdu.configure({true}, pdu_ports) == VIMO_RC_OK;
  }

  uint64_t run() {
    if (!ready) return 0;
    uint64_t bits = 0;
    for (uint64_t b = 0; b < kBlocks; ++b) {
      for (uint64_t s = 0; s < kStreams; ++s) {
        auto& samples = input.table[s].samples;
        std::copy_n(material()[s].begin() + static_cast<std::ptrdiff_t>(b * kBlock), kBlock, samples.begin());
      }
      using task::testing::run_block;
      // Runs in data-flow order, so each task finds this block's results from the tasks before it;
      // a failure ends the run with 0.
      if (!(run_block(detect, detect_ports) && run_block(angle, angle_ports) && run_block(process, process_ports) &&
            run_block(coefficients, coefficient_ports) && run_block(errors, error_ports) &&
            run_block(optimize, optimize_ports) && run_block(serialize, serialize_ports) &&
            run_block(collate, collate_ports) && run_block(pdu, pdu_ports)))
        return 0;
      bits += pdu.bits().total_bits();
    }
    return bits;
  }
};

void BM_LosslessModel(benchmark::State& state) {
  ModelRun run;
  uint64_t bits = 0;
  for (auto _ : state) benchmark::DoNotOptimize(bits = run.run());
  if (bits == 0) state.SkipWithError("the model failed");
  // One iteration counts 2048 × 24 × 12 = 589824 items, which is 12.288 channel-seconds at 48 kHz.
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kBlock * kBlocks * kStreams));
  state.counters["bits"] = static_cast<double>(bits);
}
BENCHMARK(BM_LosslessModel)->Unit(benchmark::kMillisecond);

void BM_LosslessTaskChain(benchmark::State& state) {
  // Built outside the timed loop, so wiring and configuration are not measured. A failed set-up
  // shows up as 0 bits from run().
  ChainRun run;
  uint64_t bits = 0;
  for (auto _ : state) benchmark::DoNotOptimize(bits = run.run());
  if (bits == 0) state.SkipWithError("the chain failed");
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kBlock * kBlocks * kStreams));
  state.counters["bits"] = static_cast<double>(bits);
}
BENCHMARK(BM_LosslessTaskChain)->Unit(benchmark::kMillisecond);

}  // namespace
