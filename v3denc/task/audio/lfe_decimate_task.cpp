/*
 * Lowers the rate of the listed streams of a float block, with one job per stream. Configuring
 * binds the inputs and makes the filters that the shared state lacks; append_jobs then sizes the
 * output and the scratch buffers for the current range, and each job filters its stream into
 * scratch and copies the result into the grid. The state has to be set before configure.
 */
#include "v3denc/task/audio/lfe_decimate_task.h"

#include <cstring>

#include "core/std/debug_check.h"
#include "v3denc/task/port_table.h"

namespace vimo::v3denc::v1::task::lfe {

vimo_ReturnCode_t Decimate::configure(const Config& config, const PortSet& ports) {
  config_ = config;
  if (config_.factor == 0 || !output_.set_streams(config_.stream_ixs))
    return VIMO_FAIL(VIMO_RC_ERROR, "a factor of 0 or a stream list the output refuses");
  output_.rebuild(config_.factor);
  range_ = ports.bound<const time::Range>(DataType::TimeRange);
  input_ = ports.bound<const v1::audio::BlockFloat>(DataType::AudioBlockFloat);
  if (range_ == nullptr || input_ == nullptr || state == nullptr)
    return VIMO_FAIL(VIMO_RC_ERROR, "no time range, input block or state bound");
  for (uint64_t s : config_.stream_ixs) {
    // A filter already in the state is kept, since it carries the history of earlier blocks.
    if (state->decimators.count(s) != 0) continue;
    Decimator& d = state->decimators[s];
    d.manager = memory::Manager::heap();
    d.filter = ::vimo::zu::multirate::decimation::make_decimator(config_.factor, d.manager);
    if (!d.filter) {
      // An entry left without a filter would be taken for a finished one by the next configure.
      state->decimators.erase(s);
      return VIMO_FAIL(VIMO_RC_ERROR, "no decimation filter for the factor");
    }
  }
  return VIMO_RC_OK;
}

vimo_ReturnCode_t Decimate::append_jobs(std::vector<async::Job>& jobs, const PortSet&) {
  if (range_ == nullptr || !output_.set_range(*range_))
    return VIMO_FAIL(VIMO_RC_ERROR, "not configured, or block range refused by the output");
  // Map entries are inserted here, before the jobs exist; inserting from jobs that run together
  // would be a data race.
  for (uint64_t s : output_.streams()) scratch_[s].resize(output_.positions().size());
  for (uint64_t s : output_.streams())
    jobs.push_back(async::make_job<Capture, &run_>(ports_of(kIndex).job_name, Capture{s, this}));
  return VIMO_RC_OK;
}

bool Decimate::run_(const Capture& c) {
  Decimate& task = *c.task;
  const auto* in = task.input_;
  if (in == nullptr || task.state == nullptr || c.stream_ix >= in->table.size() || !in->table[c.stream_ix].active)
    return false;
  const auto it = task.state->decimators.find(c.stream_ix);
  if (it == task.state->decimators.end() || !it->second.filter) return false;
  const auto& samples = in->table[c.stream_ix].samples;
  const auto n = static_cast<uint64_t>(task.output_.range().length());
  if (samples.size() < n) return false;
  auto& values = task.output_.values(c.stream_ix);
  // Checked before process, so that a mismatch does not advance the filter's history. With factor
  // 4, the range [0, 8) has positions 0 and 4 and needs two values.
  if (it->second.filter->output_length(n) != task.output_.positions().size()) return false;
  if (values.size() != task.output_.positions().size()) return false;
  // The grid keeps the decimated float samples as their 32-bit words.
  auto& scratch = task.scratch_[c.stream_ix];
  if (scratch.size() != values.size()) return false;
  if (!it->second.filter->process({samples.data(), n}, {scratch.data(), scratch.size()})) return false;
  static_assert(sizeof(float) == sizeof(int32_t));
  // The bits are copied, not converted: 1.0F is stored as 0x3F800000.
  if (!scratch.empty()) std::memcpy(values.data(), scratch.data(), scratch.size() * sizeof(float));
  return true;
}

}  // namespace vimo::v3denc::v1::task::lfe
