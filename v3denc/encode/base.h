#pragma once
// The interface every encode back-end implements: the encoder schedules its
// jobs, feeds it input packs, asks for its latencies and Zu configuration,
// switches it to fast mode and collects its output. `create` makes the
// back-end a plan's kind asks for.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "comp/base/time/range.h"
#include "comp/zu/synchro/metadata.h"
#include "core/std/return_code.h"
#include "v3denc/core/async/scheduler.h"
#include "v3denc/core/data/pack.h"
#include "v3denc/core/msg/sender.h"
#include "v3denc/encode/plan.h"

namespace vimo::naft {
class Scope;
}
namespace vimo::profile {
class SharedBlocks;
}
namespace vimo::zu::schema {
class ManagedConfig;
}

namespace vimo::v3denc::v1::encode {

class Base : public async::Scheduler, public msg::Sender {
 public:
  explicit Base(std::weak_ptr<msg::Receiver::Connection> connection = {}) : msg::Sender(std::move(connection)) {}
  ~Base() override = default;

  // Slot 1: append the ready jobs and count them; 10 when no job will ever
  // come again.
  vimo_ReturnCode_t schedule(async::JobQueue& queue, uint64_t& progress) override = 0;
  // Slot 2: the input range wanted next, at the encode's rate; empty when
  // nothing is wanted now.
  virtual time::Range next_input_range(time::Range& out) = 0;
  // Slots 3 and 4: latency in samples minus one; the look-ahead figure
  // differs only for the task-plan back-end.
  virtual uint64_t latency() = 0;
  virtual uint64_t lookahead_latency() = 0;
  // Slot 5: the Zu configuration the back-end's stream carries.
  virtual const ::vimo::zu::schema::ManagedConfig* zu_config() const { return nullptr; }
  // The description of the Zu stream the back-end writes, as an MP4 writer
  // takes it; null for a back-end that writes no Zu stream.
  virtual const vimo_zu_synchro_Metadata_t* stream_description() const { return nullptr; }
  // Slot 6.
  virtual void set_fast_mode(int32_t mode) { fast_mode = mode; }
  // Slot 7: the latency is absent while the encoder computes it.
  virtual vimo_ReturnCode_t initialize(std::optional<uint64_t> latency) = 0;
  // Slot 8: the back-end as a named node.
  virtual void describe(naft::Scope& parent) const = 0;
  // Slot 9: consume the input of the next block.
  virtual vimo_ReturnCode_t take_input(const data::PackFiller& fill) = 0;
  // Slot 10: the next finished output; 11 when nothing is ready.
  virtual vimo_ReturnCode_t deliver_output(data::OutputPack& out) = 0;

  // The encode id of the plan held; empty without a plan.
  std::optional<uint64_t> encode_id() const;

  vimo_ReturnCode_t status = VIMO_RC_NOT_INITIALIZED;
  std::optional<Plan> plan;
  int32_t fast_mode = 0;
};

// The back-end for the plan's kind: null for a back-end this build does not
// have, or a plan without a kind. `profiler` (the encoder's, none when it does
// not profile) is handed only to the task-plan back-end.
std::shared_ptr<Base> create(const Plan& plan, std::weak_ptr<msg::Receiver::Connection> connection,
                             const std::shared_ptr<::vimo::profile::SharedBlocks>& profiler = nullptr);

namespace test {

// Waits (when asked) on input and output and delivers empty blobs of the
// range [0, output_end).
class Timeout : public Base {
 public:
  Timeout() = default;

  vimo_ReturnCode_t schedule(async::JobQueue& queue, uint64_t& progress) override;
  time::Range next_input_range(time::Range& out) override;
  uint64_t latency() override { return 0; }
  uint64_t lookahead_latency() override { return latency(); }
  vimo_ReturnCode_t initialize(std::optional<uint64_t> latency) override;
  void describe(naft::Scope& parent) const override;
  vimo_ReturnCode_t take_input(const data::PackFiller& fill) override;
  vimo_ReturnCode_t deliver_output(data::OutputPack& out) override;

  const Settings& settings() const { return settings_; }
  uint64_t sample_rate() const { return sample_rate_; }

 private:
  Settings settings_{};
  uint64_t sample_rate_ = 0;
};

// Sleeps until the steady clock reaches now + delay; at once for 0 or less.
void sleep_for_ms(int64_t delay_ms);

}  // namespace test

// The profiling data a task-plan back-end collected, written out when the
// back-end ends.
struct Profiler {
  struct Entry {
    std::string name;
    std::string data;
  };
  bool enabled = false;
  std::vector<Entry> entries;
  std::function<void(const std::string& name, const std::string& data, const std::optional<std::string>& dir)> dump;
  std::optional<std::string> output_dir;
};

// Hands every collected entry to the dump (after a warning on standard
// output that this may take a while), then frees everything.
void dump_profiler(std::optional<Profiler>& profiler);

}  // namespace vimo::v3denc::v1::encode
