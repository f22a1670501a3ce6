/*
 * Builds a payload in two passes: first the subblocks with their sizes and rotation pairs, then
 * the streams, whose error lists take their lengths from those sizes. All random values come from
 * the caller's generator, so the same generator state, shape and header give the same payload, and
 * an added or moved draw changes what follows it.
 */
#pragma once
// Test and benchmark helper: consistent awc payloads for a configuration
// header, with residuals that look like prediction errors.

#include <cstdint>
#include <random>
#include <vector>

#include "comp/zu/encoder/pdu/generation/awc.h"

namespace vimo::zu::encoder::pdu::testing {

struct AwcShape {
  uint64_t streams = 2;
  uint64_t subblocks = 1;
  bool lossless = true;
  uint32_t factor = 1;
  uint32_t offset = 0;
  uint32_t order = 8;
  uint32_t mode = 0;
  uint64_t first_stream = 0;
};

// Subblock sizes add up to the block's samples; every stream predicts and
// carries residuals of a few bits, with occasional gaps.
inline generation::awc::Payload make_awc_payload(const AwcShape& shape, const vimo_zu_schema_ConfigHeader_t& header,
                                                 std::mt19937& rng) {
  using namespace generation::awc;
  Payload p;
  p.is_lossless = shape.lossless;
  p.resample_factor = shape.factor;
  p.resample_offset = shape.offset;
  p.lpc_order = shape.order;
  p.bit_depth_mode = shape.mode;
  p.bit_depth_value = shape.mode == 1 ? header.bit_depth - 1u : 0u;
  const uint64_t B = header.block_size;
  // Rounds up: 2048 samples with factor 3 and offset 0 give 683. An offset at or beyond the block
  // size gives 0.
  const uint64_t L = B > shape.offset ? (B - shape.offset + shape.factor - 1) / shape.factor : 0;
  uint64_t left = L;
  for (uint64_t j = 0; j < shape.subblocks; ++j) {
    const uint64_t rest = shape.subblocks - j - 1;
    // Leaves at least one sample for each later subblock; the last takes the remainder. L must be
    // no smaller than the number of subblocks, or left - rest would reach zero as a divisor.
    const uint64_t size = rest == 0 ? left : 1 + rng() % (left - rest);
    left -= size;
    Subblock sub;
    sub.sample_count = static_cast<uint32_t>(size);
    if (shape.streams >= 2 && rng() % 2 == 0) {
      const uint64_t pairs = 1 + rng() % (shape.streams - 1);
      for (uint64_t k = 0; k < pairs; ++k) {
        const uint64_t a = rng() % shape.streams;
        // The step from a is 1 to streams - 1, so b never equals a.
        const uint64_t b = (a + 1 + rng() % (shape.streams - 1)) % shape.streams;
        sub.pca.push_back(
            {a, b, shape.lossless ? static_cast<uint32_t>(rng() % 64) : 1 + static_cast<uint32_t>(rng() % 16)});
      }
    }
    p.subblocks.push_back(std::move(sub));
  }
  for (uint64_t i = 0; i < shape.streams; ++i) {
    StreamPart stream;
    stream.audio_stream_idx = shape.first_stream + i;
    // Mode 1 gives all streams the payload's depth, mode 2 a random one each, other modes the
    // header's.
    stream.bit_depth = shape.mode == 1   ? p.bit_depth_value
                       : shape.mode == 2 ? 1 + static_cast<uint32_t>(rng() % header.bit_depth)
                                         : header.bit_depth;
    const int32_t spread = 1 + static_cast<int32_t>(rng() % 300);
    for (const Subblock& sub : p.subblocks) {
      SubblockStream ss;
      ss.has_prediction_coefficients = rng() % 5 != 0;
      if (ss.has_prediction_coefficients)
        for (uint32_t k = 0; k < shape.order; ++k) ss.coefficients.push_back(static_cast<uint32_t>(rng() % 64));
      ss.has_prediction_errors = rng() % 7 != 0;
      if (ss.has_prediction_errors) {
        // The draw is made signed before spread is subtracted: a spread of 3 gives -3 to 3.
        for (uint32_t t = 0; t < sub.sample_count; ++t)
          ss.errors.push_back(static_cast<int32_t>(rng() % (2 * spread + 1)) - spread);
        ss.scale_factor = static_cast<uint32_t>(rng() % 256);
      }
      stream.subblocks.push_back(std::move(ss));
    }
    p.streams.push_back(std::move(stream));
  }
  return p;
}

inline std::vector<uint64_t> stream_list(const generation::awc::Payload& p) {
  std::vector<uint64_t> out;
  for (const auto& s : p.streams) out.push_back(s.audio_stream_idx);
  return out;
}

}  // namespace vimo::zu::encoder::pdu::testing
