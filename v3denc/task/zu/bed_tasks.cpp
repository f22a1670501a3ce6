/*
 * Turns the channels of a bed into two kinds of output, a mixed sample block and a bit string.
 * Downmix sizes its output in append_jobs and mixes later in a job, which reads samples and
 * configuration through the pointers bound in configure. Serialize writes its bits during
 * append_jobs itself, so the sample grid must already hold the block's data at that call. In both
 * classes configure comes first, and the output is a member that the next block overwrites.
 */
#include "v3denc/task/zu/bed_tasks.h"

#include <bit>
#include <cmath>

#include "core/std/debug_check.h"

namespace vimo::v3denc::v1::task::zu {

vimo_ReturnCode_t Downmix::configure(const Config& config, const PortSet& ports) {
  config_ = config;
  input_ = ports.bound<v1::audio::BlockFloat>(DataType::AudioBlockFloat);
  zu_config_ = ports.bound<::vimo::zu::schema::ManagedConfig>(DataType::ZuConfig);
  if (input_ == nullptr || zu_config_ == nullptr)
    return VIMO_FAIL(VIMO_RC_ERROR, "no input block or Zu configuration bound");
  StreamIxs outputs;
  for (const auto& p : config.output_map) outputs.push_back(p.stream_ix);
  return output_.set_streams(outputs) ? VIMO_RC_OK : VIMO_RC_ERROR;
}

vimo_ReturnCode_t Downmix::append_jobs(std::vector<async::Job>& jobs, const PortSet&) {
  if (input_ == nullptr || zu_config_ == nullptr)
    return VIMO_FAIL(VIMO_RC_ERROR, "not configured: no input block or Zu configuration");
  // Range and bit depth are taken anew for each block, before the job exists; run_block_ then
  // compares each input's sample count with the output's.
  if (!output_.set_range(input_->range)) return VIMO_FAIL(VIMO_RC_ERROR, "input range refused by the output");
  output_.bit_depth = input_->bit_depth;
  // The job holds a bare pointer to this task, so the task and the two bound objects must stay
  // alive and in place until the job has run.
  jobs.push_back(async::make_job<Capture, &Downmix::run_>(ports_of(kIndex).job_name, Capture{this}));
  return VIMO_RC_OK;
}

bool Downmix::run_(const Capture& capture) { return capture.task->run_block_(); }

bool Downmix::run_block_() {
  const auto* bed = zu_config_->channel_bed(config_.bed_ix);
  // The variant is tested before the cast to 32 bits below, so a huge index cannot wrap into the
  // range 0 to 3.
  if (bed == nullptr || config_.variant_ix > 3) return false;
  uint32_t target = 0;
  for (const auto& p : config_.output_map) {
    // Each id becomes one bit of a 32-bit mask: ids 0 and 1 give 0b11. Shifting by a negative
    // count or by 32 and more is undefined, hence the test first.
    if (p.channel_id < 0 || p.channel_id > 30) return false;
    target |= 1U << p.channel_id;
  }
  const auto variant = static_cast<uint32_t>(config_.variant_ix);
  if (!::vimo::zu::ChannelMix::compute(mix_, bed, variant, target, config_.original_layout) ||
      !mix_.apply_channel_gains(bed, variant))
    return false;
  // The output accumulates: start every block (and every rerun of one) from
  // silence, whatever range the block had before.
  output_.clear_samples();
  // An entry adds one source channel to one target channel, so a target with several sources is
  // their sum. A false return can come after some entries were added; the output counts only when
  // the job succeeds.
  for (const auto& e : mix_.entries) {
    const std::vector<float>* in = nullptr;
    // The first present lookup with this channel id decides. If its stream is inactive or past the
    // table, the search still stops and the block fails below.
    for (const auto& [stream, entry] : config_.channel_lookup) {
      if (!entry.present || entry.channel_id != e.source_channel) continue;
      if (stream < input_->table.size() && input_->table[stream].active) in = &input_->table[stream].samples;
      break;
    }
    // The start value lies past any table, so a target channel without an output fails the same
    // bounds test as a stream index that is too large.
    uint64_t out_stream = UINT64_MAX;
    for (const auto& p : config_.output_map)
      if (p.channel_id == e.target_channel) {
        out_stream = p.stream_ix;
        break;
      }
    if (in == nullptr || out_stream >= output_.table.size() || !output_.table[out_stream].active) return false;
    auto& out = output_.table[out_stream].samples;
    if (in->size() != out.size()) return false;
    // Scales by 2^-23: an entry gain of 8388608 gives the factor 1, and 4194304 gives 0.5.
    const float x = static_cast<float>(static_cast<double>(e.gain) * (1.0 / 8388608.0));
    for (size_t i = 0; i < out.size(); ++i) out[i] = x * (*in)[i] + out[i];
  }
  return true;
}

namespace lfe {

namespace {

namespace pdu = ::vimo::zu::encoder::pdu::generation::lfe;

// Shifting a 64-bit value by 64 or more is undefined, so such widths are answered before the
// shift.
bool fits(uint64_t v, uint32_t bits) { return bits >= 64 || (v >> bits) == 0; }

// The 3-bit index of a carried factor; empty for a factor the PDU cannot carry.
std::optional<uint32_t> factor_index(uint64_t f) {
  switch (f) {
    case 40:
      return 0;
    case 80:
      return 1;
    case 160:
      return 2;
    case 320:
      return 3;
    case 640:
      return 4;
    default:
      return std::nullopt;
  }
}

}  // namespace

int32_t lfe_sample(float x) {
  // NaN would pass through the clamp, and converting it or an out-of-range double to an integer is
  // undefined; hence this test and the clamp before the cast.
  if (std::isnan(x)) return 0;
  const double s = std::trunc(static_cast<double>(x) * 32768.0);
  return static_cast<int32_t>(std::clamp(s, -32768.0, 32767.0));
}

vimo_ReturnCode_t Serialize::configure(const Config& config, const PortSet& ports) {
  config_ = ports.bound<::vimo::zu::schema::ManagedConfig>(DataType::ZuConfig);
  grid_ = ports.bound<data::GridBlock>(DataType::AudioSamples);
  stream_ixs_ = config.stream_ixs;
  return config_ != nullptr && grid_ != nullptr ? VIMO_RC_OK : VIMO_RC_ERROR;
}

vimo_ReturnCode_t Serialize::append_jobs(std::vector<async::Job>&, const PortSet&) {
  bits_.clear();
  bits_.standalone_writes = 0;
  if (config_ == nullptr || grid_ == nullptr)
    return VIMO_FAIL(VIMO_RC_ERROR, "not configured: no configuration or sample grid");
  const vimo_ReturnCode_t rc = write_();
  bits_.standalone_writes = 0;
  return rc;
}

vimo_ReturnCode_t Serialize::write_() {
  if (!bits_.write(2, 3, "lfe.header.asg_type")) return VIMO_FAIL(VIMO_RC_ERROR, "group type not written");
  const uint64_t n = stream_ixs_.size();
  const std::optional<uint32_t> w = config_->audio_stream_ix_bw();
  // Zero streams must be caught before n - 1 is formed, which would wrap. With a width of 2, four
  // streams are written as 3, while five would need the value 4 and are refused.
  if (n == 0 || !w || !fits(n - 1, *w) || !bits_.write(n - 1, *w, "lfe.header.stream_count_ix"))
    return VIMO_FAIL(VIMO_RC_ERROR, "no streams, stream count past the index width, or not written");

  const time::Range& range = grid_->range();
  uint64_t default_factor = 0;
  if (v1::lfe::default_resample_factor(range.sample_rate, default_factor) != VIMO_RC_OK)
    return VIMO_V3DENC_V1_RC_INVALID_SAMPLE_RATE;
  const uint64_t f = grid_->period();
  const bool carried = f != default_factor;
  if (!bits_.write(carried ? 1 : 0, 1, "lfe.header.non_default_resample_factor"))
    return VIMO_FAIL(VIMO_RC_ERROR, "resample flag not written");
  // The index is looked up even when the default factor is in use and no index is written, so a
  // default outside the list is refused too. This also rules out a zero divisor below.
  const std::optional<uint32_t> index = factor_index(f);
  if (!index) return VIMO_FAIL(VIMO_RC_ERROR, "grid period not a resample factor");
  if (carried && !bits_.write(*index, 3, "lfe.header.resample_factor_ix"))
    return VIMO_FAIL(VIMO_RC_ERROR, "resample factor not written");

  // The payload size: two placeholder chunks, rewritten once the payload's
  // length is known; the payload's first field starts a chunk of its own.
  binary::BitWriter::SizeMark size_mark;
  if (!bits_.open_size(size_mark, 8)) return VIMO_FAIL(VIMO_RC_ERROR, "size field not opened");

  // The offset of the first decimated sample: the first grid position, or
  // where the next multiple of f would be when the block holds none.
  const int64_t length = range.stop - range.start;
  if (length < 0 || range.sample_rate > UINT32_MAX)
    return VIMO_FAIL(VIMO_RC_ERROR, "negative block length, or sample rate past 32 bits");
  const auto& positions = grid_->positions();
  const auto F = static_cast<int64_t>(f);
  int64_t offset = 0;
  if (positions.empty()) {
    // With f = 160, a start of 10 gives q = 0, and 0 lies before 10, so next is 160 and the offset
    // 150. A start of -200 gives q = -1, and -160 is already past it: offset 40.
    const int64_t q = range.start / F;  // truncated toward zero
    const int64_t next = (q * F < range.start ? q + 1 : q) * F;
    offset = next - range.start;
  } else {
    offset = positions.front() - range.start;
  }
  if (offset < 0) return VIMO_FAIL(VIMO_RC_ERROR, "first grid position before the block");
  pdu::Payload& p = payload_;
  p.resample_factor = f;
  p.non_default_resample_factor = carried;
  p.resample_offset = static_cast<uint32_t>(std::min<int64_t>(offset, UINT32_MAX));
  p.streams.resize(n);
  for (uint64_t s = 0; s < n; ++s) {
    auto& samples = p.streams[s].samples;
    // The payload is reused from block to block, so old samples must go before either continue
    // below can skip this stream.
    samples.clear();
    if (positions.empty()) continue;
    const uint64_t ix = stream_ixs_[s];
    if (ix >= grid_->table().size()) continue;
    // The grid keeps floats as 32-bit integer words; the bit cast recovers the float, where a
    // numeric conversion would give a different value.
    for (const int32_t word : grid_->table()[ix]) samples.push_back(lfe_sample(std::bit_cast<float>(word)));
  }
  if (!pdu::write_payload_fields(bits_, p, n, static_cast<uint32_t>(range.sample_rate), static_cast<uint64_t>(length)))
    return VIMO_FAIL(VIMO_RC_ERROR, "payload not written");
  if (!bits_.close_size(size_mark)) return VIMO_FAIL(VIMO_RC_ERROR, "size field not closed");
  return VIMO_RC_OK;
}

}  // namespace lfe

}  // namespace vimo::v3denc::v1::task::zu
