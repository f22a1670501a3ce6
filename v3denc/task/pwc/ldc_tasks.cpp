/*
 * Turns quantised spectra, scale factors and bandwidth-extension gains into bit strings, with a
 * search task and a writer task for each. The search binds an LDC facade to a frame's matrix and
 * keeps the chosen parameters with their bit count; the writer binds the same matrix again,
 * applies those parameters and accepts the result only if the size agrees. configure finds the
 * inputs and sizes the outputs, so it must succeed before append_jobs or run can work.
 * Coefficients and gains run one job per stream row, with facades and output rows of their own,
 * while scale factors run as one job. Both sides of a pair share one bind function, so a change of
 * matrix shape reaches search and writer together.
 */
#include "v3denc/task/pwc/ldc_tasks.h"

#include <algorithm>

#include "comp/zu/encoder/pdu/generation/pwc.h"
#include "comp/zu/pwc/band_tables.h"
#include "comp/zu/pwc/bwe.h"
#include "comp/zu/pwc/quantizer.h"
#include "comp/zu/pwc/window_groups.h"

namespace vimo::v3denc::v1::task::zu::pwc::ldc {

namespace {

using ::vimo::zu::ldc::Techniques;

// The block's frame count when each input port is found, else 0: what every
// configure here checks first.
template <typename... In>
uint64_t frames_with(const PortSet& ports, uint64_t block_size, In*&... inputs) {
  // The fold stops at the first input that is not found, so later pointers are then not looked up.
  // A missing input and a block too short for a frame both end as 0, which lets callers test one
  // number.
  const bool found = ((pick_any(ports, inputs) == Pick::Found) && ...);
  return found ? frame_count(block_size) : 0;
}

// One facade and one output row of `frames` per stream row.
template <typename F, typename Row>
void make_rows(std::vector<std::unique_ptr<F>>& facades, std::vector<Row>& rows, uint64_t streams, uint64_t frames) {
  // Clearing first makes a second configure start from new facades and empty results instead of
  // adding rows to the old ones. Each row gets its own facade, so jobs of different rows share no
  // coder state.
  facades.clear();
  rows.clear();
  for (uint64_t r = 0; r < streams; ++r) {
    facades.push_back(std::make_unique<F>());
    rows.emplace_back(frames);
  }
}

// One job per stream row, or one for the whole task, once every input is
// there.
template <typename T, bool (T::*Run)(uint64_t), typename... In>
vimo_ReturnCode_t append_rows(std::vector<async::Job>& jobs, T* task, uint64_t streams, const In*... inputs) {
  // The input pointers stay null until a configure has found them, so this refuses a task that was
  // never configured before a job is added.
  if (((inputs == nullptr) || ...)) return VIMO_RC_ERROR;
  async::append_row_jobs<T, Run>(jobs, ports_of(T::kIndex).job_name, task, streams);
  return VIMO_RC_OK;
}

// Counterpart of append_rows for a task whose run takes no row: it adds a single job that covers
// all frames.
template <typename T, bool (T::*Run)(), typename... In>
vimo_ReturnCode_t append_whole(std::vector<async::Job>& jobs, T* task, const In*... inputs) {
  if (((inputs == nullptr) || ...)) return VIMO_RC_ERROR;
  async::append_task_job<T, Run>(jobs, ports_of(T::kIndex).job_name, task);
  return VIMO_RC_OK;
}

// Writes one frame with the decision Optimize made and checks its size.
template <typename F>
bool write_decision(F& facade, const Decision& d, ::vimo::zu::schema::BitWriter& out) {
  // The writer is reused from pass to pass; without the clear, new bits would follow those of the
  // last pass and the size check below would fail.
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
  // Built once, at the first call; C++ makes the initialisation of a local static thread-safe, so
  // row jobs may get here at the same time.
  static const Techniques t = Techniques::all(0);
  return t;
}

// Binds the facade to frame i of the row: all windows, the coded lines.
bool bind(Facade& facade, const SpectrumArray<int32_t>& q, uint64_t coded_lines, bool short_frame) {
  // coded_lines counts lines per window, not per frame. A long frame of 1 x 1024 with 700 coded
  // lines gives the range rows 0 to 1, columns 0 to 700. An eight-short frame of 8 x 128 has a row
  // stride of 128, so window 3 starts at value 384. The size checks keep the facade inside the
  // values.
  const uint32_t mode = short_frame ? ::vimo::zu::pwc::kShortWindowMode : 0;
  if (q.values.size() < q.windows * q.lines || coded_lines > q.lines) return false;
  return facade.configure(q.values.data(), q.windows, q.lines, static_cast<int64_t>(q.lines),
                          {0, q.windows, 0, coded_lines}, techniques(), ::vimo::zu::pwc::window_groups(mode),
                          ::vimo::zu::pwc::line_groups(mode), 0);
}

// Checks one row of the quantizer's output against the configured frame count, so that the loops
// in both run methods can index streams, coded_lines and short_flags without further tests.
bool frames_match(const Quantizer::MyOutput& q, uint64_t row, uint64_t frames) {
  return row < q.streams.size() && q.streams[row].size() == frames && q.coded_lines.size() == frames &&
         q.short_flags.size() == frames;
}

}  // namespace

vimo_ReturnCode_t Optimize::configure(const Config& config, const PortSet& ports) {
  // The pointer found here is kept and read again by the jobs, so the quantizer's output must
  // outlive them and stay in place.
  frames_ = frames_with(ports, config.block_size, quantized_);
  if (frames_ == 0 || config.stream_ixs.empty()) return VIMO_RC_ERROR;
  config_ = config;
  // A facade per frame of each row, kept from pass to pass: each search of a
  // frame's spectrum starts from what the last one found of its groups.
  const uint64_t streams = config.stream_ixs.size();
  make_rows(facades_, value_.streams, streams, frames_);
  // make_rows has added one facade per row; here they give way to one per row and frame. Two
  // streams of two frames need four, laid out row by row, with recall switched on before the first
  // search.
  facades_.clear();
  for (uint64_t k = 0; k < streams * frames_; ++k) {
    facades_.push_back(std::make_unique<Facade>());
    facades_.back()->recall_groups(true);
  }
  return VIMO_RC_OK;
}

vimo_ReturnCode_t Optimize::append_jobs(std::vector<async::Job>& jobs, const PortSet&) {
  return append_rows<Optimize, &Optimize::run>(jobs, this, config_.stream_ixs.size(), quantized_);
}

bool Optimize::run(uint64_t r) {
  // facades_ and value_.streams are sized together in configure, so a valid row of the one also
  // bounds the index into the other.
  if (quantized_ == nullptr || r >= value_.streams.size() || !frames_match(*quantized_, r, frames_)) return false;
  for (uint64_t i = 0; i < frames_; ++i) {
    Decision& d = value_.streams[r][i];
    // Rows follow each other in the flat list: with two frames, row 1 uses entries 2 and 3. The
    // index must stay the same from pass to pass, or a facade would recall the groups of another
    // frame.
    Facade& f = *facades_[r * frames_ + i];
    if (!bind(f, quantized_->streams[r][i], quantized_->coded_lines[i], quantized_->short_flags[i] == 1) ||
        !f.encode(d.bits))
      return false;
    // The decision takes a share in the parameters, so they live on for the writer whatever
    // becomes of the facade.
    d.params = f.params();
  }
  return true;
}

vimo_ReturnCode_t Serialize::configure(const Config& config, const PortSet& ports) {
  frames_ = frames_with(ports, config.block_size, decisions_, quantized_);
  if (frames_ == 0 || config.stream_ixs.empty() || !task::zu::pick_choice(ports, choice_)) return VIMO_RC_ERROR;
  config_ = config;
  make_rows(facades_, value_.streams, config.stream_ixs.size(), frames_);
  // Until a pass is chosen, a job writes the current inputs.
  inputs_ = {};
  return inputs_.choose(nullptr, decisions_, quantized_) ? VIMO_RC_OK : VIMO_RC_ERROR;
}

vimo_ReturnCode_t Serialize::append_jobs(std::vector<async::Job>& jobs, const PortSet&) {
  // The inputs are chosen when jobs are appended, not in configure, because the choice can differ
  // from pass to pass while the configuration stays.
  if (!inputs_.choose(choice_, decisions_, quantized_))
    return VIMO_FAIL(VIMO_RC_ERROR, "coefficient decisions or lines missing, not saved, or no saved pass to write");
  // A pass that is not to be written is a success without jobs; value_ then keeps what it held
  // before.
  if (!inputs_.writes()) return VIMO_RC_OK;
  return append_rows<Serialize, &Serialize::run>(jobs, this, config_.stream_ixs.size(), inputs_.a, inputs_.b);
}

bool Serialize::run(uint64_t r) {
  // Reads go through inputs_ and not through decisions_ and quantized_, since a saved pass may be
  // the one to write. Both halves must come from the same pass, or the bit counts disagree.
  const Optimize::MyOutput* decisions = inputs_.a;
  const Quantizer::MyOutput* quantized = inputs_.b;
  if (decisions == nullptr || quantized == nullptr || r >= facades_.size() || !frames_match(*quantized, r, frames_) ||
      r >= decisions->streams.size() || decisions->streams[r].size() != frames_)
    return false;
  for (uint64_t i = 0; i < frames_; ++i) {
    // One facade per row is enough here: nothing is recalled between frames, as each is bound anew
    // and takes its parameters from the decision.
    Facade& f = *facades_[r];
    if (!bind(f, quantized->streams[r][i], quantized->coded_lines[i], quantized->short_flags[i] == 1) ||
        !write_decision(f, decisions->streams[r][i], value_.streams[r][i]))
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
  // Built at the first call and shared by search and writer, so both configure their facade with
  // the same set.
  static const Techniques t = ::vimo::zu::encoder::pdu::generation::pwc::scale_factor_techniques(
      ::vimo::zu::encoder::view::PerformanceType::maximum_efficiency);
  return t;
}

// Binds the facade to the bands that the coded lines reach. At 48 kHz and resolution 1, for
// example, 700 coded lines give 49 columns of a long frame's 50 bands; the stride stays 50, as the
// indices are stored for all bands.
bool bind(Facade& facade, const CodedFrame& f, uint64_t coded_lines, uint64_t sample_rate, int64_t resolution) {
  const uint64_t rows[] = {1, 1};
  const uint64_t bands = f.bands;
  // rows has two entries, one per possible scale-factor group, so a larger group count would make
  // the span below run past its end.
  if (f.groups == 0 || f.groups > 2) return false;
  const auto view =
      ::vimo::zu::pwc::scale_factor_view(coded_lines, sample_rate, static_cast<int32_t>(resolution), f.short_flag == 1);
  // The view is derived from the line count and the frame type, the shape comes from the data;
  // they must agree before the view's range is used on the indices.
  if (view.rows != f.groups || view.columns > f.bands || f.indices.size() < f.groups * f.bands) return false;
  return facade.configure(
      f.indices.data(), f.groups, f.bands, static_cast<int64_t>(f.bands),
      {view.first_row, view.first_row + view.rows, view.first_column, view.first_column + view.columns}, techniques(),
      {rows, f.groups}, {&bands, 1}, 0);
}

}  // namespace

vimo_ReturnCode_t Optimize::configure(const Config& config, const PortSet& ports) {
  frames_ = frames_with(ports, config.block_size, scale_factors_, quantized_);
  // A rate and resolution without a band layout are refused here, before bind asks for a view of
  // them.
  if (frames_ == 0 || !has_band_layout(config.sample_rate, config.resolution)) return VIMO_RC_ERROR;
  config_ = config;
  value_.frames.assign(frames_, {});
  value_.coded.assign(frames_, {});
  return VIMO_RC_OK;
}

vimo_ReturnCode_t Optimize::append_jobs(std::vector<async::Job>& jobs, const PortSet&) {
  return append_whole<Optimize, &Optimize::run>(jobs, this, scale_factors_, quantized_);
}

// Copies each frame's indices into their coded form, then searches that copy. The writer binds the
// same copy, so later changes to the input scale factors do not reach it.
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
      // The range is tested before the cast, as a negative value would turn into a huge unsigned
      // one. 0 to 256 pass, with 256 stored as 255; 257 fails the whole job.
      if (v < 0 || v > ::vimo::zu::pwc::kSilentBandIndex) return false;
      out.indices[k] = static_cast<uint32_t>(::vimo::zu::pwc::coded_index(v));
    }
    Decision& d = value_.frames[i];
    // The single facade is rebound for each frame, so the bit count and parameters must be taken
    // before the loop goes on.
    if (!bind(facade_, out, quantized_->coded_lines[i], config_.sample_rate, config_.resolution) ||
        !facade_.encode(d.bits))
      return false;
    d.params = facade_.params();
  }
  return true;
}

vimo_ReturnCode_t Serialize::configure(const Config& config, const PortSet& ports) {
  frames_ = frames_with(ports, config.block_size, decisions_, quantized_);
  if (frames_ == 0 || !has_band_layout(config.sample_rate, config.resolution) || !task::zu::pick_choice(ports, choice_))
    return VIMO_RC_ERROR;
  config_ = config;
  value_.frames.clear();
  value_.frames.resize(frames_);
  // Until a pass is chosen, the job writes the current inputs.
  inputs_ = {};
  // Only the line counts are passed on, not the whole quantizer output: the indices travel with
  // the decisions. The pointer is known to be set, since frames_ is not 0.
  return inputs_.choose(nullptr, decisions_, &quantized_->coded_lines) ? VIMO_RC_OK : VIMO_RC_ERROR;
}

vimo_ReturnCode_t Serialize::append_jobs(std::vector<async::Job>& jobs, const PortSet&) {
  // Before a successful configure quantized_ may be null, and the address of a member must not be
  // formed through it; passing null on lets choose refuse.
  if (!inputs_.choose(choice_, decisions_, quantized_ == nullptr ? nullptr : &quantized_->coded_lines))
    return VIMO_FAIL(VIMO_RC_ERROR, "scale factor decisions or lines missing, not saved, or no saved pass to write");
  if (!inputs_.writes()) return VIMO_RC_OK;
  return append_whole<Serialize, &Serialize::run>(jobs, this, inputs_.a, inputs_.b);
}

bool Serialize::run() {
  const Optimize::MyOutput* decisions = inputs_.a;
  const std::vector<uint64_t>* lines = inputs_.b;
  // Both lists of the decisions are checked, as bind reads coded and write_decision reads frames.
  if (decisions == nullptr || lines == nullptr || decisions->frames.size() != frames_ ||
      decisions->coded.size() != frames_ || lines->size() != frames_)
    return false;
  for (uint64_t i = 0; i < frames_; ++i) {
    if (!bind(facade_, decisions->coded[i], (*lines)[i], config_.sample_rate, config_.resolution) ||
        !write_decision(facade_, decisions->frames[i], value_.frames[i]))
      return false;
  }
  return true;
}

}  // namespace scale_factors

namespace bwe {

namespace {

// Every technique; absolute gains are always coded as two-dimensional
// differences (direction 1, then 0), differential gains may also stay raw.
const Techniques& techniques(bool differential) {
  static const Techniques absolute = Techniques::all(4);
  static const Techniques signed_raw = Techniques::all(1);
  return differential ? signed_raw : absolute;
}

// A row is differential in a frame when some pair names it second. A pair (0, 1) makes row 1
// differential and leaves row 0 absolute.
bool is_differential(const BWEdiff::MyOutput& in, uint64_t frame, uint64_t row) {
  const auto& pairs = in.diff_pairs[frame];
  return std::any_of(pairs.begin(), pairs.end(), [row](const IxPair& p) { return p.second == row; });
}

// Binds the facade to the frame's gains: one row per window, one column per
// coded band, one row group per window.
template <typename F>
bool bind(F& facade, const vimo_zu_bwe_Data_t& record, bool short_frame, bool differential) {
  // The shape is worked out from the frame type and the record's band settings, and the record's
  // own matrix must match it exactly. The stride equals the column count, so the gains have to lie
  // without gaps.
  const uint64_t rows = short_frame ? 8 : 1;
  const uint64_t columns = ::vimo::zu::pwc::remaining_values(record.resolution, short_frame, record.first_band);
  const auto& g = record.gains;
  if (columns == 0 || g.rows != rows || g.cols != columns || g.count < rows * columns || g.data == nullptr)
    return false;
  // Sized for the eight rows of a short frame; a long frame passes just the first entry, as the
  // span's length is rows.
  const uint64_t row_groups[8] = {1, 1, 1, 1, 1, 1, 1, 1};
  return facade.configure(g.data, rows, columns, static_cast<int64_t>(columns), {0, rows, 0, columns},
                          techniques(differential), {row_groups, rows}, {&columns, 1}, 0);
}

bool frames_fit(const BWEdiff::MyOutput& in, uint64_t row, uint64_t frames) {
  return row < in.parameters.size() && in.parameters[row].size() == frames && in.diff_pairs.size() == frames;
}

}  // namespace

vimo_ReturnCode_t Optimize::configure(const Config& config, const PortSet& ports) {
  frames_ = frames_with(ports, config.block_size, input_, windows_);
  if (frames_ == 0) return VIMO_RC_ERROR;
  config_ = config;
  make_rows(facades_, value_.streams, config.stream_ixs.size(), frames_);
  return VIMO_RC_OK;
}

vimo_ReturnCode_t Optimize::append_jobs(std::vector<async::Job>& jobs, const PortSet&) {
  return append_rows<Optimize, &Optimize::run>(jobs, this, config_.stream_ixs.size(), input_, windows_);
}

bool Optimize::run(uint64_t r) {
  if (input_ == nullptr || windows_ == nullptr || !frames_fit(*input_, r, frames_) ||
      windows_->window_types.size() != frames_ || r >= facades_.size() || r >= value_.streams.size())
    return false;
  for (uint64_t j = 0; j < frames_; ++j) {
    Choice& choice = value_.streams[r][j];
    const vimo_zu_bwe_Data_t& record = input_->parameters[r][j];
    // Starts from an empty choice so that a frame without gains does not keep the decision of an
    // earlier pass.
    choice = Choice{};
    choice.short_frame = windows_->window_types[j] == kEightShort;
    choice.differential = is_differential(*input_, j, r);
    // Powers have no coding here.
    if (has_powers(record)) return false;
    if (!has_gains(record)) continue;
    choice.has_data = true;
    Decision& d = choice.decision;
    // The two facades differ in type, signed and plain, so the parameters fit just the kind that
    // made them. The flag stored in the choice tells the writer which one to use.
    if (choice.differential) {
      SignedFacade& f = facades_[r]->differential;
      if (!bind(f, record, choice.short_frame, true) || !f.encode(d.bits)) return false;
      d.params = f.params();
    } else {
      PlainFacade& f = facades_[r]->absolute;
      if (!bind(f, record, choice.short_frame, false) || !f.encode(d.bits)) return false;
      d.params = f.params();
    }
  }
  return true;
}

vimo_ReturnCode_t Serialize::configure(const Config& config, const PortSet& ports) {
  frames_ = frames_with(ports, config.block_size, decisions_, input_);
  if (frames_ == 0 || config.stream_ixs.empty()) return VIMO_RC_ERROR;
  config_ = config;
  make_rows(facades_, value_.streams, config.stream_ixs.size(), frames_);
  return VIMO_RC_OK;
}

vimo_ReturnCode_t Serialize::append_jobs(std::vector<async::Job>& jobs, const PortSet&) {
  return append_rows<Serialize, &Serialize::run>(jobs, this, config_.stream_ixs.size(), decisions_, input_);
}

bool Serialize::run(uint64_t r) {
  if (decisions_ == nullptr || input_ == nullptr || !frames_fit(*input_, r, frames_) || r >= facades_.size() ||
      r >= decisions_->streams.size() || decisions_->streams[r].size() != frames_ || r >= value_.streams.size())
    return false;
  for (uint64_t j = 0; j < frames_; ++j) {
    Bits& out = value_.streams[r][j];
    const vimo_zu_bwe_Data_t& record = input_->parameters[r][j];
    // Emptied before any test, so a frame without gains leaves no bits of an earlier pass behind.
    out.has_data = false;
    out.bits.clear();
    if (has_powers(record)) return false;
    if (!has_gains(record)) continue;
    const Choice& choice = decisions_->streams[r][j];
    // The choice must have been made for these gains, coded the same way.
    if (!choice.has_data || choice.differential != is_differential(*input_, j, r)) return false;
    out.has_data = true;
    // bind has to come first on either branch, because write_decision writes the matrix bound
    // last. The window shape comes from the choice, so this task needs no window input.
    const bool written = choice.differential ? bind(facades_[r]->differential, record, choice.short_frame, true) &&
                                                   write_decision(facades_[r]->differential, choice.decision, out.bits)
                                             : bind(facades_[r]->absolute, record, choice.short_frame, false) &&
                                                   write_decision(facades_[r]->absolute, choice.decision, out.bits);
    if (!written) return false;
  }
  return true;
}

}  // namespace bwe
}  // namespace vimo::v3denc::v1::task::zu::pwc::ldc
