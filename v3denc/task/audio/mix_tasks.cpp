/*
 * Holds two block tasks: one sums the same streams of several input blocks, the other runs a pair
 * of streams through a compressor. In both, configure() sets the output streams, append_jobs()
 * gives the output the input's range and bit depth and pushes a single job, and that job does the
 * sample work. The mixer keeps nothing from one block to the next, while the compressor's
 * processor lives in the shared state and goes on across blocks.
 */
#include "v3denc/task/audio/mix_tasks.h"

#include <algorithm>

#include "core/std/debug_check.h"
#include "v3denc/task/port_table.h"

namespace vimo::v3denc::v1::task::audio {

namespace {

// The range test must come first, as it guards the table access.
bool holds(const v1::audio::BlockFloat& b, uint64_t s) { return s < b.table.size() && b.table[s].active; }

}  // namespace

vimo_ReturnCode_t Mix::configure(const Config& config, const PortSet& ports) {
  // Rebuilt from scratch, as the order of the ports decides which block is the front one. The
  // pointers are kept, so the bound blocks must outlive the jobs.
  inputs_.clear();
  for (void* item : ports.items(DataType::AudioBlockFloat)) {
    if (item == nullptr) return VIMO_FAIL(VIMO_RC_ERROR, "an input block port is unbound");
    inputs_.push_back(static_cast<const v1::audio::BlockFloat*>(item));
  }
  if (!output_.set_streams(config.stream_ixs)) return VIMO_FAIL(VIMO_RC_ERROR, "output stream list refused");
  // Stored only once the output has accepted the list, so a refused configuration does not replace
  // the stream list mix_() walks.
  config_ = config;
  return VIMO_RC_OK;
}

vimo_ReturnCode_t Mix::append_jobs(std::vector<async::Job>& jobs, const PortSet&) {
  if (inputs_.empty()) return VIMO_FAIL(VIMO_RC_ERROR, "no input blocks to mix");
  // The first input sets range and bit depth for the output; the other inputs' lengths are checked
  // later, in mix_().
  if (!output_.set_range(inputs_.front()->range)) return VIMO_FAIL(VIMO_RC_ERROR, "input range refused by the output");
  output_.bit_depth = inputs_.front()->bit_depth;
  jobs.push_back(async::make_job<Capture, &run_>(ports_of(kIndex).job_name, Capture{this}));
  return VIMO_RC_OK;
}

bool Mix::run_(const Capture& c) { return c.task->mix_(); }

bool Mix::mix_() {
  if (inputs_.empty()) return false;
  const size_t n = static_cast<size_t>(output_.range.length());
  for (uint64_t s : config_.stream_ixs) {
    if (!holds(output_, s) || !holds(*inputs_.front(), s)) return false;
    // All inputs are checked before this stream is written. A failure at a later stream still
    // leaves the earlier ones mixed.
    for (const auto* in : inputs_)
      if (static_cast<size_t>(in->range.length()) != n || !holds(*in, s) || in->table[s].samples.size() < n)
        return false;
    auto& out = output_.table[s].samples;
    // The copy replaces what the output held, so no clearing is needed and a single input comes
    // through unchanged. The others are added at unity gain without limiting: 0.75 and 0.5 give
    // 1.25.
    std::copy_n(inputs_.front()->table[s].samples.begin(), n, out.begin());
    for (size_t k = 1; k < inputs_.size(); ++k) {
      const auto& add = inputs_[k]->table[s].samples;
      for (size_t i = 0; i < n; ++i) out[i] += add[i];
    }
  }
  return true;
}

vimo_ReturnCode_t Compressor::configure(const Config& config, const PortSet& ports) {
  config_ = config;
  input_ = ports.bound<v1::audio::BlockFloat>(DataType::AudioBlockFloat);
  if (input_ == nullptr || state == nullptr) return VIMO_FAIL(VIMO_RC_ERROR, "no input block or state bound");
  auto& processor = state->processor;
  // A processor already in the state is kept along with its parameters; the configuration's values
  // are applied only when an instance is created here.
  if (!processor.has_instance()) {
    const Table* table = vimo_compressor_v1_api_Processor_get();
    if (table == nullptr) return VIMO_FAIL(VIMO_RC_ERROR, "no compressor table in this build");
    const vimo_compressor_v1_parameter_Static_t statics{static_cast<uint32_t>(config.sample_rate), 2, kGranule, 0, 1};
    VIMO_RETURN_IF_ERROR(processor.create(table, &statics));
    if (table->set_parameters == nullptr) return VIMO_FAIL(VIMO_RC_ERROR, "compressor table without set_parameters");
    const vimo_compressor_v1_Parameters_t params{config.attack, config.release, config.ratio, config.makeup_gain_db,
                                                 config.threshold_db};
    VIMO_RETURN_IF_ERROR(table->set_parameters(processor.instance(), &params));
  }
  if (config.stream_ixs.size() != 2) return VIMO_FAIL(VIMO_RC_ERROR, "compressor needs exactly two streams");
  return output_.set_streams(config.stream_ixs) ? VIMO_RC_OK : VIMO_RC_ERROR;
}

vimo_ReturnCode_t Compressor::append_jobs(std::vector<async::Job>& jobs, const PortSet& ports) {
  // Bound again for each block, so the input may be a different block from the one configure()
  // saw.
  input_ = ports.bound<v1::audio::BlockFloat>(DataType::AudioBlockFloat);
  if (input_ == nullptr) return VIMO_FAIL(VIMO_RC_ERROR, "no input block bound");
  // process_() takes whole granules only; a length of two granules and one sample would leave that
  // last sample unprocessed. The range is not set on the output when this test fails.
  if (input_->range.length() % kGranule != 0 || !output_.set_range(input_->range))
    return VIMO_FAIL(VIMO_RC_ERROR, "block length not a multiple of the compressor granule, or range refused");
  output_.bit_depth = input_->bit_depth;
  jobs.push_back(async::make_job<Capture, &run_>(ports_of(kIndex).job_name, Capture{this}));
  return VIMO_RC_OK;
}

bool Compressor::run_(const Capture& c) { return c.task->process_(); }

bool Compressor::process_() {
  if (state == nullptr || !state->processor.has_instance() || config_.stream_ixs.size() != 2) return false;
  const uint64_t s0 = config_.stream_ixs[0];
  const uint64_t s1 = config_.stream_ixs[1];
  const size_t n = static_cast<size_t>(output_.range.length());
  // Both streams are checked in full before raw pointers are taken, because the loop below has no
  // bounds checks of its own.
  for (uint64_t s : {s0, s1})
    if (!holds(*input_, s) || input_->table[s].samples.size() < n || !holds(output_, s)) return false;
  const float* in[2] = {input_->table[s0].samples.data(), input_->table[s1].samples.data()};
  float* out[2] = {output_.table[s0].samples.data(), output_.table[s1].samples.data()};
  const Table* table = state->processor.table();
  if (table->process == nullptr) return false;
  // One instance takes the granules in time order, as a compressor's gain depends on what came
  // before. A failing call ends the job with the earlier granules already written.
  for (size_t done = 0; done + kGranule <= n; done += kGranule) {
    if (table->process(state->processor.instance(), out, in, kGranule) != VIMO_RC_OK) return false;
    // Both channels' input and output pointers move on together, which keeps the channels aligned
    // for the next call.
    for (int c = 0; c < 2; ++c) {
      in[c] += kGranule;
      out[c] += kGranule;
    }
  }
  return true;
}

}  // namespace vimo::v3denc::v1::task::audio
