#pragma once
// Tasks that move samples between blocks by time and stream: Shift cuts a
// block out of earlier blocks at an offset in time, ExtractStreams copies a
// subset of streams, MergeStreams gathers streams from several blocks.

#include <algorithm>
#include <cstdint>
#include <vector>

#include "core/std/debug_check.h"
#include "v3denc/task/audio/audio_tasks.h"
#include "v3denc/task/audio/block_assembly.h"

namespace vimo::v3denc::v1::task::audio {

// All its work happens while jobs are appended: it appends none.
template <size_t I, class T>
class ShiftTask {
 public:
  static constexpr size_t kIndex = I;
  using Config = SpecAlternative<I>;

  void* output() { return &output_; }

  vimo_ReturnCode_t configure(const Config& config, const PortSet&) {
    config_ = config;
    return output_.set_streams(config_.stream_ixs) ? VIMO_RC_OK : VIMO_RC_ERROR;
  }

  vimo_ReturnCode_t append_jobs(std::vector<async::Job>&, const PortSet& ports) {
    const auto items = ports.items(kBlockType<T>);
    const time::Range* range = ports.bound<time::Range>(DataType::TimeRange);
    if (items.empty() || range == nullptr) return VIMO_FAIL(VIMO_RC_ERROR, "no input blocks or no time range bound");
    inputs_.clear();
    for (void* item : items) inputs_.push_back(static_cast<const v1::audio::Block<T>*>(static_cast<BlockOf<T>*>(item)));
    const time::Range shifted{range->start + config_.shift, range->stop + config_.shift, range->sample_rate};
    // The assembly writes every sample of the range (silence before the
    // inputs' start) or fails: nothing of the block before is kept.
    if (!output_.set_range_for_overwrite(shifted))
      return VIMO_FAIL(VIMO_RC_ERROR, "shifted range refused by the output");
    VIMO_RETURN_IF_ERROR(v1::audio::assemble<T>(output_, inputs_, 1));
    if (config_.relabel) {
      if (range->sample_rate != output_.range.sample_rate || range->length() != output_.range.length()) {
        return VIMO_FAIL(VIMO_RC_ERROR, "relabelled input differs in sample rate or length from the output");
      }
      // The current block's time over the samples from `shift` later.
      output_.range = *range;
    }
    return VIMO_RC_OK;
  }

  const BlockOf<T>& block() const { return output_; }

 private:
  Config config_;
  std::vector<const v1::audio::Block<T>*> inputs_;
  BlockOf<T> output_;
};

template <size_t I, class T>
class ExtractStreamsTask {
 public:
  static constexpr size_t kIndex = I;
  using Config = SpecAlternative<I>;

  void* output() { return &output_; }

  vimo_ReturnCode_t configure(const Config& config, const PortSet&) {
    return output_.set_streams(config.stream_ixs) ? VIMO_RC_OK : VIMO_RC_ERROR;
  }

  vimo_ReturnCode_t append_jobs(std::vector<async::Job>& jobs, const PortSet& ports) {
    input_ = ports.bound<BlockOf<T>>(kBlockType<T>);
    if (input_ == nullptr) return VIMO_FAIL(VIMO_RC_ERROR, "no input block bound");
    jobs.push_back(async::make_job<Capture, &run_>(ports_of(I).job_name, Capture{this}));
    return VIMO_RC_OK;
  }

  const BlockOf<T>& block() const { return output_; }

 private:
  struct Capture {
    ExtractStreamsTask* task;
  };
  [[nodiscard]] static bool run_(const Capture& c) {
    ExtractStreamsTask& t = *c.task;
    // The copy writes every output stream over the whole range (or fails).
    if (!t.output_.set_range_for_overwrite(t.input_->range)) return false;
    // And takes the block's and each stream's word length anew: a stream
    // whose wasted low bits change from block to block (a bit-depth
    // reduction's) must not keep the first block's.
    t.output_.bit_depth = 0;
    return t.input_->copy_range_to(t.output_, t.input_->range) == VIMO_RC_OK;
  }

  const BlockOf<T>* input_ = nullptr;
  BlockOf<T> output_;
};

template <size_t I, class T>
class MergeStreamsTask {
 public:
  static constexpr size_t kIndex = I;
  using Config = SpecAlternative<I>;

  void* output() { return &output_; }

  vimo_ReturnCode_t configure(const Config& config, const PortSet& ports) {
    inputs_.clear();
    for (void* item : ports.items(kBlockType<T>)) {
      if (item == nullptr) return VIMO_FAIL(VIMO_RC_ERROR, "an input block port is unbound");
      inputs_.push_back(static_cast<const BlockOf<T>*>(item));
    }
    requested_ = config.stream_ixs;
    std::sort(requested_.begin(), requested_.end());
    if (std::adjacent_find(requested_.begin(), requested_.end()) != requested_.end())
      return VIMO_FAIL(VIMO_RC_ERROR, "a stream is requested twice");
    if (!output_.set_streams(requested_)) return VIMO_FAIL(VIMO_RC_ERROR, "output stream list refused");
    pending_.reserve(requested_.size());
    return VIMO_RC_OK;
  }

  vimo_ReturnCode_t append_jobs(std::vector<async::Job>& jobs, const PortSet&) {
    if (inputs_.empty()) return VIMO_FAIL(VIMO_RC_ERROR, "no input blocks to merge");
    const int32_t depth = inputs_.front()->bit_depth;
    for (const BlockOf<T>* in : inputs_) {
      if (in->bit_depth == 0 || in->bit_depth != depth)
        return VIMO_FAIL(VIMO_RC_ERROR, "input bit depths are 0 or differ");
    }
    output_.bit_depth = depth;
    jobs.push_back(async::make_job<Capture, &run_>(ports_of(I).job_name, Capture{this}));
    return VIMO_RC_OK;
  }

  const BlockOf<T>& block() const { return output_; }

 private:
  struct Capture {
    MergeStreamsTask* task;
  };

  [[nodiscard]] static bool active(const BlockOf<T>& b, uint64_t s) { return s < b.table.size() && b.table[s].active; }

  [[nodiscard]] static bool run_(const Capture& c) { return c.task->merge_(); }

  [[nodiscard]] bool merge_() {
    if (inputs_.empty()) return false;
    const time::Range range = inputs_.front()->range;
    output_.content_end.reset();
    // Every requested stream is copied whole below, or the merge fails.
    if (!output_.set_range_for_overwrite(range)) return false;
    for (uint64_t s : requested_) {
      int carriers = 0;
      for (const BlockOf<T>* in : inputs_) carriers += active(*in, s) ? 1 : 0;
      if (carriers > 1) return false;
    }
    if (requested_.empty()) return merge_nothing_();

    pending_ = requested_;
    const auto n = static_cast<size_t>(range.length());
    for (const BlockOf<T>* in : inputs_) {
      if (in->range != range) return false;
      for (uint64_t s : in->streams) {
        auto it = std::find(pending_.begin(), pending_.end(), s);
        if (it == pending_.end()) continue;
        if (!active(*in, s) || in->table[s].samples.size() < n || output_.table[s].samples.size() < n) return false;
        std::copy_n(in->table[s].samples.begin(), n, output_.table[s].samples.begin());
        // A stream whose wasted low bits were shifted out keeps its own
        // word length: read at the block's, it would come back too quiet.
        const auto& depth = in->table[s].stream_bit_depth;
        if (depth && *depth > output_.bit_depth) return false;
        output_.table[s].stream_bit_depth = depth;
        pending_.erase(it);
        if (pending_.empty()) return true;
      }
    }
    return false;
  }

  // No stream requested: the output marks how far the inputs that carry
  // streams are ready.
  [[nodiscard]] bool merge_nothing_() {
    bool any = false;
    int64_t ready = output_.range.start;
    for (const BlockOf<T>* in : inputs_) {
      if (in->streams.empty()) continue;
      any = true;
      ready = std::max(ready, in->content_end.value_or(in->range.stop));
    }
    if (!any) return false;
    if (ready < output_.range.stop) output_.content_end = ready;
    return true;
  }

  std::vector<const BlockOf<T>*> inputs_;
  std::vector<uint64_t> requested_;
  std::vector<uint64_t> pending_;
  BlockOf<T> output_;
};

using ShiftFloat = ShiftTask<25, float>;
using ShiftInt64 = ShiftTask<26, int64_t>;
using ShiftInt = ShiftTask<27, int32_t>;
using ExtractStreamsFloat = ExtractStreamsTask<16, float>;
using ExtractStreamsInt = ExtractStreamsTask<17, int32_t>;
using MergeStreamsFloat = MergeStreamsTask<18, float>;
using MergeStreamsInt = MergeStreamsTask<19, int32_t>;

}  // namespace vimo::v3denc::v1::task::audio
