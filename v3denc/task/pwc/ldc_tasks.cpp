#include "v3denc/task/pwc/ldc_tasks.h"

#include <algorithm>

#include "comp/zu/encoder/pdu/generation/pwc.h"
#include "comp/zu/pwc/band_tables.h"
#include "comp/zu/pwc/quantizer.h"
#include "comp/zu/pwc/window_groups.h"

namespace vimo::v3denc::v1::task::zu::pwc::ldc {

namespace {

using ::vimo::zu::ldc::Techniques;
using ::vimo::zu::ldc::matrix::Constraints;

bool assign_groups(Constraints& c, std::span<const uint64_t> rows, std::span<const uint64_t> columns) {
  c.truncatable = 0;
  if (!c.raw_row_groups.resize(rows.size()) || !c.raw_column_groups.resize(columns.size())) return false;
  std::copy(rows.begin(), rows.end(), c.raw_row_groups.data());
  std::copy(columns.begin(), columns.end(), c.raw_column_groups.data());
  return true;
}

// Writes one frame with the decision Optimize made and checks its size.
template <typename F>
bool write_decision(F& facade, const Decision& d, ::vimo::zu::schema::BitWriter& out) {
  out.clear();
  if (!facade.set_params(d.params) || !facade.write(out)) return false;
  return out.bit_size() == d.bits;
}

}  // namespace

namespace mdct_coefficients {

namespace {

// Every technique; raw values only, so a spectrum is never coded as
// differences.
const Techniques& techniques() {
  static const Techniques t = Techniques::all(0);
  return t;
}

// Binds the facade to frame i of the row: all windows, the coded lines.
bool bind(Facade& facade, const SpectrumArray<int32_t>& q, uint64_t coded_lines, bool short_frame) {
  const uint32_t mode = short_frame ? ::vimo::zu::pwc::kShortWindowMode : 0;
  Constraints c;
  if (!assign_groups(c, ::vimo::zu::pwc::window_groups(mode), ::vimo::zu::pwc::line_groups(mode))) return false;
  if (q.values.size() < q.windows * q.lines || coded_lines > q.lines) return false;
  return facade.configure(q.values.data(), q.windows, q.lines, static_cast<int64_t>(q.lines),
                          {0, q.windows, 0, coded_lines}, techniques(), c);
}

bool frames_match(const Quantizer::MyOutput& q, uint64_t row, uint64_t frames) {
  return row < q.streams.size() && q.streams[row].size() == frames && q.coded_lines.size() == frames &&
         q.short_flags.size() == frames;
}

}  // namespace

vimo_ReturnCode_t Optimize::configure(const Config& config, const PortSet& ports) {
  frames_ = frame_count(config.block_size);
  if (pick_any(ports, quantized_) != Pick::Found || frames_ == 0 || config.stream_ixs.empty()) return VIMO_RC_ERROR;
  config_ = config;
  facades_.clear();
  for (uint64_t r = 0; r < config.stream_ixs.size(); ++r) facades_.push_back(std::make_unique<Facade>());
  value_.streams.assign(config.stream_ixs.size(), std::vector<Decision>(frames_));
  return VIMO_RC_OK;
}

vimo_ReturnCode_t Optimize::append_jobs(std::vector<async::Job>& jobs, const PortSet&) {
  if (quantized_ == nullptr) return VIMO_RC_ERROR;
  for (uint64_t r = 0; r < config_.stream_ixs.size(); ++r)
    jobs.push_back(async::make_job<Capture, &run_>(ports_of(kIndex).job_name, Capture{this, r}));
  return VIMO_RC_OK;
}

bool Optimize::run(uint64_t r) {
  if (quantized_ == nullptr || r >= facades_.size() || !frames_match(*quantized_, r, frames_)) return false;
  for (uint64_t i = 0; i < frames_; ++i) {
    Decision& d = value_.streams[r][i];
    Facade& f = *facades_[r];
    if (!bind(f, quantized_->streams[r][i], quantized_->coded_lines[i], quantized_->short_flags[i] == 1) ||
        !f.encode(d.bits))
      return false;
    d.params = f.params();
  }
  return true;
}

vimo_ReturnCode_t Serialize::configure(const Config& config, const PortSet& ports) {
  frames_ = frame_count(config.block_size);
  if (pick_any(ports, decisions_) != Pick::Found || pick_any(ports, quantized_) != Pick::Found || frames_ == 0 ||
      config.stream_ixs.empty())
    return VIMO_RC_ERROR;
  config_ = config;
  facades_.clear();
  value_.streams.clear();
  for (uint64_t r = 0; r < config.stream_ixs.size(); ++r) {
    facades_.push_back(std::make_unique<Facade>());
    value_.streams.emplace_back(frames_);
  }
  return VIMO_RC_OK;
}

vimo_ReturnCode_t Serialize::append_jobs(std::vector<async::Job>& jobs, const PortSet&) {
  if (decisions_ == nullptr || quantized_ == nullptr) return VIMO_RC_ERROR;
  for (uint64_t r = 0; r < config_.stream_ixs.size(); ++r)
    jobs.push_back(async::make_job<Capture, &run_>(ports_of(kIndex).job_name, Capture{this, r}));
  return VIMO_RC_OK;
}

bool Serialize::run(uint64_t r) {
  if (decisions_ == nullptr || quantized_ == nullptr || r >= facades_.size() ||
      !frames_match(*quantized_, r, frames_) || r >= decisions_->streams.size() ||
      decisions_->streams[r].size() != frames_)
    return false;
  for (uint64_t i = 0; i < frames_; ++i) {
    Facade& f = *facades_[r];
    if (!bind(f, quantized_->streams[r][i], quantized_->coded_lines[i], quantized_->short_flags[i] == 1) ||
        !write_decision(f, decisions_->streams[r][i], value_.streams[r][i]))
      return false;
  }
  return true;
}

}  // namespace mdct_coefficients

namespace scale_factors {

namespace {

// Sparse groups and plain Exp-Golomb codes are left out; rows of an
// eight-short frame may be coded as differences in either direction.
const Techniques& techniques() {
  static const Techniques t = ::vimo::zu::encoder::pdu::generation::pwc::scale_factor_techniques(
      ::vimo::zu::encoder::view::PerformanceType::maximum_efficiency);
  return t;
}

bool bind(Facade& facade, const CodedFrame& f, uint64_t coded_lines, uint64_t sample_rate, int64_t resolution) {
  const uint64_t rows[] = {1, 1};
  const uint64_t bands = f.bands;
  Constraints c;
  if (f.groups == 0 || f.groups > 2 || !assign_groups(c, {rows, f.groups}, {&bands, 1})) return false;
  const uint64_t columns = coded_band_count(coded_lines, sample_rate, resolution, f.short_flag == 1);
  if (columns > f.bands || f.indices.size() < f.groups * f.bands) return false;
  return facade.configure(f.indices.data(), f.groups, f.bands, static_cast<int64_t>(f.bands), {0, f.groups, 0, columns},
                          techniques(), c);
}

}  // namespace

uint64_t coded_band_count(uint64_t coded_lines, uint64_t sample_rate, int64_t resolution, bool short_frame) {
  return ::vimo::zu::pwc::bands_for_lines(coded_lines, sample_rate, static_cast<int32_t>(resolution),
                                          short_frame ? ::vimo::zu::pwc::kShortWindowMode : 0);
}

vimo_ReturnCode_t Optimize::configure(const Config& config, const PortSet& ports) {
  frames_ = frame_count(config.block_size);
  if (pick_any(ports, scale_factors_) != Pick::Found || pick_any(ports, quantized_) != Pick::Found || frames_ == 0)
    return VIMO_RC_ERROR;
  if (!has_band_layout(config.sample_rate, config.resolution)) return VIMO_RC_ERROR;
  config_ = config;
  value_.frames.assign(frames_, {});
  value_.coded.assign(frames_, {});
  return VIMO_RC_OK;
}

vimo_ReturnCode_t Optimize::append_jobs(std::vector<async::Job>& jobs, const PortSet&) {
  if (scale_factors_ == nullptr || quantized_ == nullptr) return VIMO_RC_ERROR;
  jobs.push_back(async::make_job<Capture, &run_>(ports_of(kIndex).job_name, Capture{this}));
  return VIMO_RC_OK;
}

bool Optimize::run() {
  if (scale_factors_ == nullptr || quantized_ == nullptr || scale_factors_->frames.size() != frames_ ||
      quantized_->coded_lines.size() != frames_)
    return false;
  for (uint64_t i = 0; i < frames_; ++i) {
    const auto& in = scale_factors_->frames[i];
    CodedFrame& out = value_.coded[i];
    out.groups = in.indices.windows;
    out.bands = in.indices.lines;
    out.short_flag = in.short_flag;
    out.indices.resize(in.indices.values.size());
    for (uint64_t k = 0; k < out.indices.size(); ++k) {
      const int32_t v = in.indices.values[k];
      if (v < 0 || v > ::vimo::zu::pwc::kSilentBandIndex) return false;
      out.indices[k] = static_cast<uint32_t>(::vimo::zu::pwc::coded_index(v));
    }
    Decision& d = value_.frames[i];
    if (!bind(facade_, out, quantized_->coded_lines[i], config_.sample_rate, config_.resolution) ||
        !facade_.encode(d.bits))
      return false;
    d.params = facade_.params();
  }
  return true;
}

vimo_ReturnCode_t Serialize::configure(const Config& config, const PortSet& ports) {
  frames_ = frame_count(config.block_size);
  if (pick_any(ports, decisions_) != Pick::Found || pick_any(ports, quantized_) != Pick::Found || frames_ == 0)
    return VIMO_RC_ERROR;
  if (!has_band_layout(config.sample_rate, config.resolution)) return VIMO_RC_ERROR;
  config_ = config;
  value_.frames.clear();
  value_.frames.resize(frames_);
  return VIMO_RC_OK;
}

vimo_ReturnCode_t Serialize::append_jobs(std::vector<async::Job>& jobs, const PortSet&) {
  if (decisions_ == nullptr || quantized_ == nullptr) return VIMO_RC_ERROR;
  jobs.push_back(async::make_job<Capture, &run_>(ports_of(kIndex).job_name, Capture{this}));
  return VIMO_RC_OK;
}

bool Serialize::run() {
  if (decisions_ == nullptr || quantized_ == nullptr || decisions_->frames.size() != frames_ ||
      decisions_->coded.size() != frames_ || quantized_->coded_lines.size() != frames_)
    return false;
  for (uint64_t i = 0; i < frames_; ++i) {
    if (!bind(facade_, decisions_->coded[i], quantized_->coded_lines[i], config_.sample_rate, config_.resolution) ||
        !write_decision(facade_, decisions_->frames[i], value_.frames[i]))
      return false;
  }
  return true;
}

}  // namespace scale_factors
}  // namespace vimo::v3denc::v1::task::zu::pwc::ldc
