#include "comp/zu/decoder/render/pipeline.h"

#include <algorithm>
#include <cmath>

namespace vimo::zu::decoder::v1::render {

std::optional<std::vector<uint32_t>> config_steps(uint32_t length, uint32_t steps) {
  std::vector<uint32_t> ends;
  uint32_t previous = 0;
  for (uint32_t k = 0; k < steps; ++k) {
    const float e = std::roundf(static_cast<float>(length) / static_cast<float>(steps) * static_cast<float>(k + 1));
    const auto end = static_cast<uint32_t>(e);
    if (end != previous) ends.push_back(end);
    previous = end;
  }
  if (previous != length) return std::nullopt;
  return ends;
}

vimo_ReturnCode_t Pipeline::configure(std::shared_ptr<const Config> config, std::shared_ptr<const Plan> plan,
                                      uint32_t output_layout, uint32_t output_rate) {
  plan_.reset();
  operations_.clear();
  reset();
  if (config == nullptr || plan == nullptr || !plan->output_bed.has_value() || output_rate == 0) return VIMO_RC_ERROR;
  // The render rate is the stream's; rate adaptation is not part of this
  // pipeline, so both must agree.
  const uint32_t rate = plan->sample_rate != 0 ? plan->sample_rate : config->sample_rate;
  if (rate != output_rate) return VIMO_RC_ERROR;
  VIMO_RETURN_IF_ERROR(operation::build_operations(plan->chain, operations_));
  config_ = std::move(config);
  plan_ = std::move(plan);
  layout_ = output_layout;
  render_rate_ = rate;
  return VIMO_RC_OK;
}

void Pipeline::reset() {
  for (auto& q : queue_) q.clear();
  head_ = 0;
  queued_ = 0;
}

void Pipeline::compact() {
  if (head_ == 0 || head_ < queued_) return;
  for (auto& q : queue_)
    if (!q.empty()) q.erase(q.begin(), q.begin() + static_cast<std::ptrdiff_t>(head_));
  head_ = 0;
}

vimo_ReturnCode_t Pipeline::append_silence(uint64_t n) {
  if (!configured()) return VIMO_RC_ERROR;
  compact();
  for (uint32_t c = 0; c < 31; ++c)
    if ((layout_ >> c) & 1) queue_[c].resize(head_ + queued_ + n, 0.0f);
  queued_ += n;
  return VIMO_RC_OK;
}

vimo_ReturnCode_t Pipeline::append_block(StreamPool& pool, uint64_t length) {
  if (!configured()) return VIMO_RC_ERROR;
  if (length == 0) return VIMO_RC_OK;
  slots_.start(length);
  const RenderUnit unit{config_.get(), &pool, length};
  for (const auto& op : operations_) VIMO_RETURN_IF_ERROR(op->update(unit));
  for (const auto& op : operations_) VIMO_RETURN_IF_ERROR(op->process(slots_, unit));
  BedBuffer* out = slots_.at(plan_->output_bed);
  if (out == nullptr) return VIMO_RC_ERROR;
  compact();
  for (uint32_t c = 0; c < 31; ++c) {
    if (((layout_ >> c) & 1) == 0) continue;
    std::vector<float>& q = queue_[c];
    const uint64_t at = head_ + queued_;
    q.resize(at + length, 0.0f);
    if (out->in_use && ((out->channel_mask >> c) & 1)) std::copy_n(out->channels[c].begin(), length, q.begin() + at);
  }
  queued_ += length;
  return VIMO_RC_OK;
}

vimo_ReturnCode_t Pipeline::pull(Frames& frames, uint64_t n, bool flush) {
  if (n == 0) return VIMO_RC_OK;
  if (!configured()) return flush ? VIMO_RC_ERROR : VIMO_ZU_V1_DECODER_RC_BUFFER_UNDERFLOW;
  if (queued_ < n && !flush) return VIMO_ZU_V1_DECODER_RC_BUFFER_UNDERFLOW;
  const uint64_t take = std::min(queued_, n);
  for (uint32_t c = 0; c < 31; ++c) {
    float* out = frames.channels[c];
    if (out == nullptr) continue;
    if (((layout_ >> c) & 1) != 0 && take > 0) {
      std::copy_n(queue_[c].begin() + static_cast<std::ptrdiff_t>(head_), take, out);
    } else {
      std::fill_n(out, take, 0.0f);
    }
    std::fill_n(out + take, n - take, 0.0f);
  }
  head_ += take;
  queued_ -= take;
  if (queued_ == 0) reset();
  return VIMO_RC_OK;
}

void Pipeline::set_channel_headroom(uint32_t channel, float db) {
  for (const auto& op : operations_)
    if (auto* h = dynamic_cast<operation::HeadroomProcessor*>(op.get())) h->set_headroom(channel, db);
}

}  // namespace vimo::zu::decoder::v1::render
