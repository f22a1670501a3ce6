/*
 * Chooses an encode back-end from a plan's kind, and implements a test back-end that does no
 * coding and only waits. The factory reads nothing but the kind: the caller must store the plan in
 * the new object and then call initialize, which copies the settings and sample rate that the
 * input and output calls use. The profiler dump at the end stands apart from both.
 */
#include "v3denc/encode/base.h"

#include <chrono>
#include <iostream>
#include <limits>
#include <thread>

#include "core/io/naft/writer.h"
#include "core/std/debug_check.h"
#include "v3denc/encode/concurrent.h"
#include "v3denc/encode/hp_renderer.h"
#include "v3denc/encode/vc/wrapper.h"
#include "v3denc/encode/zu/wrapper.h"

namespace vimo::v3denc::v1::encode {

std::optional<uint64_t> Base::encode_id() const {
  if (!plan) return std::nullopt;
  return plan->id;
}

std::shared_ptr<Base> create(const Plan& plan, std::weak_ptr<msg::Receiver::Connection> connection,
                             const std::shared_ptr<::vimo::profile::SharedBlocks>& profiler) {
  // Back-ends of the other kinds join this switch as they are built; until
  // then their plans get no back-end and initialisation fails.
  switch (plan.kind_index()) {
    case Plan::kVimoCodec:
      return std::make_shared<vc::Wrapper>(std::move(connection));
    case Plan::kZuWhole:
      return std::make_shared<zu::Wrapper>(std::move(connection));
    case Plan::kZuConcurrent:
      return std::make_shared<zu::Concurrent>(std::move(connection), profiler);
    case Plan::kHeadphones:
      return std::make_shared<hp::Renderer>(std::move(connection));
    case Plan::kTest:
      return std::make_shared<test::Timeout>();
    default:
      return nullptr;
  }
}

namespace test {

void sleep_for_ms(int64_t delay_ms) {
  if (delay_ms <= 0) return;
  using Clock = std::chrono::steady_clock;
  const auto now = Clock::now();
  // Caps the delay at the time left on the clock, since adding a huge delay to now would overflow
  // the time point. The cast rounds down to whole milliseconds, so any delay below the limit still
  // fits.
  const auto limit = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::time_point::max() - now).count();
  const auto deadline = delay_ms >= limit ? Clock::time_point::max() : now + std::chrono::milliseconds(delay_ms);
  std::this_thread::sleep_until(deadline);
}

vimo_ReturnCode_t Timeout::schedule(async::JobQueue& /*queue*/, uint64_t& /*progress*/) { return VIMO_RC_OK; }

time::Range Timeout::next_input_range(time::Range& out) {
  out = {0, 0, 0};
  return out;
}

vimo_ReturnCode_t Timeout::initialize(std::optional<uint64_t> /*latency*/) {
  if (!plan) return VIMO_FAIL(VIMO_RC_ERROR, "initialize before a plan was given");
  const auto rate = plan->grid.sample_rate();
  if (!rate) return VIMO_FAIL(VIMO_RC_ERROR, "a plan without a sample rate");
  // Null when the plan's kind holds another alternative. Members are assigned only after every
  // check, so a failed call leaves earlier settings untouched.
  const auto* settings = std::get_if<Settings>(&plan->kind);
  if (settings == nullptr) return VIMO_FAIL(VIMO_RC_ERROR, "a plan without timeout settings");
  settings_ = *settings;
  sample_rate_ = *rate;
  return VIMO_RC_OK;
}

void Timeout::describe(naft::Scope& parent) const { parent.open_member("encode.test.Timeout", true); }

vimo_ReturnCode_t Timeout::take_input(const data::PackFiller& /*fill*/) {
  if (settings_.delay_input) sleep_for_ms(settings_.delay_ms);
  return VIMO_RC_OK;
}

vimo_ReturnCode_t Timeout::deliver_output(data::OutputPack& out) {
  if (settings_.delay_output) sleep_for_ms(settings_.delay_ms);
  out.has_blob = true;
  // With output_end 480 at 24000 Hz this gives {0, 480, 24000}, and each call repeats the same
  // range. The blob's bytes are not touched.
  out.blob.range = {0, static_cast<int64_t>(settings_.output_end), sample_rate_};
  return VIMO_RC_OK;
}

}  // namespace test

void dump_profiler(std::optional<Profiler>& profiler) {
  if (profiler && profiler->enabled && !profiler->entries.empty()) {
    std::cout << "Warning: dumping profiling data. This may take a while..." << std::endl;
    if (profiler->dump)
      for (const auto& entry : profiler->entries) profiler->dump(entry.name, entry.data, profiler->output_dir);
  }
  // Runs on every path, so entries of a disabled profiler are dropped without being written.
  profiler.reset();
}

}  // namespace vimo::v3denc::v1::encode
