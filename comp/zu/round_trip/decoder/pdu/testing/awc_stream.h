#pragma once
// Test and benchmark helper: integer PCM coded into one lossless awc PDU
// with the encoder's own pieces (pair prediction, Q23 linear prediction,
// the PDU writer), and the decoder's side set up to read it back.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "comp/zu/decoder/pdu/awc.h"
#include "comp/zu/decoder/pdu/unit_decoder.h"
#include "comp/zu/encoder/pdu/generation/awc.h"
#include "comp/zu/icp/pair_prediction.h"
#include "comp/zu/lpc/predictor.h"

namespace vimo::zu::decoder::pdu::testing {

struct AwcInput {
  uint32_t sample_rate = 48000;
  uint32_t bit_depth = 16;
  uint32_t order = 8;
  std::vector<uint32_t> subblocks;                            // sizes, adding up to the block
  std::vector<std::vector<int32_t>> pcm;                      // per stream, one block
  std::vector<encoder::pdu::generation::awc::PcaPair> pairs;  // every subblock, applied in list order
  std::vector<uint32_t> stream_depths;                        // empty: all bit_depth (mode 0)
};

// Reflection indexes of a Levinson recursion on the subblock, quantised.
inline std::vector<uint32_t> choose_indexes(const int32_t* x, uint64_t n, uint32_t order) {
  std::vector<double> r(order + 1, 0.0);
  for (uint32_t l = 0; l <= order; ++l)
    for (uint64_t i = l; i < n; ++i) r[l] += static_cast<double>(x[i]) * static_cast<double>(x[i - l]);
  std::vector<uint32_t> out(order, lpc::kZeroIndex);
  if (r[0] <= 0.0) return out;
  std::vector<double> a(order + 1, 0.0), next(order + 1, 0.0);
  double e = r[0];
  for (uint32_t l = 1; l <= order; ++l) {
    double acc = r[l];
    for (uint32_t j = 1; j < l; ++j) acc -= a[j] * r[l - j];
    double k = e > 0.0 ? acc / e : 0.0;
    k = std::clamp(k, -0.995, 0.995);
    const long q = std::lround(8.0 * std::atanh(k)) + 32;
    const uint32_t index = static_cast<uint32_t>(std::clamp<long>(q, 0, 63));
    out[l - 1] = index;
    k = std::tanh((static_cast<double>(index) - 32.0) / 8.0);
    next = a;
    next[l] = k;
    for (uint32_t j = 1; j < l; ++j) next[j] = a[j] - k * a[l - j];
    a = next;
    e *= (1.0 - k * k);
  }
  return out;
}

// The lossless payload of the input: the pairs predicted forward in list
// order, then every stream predicted per subblock.
inline encoder::pdu::generation::awc::Payload make_lossless_payload(const AwcInput& in) {
  using namespace encoder::pdu::generation::awc;
  const uint64_t N = in.pcm.size();
  std::vector<std::vector<int32_t>> x = in.pcm;
  auto depth = [&](uint64_t k) { return in.stream_depths.empty() ? in.bit_depth : in.stream_depths[k]; };
  Payload p;
  p.is_lossless = true;
  p.resample_factor = 1;
  p.lpc_order = in.order;
  p.bit_depth_mode = in.stream_depths.empty() ? 0 : 2;
  uint64_t at = 0;
  for (uint32_t size : in.subblocks) {
    Subblock sub;
    sub.sample_count = size;
    if (N >= 2) sub.pca = in.pairs;
    for (const PcaPair& pair : sub.pca) {
      int64_t m = 0;
      (void)icp::aligned_factor(pair.angle, depth(pair.a), depth(pair.b), m);
      icp::predict(x[pair.a].data() + at, x[pair.b].data() + at, x[pair.b].data() + at, size, m);
    }
    p.subblocks.push_back(std::move(sub));
    at += size;
  }
  for (uint64_t k = 0; k < N; ++k) {
    StreamPart part;
    part.audio_stream_idx = k;
    part.bit_depth = depth(k);
    lpc::lossless::Encoder predictor(in.order);
    predictor.reset_history();
    uint64_t start = 0;
    for (uint32_t size : in.subblocks) {
      SubblockStream ss;
      ss.coefficients = choose_indexes(x[k].data() + start, size, in.order);
      if (!predictor.set_coefficients(ss.coefficients)) ss.coefficients.assign(in.order, lpc::kZeroIndex);
      (void)predictor.set_coefficients(ss.coefficients);
      ss.has_prediction_coefficients = true;
      ss.errors.assign(size, 0);
      (void)predictor.residuals({x[k].data() + start, size}, ss.errors);
      ss.has_prediction_errors = std::any_of(ss.errors.begin(), ss.errors.end(), [](int32_t v) { return v != 0; });
      if (!ss.has_prediction_errors) ss.errors.clear();
      part.subblocks.push_back(std::move(ss));
      start += size;
    }
    p.streams.push_back(std::move(part));
  }
  return p;
}

// PDU payloads one after another on byte boundaries, with the reader's
// zero tail; each element's location is where its payload starts.
struct UnitPayload {
  std::vector<uint8_t> bytes;
  std::vector<uint64_t> starts;

  void add(const uint8_t* data, uint64_t size) {
    starts.push_back(bytes.size() * 8);
    bytes.insert(bytes.end(), data, data + size);
  }
  bitstream::Span span() {
    bytes.resize(bytes.size() + bitstream::Reader::kZeroTail, 0);
    const uint64_t size = bytes.size() - bitstream::Reader::kZeroTail;
    return {bytes.data(), size, bytes.size()};
  }
};

// The payload's bits with the reader's zero tail; empty when the writer
// refuses it.
inline std::vector<uint8_t> write_awc(const encoder::pdu::generation::awc::Payload& payload, uint32_t sample_rate,
                                      uint32_t bit_depth, uint32_t block_size, uint64_t& bits) {
  std::vector<uint64_t> streams;
  for (const auto& s : payload.streams) streams.push_back(s.audio_stream_idx);
  encoder::pdu::generation::awc::PDU pdu(payload, streams, 0);
  encoder::view::View view;
  view.header.sample_rate = sample_rate;
  view.header.bit_depth = static_cast<uint8_t>(bit_depth);
  view.header.block_size = static_cast<uint16_t>(block_size);
  const std::optional<uint64_t> size = pdu.payload_bit_size(view, {});
  if (!size.has_value()) return {};
  schema::BitWriter w;
  if (!pdu.write_payload(w, view, {})) return {};
  bits = w.bit_size();
  std::vector<uint8_t> bytes(w.data(), w.data() + w.byte_size());
  bytes.resize(bytes.size() + bitstream::Reader::kZeroTail, 0);
  return bytes;
}

// One awc PDU of `streams` streams decoded on its own: the result code,
// every stream's samples and bit depth.
struct Decoded {
  vimo_ReturnCode_t rc = VIMO_RC_ERROR;
  std::vector<std::vector<int32_t>> streams;
  std::vector<int32_t> depths;
};

inline Decoded decode_awc(const std::vector<uint8_t>& bytes, uint64_t streams, uint32_t lossless, uint32_t factor,
                          const UnitInfo& info) {
  StreamPool pool;
  Decoded out;
  if (pool.configure(memory::Manager::heap(), 23, info.sample_rate, info.bit_depth, 64) != VIMO_RC_OK) return out;
  std::vector<Element> elements(1);
  elements[0].description = AwcRecord{{0, streams}, lossless, factor};
  elements[0].location = {PduLocation::kBitPosition, 0};
  UnitDecoder decoder;
  const bitstream::Span span{bytes.data(), bytes.size() - bitstream::Reader::kZeroTail, bytes.size()};
  out.rc = decoder.decode(elements, span, info, nullptr, pool);
  for (uint64_t k = 0; k < streams; ++k) {
    AudioStream* s = pool.find_used(k);
    if (s == nullptr) break;
    out.streams.emplace_back(s->ints(), s->ints() + s->sample_count);
    out.depths.push_back(s->bit_depth);
  }
  return out;
}

}  // namespace vimo::zu::decoder::pdu::testing
