#include "comp/zu/decoder/render/pipeline.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <type_traits>

#include "comp/zu/schema/config_copy.h"
#include "core/std/debug_check.h"
#include "core/std/memory_pool.h"

namespace vimo::zu::decoder::v1::render {

bool config_step_spans(uint32_t length, uint32_t steps, std::vector<SubblockPosition>& out) {
  out.clear();
  uint32_t begin = 0;
  for (uint32_t k = 0; k < steps; ++k) {
    const float e = std::roundf(static_cast<float>(length) / static_cast<float>(steps) * static_cast<float>(k + 1));
    const auto end = static_cast<uint32_t>(e);
    if (end == begin) continue;
    out.push_back({k, begin, end});
    begin = end;
  }
  return begin == length;
}

std::optional<std::vector<uint32_t>> config_steps(uint32_t length, uint32_t steps) {
  std::vector<SubblockPosition> spans;
  if (!config_step_spans(length, steps, spans)) return std::nullopt;
  std::vector<uint32_t> ends;
  for (const SubblockPosition& s : spans) ends.push_back(static_cast<uint32_t>(s.end));
  return ends;
}

vimo_ReturnCode_t Pipeline::configure(std::shared_ptr<const Config> config, std::shared_ptr<const Plan> plan,
                                      uint32_t output_layout, uint32_t output_rate, uint32_t render_rate) {
  plan_.reset();
  direct_ = nullptr;
  output_headroom_ = nullptr;
  data_.operations.clear();
  data_.headroom = nullptr;
  reset();
  steps_.clear();
  steps_head_ = 0;
  applied_.reset();
  config_position_ = config_queued_ = block_consumed_ = block_queued_ = 0;
  ready_ = false;
  needs_rendering_ = false;
  if (config == nullptr || plan == nullptr || !plan->output_bed.has_value() || output_rate == 0)
    return VIMO_FAIL(VIMO_RC_ERROR, "render pipeline without a configuration, plan, output bed or output rate");
  uint32_t rate = render_rate;
  if (rate == 0) rate = plan->sample_rate != 0 ? plan->sample_rate : config->sample_rate;
  VIMO_RETURN_IF_ERROR(converter_.configure(memory::Manager::heap(), output_layout, rate, output_rate));
  {
    Data::Initialize initialize(data_);
    const vimo_ReturnCode_t rc = plan->chain.accept(initialize);
    if (rc != VIMO_RC_OK) {
      data_.operations.clear();
      data_.headroom = nullptr;
      return rc;
    }
  }
  // The headroom the plan puts last on the output slot, at the output rate,
  // is applied to the frames as they are handed out: a headroom set before
  // a render reaches that render's frames, not only those rendered after
  // the queue.
  direct_ = nullptr;
  output_headroom_ = nullptr;
  if (rate == output_rate && !data_.operations.empty()) {
    auto* h = dynamic_cast<operation::HeadroomProcessor*>(data_.operations.back().get());
    if (h != nullptr && h->description().bed == plan->output_bed) output_headroom_ = h;
  }
  // A lone channel bed extractor into the output slot, at the output rate
  // (followed at most by that headroom): the bed goes straight into the
  // output queue.
  const size_t rendered = data_.operations.size() - (output_headroom_ != nullptr ? 1 : 0);
  if (rendered == 1 && rate == output_rate) {
    auto* e = dynamic_cast<operation::ChannelBedExtractor*>(data_.operations.front().get());
    if (e != nullptr && e->description().bed == plan->output_bed) direct_ = e;
  }
  data_.pool.rebind(rate);
  data_.output_bed = plan->output_bed;
  config_ = std::move(config);
  plan_ = std::move(plan);
  layout_ = output_layout;
  channel_count_ = 0;
  for (uint32_t c = 0; c < 31; ++c)
    if ((layout_ >> c) & 1) channels_[channel_count_++] = static_cast<uint8_t>(c);
  render_rate_ = rate;
  output_rate_ = output_rate;
  return VIMO_RC_OK;
}

void Pipeline::reset() {
  head_ = 0;
  queued_ = 0;
  headroom_done_ = 0;
}

void Pipeline::apply_output_headroom(uint64_t n) {
  if (output_headroom_ == nullptr || n <= headroom_done_) return;
  std::array<float*, 31> at{};
  for (uint32_t k = 0; k < channel_count_; ++k) {
    const uint32_t c = channels_[k];
    at[c] = queue_[c].get() + head_ + headroom_done_;
  }
  output_headroom_->apply(at, n - headroom_done_);
  headroom_done_ = n;
}

void Pipeline::reserve(uint64_t n) {
  if (head_ + queued_ + n <= capacity_) return;
  // The queue always holds the output's lead (some blocks' worth) behind
  // the block being added. Moving those frames to the front is worth it
  // only while it is rare: a queue at most half full after the move has
  // room for several blocks before it moves again; a fuller one grows to
  // four times what it holds, instead of moving the lead at every block.
  if (2 * (queued_ + n) <= capacity_) {
    for (uint32_t c = 0; c < 31; ++c)
      if (queue_[c]) std::memmove(queue_[c].get(), queue_[c].get() + head_, queued_ * sizeof(float));
    head_ = 0;
    return;
  }
  const uint64_t capacity = std::max(2 * capacity_, 4 * (queued_ + n));
  for (uint32_t c = 0; c < 31; ++c) {
    if (((layout_ >> c) & 1) == 0) {
      queue_[c].reset();
      continue;
    }
    std::unique_ptr<float[]> grown(new float[capacity]);
    if (queue_[c]) std::memcpy(grown.get(), queue_[c].get() + head_, queued_ * sizeof(float));
    queue_[c] = std::move(grown);
  }
  capacity_ = capacity;
  head_ = 0;
}

vimo_ReturnCode_t Pipeline::append_silence(uint64_t n) {
  if (!configured()) return VIMO_FAIL(VIMO_RC_ERROR, "silence appended before the pipeline was configured");
  reserve(n);
  for (uint32_t c = 0; c < 31; ++c)
    if ((layout_ >> c) & 1) std::fill_n(queue_[c].get() + head_ + queued_, n, 0.0f);
  queued_ += n;
  return VIMO_RC_OK;
}

vimo_ReturnCode_t Pipeline::append_lead_in(std::shared_ptr<const Config> config, uint64_t n, uint32_t rate_divisor) {
  if (!configured() || config == nullptr)
    return VIMO_FAIL(VIMO_RC_ERROR, "lead-in appended before the pipeline was configured, or without a configuration");
  if (n == 0) return VIMO_RC_OK;
  if (n > UINT32_MAX) return VIMO_FAIL(VIMO_RC_ERROR, "lead-in length beyond 32 bits");
  VIMO_RETURN_IF_ERROR(append_config(std::move(config), static_cast<uint32_t>(n), 1));
  // No stream has samples here: every operation renders silence.
  StreamPool none;
  return append_block(none, n, rate_divisor);
}

std::shared_ptr<const Config> Pipeline::make_render_config(const Config& config, uint32_t length, uint32_t rate,
                                                           const memory::Manager& manager) {
  // The copy owns its records; their arrays come from one pooled block that
  // goes back with the copy.
  struct Held {
    Config config;
    memory::manager::pool::Pool pool;
    memory::Manager arrays;  // after the pool: released first
    std::vector<vimo_zu_schema_Bed_t> beds;
    std::vector<vimo_zu_schema_ObjectGroup_t> groups;
  };
  auto held = std::make_shared<Held>();
  if (held->pool.reset(manager, 4096, 1)) return nullptr;
  held->arrays = held->pool.acquire();
  if (!held->arrays) return nullptr;
  Config& c = held->config;
  c.introduction_length = length;
  c.introduction_steps = 1;
  c.sample_rate = rate;
  c.all_flagged = config.all_flagged;
  held->beds.resize(config.beds.size());
  held->groups.resize(config.object_groups.size());
  for (size_t i = 0; i < config.beds.size(); ++i) {
    BedEntry e = config.beds[i];
    if (e.bed != nullptr) {
      if (!schema::copy_bed(held->beds[i], *e.bed, held->arrays)) return nullptr;
      e.bed = &held->beds[i];
    }
    c.beds.push_back(e);
  }
  const auto first_only = [&held](auto& list) {
    using T = std::remove_reference_t<decltype(*list.data)>;
    if (list.count >= 1) {
      list.count = 1;
      return true;
    }
    auto* one = static_cast<T*>(held->arrays.allocate(sizeof(T), alignof(T)));
    if (one == nullptr) return false;
    std::memset(static_cast<void*>(one), 0, sizeof(T));
    list = {1, one};
    return true;
  };
  for (size_t i = 0; i < config.object_groups.size(); ++i) {
    ObjectGroupEntry e = config.object_groups[i];
    if (e.group != nullptr) {
      vimo_zu_schema_ObjectGroup_t& g = held->groups[i];
      if (!schema::copy_object_group(g, *e.group, held->arrays)) return nullptr;
      for (vimo_zu_schema_Object_t& o : g.objects)
        if (!first_only(o.gains) || !first_only(o.positions) || !first_only(o.spreads)) return nullptr;
      e.group = &g;
    }
    // Erased rather than resized: a shrinking resize compiles the growing
    // path too, which GCC then reports as out of bounds.
    for (auto& positions : e.positions)
      if (positions.size() > 1) positions.erase(positions.begin() + 1, positions.end());
    c.object_groups.push_back(std::move(e));
  }
  return {held, &held->config};
}

bool Pipeline::pass_through(const Config& config, uint32_t layout) {
  if (!config.all_flagged || config.beds.size() != 1 || !config.object_groups.empty()) return false;
  const BedEntry& e = config.beds.front();
  if (e.bed == nullptr || e.ambisonic || e.binaural || e.gain.is_mute != 0 || e.gain.value_in_cB != 0 ||
      e.bed->config.tag != VIMO_ZU_SCHEMA_BED_CONFIG_Channels)
    return false;
  const vimo_zu_schema_BedConfigChannels_t& bed = e.bed->config.channels;
  if (e.variant >= bed.variants.count || e.variant >= bed.variants.capacity()) return false;
  const uint32_t mask = bed.variants.data[e.variant];
  return mask == e.channel_mask && (mask & ~layout) == 0;
}

BedView Pipeline::frames_view(BedSlot& bus, uint32_t rate) const {
  BedView view = BedWriter(data_.pool, bus).view();
  if (view.count != 0) view.sample_rate = rate;
  return view;
}

vimo_ReturnCode_t Pipeline::append_config(std::shared_ptr<const Config> config, uint32_t length, uint32_t steps) {
  if (config == nullptr) return VIMO_FAIL(VIMO_RC_ERROR, "render configuration missing");
  if (!config_step_spans(length, steps, spans_))
    return VIMO_FAIL(VIMO_RC_ERROR, "render configuration step spans not made");
  // Steps queued behind the samples already rendered would never apply.
  config_queued_ = std::max(config_queued_, config_position_);
  steps_.erase(steps_.begin(), steps_.begin() + static_cast<std::ptrdiff_t>(steps_head_));
  steps_head_ = 0;
  for (const SubblockPosition& span : spans_) {
    const auto n = static_cast<int64_t>(span.end - span.begin);
    steps_.push_back(Step{config_queued_, config_queued_ + n, config, span, &span == &spans_.front()});
    config_queued_ += n;
  }
  ready_ = true;
  return VIMO_RC_OK;
}

vimo_ReturnCode_t Pipeline::append_config(std::shared_ptr<const Config> config) {
  if (config == nullptr) return VIMO_FAIL(VIMO_RC_ERROR, "render configuration missing");
  const uint32_t length = config->introduction_length;
  const uint32_t steps = config->introduction_steps;
  return append_config(std::move(config), length, steps);
}

vimo_ReturnCode_t Pipeline::append_block(StreamPool& pool, uint64_t length, uint32_t rate_divisor) {
  if (!configured()) return VIMO_FAIL(VIMO_RC_ERROR, "block appended before the pipeline was configured");
  if (length == 0) return VIMO_RC_OK;
  if (length > UINT32_MAX) return VIMO_FAIL(VIMO_RC_ERROR, "block length beyond 32 bits");
  if (config_queued_ <= config_position_) {
    std::shared_ptr<const Config> again = applied_ != nullptr ? applied_ : config_;
    const uint32_t steps = std::max<uint32_t>(again->introduction_steps, 1);
    VIMO_RETURN_IF_ERROR(append_config(std::move(again), static_cast<uint32_t>(length), steps));
  }
  block_queued_ += static_cast<int64_t>(length);
  const vimo_ReturnCode_t rc = render_block(pool, length, rate_divisor);
  if (rc != VIMO_RC_OK) {
    // The steps of a unit that failed point into that unit's records: none
    // of them may reach a later unit.
    steps_.clear();
    steps_head_ = 0;
    config_queued_ = config_position_;
    applied_.reset();
    // Nor may the rest of its block: the next block starts where it stopped.
    block_queued_ = block_consumed_;
  }
  return rc;
}

vimo_ReturnCode_t Pipeline::render_block(StreamPool& pool, uint64_t length, uint32_t rate_divisor) {
  RenderUnit unit{nullptr, &pool, length};
  uint64_t done = 0;
  while (done < length) {
    while (steps_head_ < steps_.size() && steps_[steps_head_].end <= config_position_)
      steps_[steps_head_++].config.reset();
    uint64_t h = length - done;
    const Step* step = steps_head_ < steps_.size() ? &steps_[steps_head_] : nullptr;
    if (step != nullptr) {
      const int64_t until = step->start > config_position_ ? step->start : step->end;
      h = std::min<uint64_t>(h, static_cast<uint64_t>(until - config_position_));
    }
    if (step != nullptr && step->start == config_position_) {
      // The step begins here: the operations take its configuration.
      unit.config = step->config.get();
      unit.step = step->position;
      unit.first = step->first;
      for (const auto& op : data_.operations) VIMO_RETURN_IF_ERROR(op->update(unit));
      applied_ = step->config;
      if (!needs_rendering_ && !pass_through(*applied_, layout_)) needs_rendering_ = true;
    }
    if (applied_ == nullptr) return VIMO_FAIL(VIMO_RC_ERROR, "render step without an applied configuration");
    unit.config = applied_.get();
    if (direct_ != nullptr && step != nullptr && step->start <= config_position_) {
      // The later steps of the configuration in force change nothing for a
      // lone bed extractor (its mix holds for the whole configuration, and
      // the output headroom follows only the sample rate): they join this
      // segment, so that the block goes out in one piece, as long as every
      // stream reaches the joined range (a short stream is silent only in
      // the steps it does not reach).
      for (uint64_t j = steps_head_ + 1; j < steps_.size() && done + h < length; ++j) {
        const Step& next = steps_[j];
        if (next.first || next.config != applied_ || next.start != config_position_ + static_cast<int64_t>(h)) break;
        const uint64_t joined = std::min<uint64_t>(h + static_cast<uint64_t>(next.end - next.start), length - done);
        if (!direct_->covers(pool, done + joined)) break;
        h = joined;
      }
    }
    VIMO_RETURN_IF_ERROR(render_segment(unit, done, h, rate_divisor));
    done += h;
    config_position_ += static_cast<int64_t>(h);
    block_consumed_ += static_cast<int64_t>(h);
  }
  while (steps_head_ < steps_.size() && steps_[steps_head_].end <= config_position_)
    steps_[steps_head_++].config.reset();
  return VIMO_RC_OK;
}

vimo_ReturnCode_t Pipeline::render_segment(const RenderUnit& unit, uint64_t offset, uint64_t n, uint32_t rate_divisor) {
  StreamPool& pool = *unit.pool;
  if (direct_ != nullptr) {
    reserve(n);
    const uint32_t wanted = layout_ & direct_->description().layout;
    std::array<float*, 31> to{};
    for (uint32_t k = 0; k < channel_count_; ++k) {
      const uint32_t c = channels_[k];
      to[c] = queue_[c].get() + head_ + queued_;
      if (((wanted >> c) & 1) == 0) {
        std::fill_n(to[c], n, 0.0f);
        to[c] = nullptr;
      }
    }
    VIMO_RETURN_IF_ERROR(direct_->process_into(pool, offset, n, rate_divisor, to));
    queued_ += n;
    return VIMO_RC_OK;
  }
  VIMO_RETURN_IF_ERROR(data_.pool.reserve(n, rate_divisor, offset));
  for (const auto& op : data_.operations)
    if (op.get() != output_headroom_) VIMO_RETURN_IF_ERROR(op->process(data_.pool, unit));
  BedSlot* out = data_.pool.at(data_.output_bed);
  if (out == nullptr) return VIMO_FAIL(VIMO_RC_ERROR, "render output bed slot missing");
  // The output headroom, run later, still needs a bed to act on.
  if (output_headroom_ != nullptr && !out->in_use)
    return VIMO_FAIL(VIMO_RC_ERROR, "output headroom without an output bed in use");
  const uint64_t frames = converter_.output_length(n);
  reserve(frames);
  const BedView view = frames_view(*out, render_rate_);
  std::array<float*, 31> to{};
  std::array<const float*, 31> from{};
  for (uint32_t c = 0; c < 31; ++c) {
    if (((layout_ >> c) & 1) == 0) continue;
    to[c] = queue_[c].get() + head_ + queued_;
    from[c] = view.channels[c];
  }
  VIMO_RETURN_IF_ERROR(converter_.write_output(to, frames, 0, from, n));
  queued_ += frames;
  return VIMO_RC_OK;
}

vimo_ReturnCode_t Pipeline::pull(Frames& frames, uint64_t n, bool flush) {
  if (n == 0) return VIMO_RC_OK;
  if (!ready_) return VIMO_ZU_V1_DECODER_RC_BUFFER_UNDERFLOW;
  if (queued_ < n && !flush) return VIMO_ZU_V1_DECODER_RC_BUFFER_UNDERFLOW;
  const uint64_t take = std::min(queued_, n);
  apply_output_headroom(take);
  for (uint32_t c = 0; c < 31; ++c) {
    float* out = frames.channels[c];
    if (out == nullptr) continue;
    if (((layout_ >> c) & 1) != 0 && take > 0) {
      std::copy_n(queue_[c].get() + head_, take, out);
    } else {
      std::fill_n(out, take, 0.0f);
    }
    std::fill_n(out + take, n - take, 0.0f);
  }
  if (output_headroom_ != nullptr && n > take) {
    // The padding is rendered silence: the gains glide on through it.
    std::array<float*, 31> padding{};
    for (uint32_t c = 0; c < 31; ++c)
      if (((layout_ >> c) & 1) != 0 && frames.channels[c] != nullptr) padding[c] = frames.channels[c] + take;
    output_headroom_->apply(padding, n - take);
  }
  consume(take);
  return VIMO_RC_OK;
}

vimo_ReturnCode_t Pipeline::describe(TimingTable& streams) {
  for (TimingTable& t : data_.bed_timings) {
    t.records.resize(31);
    for (Ratio& r : t.records) r.valid = 0;
    t.stamp = streams.stamp;
  }
  for (const auto& op : data_.operations) VIMO_RETURN_IF_ERROR(op->describe(data_.bed_timings, streams));
  if (!configured() || !data_.output_bed.has_value() || *data_.output_bed >= kBedSlotCount)
    return VIMO_FAIL(VIMO_RC_ERROR,
                     "pipeline timing described before it was configured, or output bed beyond the slot count");
  const TimingTable& out = data_.bed_timings[*data_.output_bed];
  streams.records.assign(31, Ratio{});
  for (uint32_t c = 0; c < 31; ++c)
    if (out.records[c].valid != 0) streams.records[c] = out.records[c];
  return VIMO_RC_OK;
}

bool Pipeline::peek(Frames& frames, uint64_t n) {
  if (!configured() || queued_ < n) return false;
  apply_output_headroom(n);
  frames = Frames{};
  frames.count = n;
  for (uint32_t k = 0; k < channel_count_; ++k) {
    const uint32_t c = channels_[k];
    frames.channels[c] = queue_[c].get() + head_;
  }
  return true;
}

void Pipeline::consume(uint64_t n) {
  const uint64_t take = std::min(queued_, n);
  head_ += take;
  queued_ -= take;
  headroom_done_ -= std::min(headroom_done_, take);
  if (queued_ == 0) reset();
}

void Pipeline::set_channel_headroom(uint32_t channel, float db) {
  for (const auto& op : data_.operations)
    if (auto* h = dynamic_cast<operation::HeadroomProcessor*>(op.get())) h->set_headroom(channel, db);
}

}  // namespace vimo::zu::decoder::v1::render
