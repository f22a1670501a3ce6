#pragma once
// The two task types of sample-rate scalable coding: the plan of one stream
// coding group, published per block for the downmix tasks (planned again
// only when the block's configuration differs from the last one planned),
// and the SASC PDU of its header.

#include <cstdint>
#include <vector>

#include "comp/zu/sasc/planner.h"
#include "comp/zu/sasc/scg_plan.h"
#include "comp/zu/schema/bit_writer.h"
#include "comp/zu/schema/managed_config.h"
#include "v3denc/core/async/job.h"
#include "v3denc/core/msg/sender.h"
#include "v3denc/task/ports.h"
#include "v3denc/task/spec_zu.h"

namespace vimo::v3denc::v1::task::zu::sasc {

class Plan {
 public:
  static constexpr size_t kIndex = 91;
  using Config = SpecAlternative<kIndex>;

  void* output() { return &any_; }
  vimo_ReturnCode_t configure(const Config& config, const PortSet& ports);
  vimo_ReturnCode_t append_jobs(std::vector<async::Job>& jobs, const PortSet& ports);

  const ::vimo::zu::sasc::scg::Plan& plan() const { return plan_; }

 private:
  struct Capture {
    Plan* task;
  };
  [[nodiscard]] static bool run_(const Capture& capture);
  [[nodiscard]] bool run_block_();

  Config config_;
  const ::vimo::zu::schema::ManagedConfig* zu_ = nullptr;
  // The configuration of the last block planned, while the plan published
  // is its plan: a block whose configuration equals it keeps that plan.
  ::vimo::zu::schema::ManagedConfig planned_;
  bool planned_valid_ = false;
  msg::Sender sender_;
  ::vimo::zu::sasc::scg::Plan plan_{memory::Manager::heap()};
  AnyValue any_ = AnyValue::of(plan_);
};

class Serialize {
 public:
  static constexpr size_t kIndex = 96;
  using Config = SpecAlternative<kIndex>;

  void* output() { return &bits_; }
  vimo_ReturnCode_t configure(const Config& config, const PortSet& ports);
  // Writes the PDU at once; no job.
  vimo_ReturnCode_t append_jobs(std::vector<async::Job>& jobs, const PortSet& ports);
  const binary::BitWriter& bits() const { return bits_; }

 private:
  [[nodiscard]] bool write_();

  Config config_;
  const ::vimo::zu::schema::ManagedConfig* zu_ = nullptr;
  ::vimo::zu::schema::BitWriter header_;
  binary::BitWriter bits_;
};

}  // namespace vimo::v3denc::v1::task::zu::sasc
