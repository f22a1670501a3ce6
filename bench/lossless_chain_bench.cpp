// bench-deps: comp_zu_format comp_zu_tools comp_zu_encoder v3denc pkg:flac
// The lossless waveform chain on one stereo block after another at 48 kHz:
// inter-channel prediction, LPC analysis and residuals, the LDC search and
// serialisation with the residual tasks' settings (raw values, default groups
// of 20 ms after a first group of the order's length), and the awc payload of
// each block as the serialiser task writes it, against the reference lossless
// coder at level 5 on the same audio in the same run. Items are samples per
// channel, so items/s divided by 48000 is channel-seconds per second. The
// counter `size_vs_ref8` is the coded size (the payloads' bits) over the
// reference at level 8.

#include <FLAC/stream_encoder.h>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "comp/zu/encoder/pdu/generation/awc.h"
#include "comp/zu/icp/pair_prediction.h"
#include "comp/zu/ldc/vector_encode.h"
#include "comp/zu/lpc/analyzer.h"
#include "comp/zu/lpc/predictor.h"
#include "comp/zu/schema/chunked_writer.h"

namespace {

constexpr uint64_t kRate = 48000;
constexpr uint64_t kSeconds = 4;
constexpr uint64_t kBlock = 4096;
constexpr uint32_t kOrder = 8;

// Music-like 16-bit stereo: decaying plucked notes with vibrato and
// inharmonic partials over coloured noise, partly shared between channels.
struct Material {
  std::vector<int32_t> left, right;
  Material() : left(kRate * kSeconds), right(kRate * kSeconds) {
    uint32_t seed = 12345;
    auto noise = [&] {
      seed = seed * 1664525U + 1013904223U;
      return static_cast<double>(static_cast<int32_t>(seed)) / 2147483648.0;
    };
    const double notes[] = {220.0, 277.18, 329.63, 440.0, 369.99, 293.66, 246.94, 196.0};
    double lp_l = 0, lp_r = 0;
    for (uint64_t i = 0; i < left.size(); ++i) {
      const double t = static_cast<double>(i) / kRate;
      double l = 0, r = 0;
      for (int v = 0; v < 3; ++v) {
        const double start = std::floor(t * 2 + v / 3.0) / 2 - v / 6.0;
        const double age = t - start;
        const double f = notes[(static_cast<int>(start * 2) + v * 3) & 7] * (1 + 0.003 * std::sin(2 * M_PI * 5 * t));
        double s = 0;
        for (int h = 1; h <= 6; ++h) s += std::sin(2 * M_PI * f * h * (1 + 0.0004 * h * h) * age) / (h * h);
        s *= std::exp(-3 * age);
        l += s * (0.8 - 0.25 * v);
        r += s * (0.3 + 0.25 * v);
      }
      lp_l = 0.97 * lp_l + 0.03 * noise();
      lp_r = 0.97 * lp_r + 0.03 * noise();
      left[i] = static_cast<int32_t>(std::lround(std::clamp(0.3 * l + 0.4 * lp_l, -1.0, 1.0) * 32000));
      right[i] = static_cast<int32_t>(std::lround(std::clamp(0.3 * r + 0.4 * lp_r + 0.1 * lp_l, -1.0, 1.0) * 32000));
    }
  }
};

const Material& material() {
  static const Material m;
  return m;
}

// Bytes the reference coder writes at `level`.
uint64_t reference_bytes(unsigned level) {
  const Material& m = material();
  FLAC__StreamEncoder* encoder = FLAC__stream_encoder_new();
  (void)FLAC__stream_encoder_set_channels(encoder, 2);
  (void)FLAC__stream_encoder_set_bits_per_sample(encoder, 16);
  (void)FLAC__stream_encoder_set_sample_rate(encoder, kRate);
  (void)FLAC__stream_encoder_set_compression_level(encoder, level);
  uint64_t bytes = 0;
  auto write = [](const FLAC__StreamEncoder*, const FLAC__byte[], size_t n, uint32_t, uint32_t,
                  void* data) -> FLAC__StreamEncoderWriteStatus {
    *static_cast<uint64_t*>(data) += n;
    return FLAC__STREAM_ENCODER_WRITE_STATUS_OK;
  };
  (void)FLAC__stream_encoder_init_stream(encoder, write, nullptr, nullptr, nullptr, &bytes);
  std::vector<FLAC__int32> interleaved(2 * kBlock);
  for (uint64_t at = 0; at < m.left.size(); at += kBlock) {
    const uint64_t n = std::min<uint64_t>(kBlock, m.left.size() - at);
    for (uint64_t i = 0; i < n; ++i) {
      interleaved[2 * i] = m.left[at + i];
      interleaved[2 * i + 1] = m.right[at + i];
    }
    (void)FLAC__stream_encoder_process_interleaved(encoder, interleaved.data(), static_cast<uint32_t>(n));
  }
  (void)FLAC__stream_encoder_finish(encoder);
  FLAC__stream_encoder_delete(encoder);
  return bytes;
}

// The chain over the whole material; answers the coded bits.
struct Chain {
  vimo::memory::Manager manager = vimo::memory::Manager::heap();
  vimo::zu::ldc::Optimizer optimizer{manager};
  vimo::zu::ldc::vector::Constraints constraints{manager};
  vimo::zu::ldc::vector::Params params{manager};
  // As the residual tasks search: every option, raw values only.
  vimo::zu::ldc::CodingOptions options = vimo::zu::ldc::CodingOptions::all(0);
  vimo::zu::ldc::BitWriter writer{manager};
  vimo::zu::lpc::lossless::Encoder encoders[2] = {vimo::zu::lpc::lossless::Encoder(kOrder),
                                                  vimo::zu::lpc::lossless::Encoder(kOrder)};
  vimo::zu::lpc::Analyzer analyzer;
  std::vector<int32_t> second = std::vector<int32_t>(kBlock), residual = std::vector<int32_t>(kBlock);
  std::vector<int32_t> quantized;
  uint32_t indices[kOrder];
  // The block's payload and its coded residuals, by stream position.
  vimo::zu::encoder::pdu::generation::awc::Payload payload;
  vimo::binary::BitWriter residual_bits[2];
  vimo::binary::BitWriter pdu;
  const uint64_t positions[2] = {0, 1};

  Chain() {
    payload.lpc_order = kOrder;
    payload.subblocks.resize(1);
    payload.streams.resize(2);
    for (uint64_t c = 0; c < 2; ++c) {
      payload.streams[c].audio_stream_idx = c;
      payload.streams[c].bit_depth = 16;
      payload.streams[c].subblocks.resize(1);
      payload.streams[c].subblocks[0].has_prediction_errors = true;
    }
  }

  uint64_t run() {
    namespace awc = vimo::zu::encoder::pdu::generation::awc;
    const Material& m = material();
    uint64_t bits = 0;
    for (uint64_t at = 0; at < m.left.size(); at += kBlock) {
      const uint64_t n = std::min<uint64_t>(kBlock, m.left.size() - at);
      const int32_t* l = m.left.data() + at;
      const int32_t* r = m.right.data() + at;
      const auto pair = vimo::zu::pca::angle_of_pair(l, n, r, 1.0);
      const auto choice = vimo::zu::icp::choose(pair.angle, pair.correlation);
      const int32_t* streams[2] = {l, r};
      payload.subblocks[0].sample_count = static_cast<uint32_t>(n);
      payload.subblocks[0].pca.clear();
      if (choice) {
        const uint64_t a = choice->swap ? 1 : 0;
        int64_t factor = 0;
        (void)vimo::zu::icp::aligned_factor(choice->angle, 16, 16, factor);
        vimo::zu::icp::predict(streams[a], streams[1 - a], second.data(), n, factor);
        streams[1 - a] = second.data();
        payload.subblocks[0].pca.push_back({a, 1 - a, choice->angle});
      }
      // The residual task's default groups: the order's length, then 20 ms.
      (void)vimo::zu::ldc::group_sizes::assign_even(constraints.raw_groups, n, kOrder, kRate / 50);
      for (int c = 0; c < 2; ++c) {
        if (analyzer.compute(streams[c], n, kOrder) != 0 || !analyzer.quantize(quantized)) return 0;
        for (uint32_t j = 0; j < kOrder; ++j)
          indices[j] = j < quantized.size() ? static_cast<uint32_t>(std::clamp(quantized[j], 0, 63)) : 32;
        if (!encoders[c].set_coefficients(indices)) {
          std::fill(std::begin(indices), std::end(indices), 32U);
          (void)encoders[c].set_coefficients(indices);
        }
        encoders[c].reset_history();
        (void)encoders[c].residuals({streams[c], n}, {residual.data(), n});
        uint64_t coded = 0;
        if (!optimizer.encode(coded, params, {residual.data(), n}, options, constraints)) return 0;
        writer.clear();
        if (!vimo::zu::ldc::vector::write_params({residual.data(), n}, true, params, writer)) return 0;
        residual_bits[c].clear();
        if (!residual_bits[c].write_bytes(writer)) return 0;
        awc::SubblockStream& ss = payload.streams[c].subblocks[0];
        ss.has_prediction_coefficients =
            std::any_of(std::begin(indices), std::end(indices), [](uint32_t i) { return i != 32; });
        ss.coefficients.assign(std::begin(indices), std::end(indices));
        if (!ss.has_prediction_coefficients) ss.coefficients.clear();
      }
      pdu.clear();
      const awc::Frame frame{16, n, kRate / 50};
      if (!awc::write_coded_payload(
              pdu, payload, positions, frame,
              [&](vimo::binary::BitWriter& out, uint64_t i, uint64_t) { return out.append(residual_bits[i]); }))
        return 0;
      bits += pdu.total_bits();
    }
    return bits;
  }
};

void BM_LosslessChain(benchmark::State& state) {
  Chain chain;
  uint64_t bits = 0;
  for (auto _ : state) benchmark::DoNotOptimize(bits = chain.run());
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * material().left.size()));
  state.counters["size_vs_ref8"] = static_cast<double>(bits) / 8.0 / static_cast<double>(reference_bytes(8));
  state.counters["size_vs_ref5"] = static_cast<double>(bits) / 8.0 / static_cast<double>(reference_bytes(5));
}
BENCHMARK(BM_LosslessChain)->Unit(benchmark::kMillisecond);

void BM_ReferenceLevel5(benchmark::State& state) {
  uint64_t bytes = 0;
  for (auto _ : state) benchmark::DoNotOptimize(bytes = reference_bytes(5));
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * material().left.size()));
}
BENCHMARK(BM_ReferenceLevel5)->Unit(benchmark::kMillisecond);

}  // namespace
