#pragma once
// Test and benchmark support: the perceptual coder's tasks wired by hand as
// the plan wires them, in one or more stages that take the blocks in turn,
// as the plan runner does, over one stretch of input audio and transient
// flags. Every step reports failure as false (the test helpers assert on
// it, the benchmarks skip).

#include <functional>
#include <memory>
#include <vector>

#include "v3denc/task/pwc/analysis_tasks.h"
#include "v3denc/task/pwc/coding_tasks.h"
#include "v3denc/task/pwc/ldc_tasks.h"
#include "v3denc/task/pwc/pca_task.h"
#include "v3denc/task/pwc/serialize_task.h"

namespace vimo::v3denc::v1::task::zu::pwc::testing {

inline bool run_all(std::vector<async::Job>& jobs) {
  for (auto& job : jobs)
    if (job.execute() != VIMO_RC_OK) return false;
  jobs.clear();
  return true;
}

struct Settings {
  uint64_t rate = 48000;
  uint64_t block = 2048;
  int32_t resolution = 0;
  std::vector<uint64_t> streams{0};
};

// One stage's analysis tasks.
struct AnalysisTasks {
  time::Range range{};
  TransformSubblocker subblocker;
  PowerSpectrum power;
  PerceptualModel model;
  GroupMaskingThreshold group;
  std::unique_ptr<PortSet> subblocker_ports, power_ports, model_ports, group_ports;

  // Binds to the input and, when `before` is given, shares its states.
  [[nodiscard]] bool wire(v1::audio::BlockFloat& audio, v1::transient::Decision& flags, const Settings& s,
                          const AnalysisTasks* before) {
    if (before != nullptr) {
      subblocker.state = before->subblocker.state;
      model.state = before->model.state;
    } else {
      subblocker.state = std::make_shared<TransformSubblocker::State>();
      model.state = std::make_shared<PerceptualModel::State>();
    }
    subblocker_ports = std::make_unique<PortSet>(ports_of(78));
    if (!subblocker_ports->find(DataType::AudioBlockFloat)->bind(&audio) ||
        !subblocker_ports->find(DataType::TimeRange)->bind(&range) ||
        !subblocker_ports->find(DataType::TransientDecision)->bind(&flags))
      return false;
    // Later stages must not reset what the first one set up.
    auto keep = subblocker.state->previous;
    if (subblocker.configure({s.rate, s.block, s.streams}, *subblocker_ports) != VIMO_RC_OK) return false;
    if (before != nullptr) subblocker.state->previous = keep;
    power_ports = std::make_unique<PortSet>(ports_of(74));
    if (!power_ports->find(DataType::Any)->bind(subblocker.output()) ||
        power.configure({s.rate, s.block, s.streams}, *power_ports) != VIMO_RC_OK)
      return false;
    model_ports = std::make_unique<PortSet>(ports_of(73));
    if (!model_ports->find(DataType::Any)->bind(power.output()) ||
        !model_ports->find(DataType::Any)->bind(subblocker.output()) ||
        model.configure({s.rate, s.block, s.resolution, s.streams}, *model_ports) != VIMO_RC_OK)
      return false;
    group_ports = std::make_unique<PortSet>(ports_of(70));
    return group_ports->find(DataType::Any)->bind(model.output()) &&
           group_ports->find(DataType::Any)->bind(subblocker.output()) &&
           group.configure({s.rate, s.block, s.resolution, s.streams}, *group_ports) == VIMO_RC_OK;
  }

  // Analyses the block starting at `start`; false when a step fails.
  [[nodiscard]] bool analyse(int64_t start, uint64_t length, uint64_t rate) {
    range = {start, start + static_cast<int64_t>(length), rate};
    std::vector<async::Job> jobs;
    return subblocker.append_jobs(jobs, *subblocker_ports) == VIMO_RC_OK && run_all(jobs) &&
           power.append_jobs(jobs, *power_ports) == VIMO_RC_OK && run_all(jobs) &&
           model.append_jobs(jobs, *model_ports) == VIMO_RC_OK && run_all(jobs) &&
           group.append_jobs(jobs, *group_ports) == VIMO_RC_OK;
  }
};

// One stage's coding tasks after the analysis, at the quality `quality`;
// with `extended`, bandwidth extension, BWE differences and the rotation of
// streams 0 and 1 as well.
struct CodingTasks {
  RootFinder_MyOutput quality;
  AnyValue quality_any = AnyValue::of(quality);
  ScaleFactors scale_factors;
  MDCT mdct;
  BWE bwe;
  BWEdiff bwe_diff;
  PCA pca;
  Quantizer quantizer;
  ldc::mdct_coefficients::Optimize line_optimize;
  ldc::mdct_coefficients::Serialize line_serialize;
  ldc::scale_factors::Optimize sf_optimize;
  ldc::scale_factors::Serialize sf_serialize;
  ldc::bwe::Optimize bwe_optimize;
  ldc::bwe::Serialize bwe_serialize;
  Serialize serialize;
  // The same PDU counted from the decisions, as the rate search counts a
  // pass before it chooses it.
  Serialize count;
  std::vector<std::unique_ptr<PortSet>> ports;
  // The tasks in plan order, each with its ports.
  std::vector<std::function<vimo_ReturnCode_t(std::vector<async::Job>&)>> steps;

  // The first task or binding that failed, 0 when none.
  size_t failed_index = 0;

  // With a configuration, the stage also writes the block's PDU.
  [[nodiscard]] bool wire(AnalysisTasks& a, const Settings& s,
                          const ::vimo::zu::schema::ManagedConfig* config = nullptr, bool extended = false) {
    ports.clear();
    steps.clear();
    failed_index = 0;
    const uint64_t r = s.rate;
    const uint64_t b = s.block;
    add(scale_factors, ScaleFactors::Config{r, b, s.resolution}, 76, {a.group.output(), &quality_any});
    add(mdct, MDCT::Config{r, b, s.streams}, 71, {a.subblocker.output()});
    void* spectra = mdct.output();
    if (extended) {
      BWE::Config c;
      c.sample_rate = r;
      c.block_size = b;
      c.stream_ixs = s.streams;
      c.bwe_long = c.bwe_short = true;
      add(bwe, c, 67, {mdct.output(), a.subblocker.output()});
      add(bwe_diff, BWEdiff::Config{r, b, s.streams, {{0, 1}}}, 68, {bwe.output()});
      add(pca, PCA::Config{b, r, s.streams, {{0, 1}}}, 72, {bwe.output(), a.subblocker.output()});
      spectra = pca.output();
    }
    add(quantizer, Quantizer::Config{r, b, s.resolution, s.streams}, 75, {spectra, scale_factors.output()});
    add(line_optimize, ldc::mdct_coefficients::Optimize::Config{r, b, s.streams}, 81, {quantizer.output()});
    add(line_serialize, ldc::mdct_coefficients::Serialize::Config{r, b, s.streams}, 82,
        {line_optimize.output(), quantizer.output()});
    add(sf_optimize, ldc::scale_factors::Optimize::Config{r, b, s.resolution}, 83,
        {scale_factors.output(), quantizer.output()});
    add(sf_serialize, ldc::scale_factors::Serialize::Config{r, b, s.resolution}, 84,
        {sf_optimize.output(), quantizer.output()});
    if (extended) {
      add(bwe_optimize, ldc::bwe::Optimize::Config{r, b, s.streams}, 79, {bwe_diff.output(), a.subblocker.output()});
      add(bwe_serialize, ldc::bwe::Serialize::Config{r, b, s.streams}, 80, {bwe_optimize.output(), bwe_diff.output()});
    }
    if (failed_index != 0 || config == nullptr) return failed_index == 0;
    add_pdu(count, a, s, config, extended, sf_optimize.output(), line_optimize.output());
    add_pdu(serialize, a, s, config, extended, sf_serialize.output(), line_serialize.output());
    return failed_index == 0;
  }

  // Codes the block the analysis stage analysed last.
  [[nodiscard]] bool code() {
    std::vector<async::Job> jobs;
    for (auto& step : steps)
      if (step(jobs) != VIMO_RC_OK || !run_all(jobs)) return false;
    return true;
  }

 private:
  void add_pdu(Serialize& pdu, AnalysisTasks& a, const Settings& s, const ::vimo::zu::schema::ManagedConfig* config,
               bool extended, void* factors, void* lines) {
    auto& p = extended ? ports_for(77, {a.subblocker.output(), quantizer.output(), factors, lines, pca.output(),
                                        bwe_diff.output(), bwe_serialize.output()})
                       : ports_for(77, {a.subblocker.output(), quantizer.output(), factors, lines});
    if ((!p.find(DataType::ZuConfig)->bind(const_cast<::vimo::zu::schema::ManagedConfig*>(config)) ||
         pdu.configure({s.rate, s.resolution}, p) != VIMO_RC_OK) &&
        failed_index == 0)
      failed_index = 77;
    steps.push_back([&pdu, &p](std::vector<async::Job>& jobs) { return pdu.append_jobs(jobs, p); });
  }
  PortSet& ports_for(size_t index, std::initializer_list<void*> anys) {
    ports.push_back(std::make_unique<PortSet>(ports_of(index)));
    for (void* any : anys)
      if (!ports.back()->find(DataType::Any)->bind(any) && failed_index == 0) failed_index = index;
    return *ports.back();
  }
  template <typename T, typename C>
  void add(T& task, const C& config, size_t index, std::initializer_list<void*> anys) {
    PortSet& p = ports_for(index, anys);
    if (task.configure(config, p) != VIMO_RC_OK && failed_index == 0) failed_index = index;
    steps.push_back([&task, &p](std::vector<async::Job>& jobs) { return task.append_jobs(jobs, p); });
  }
};

}  // namespace vimo::v3denc::v1::task::zu::pwc::testing
