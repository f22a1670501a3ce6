#pragma once
// The per-block bit-rate search of a rate-controlled encode. Each pass the
// root finder proposes a quality, the coding tasks code the block at it, and
// the best-solution task keeps the best coded block that fits the budget and
// decides whether another pass runs (the plan's jump-back connections rerun
// the pass from the root finder). The block input then hands the kept block
// to the access unit.

#include <cstdint>
#include <optional>
#include <vector>

#include "comp/base/time/range.h"
#include "comp/zu/encoder/agent/root_finder.h"
#include "comp/zu/encoder/agent/trace_store.h"
#include "comp/zu/schema/chunked_writer.h"
#include "v3denc/core/async/job.h"
#include "v3denc/core/msg/sender.h"
#include "v3denc/task/awc/scale_factor.h"
#include "v3denc/task/awc/scale_factor_tasks.h"
#include "v3denc/task/bit_rate_uvbr.h"
#include "v3denc/task/ports.h"
#include "v3denc/task/spec_coding.h"
#include "v3denc/task/spec_zu.h"

namespace vimo::v3denc::v1::task::zu {

class BestSolution {
 public:
  static constexpr size_t kIndex = 29;
  using Config = SpecAlternative<kIndex>;

  using Role = Config::Role;

  struct Solution {
    binary::BitWriter bits;  // empty in a choice, which keeps none
    uint64_t bit_size = 0;
    float quality = 0.0f;
    bool has_silence = false;
  };
  struct MyOutput {
    std::optional<Solution> best;
    uint64_t current_bit_size = 0;
    float current_quality = 0.0f;
    bool jump_back = false;
    // The current pass became the block's best: the writers after a choice
    // write it, and its keeper keeps those bits.
    bool kept = false;
  };

  void* output() { return &any_; }
  vimo_ReturnCode_t configure(const Config& config, const PortSet& ports);
  // Evaluates the pass at once; no job. 161 when the search ends without a
  // coded block that fits.
  vimo_ReturnCode_t append_jobs(std::vector<async::Job>& jobs, const PortSet& ports);
  const MyOutput& value() const { return value_; }

 private:
  void start_block_();
  vimo_ReturnCode_t keep_();
  void trace_(uint64_t block_ix, uint64_t bits, bool sufficient);

  Config config_;
  msg::Sender sender_;
  const binary::BitWriter* pass_ = nullptr;
  const time::Range* range_ = nullptr;
  const RootFinder_MyOutput* proposal_ = nullptr;
  const details::FlatState::MyOutput* flat_ = nullptr;
  const MyOutput* choice_ = nullptr;  // a keeper's
  time::Range last_range_{};
  uint64_t passes_ = 0;
  MyOutput value_;
  // The bits of the last block's best solution, kept so that the next
  // block's best reuses their storage.
  binary::BitWriter spare_bits_;
  AnyValue any_ = AnyValue::of(value_);
};

// A writer that reads a choice writes only the passes it keeps (its output
// keeps the last of them); one without a choice writes every pass. The
// pick of its choice: found once, or missing.
[[nodiscard]] inline bool writes_pass(const BestSolution::MyOutput* choice) {
  return choice == nullptr || choice->kept;
}
[[nodiscard]] inline bool pick_choice(const PortSet& ports, const BestSolution::MyOutput*& choice) {
  return pick_any(ports, choice) != Pick::Ambiguous;
}

class RootFinder : public AnyOutput<RootFinder_MyOutput> {
 public:
  static constexpr size_t kIndex = 35;
  using Config = SpecAlternative<kIndex>;

  struct Feedback {
    uint64_t bit_size = 0;
    float quality = 0.0f;
  };

  vimo_ReturnCode_t configure(const Config& config, const PortSet& ports);
  vimo_ReturnCode_t append_jobs(std::vector<async::Job>& jobs, const PortSet& ports);
  RootFinder_MyOutput& value() { return value_; }

  // The measured size and quality of the block's previous pass; filled by
  // the plan's jump-back connections, emptied at every new block.
  std::optional<Feedback> feedback;

 private:
  struct Capture {
    RootFinder* task;
  };
  [[nodiscard]] static bool run_(const Capture& capture);
  [[nodiscard]] bool run_pass_();

  Config config_;
  const time::Range* range_ = nullptr;
  const bit_rate::Output* budget_ = nullptr;
  const BestSolution::MyOutput* previous_ = nullptr;  // the previous block's search
  ::vimo::zu::encoder::agent::RootFinder finder_;
  time::Range last_range_{};
};

class BestSolutionBlockInput {
 public:
  static constexpr size_t kIndex = 30;
  using Config = SpecAlternative<kIndex>;

  void* output() { return &bits_; }
  vimo_ReturnCode_t configure(const Config& config, const PortSet& ports);
  // Publishes the kept block at once; 1 without one.
  vimo_ReturnCode_t append_jobs(std::vector<async::Job>& jobs, const PortSet& ports);
  const binary::BitWriter& bits() const { return bits_; }

 private:
  const BestSolution::MyOutput* solution_ = nullptr;
  binary::BitWriter bits_;
};

}  // namespace vimo::v3denc::v1::task::zu
