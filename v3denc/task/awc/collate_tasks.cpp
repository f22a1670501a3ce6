/*
 * Assembles the per-block record that the waveform writer reads, once for lossless and once for
 * transparent coding. In both variants configure stores pointers to the bound inputs, and
 * append_jobs fills the value on the calling thread through the shared collate function. The
 * variants differ in where the bit depths come from and in whether scale factors exist. Producers
 * must have finished a block before append_jobs runs, and their outputs must stay in place and
 * unchanged while the record is read, because it holds pointers and spans into them.
 */
#include "v3denc/task/awc/collate_tasks.h"

#include "core/std/debug_check.h"

namespace vimo::v3denc::v1::task::zu::awc {

namespace {

template <class T>
const T* entry_of(const std::vector<std::vector<T>>& lists, uint64_t s, uint64_t j) {
  // A stream or subblock beyond the producer's lists gives null, not an error, so a null pointer
  // in the record is a regular outcome.
  return s < lists.size() && j < lists[s].size() ? &lists[s][j] : nullptr;
}

// The subblock records both modes share; `scale_factors` null in lossless
// mode. 1 when a subblock has no rotation list.
vimo_ReturnCode_t collate(const StreamIxs& ixs, const TimeSubblocks& subblocks,
                          const lpc::ComputeErrors::MyOutput& residuals, const task::ldc::Serialize::MyOutput& errors,
                          const std::vector<std::vector<Rotation>>& rotations,
                          const ScaleFactors_MyOutput* scale_factors, SerializeInput& out) {
  const auto& list = subblocks.subblocks();
  // Entries keep the subblock's own position, even around an empty subblock, so index j means the
  // same here as in the producers' lists.
  out.subblocks.resize(list.size());
  for (uint64_t j = 0; j < list.size(); ++j) {
    if (list[j].empty()) continue;
    // A list that exists but is empty passes and means no rotations. The check comes after the
    // skip, so an empty subblock needs no list.
    if (j >= rotations.size()) return VIMO_FAIL(VIMO_RC_ERROR, "a subblock has no rotation list");
    SerializeInput::Subblock& sub = out.subblocks[j];
    sub.length = static_cast<uint64_t>(list[j].length());
    sub.streams.resize(ixs.size());
    for (uint64_t k = 0; k < ixs.size(); ++k) {
      // k is the place in the configured order, s the index in the producers' lists. With streams
      // {2, 0}, record entry 0 is read from producer list 2.
      const uint64_t s = ixs[k];
      SerializeInput::Stream& stream = sub.streams[k];
      stream.coefficients = entry_of(residuals.coefficients, s, j);
      stream.errors = entry_of(errors.streams, s, j);
      stream.residuals = task::ldc::residual_slice(residuals.residuals, s, list[j]);
      const ScaleFactor* sf = scale_factors != nullptr ? entry_of(scale_factors->streams, s, j) : nullptr;
      // The default is assigned explicitly because resize keeps elements of the previous block,
      // whose scale factor would otherwise remain.
      stream.scale_factor = sf != nullptr ? *sf : ScaleFactor{};
    }
    sub.rotations = rotations[j];
  }
  return VIMO_RC_OK;
}

}  // namespace

namespace lossless {

vimo_ReturnCode_t CollateASG::configure(const Config& config, const PortSet& ports) {
  subblocks_ = ports.bound<TimeSubblocks>(DataType::TimeSubblocks);
  if (subblocks_ == nullptr || pick_any(ports, residuals_) != Pick::Found || pick_any(ports, errors_) != Pick::Found ||
      pick_any(ports, angles_) != Pick::Found)
    return VIMO_FAIL(VIMO_RC_ERROR, "no subblocks bound, or residuals, errors or angles not bound once");
  stream_ixs_ = config.stream_ixs;
  return VIMO_RC_OK;
}

vimo_ReturnCode_t CollateASG::append_jobs(std::vector<async::Job>&, const PortSet&) {
  // Completeness is tested per block, not in configure, since the bound subblocks object is
  // refilled between calls.
  if (subblocks_ == nullptr || !subblocks_->complete() || residuals_ == nullptr || errors_ == nullptr ||
      angles_ == nullptr)
    return VIMO_FAIL(VIMO_RC_ERROR, "not configured, or the subblocks are incomplete");
  value_.bit_depths.resize(stream_ixs_.size());
  // Lossless depths can differ between streams, so each comes from its own property in the
  // residual block.
  for (size_t k = 0; k < stream_ixs_.size(); ++k)
    value_.bit_depths[k] = static_cast<uint64_t>(residuals_->residuals.stream_property(stream_ixs_[k]));
  return collate(stream_ixs_, *subblocks_, *residuals_, *errors_, angles_->subblocks, nullptr, value_);
}

}  // namespace lossless

namespace transparent {

vimo_ReturnCode_t CollateASG::configure(const Config& config, const PortSet& ports) {
  config_ = ports.bound<::vimo::zu::schema::ManagedConfig>(DataType::ZuConfig);
  subblocks_ = ports.bound<TimeSubblocks>(DataType::TimeSubblocks);
  if (config_ == nullptr || subblocks_ == nullptr || pick_any(ports, residuals_) != Pick::Found ||
      pick_any(ports, errors_) != Pick::Found || pick_any(ports, angles_) != Pick::Found ||
      pick_any(ports, scale_factors_) != Pick::Found)
    return VIMO_FAIL(
        VIMO_RC_ERROR,
        "no configuration or subblocks bound, or residuals, errors, angles or scale factors not bound once");
  stream_ixs_ = config.stream_ixs;
  return VIMO_RC_OK;
}

vimo_ReturnCode_t CollateASG::append_jobs(std::vector<async::Job>&, const PortSet&) {
  if (config_ == nullptr || subblocks_ == nullptr || !subblocks_->complete() || residuals_ == nullptr ||
      errors_ == nullptr || angles_ == nullptr || scale_factors_ == nullptr)
    return VIMO_FAIL(VIMO_RC_ERROR, "not configured, or the subblocks are incomplete");
  const uint64_t depth = config_->config.header.bit_depth;
  // The depth is read through the pointer at each call, so a configuration holding 0 passes
  // configure and is refused here.
  if (depth == 0) return VIMO_FAIL(VIMO_RC_ERROR, "configuration bit depth of 0");
  value_.bit_depths.assign(stream_ixs_.size(), depth);
  return collate(stream_ixs_, *subblocks_, *residuals_, *errors_, angles_->subblocks, scale_factors_, value_);
}

}  // namespace transparent
}  // namespace vimo::v3denc::v1::task::zu::awc
