#include "v3denc/task/awc/pair_tasks.h"

#include <algorithm>
#include <bitset>
#include <cmath>
#include <numbers>

#include "comp/zu/icp/pair_prediction.h"
#include "core/std/debug_check.h"
#include "v3denc/task/output_setup.h"

namespace vimo::v3denc::v1::task::zu::pairs {

namespace {

// A Process task handles at most this many streams.
constexpr size_t kMaxStreams = 4096;

template <class Block>
DataType block_type() {
  return std::is_same_v<Block, v1::audio::BlockFloat> ? DataType::AudioBlockFloat : DataType::AudioBlockInt32;
}

}  // namespace

template <size_t I, bool IsFloat>
vimo_ReturnCode_t Angle<I, IsFloat>::configure(const Config& config, const PortSet& ports) {
  input_ = ports.bound<Block>(block_type<Block>());
  subblocks_ = ports.bound<TimeSubblocks>(DataType::TimeSubblocks);
  if (input_ == nullptr || subblocks_ == nullptr) return VIMO_FAIL(VIMO_RC_ERROR, "no input block or subblocks bound");
  // A stream paired with itself would be predicted from itself, and one in
  // two pairs would keep only the later pair's result while both travel to
  // the decoder: neither could be restored.
  std::vector<uint64_t> paired;
  for (const auto& [p, q] : config.pairs) {
    if (p == q || std::find(paired.begin(), paired.end(), p) != paired.end() ||
        std::find(paired.begin(), paired.end(), q) != paired.end())
      return VIMO_FAIL(VIMO_RC_ERROR, "a pair of one stream, or a stream in two pairs");
    paired.push_back(p);
    paired.push_back(q);
  }
  config_ = config;
  return VIMO_RC_OK;
}

template <size_t I, bool IsFloat>
vimo_ReturnCode_t Angle<I, IsFloat>::append_jobs(std::vector<async::Job>& jobs, const PortSet&) {
  if (input_ == nullptr || subblocks_ == nullptr)
    return VIMO_FAIL(VIMO_RC_ERROR, "not configured: no input block or subblocks");
  const auto& list = subblocks_->subblocks();
  value_.subblocks.resize(list.size());
  for (uint64_t j = 0; j < list.size(); ++j) {
    if (list[j].empty()) continue;
    jobs.push_back(async::make_job<Capture, &run_>(ports_of(I).job_name, Capture{this, j}));
  }
  return VIMO_RC_OK;
}

template <size_t I, bool IsFloat>
bool Angle<I, IsFloat>::run_(const Capture& c) {
  Angle& t = *c.task;
  const time::Range& sub = t.subblocks_->subblocks()[c.subblock];
  auto& records = t.value_.subblocks[c.subblock];
  records.clear();
  const StreamIxs& ixs = t.config_.stream_ixs;
  for (const auto& [p, q] : t.config_.pairs) {
    if (p >= ixs.size() || q >= ixs.size()) return false;
    const auto x = t.input_->samples_in(ixs[p], sub);
    const auto y = t.input_->samples_in(ixs[q], sub);
    if (!x.valid || !y.valid) return false;
    std::optional<::vimo::zu::icp::PairChoice> choice;
    if constexpr (IsFloat) {
      const auto pair = ::vimo::zu::pca::angle_of_pair(x.data(), x.size(), y.data(), 1.0);
      choice = ::vimo::zu::pca::choose(t.table_, pair.angle, pair.correlation);
    } else {
      // Align the second stream to the first one's bit depth.
      const int32_t shift = t.input_->stream_property(ixs[p]) - t.input_->stream_property(ixs[q]);
      const auto pair = ::vimo::zu::pca::angle_of_pair(x.data(), x.size(), y.data(), std::ldexp(1.0, shift));
      choice = ::vimo::zu::icp::choose(pair.angle, pair.correlation);
    }
    // The first pair not worth rotating ends the subblock's list.
    if (!choice) break;
    records.push_back(choice->swap ? Rotation{q, p, choice->angle} : Rotation{p, q, choice->angle});
  }
  return true;
}

template <size_t I, bool IsFloat>
vimo_ReturnCode_t Process<I, IsFloat>::configure(const Config& config, const PortSet& ports) {
  input_ = ports.bound<Block>(block_type<Block>());
  subblocks_ = ports.bound<TimeSubblocks>(DataType::TimeSubblocks);
  if (input_ == nullptr || subblocks_ == nullptr) return VIMO_FAIL(VIMO_RC_ERROR, "no input block or subblocks bound");
  if (pick_any(ports, angles_) != Pick::Found || config.stream_ixs.size() > kMaxStreams)
    return VIMO_FAIL(VIMO_RC_ERROR, "angles not bound once, or too many streams");
  stream_ixs_ = config.stream_ixs;
  // A stream of an earlier list may hold samples it was given then.
  unlisted_zero_ = false;
  return VIMO_RC_OK;
}

template <size_t I, bool IsFloat>
vimo_ReturnCode_t Process<I, IsFloat>::append_jobs(std::vector<async::Job>& jobs, const PortSet&) {
  if (input_ == nullptr || subblocks_ == nullptr || angles_ == nullptr)
    return VIMO_FAIL(VIMO_RC_ERROR, "not configured: no input block, subblocks or angles");
  if (!output_.set_streams(input_->streams)) return VIMO_FAIL(VIMO_RC_ERROR, "input stream list refused by the output");
  // Subblocks that tile the block leave no sample of a listed stream
  // unwritten: the output is only sized then, not zeroed first (the builder
  // runs while every worker waits for it). The input streams in no list read
  // zero, as a move to a new range leaves them (a chain codes some of the
  // bed's streams, its block holds them all). Nothing writes them, and a
  // stream newly taken into the block or grown is zero-filled, so they are
  // zeroed once after each configuration, not at every block.
  const bool tiled = subblocks_->complete() && subblocks_->range() == input_->range;
  if (tiled && output_.range.sample_rate == input_->range.sample_rate) {
    VIMO_RETURN_IF_ERROR(size_to_range(output_, input_->range));
  } else if (!output_.set_range(input_->range)) {
    return VIMO_FAIL(VIMO_RC_ERROR, "input range refused by the output");
  }
  if (!unlisted_zero_) {
    for (const uint64_t s : input_->streams) {
      if (std::find(stream_ixs_.begin(), stream_ixs_.end(), s) != stream_ixs_.end()) continue;
      auto& samples = output_.table[s].samples;
      std::fill(samples.begin(), samples.end(), 0);
    }
    unlisted_zero_ = true;
  }
  output_.bit_depth = input_->bit_depth;
  if constexpr (!IsFloat) {
    for (const uint64_t s : input_->streams) {
      if (s >= output_.table.size() || !output_.table[s].active)
        return VIMO_FAIL(VIMO_RC_ERROR, "an input stream is inactive in the output");
      const auto& depth = input_->table[s].stream_bit_depth;
      if (depth && *depth > output_.bit_depth)
        return VIMO_FAIL(VIMO_RC_ERROR, "a stream's bit depth exceeds the output's");
      output_.table[s].stream_bit_depth = depth;
    }
  }
  const auto& list = subblocks_->subblocks();
  if constexpr (!IsFloat) {
    // As many jobs as the coefficients task has, whatever the subblocks.
    for (uint64_t k = 0; k < stream_ixs_.size(); k += 2)
      jobs.push_back(async::make_job<Capture, &run_positions_>(ports_of(I).job_name, Capture{this, k}));
    return VIMO_RC_OK;
  }
  for (uint64_t j = 0; j < list.size(); ++j) {
    if (list[j].empty()) continue;
    jobs.push_back(async::make_job<Capture, &run_>(ports_of(I).job_name, Capture{this, j}));
  }
  return VIMO_RC_OK;
}

template <size_t I, bool IsFloat>
bool Process<I, IsFloat>::run_positions_(const Capture& c) {
  if constexpr (IsFloat) {
    return false;
  } else {
    Process& t = *c.task;
    const auto& list = t.subblocks_->subblocks();
    const StreamIxs& ixs = t.stream_ixs_;
    static const std::vector<Rotation> kNone;
    const uint64_t end = std::min<uint64_t>(c.index + 2, ixs.size());
    for (uint64_t j = 0; j < list.size(); ++j) {
      const time::Range& sub = list[j];
      if (sub.empty()) continue;
      const auto& records = j < t.angles_->subblocks.size() ? t.angles_->subblocks[j] : kNone;
      for (const Rotation& r : records)
        if (r.a >= ixs.size() || r.b >= ixs.size()) return false;
      for (uint64_t k = c.index; k < end; ++k) {
        // The second stream of a record is predicted from both inputs; its
        // reference, like a stream in no record, passes unchanged.
        const auto predicted =
            std::find_if(records.begin(), records.end(), [k](const Rotation& r) { return r.b == k; });
        const auto in = t.input_->samples_in(ixs[k], sub);
        auto out = t.output_.samples_in(ixs[k], sub);
        if (!in.valid || !out.valid || in.size() != out.size()) return false;
        if (predicted == records.end()) {
          std::copy_n(in.data(), in.size(), out.data());
          continue;
        }
        const uint64_t first = ixs[predicted->a];
        const auto in_a = t.input_->samples_in(first, sub);
        if (!in_a.valid || in_a.size() != in.size()) return false;
        int64_t m = 0;
        const auto g = static_cast<uint32_t>(t.input_->stream_property(first));
        const auto h = static_cast<uint32_t>(t.input_->stream_property(ixs[k]));
        if (!::vimo::zu::icp::aligned_factor(predicted->angle, g, h, m)) return false;
        ::vimo::zu::icp::predict(in_a.data(), in.data(), out.data(), in.size(), m);
      }
    }
    return true;
  }
}

template <size_t I, bool IsFloat>
bool Process<I, IsFloat>::run_(const Capture& c) {
  Process& t = *c.task;
  const time::Range& sub = t.subblocks_->subblocks()[c.index];
  const StreamIxs& ixs = t.stream_ixs_;
  // Streams a rotation has written; the others are copied through.
  std::bitset<kMaxStreams> written;
  static const std::vector<Rotation> kNone;
  const auto& records = c.index < t.angles_->subblocks.size() ? t.angles_->subblocks[c.index] : kNone;
  for (const Rotation& r : records) {
    if (r.a >= ixs.size() || r.b >= ixs.size()) return false;
    const uint64_t first = ixs[r.a];
    const uint64_t second = ixs[r.b];
    const auto in_a = t.input_->samples_in(first, sub);
    const auto in_b = t.input_->samples_in(second, sub);
    auto out_a = t.output_.samples_in(first, sub);
    auto out_b = t.output_.samples_in(second, sub);
    if (!in_a.valid || !in_b.valid || !out_a.valid || !out_b.valid) return false;
    const uint64_t n = in_a.size();
    if (in_b.size() != n || out_a.size() != n || out_b.size() != n) return false;
    written.set(r.a);
    written.set(r.b);
    if constexpr (IsFloat) {
      if (!::vimo::zu::pca::rotate(r.angle, in_a.data(), in_b.data(), out_a.data(), out_b.data(), n)) return false;
    } else {
      // The integer task's jobs run by stream positions (run_positions_).
      return false;
    }
  }
  for (uint64_t k = 0; k < ixs.size(); ++k) {
    if (written.test(k)) continue;
    const auto in = t.input_->samples_in(ixs[k], sub);
    auto out = t.output_.samples_in(ixs[k], sub);
    if (!in.valid || !out.valid || in.size() != out.size()) return false;
    std::copy_n(in.data(), in.size(), out.data());
  }
  return true;
}

template class Angle<49, false>;
template class Angle<56, true>;
template class Process<50, false>;
template class Process<57, true>;

}  // namespace vimo::v3denc::v1::task::zu::pairs
