/*
 * Wires the perceptual coder's tasks into an analysis half and a coding half, and runs them block
 * by block. The analysis binds the input's audio and flags; the coding half binds the analysis
 * outputs, quantises and codes them and, given a configuration, also serialises the block. Both
 * halves are wired first, analysis before coding. After that `analyse` moves the time range and
 * `code` works on the outputs it left behind, so each block needs the two calls in that order. A
 * later analysis stage shares the state objects of an earlier one, so the stages continue one
 * signal.
 */
#pragma once
// Test support: the perceptual coder's tasks wired by hand in one or more
// stages that take the blocks in turn, as the plan runner does, over one
// stretch of input audio and transient flags.

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <numbers>
#include <vector>

#include "v3denc/task/pwc/analysis_tasks.h"
#include "v3denc/task/pwc/coding_tasks.h"
#include "v3denc/task/pwc/ldc_tasks.h"
#include "v3denc/task/pwc/serialize_task.h"

namespace vimo::v3denc::v1::task::zu::pwc::testing {

// Stops at the first job that fails and leaves the list as it was. On success the list is emptied,
// so the caller can reuse it for the next task without executing earlier jobs again.
inline bool run_all(std::vector<async::Job>& jobs) {
  for (auto& job : jobs)
    if (job.execute() != VIMO_RC_OK) return false;
  jobs.clear();
  return true;
}

// The input: `streams` streams of `length` samples at `rate`, and a flag
// signal over the same stretch.
struct Input {
  v1::audio::BlockFloat audio;
  v1::transient::Decision flags;

  // Streams get the ids 0 to streams - 1. The checks are EXPECT because gtest's ASSERT returns
  // from the function, which a constructor does not allow.
  Input(uint64_t rate, int64_t length, uint64_t streams) {
    std::vector<uint64_t> list;
    for (uint64_t s = 0; s < streams; ++s) list.push_back(s);
    EXPECT_TRUE(audio.set_streams(list));
    EXPECT_TRUE(audio.set_range({0, length, rate}));
    audio.bit_depth = 24;
    flags.set_range({0, length, rate});
  }
  // Gives a reference, so a test fills the samples in place before the first `analyse`.
  std::vector<float>& samples(uint64_t s) { return audio.table[s].samples; }
};

// A sine of `cycles` per 2048 samples and amplitude `a`.
inline void fill_tone(std::vector<float>& x, double cycles, float a) {
  // 64 cycles at a rate of 48000 make 64 * 48000 / 2048 = 1500 Hz. The phase counts from the start
  // of the whole vector, so the tone runs on unbroken across block borders.
  for (uint64_t n = 0; n < x.size(); ++n)
    x[n] = a * static_cast<float>(std::sin(2.0 * std::numbers::pi * cycles * static_cast<double>(n) / 2048.0));
}

// The default block holds two frames, as `frame_count(2048)` is 2048 >> 10 = 2; a length that is
// not a positive multiple of 1024 has none. The default list covers stream 0 alone, so an input of
// two streams needs {0, 1} here.
struct Settings {
  uint64_t rate = 48000;
  uint64_t block = 2048;
  int32_t resolution = 0;
  std::vector<uint64_t> streams{0};
};

// One stage's analysis tasks.
struct AnalysisStage {
  // The subblocker's port is bound to the address of this member, and `analyse` announces a new
  // block by writing to it. A wired stage must therefore stay where it is in memory.
  time::Range range{};
  TransformSubblocker subblocker;
  PowerSpectrum power;
  PerceptualModel model;
  GroupMaskingThreshold group;
  std::unique_ptr<PortSet> subblocker_ports, power_ports, model_ports, group_ports;

  // Binds to the input and, when `before` is given, shares its states.
  void wire(Input& in, const Settings& s, const AnalysisStage* before) {
    // Copying the shared pointers makes both stages work on the same state objects, so `before`
    // has to be wired already. Either branch must come before the read of `previous` below, which
    // goes through the pointer.
    if (before != nullptr) {
      subblocker.state = before->subblocker.state;
      model.state = before->model.state;
    } else {
      subblocker.state = std::make_shared<TransformSubblocker::State>();
      model.state = std::make_shared<PerceptualModel::State>();
    }
    subblocker_ports = std::make_unique<PortSet>(ports_of(78));
    ASSERT_TRUE(subblocker_ports->find(DataType::AudioBlockFloat)->bind(&in.audio));
    ASSERT_TRUE(subblocker_ports->find(DataType::TimeRange)->bind(&range));
    ASSERT_TRUE(subblocker_ports->find(DataType::TransientDecision)->bind(&in.flags));
    const bool first = before == nullptr;
    auto configured = [&](vimo_ReturnCode_t rc) { ASSERT_EQ(rc, VIMO_RC_OK); };
    // Later stages must not reset what the first one set up.
    auto keep = subblocker.state->previous;
    configured(subblocker.configure({s.rate, s.block, s.streams}, *subblocker_ports));
    if (!first) subblocker.state->previous = keep;
    power_ports = std::make_unique<PortSet>(ports_of(74));
    ASSERT_TRUE(power_ports->find(DataType::Any)->bind(subblocker.output()));
    configured(power.configure({s.rate, s.block, s.streams}, *power_ports));
    model_ports = std::make_unique<PortSet>(ports_of(73));
    // Both inputs are `Any` ports, so only the order of the binds tells them apart: the power
    // output first, then the subblocker's. The group task below likewise takes the model's output
    // first.
    ASSERT_TRUE(model_ports->find(DataType::Any)->bind(power.output()));
    ASSERT_TRUE(model_ports->find(DataType::Any)->bind(subblocker.output()));
    configured(model.configure({s.rate, s.block, s.resolution, s.streams}, *model_ports));
    group_ports = std::make_unique<PortSet>(ports_of(70));
    ASSERT_TRUE(group_ports->find(DataType::Any)->bind(model.output()));
    ASSERT_TRUE(group_ports->find(DataType::Any)->bind(subblocker.output()));
    configured(group.configure({s.rate, s.block, s.resolution, s.streams}, *group_ports));
  }

  // Analyses the block starting at `start`; false when a step fails.
  [[nodiscard]] bool analyse(int64_t start, uint64_t length, uint64_t rate) {
    // A block of 2048 samples starting at 2048 covers 2048 to 4096.
    range = {start, start + static_cast<int64_t>(length), rate};
    std::vector<async::Job> jobs;
    // A task's jobs finish before the next task appends its own, because that one reads their
    // results. The first failure skips the remaining tasks.
    return subblocker.append_jobs(jobs, *subblocker_ports) == VIMO_RC_OK && run_all(jobs) &&
           power.append_jobs(jobs, *power_ports) == VIMO_RC_OK && run_all(jobs) &&
           model.append_jobs(jobs, *model_ports) == VIMO_RC_OK && run_all(jobs) &&
           group.append_jobs(jobs, *group_ports) == VIMO_RC_OK;
  }
};

// One stage's coding tasks after the analysis, at the quality `quality`.
struct CodingStage {
  RootFinder_MyOutput quality{0.0F};
  // Has to stay below `quality`: members are initialised in declaration order, and this one is
  // made from it.
  AnyValue quality_any = AnyValue::of(quality);
  ScaleFactors scale_factors;
  MDCT mdct;
  Quantizer quantizer;
  ldc::mdct_coefficients::Optimize line_optimize;
  ldc::mdct_coefficients::Serialize line_serialize;
  ldc::scale_factors::Optimize sf_optimize;
  ldc::scale_factors::Serialize sf_serialize;
  Serialize serialize;
  // Kept in wiring order, since `code` picks the sets by position. Holding them by pointer keeps
  // each set at its address when the vector grows, so references handed to `configure` stay valid.
  std::vector<std::unique_ptr<PortSet>> ports;

  // Binds `anys` in the order given; a port of another type is left to the caller, as with the
  // configuration.
  PortSet& ports_for(size_t index, std::initializer_list<void*> anys) {
    ports.push_back(std::make_unique<PortSet>(ports_of(index)));
    for (void* a : anys) EXPECT_TRUE(ports.back()->find(DataType::Any)->bind(a));
    return *ports.back();
  }

  // With a configuration, the stage also writes the block's PDU.
  void wire(AnalysisStage& a, const Settings& s, const ::vimo::zu::schema::ManagedConfig* config = nullptr) {
    // Without this, a second wiring would append behind the old sets while `code` went on using
    // positions 0 to 6 of the first.
    ports.clear();
    const uint64_t r = s.rate;
    const uint64_t b = s.block;
    // The calls from here fill positions 0 to 6 and follow the data: every task is configured
    // before another binds to its output.
    ASSERT_EQ(scale_factors.configure({r, b, s.resolution}, ports_for(76, {a.group.output(), &quality_any})),
              VIMO_RC_OK);
    ASSERT_EQ(mdct.configure({r, b, s.streams}, ports_for(71, {a.subblocker.output()})), VIMO_RC_OK);
    ASSERT_EQ(
        quantizer.configure({r, b, s.resolution, s.streams}, ports_for(75, {mdct.output(), scale_factors.output()})),
        VIMO_RC_OK);
    ASSERT_EQ(line_optimize.configure({r, b, s.streams}, ports_for(81, {quantizer.output()})), VIMO_RC_OK);
    ASSERT_EQ(line_serialize.configure({r, b, s.streams}, ports_for(82, {line_optimize.output(), quantizer.output()})),
              VIMO_RC_OK);
    ASSERT_EQ(sf_optimize.configure({r, b, s.resolution}, ports_for(83, {scale_factors.output(), quantizer.output()})),
              VIMO_RC_OK);
    ASSERT_EQ(sf_serialize.configure({r, b, s.resolution}, ports_for(84, {sf_optimize.output(), quantizer.output()})),
              VIMO_RC_OK);
    if (config == nullptr) return;
    // Takes position 7, whose presence makes `code` serialise too.
    auto& p =
        ports_for(77, {a.subblocker.output(), quantizer.output(), sf_serialize.output(), line_serialize.output()});
    ASSERT_TRUE(p.find(DataType::ZuConfig)->bind(const_cast<::vimo::zu::schema::ManagedConfig*>(config)));
    ASSERT_EQ(serialize.configure({r, s.resolution}, p), VIMO_RC_OK);
  }

  // Codes the block the analysis stage analysed last.
  [[nodiscard]] bool code() {
    std::vector<async::Job> jobs;
    auto step = [&](auto& task, PortSet& p) { return task.append_jobs(jobs, p) == VIMO_RC_OK && run_all(jobs); };
    // Seven sets mean no configuration was given, and the chain succeeds without a PDU. Positions
    // 0 to 6 are used unchecked, so `wire` must have completed.
    return step(scale_factors, *ports[0]) && step(mdct, *ports[1]) && step(quantizer, *ports[2]) &&
           step(line_optimize, *ports[3]) && step(line_serialize, *ports[4]) && step(sf_optimize, *ports[5]) &&
           step(sf_serialize, *ports[6]) && (ports.size() < 8 || step(serialize, *ports[7]));
  }
};

}  // namespace vimo::v3denc::v1::task::zu::pwc::testing
