#pragma once
// Bandwidth extension in the perceptual coder. BWE estimates, per stream and
// frame, one gain per upper band relative to a patch copied from lower lines
// (from the MDCT and the MDST of the same windows) and hands on the spectrum
// with the rebuilt bands' lines cleared. BWEdiff then codes the second
// stream of each configured pair as its difference to the first where that
// carries less energy.
//
// The records' arrays live in storage each task holds from block to block
// (taken once from its own manager, reused while the sizes allow): a block's
// records stay valid until the same task instance runs its next block.

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "comp/zu/pwc/bwe.h"
#include "comp/zu/pwc/bwe_data.h"
#include "comp/zu/pwc/frame_transform.h"
#include "v3denc/core/async/job.h"
#include "v3denc/task/ports.h"
#include "v3denc/task/pwc/analysis_tasks.h"
#include "v3denc/task/pwc/coding_tasks.h"
#include "v3denc/task/spec_coding.h"

namespace vimo::v3denc::v1::task::zu::pwc {

// Two rows {a, b} of a task's stream list (positions, not stream numbers).
using IxPair = std::pair<uint64_t, uint64_t>;
using BweRecords = std::vector<std::vector<vimo_zu_bwe_Data_t>>;  // per row, per frame

// True when the record carries gains (or powers).
inline bool has_gains(const vimo_zu_bwe_Data_t& r) { return r.gains.rows * r.gains.cols != 0; }
inline bool has_powers(const vimo_zu_bwe_Data_t& r) { return r.powers.rows * r.powers.cols != 0; }

struct BWEOutput {
  BweRecords parameters;        // all zero where a frame has no BWE
  SpectrumRows<float> spectra;  // the MDCT spectra, rebuilt bands cleared
};

class BWE : public AnyOutput<BWEOutput> {
 public:
  static constexpr size_t kIndex = 67;
  using Config = SpecAlternative<kIndex>;

  BWE() = default;
  BWE(const BWE&) = delete;
  BWE& operator=(const BWE&) = delete;

  vimo_ReturnCode_t configure(const Config& config, const PortSet& ports);
  vimo_ReturnCode_t append_jobs(std::vector<async::Job>& jobs, const PortSet& ports);
  [[nodiscard]] bool run(uint64_t row);

 private:
  struct Row {
    ::vimo::zu::pwc::FrameTransform sine;
    ::vimo::zu::pwc::bwe::Workspace workspace;
    SpectrumArray<float> mdst;
    memory::Manager storage;
    // Per frame, the search's record with the arrays it owns; the output
    // shows it, or an empty record where the frame keeps no BWE.
    std::vector<vimo_zu_bwe_Data_t> held;
  };

  Config config_;
  uint64_t frames_ = 0;
  const MDCT::MyOutput* mdct_ = nullptr;
  const TransformSubblocker::MyOutput* windows_ = nullptr;
  std::vector<std::unique_ptr<Row>> rows_;
};

struct BWEdiffOutput {
  std::vector<std::vector<IxPair>> diff_pairs;  // per frame: pairs whose b row holds differences
  BweRecords parameters;
};

class BWEdiff : public AnyOutput<BWEdiffOutput> {
 public:
  static constexpr size_t kIndex = 68;
  using Config = SpecAlternative<kIndex>;

  BWEdiff() = default;
  BWEdiff(const BWEdiff&) = delete;
  BWEdiff& operator=(const BWEdiff&) = delete;

  vimo_ReturnCode_t configure(const Config& config, const PortSet& ports);
  vimo_ReturnCode_t append_jobs(std::vector<async::Job>& jobs, const PortSet& ports);
  [[nodiscard]] bool run_pairs();
  [[nodiscard]] bool run_copies();

 private:
  struct Capture {
    BWEdiff* task;
    bool pairs;
  };
  [[nodiscard]] static bool run_(const Capture& c) { return c.pairs ? c.task->run_pairs() : c.task->run_copies(); }

  Config config_;
  uint64_t frames_ = 0;
  const BWE::MyOutput* input_ = nullptr;
  std::vector<uint64_t> unpaired_;
  memory::Manager storage_;
  // Per row and frame, the difference record with the arrays it owns.
  BweRecords held_;
};

}  // namespace vimo::v3denc::v1::task::zu::pwc
