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
  // What the writers after a choice do with the current pass. Only the
  // pass the block's search ends with is written: a pass that becomes the
  // best while the search goes on is saved (its writers copy what they read
  // of it), and written at the end only when no later pass replaces it.
  enum class Writing : uint8_t {
    Skip,     // neither the best nor the last pass
    Save,     // the best so far, the search goes on
    Current,  // the last pass, and the block's best: write it
    Saved,    // the last pass, not the best: write the pass saved
  };
  struct MyOutput {
    std::optional<Solution> best;
    uint64_t current_bit_size = 0;
    float current_quality = 0.0f;
    bool jump_back = false;
    // The current pass became the block's best.
    bool kept = false;
    Writing writing = Writing::Skip;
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

// What a writer does with the current pass: with a choice, as the choice
// says (its output keeps what it wrote last); without one, it writes every
// pass. The pick of its choice: found once, or missing.
[[nodiscard]] inline BestSolution::Writing writing_of(const BestSolution::MyOutput* choice) {
  return choice == nullptr ? BestSolution::Writing::Current : choice->writing;
}
// The two inputs a writer after a choice writes a pass from: the current
// pass's, or the copies it saved of the block's best pass when the choice
// asked for them.
template <typename A, typename B>
class PassInputs {
 public:
  // Chooses this pass's inputs (`a` and `b`, null when nothing is written):
  // false when a current input is missing, when the copies could not be
  // made, or for a saved pass it has not saved (in this block: writing
  // drops the copies).
  [[nodiscard]] bool choose(const BestSolution::MyOutput* choice, const A* current_a, const B* current_b) {
    a = nullptr;
    b = nullptr;
    if (current_a == nullptr || current_b == nullptr) return false;
    switch (writing_of(choice)) {
      case BestSolution::Writing::Skip:
        return true;
      case BestSolution::Writing::Save:
        has_saved_ = false;
        try {
          saved_a_ = *current_a;
          saved_b_ = *current_b;
        } catch (...) {
          return false;
        }
        has_saved_ = true;
        return true;
      case BestSolution::Writing::Current:
        a = current_a;
        b = current_b;
        break;
      case BestSolution::Writing::Saved:
        if (!has_saved_) return false;
        a = &saved_a_;
        b = &saved_b_;
        break;
    }
    has_saved_ = false;
    return true;
  }
  [[nodiscard]] bool writes() const { return a != nullptr; }

  const A* a = nullptr;
  const B* b = nullptr;

 private:
  A saved_a_{};
  B saved_b_{};
  bool has_saved_ = false;
};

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
