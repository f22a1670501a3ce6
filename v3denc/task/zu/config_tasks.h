#pragma once
// Tasks that pass a block's stream configuration on: its bits for the access
// unit and the rate budget, and a copy whose gains of streams coded elsewhere
// are reset to unity.

#include <cstdint>
#include <vector>

#include "comp/zu/schema/chunked_writer.h"
#include "comp/zu/schema/managed_config.h"
#include "v3denc/core/async/job.h"
#include "v3denc/task/ports.h"
#include "v3denc/task/spec_coding.h"

namespace vimo::v3denc::v1::task::zu {

namespace zu_config {

// Writes the block's configuration into a bit buffer in one job.
class Serialize {
 public:
  static constexpr size_t kIndex = 45;
  using Config = SpecAlternative<kIndex>;
  // The configuration's bits; a class of its own so that consumers of an Any
  // port find it by type.
  struct MyOutput : binary::BitWriter {};

  void* output() { return &any_; }
  vimo_ReturnCode_t configure(const Config& config, const PortSet& ports);
  vimo_ReturnCode_t append_jobs(std::vector<async::Job>& jobs, const PortSet& ports);
  const MyOutput& bits() const { return value_; }

 private:
  struct Capture {
    Serialize* task;
  };
  [[nodiscard]] static bool run_(const Capture& capture);

  const ::vimo::zu::schema::ManagedConfig* config_ = nullptr;
  MyOutput value_;
  AnyValue any_ = AnyValue::of(value_);
};

}  // namespace zu_config

namespace gains {

// Copies the configuration and sets to unity the listed bed-channel and
// object gains whose stream is not kept, or which are muted or negative.
class UpdateConfig {
 public:
  static constexpr size_t kIndex = 48;
  using Config = SpecAlternative<kIndex>;

  void* output() { return &output_; }
  vimo_ReturnCode_t configure(const Config& config, const PortSet& ports);
  vimo_ReturnCode_t append_jobs(std::vector<async::Job>& jobs, const PortSet& ports);
  const ::vimo::zu::schema::ManagedConfig& block_config() const { return output_; }

 private:
  struct Capture {
    UpdateConfig* task;
  };
  [[nodiscard]] static bool run_(const Capture& capture);
  [[nodiscard]] bool run_block_();

  Config config_;
  const ::vimo::zu::schema::ManagedConfig* input_ = nullptr;
  ::vimo::zu::schema::ManagedConfig output_;
};

}  // namespace gains

}  // namespace vimo::v3denc::v1::task::zu
