/*
 * Writes one block's collated record as a bit string: group header, a size field left open, the
 * payload, then the size once it is known. configure keeps pointers to the configuration, the
 * ranges and the record, so these must still be alive when append_jobs runs. append_jobs empties
 * the writer and calls write_, which checks the record as it goes and stops at the first
 * inconsistency. The payload is built in members reused from block to block, so its fields are set
 * or cleared again on every call.
 */
#include "v3denc/task/awc/serialize_task.h"

#include <algorithm>
#include <bit>

#include "comp/zu/schema/audio_stream_group.h"
#include "core/std/debug_check.h"

namespace vimo::v3denc::v1::task::zu::awc {

namespace pdu = ::vimo::zu::encoder::pdu::generation::awc;

namespace {

constexpr uint32_t kZeroCoefficient = 32;  // the index of a zero reflection coefficient

// The width is tested first because shifting a 64-bit value by 64 or more is undefined. With 2
// bits, 3 fits and 4 does not, as 4 >> 2 is 1.
bool fits(uint64_t v, uint32_t bits) { return bits >= 64 || (v >> bits) == 0; }

// The bit-depth mode and its common depth: 2 when the streams differ, 1 when
// they share a depth other than the configuration's, else 0. Streams the
// residual block does not hold (depth 0) take no part.
bool bit_depth_mode(const std::vector<uint64_t>& depths, uint64_t D, bool lossless, uint32_t& mode, uint64_t& lo) {
  // With lo starting at D and hi at 0, a block whose depths are all 0 ends with lo == D and lo >
  // hi, hence mode 0.
  lo = D;
  uint64_t hi = 0;
  for (uint64_t v : depths) {
    if (v == 0) continue;
    lo = std::min(lo, v);
    hi = std::max(hi, v);
  }
  if (hi > D) return false;
  // For D = 24, lossless: {24, 24} gives 0, {16, 16} gives 1 with lo = 16, {16, 20} gives 2. Lossy
  // blocks get 0 whatever their depths, yet a depth above D has already been refused for them too.
  mode = !lossless ? 0 : lo < hi ? 2 : lo != D ? 1 : 0;
  return true;
}

}  // namespace

vimo_ReturnCode_t Serialize::configure(const Config& config, const PortSet& ports) {
  config_ = ports.bound<::vimo::zu::schema::ManagedConfig>(DataType::ZuConfig);
  const auto ranges = ports.items(DataType::TimeRange);
  if (config_ == nullptr || ranges.empty() || ranges.size() > 2 || pick_any(ports, input_) != Pick::Found)
    return VIMO_FAIL(VIMO_RC_ERROR, "no configuration, not one or two time ranges, or input not bound once");
  coding_range_ = static_cast<const time::Range*>(ranges[0]);
  input_range_ = ranges.size() == 2 ? static_cast<const time::Range*>(ranges[1]) : nullptr;
  // With two ranges bound, a null second one is an error; it must not pass for the null that means
  // no decimation.
  if (coding_range_ == nullptr || (ranges.size() == 2 && input_range_ == nullptr))
    return VIMO_FAIL(VIMO_RC_ERROR, "a time range port is unbound");
  is_lossless_ = config.is_lossless;
  return VIMO_RC_OK;
}

vimo_ReturnCode_t Serialize::append_jobs(std::vector<async::Job>&, const PortSet&) {
  bits_.clear();
  bits_.standalone_writes = 0;
  if (config_ == nullptr || coding_range_ == nullptr || input_ == nullptr)
    return VIMO_FAIL(VIMO_RC_ERROR, "not configured: no configuration, range or input");
  return write_();
}

vimo_ReturnCode_t Serialize::write_() {
  const MyInput& in = *input_;
  const uint64_t D = config_->config.header.bit_depth;
  uint32_t mode = 0;
  uint64_t lo = 0;
  if (D == 0 || !bit_depth_mode(in.bit_depths, D, is_lossless_, mode, lo))
    return VIMO_FAIL(VIMO_RC_ERROR, "bit depth of 0 or stream bit depths without a mode");

  // Audio stream group header.
  ::vimo::zu::schema::ChunkSink sink(bits_);
  if (in.subblocks.empty()) return VIMO_FAIL(VIMO_RC_ERROR, "no subblocks");
  const uint64_t N = in.subblocks[0].streams.size();
  const std::optional<uint32_t> index_bits = config_->audio_stream_ix_bw();
  // N is tested for 0 before N - 1 is formed, which would wrap. A 2-bit index holds N - 1 up to 3,
  // so up to four streams.
  if (N == 0 || !index_bits || !fits(N - 1, *index_bits))
    return VIMO_FAIL(VIMO_RC_ERROR, "no streams, or stream count past the index width");
  if (!sink.write_uint(0, 3) || !sink.write_uint(N - 1, *index_bits) || !sink.write_bit(is_lossless_))
    return VIMO_FAIL(VIMO_RC_ERROR, "group header not written");
  uint64_t factor = 1;
  uint64_t offset = 0;
  if (input_range_ != nullptr) {
    if (coding_range_->sample_rate == 0 || input_range_->sample_rate == 0)
      return VIMO_FAIL(VIMO_RC_ERROR, "a time range of sample rate 0");
    // 48000 over 24000 gives 2; an input rate below the coding rate gives 0, which the factor
    // check refuses.
    factor = input_range_->sample_rate / coding_range_->sample_rate;
    // Modulo 2^64: an offset outside 0 .. factor - 1, negative ones
    // included, fails the check below.
    offset = factor * static_cast<uint64_t>(coding_range_->start) - static_cast<uint64_t>(input_range_->start);
  }
  if (factor != 1 && factor != 2 && factor != 4) return VIMO_RC_OUT_OF_RANGE;
  if (!::vimo::zu::schema::write_factor(sink, static_cast<uint32_t>(factor)))
    return VIMO_FAIL(VIMO_RC_ERROR, "rate factor not written");
  if (offset >= factor) return VIMO_FAIL(VIMO_RC_ERROR, "offset not below the rate factor");

  // The payload size: two placeholder chunks, rewritten once the payload's
  // length is known; the payload's first field starts a chunk of its own.
  binary::BitWriter::SizeMark size_mark;
  if (!bits_.open_size(size_mark, 8)) return VIMO_FAIL(VIMO_RC_ERROR, "size field not opened");

  // The payload record.
  pdu::Payload& p = payload_;
  p.is_lossless = is_lossless_;
  p.resample_factor = static_cast<uint32_t>(factor);
  p.resample_offset = static_cast<uint32_t>(offset);
  p.bit_depth_mode = mode;
  p.bit_depth_value = mode == 1 ? static_cast<uint32_t>(lo) : 0;
  if (in.bit_depths.size() != N) return VIMO_FAIL(VIMO_RC_ERROR, "bit depths not one per stream");
  // Order: the common length of the coefficient lists, 1 without any.
  uint64_t order = 0;
  for (const auto& sub : in.subblocks) {
    // The loops further down index streams[k] for every k below N in each subblock and rely on
    // this check.
    if (sub.streams.size() != N) return VIMO_FAIL(VIMO_RC_ERROR, "a subblock's stream count differs");
    for (const auto& st : sub.streams) {
      if (st.coefficients == nullptr) continue;
      if (order != 0 && st.coefficients->size() != order)
        return VIMO_FAIL(VIMO_RC_ERROR, "prediction orders differ between streams");
      order = st.coefficients->size();
      // An empty list would leave order at 0, the mark for no list seen yet, and a later list
      // could then set another length unnoticed.
      if (order == 0) return VIMO_FAIL(VIMO_RC_ERROR, "coefficients of order 0");
    }
  }
  if (order == 0) order = 1;
  if (order > 16) return VIMO_FAIL(VIMO_RC_ERROR, "prediction order above 16");
  p.lpc_order = static_cast<uint32_t>(order);

  const uint64_t S = in.subblocks.size();
  p.subblocks.resize(S);
  for (uint64_t j = 0; j < S; ++j) {
    const auto& sub = in.subblocks[j];
    if (sub.length == 0 || sub.length > UINT32_MAX)
      return VIMO_FAIL(VIMO_RC_ERROR, "subblock length 0 or past 32 bits");
    p.subblocks[j].sample_count = static_cast<uint32_t>(sub.length);
    auto& pca = p.subblocks[j].pca;
    pca.resize(sub.rotations.size());
    for (size_t r = 0; r < pca.size(); ++r) pca[r] = {sub.rotations[r].a, sub.rotations[r].b, sub.rotations[r].angle};
  }
  positions_.resize(N);
  p.streams.resize(N);
  // The record is ordered by subblock and then stream, the payload by stream and then subblock, so
  // j and k swap places here.
  for (uint64_t k = 0; k < N; ++k) {
    positions_[k] = k;
    pdu::StreamPart& stream = p.streams[k];
    stream.audio_stream_idx = k;
    // Mode 2 with D = 24 and depths {16, 0, 20} yields 16, 24 and 20: an absent stream falls back
    // to D. In mode 1 an absent stream gets lo like the rest.
    const uint64_t depth = mode == 0 ? D : mode == 1 ? lo : in.bit_depths[k] != 0 ? in.bit_depths[k] : D;
    stream.bit_depth = static_cast<uint32_t>(depth);
    stream.subblocks.resize(S);
    for (uint64_t j = 0; j < S; ++j) {
      const MyInput::Stream& st = in.subblocks[j].streams[k];
      pdu::SubblockStream& ss = stream.subblocks[j];
      ss.coefficients.clear();
      // A list of only 32s counts as no prediction, though its length still took part in setting
      // the order above. One other value, as in {32, 33}, sends the whole list.
      ss.has_prediction_coefficients =
          st.coefficients != nullptr && std::any_of(st.coefficients->begin(), st.coefficients->end(),
                                                    [](uint32_t c) { return c != kZeroCoefficient; });
      if (ss.has_prediction_coefficients) ss.coefficients.assign(st.coefficients->begin(), st.coefficients->end());
      // A silent scale factor sends no residuals (and no scale factor).
      ss.has_prediction_errors = !st.scale_factor.silent() && st.errors != nullptr;
      ss.scale_factor = is_lossless_ ? 0 : st.scale_factor.code;
      ss.precision.reset();
      if (!is_lossless_) ss.precision = st.scale_factor.precision;
    }
  }

  pdu::Frame frame;
  frame.bit_depth = static_cast<uint32_t>(D);
  frame.samples = static_cast<uint64_t>(std::max<int64_t>(coding_range_->length(), 0));
  // A fiftieth of a second in samples at the coded rate: 960 at 48000, 480 at 24000.
  frame.group_length = coding_range_->sample_rate / 50;
  const bool written =
      pdu::write_coded_payload(bits_, p, positions_, frame, [&](binary::BitWriter& out, uint64_t i, uint64_t j) {
        const ::vimo::zu::schema::BitWriter* coded = in.subblocks[j].streams[i].errors;
        return coded != nullptr && out.refer_bytes(*coded);
      });
  if (!written) return VIMO_FAIL(VIMO_RC_ERROR, "subblock payload not written");
  if (!bits_.close_size(size_mark)) return VIMO_FAIL(VIMO_RC_ERROR, "size field not closed");
  return VIMO_RC_OK;
}

}  // namespace vimo::v3denc::v1::task::zu::awc
