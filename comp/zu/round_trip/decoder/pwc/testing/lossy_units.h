#pragma once
// Test and benchmark helpers: pwc PDUs written by the encoder's writer from
// the encoder's own transform (or from made-up spectra), and a pwc
// controller over its own plan, stream pool and description table.

#include <cmath>
#include <cstdint>
#include <optional>
#include <random>
#include <vector>

#include "comp/zu/decoder/pwc/processor.h"
#include "comp/zu/encoder/pdu/generation/pwc.h"
#include "comp/zu/pwc/band_tables.h"
#include "comp/zu/pwc/quantizer.h"
#include "comp/zu/schema/bit_writer.h"
#include "core/math/transform/mdxt.h"
#include "core/std/debug_check.h"

namespace vimo::zu::decoder::pwc::testing {

namespace enc = encoder::pdu::generation::pwc;

class LossyEncoder {
 public:
  // Streams of `block` samples at the coded rate.
  LossyEncoder(uint32_t rate, uint64_t block, uint64_t streams) : rate_(rate), block_(block), streams_(streams) {
    for (uint64_t k = 0; k < streams; ++k) analyzers_.push_back(zu::pwc::make_mdct_analyzer());
  }

  // One unit of the signals (one vector of `block` samples per stream): the
  // encoder's MDCT, quantised with the finest step; a transient at a sample
  // switches every stream to short windows around it. The PDU's bytes with
  // the reader's zero tail; empty when the writer refuses.
  std::vector<uint8_t> encode(const std::vector<std::vector<float>>& in, std::optional<uint64_t> transient) {
    enc::Payload p = shell();
    modes_.clear();
    filter_bank::lapped_transform::block_switching::details::mdxt::Analysis a;
    std::vector<uint8_t> flags(1024);
    const float step = zu::pwc::quantizer_steps()[kStep];
    for (uint64_t f = 0; f < p.frames.size(); ++f) {
      std::fill(flags.begin(), flags.end(), 0);
      if (transient && *transient / 1024 == f) flags[*transient % 1024] = 1;
      for (uint64_t k = 0; k < streams_; ++k) {
        if (analyzers_[k].analyse(a, {in[k].data() + f * 1024, 1024}, flags) != 1) return {};
        enc::Stream& s = stream(p, f, k, static_cast<uint32_t>(a.mode));
        for (uint64_t i = 0; i < a.rows * a.cols; ++i)
          s.coefficients.data[i] = static_cast<int32_t>(std::lround(a.coefficients[i] / step));
      }
      modes_.push_back(p.frames[f].window_mode);
    }
    return write(p);
  }

  // Random lines below 200 (25 in short windows) in every frame, all frames
  // in `mode`.
  std::vector<uint8_t> encode_random(int mode, uint32_t seed) {
    std::mt19937 rng(seed);
    enc::Payload p = shell();
    for (uint64_t f = 0; f < p.frames.size(); ++f)
      for (uint64_t k = 0; k < streams_; ++k) {
        enc::Stream& s = stream(p, f, k, static_cast<uint32_t>(mode));
        const uint64_t L = s.coefficients.columns;
        for (uint64_t i = 0; i < s.coefficients.data.size(); ++i)
          if (i % L < L / 5) s.coefficients.data[i] = static_cast<int32_t>(rng() % 101) - 50;
      }
    return write(p);
  }
  // Long frames whose lines stop at the extension start (grid 0, band 22)
  // and whose every extension band is replicated and gets noise.
  std::vector<uint8_t> encode_extended(uint32_t seed) {
    std::mt19937 rng(seed);
    enc::Payload p = shell();
    for (uint64_t f = 0; f < p.frames.size(); ++f)
      for (uint64_t k = 0; k < streams_; ++k) {
        enc::Stream& s = stream(p, f, k, 0);
        for (uint64_t i = 0; i < 352; ++i) s.coefficients.data[i] = static_cast<int32_t>(rng() % 101) - 50;
        s.bwe_section = 0;
        s.bwe_first_band = 22;
        s.bwe_first_line = 100;
        s.bwe_end_line = 352;
        s.bwe_gains_level = 2;
        s.bwe_powers_level = 2;
        for (enc::Matrix<int32_t>* m : {&s.bwe_gains, &s.bwe_powers}) {
          m->rows = 1;
          m->columns = 64 - 22;
          m->data.resize(m->columns);
        }
        for (int32_t& v : s.bwe_gains.data) v = 1 + static_cast<int32_t>(rng() % 20);
        for (int32_t& v : s.bwe_powers.data) v = 1 + static_cast<int32_t>(rng() % 5);
      }
    return write(p);
  }

  const std::vector<uint32_t>& last_modes() const { return modes_; }
  uint64_t last_bits() const { return bits_; }

  // Coarse enough to keep payloads small, fine enough for a near-exact
  // round trip.
  static constexpr uint32_t kStep = 20;

 private:
  enc::Payload shell() const {
    enc::Payload p;
    p.group_stream_counts = {streams_};
    p.frames.resize(block_ / 1024);
    return p;
  }
  // The frame's group set up for a window mode, and its stream k zeroed.
  enc::Stream& stream(enc::Payload& p, uint64_t f, uint64_t k, uint32_t mode) {
    enc::Frame& frame = p.frames[f];
    const bool is_short = mode == 1;
    const uint64_t W = is_short ? 8 : 1, L = is_short ? 128 : 1024;
    if (frame.groups.empty()) {
      frame.window_mode = mode;
      enc::Group& g = frame.groups.emplace_back();
      g.band_resolution = 0;
      g.coded_lines = L;
      g.scale_factors.rows = is_short ? 2 : 1;
      g.scale_factors.columns = zu::pwc::band_count(rate_, 0, static_cast<int32_t>(mode));
      g.scale_factors.data.assign(g.scale_factors.rows * g.scale_factors.columns, kStep);
      g.streams.resize(streams_);
    }
    enc::Stream& s = frame.groups[0].streams[k];
    s.audio_stream_idx = k;
    s.coefficients.rows = W;
    s.coefficients.columns = L;
    s.coefficients.data.assign(W * L, 0);
    return s;
  }
  std::vector<uint8_t> write(const enc::Payload& p) {
    std::vector<uint64_t> indexes;
    for (uint64_t k = 0; k < streams_; ++k) indexes.push_back(k);
    enc::PDU pdu(p, indexes, 1);
    encoder::view::View view;
    view.header.sample_rate = rate_;
    view.header.block_size = static_cast<uint16_t>(block_);
    schema::BitWriter w;
    if (!pdu.payload_bit_size(view, {}).has_value() || !pdu.write_payload(w, view, {})) return {};
    bits_ = w.bit_size();
    std::vector<uint8_t> bytes(w.data(), w.data() + w.byte_size());
    bytes.resize(bytes.size() + bitstream::Reader::kZeroTail, 0);
    return bytes;
  }

  uint32_t rate_;
  uint64_t block_;
  uint64_t streams_;
  std::vector<filter_bank::lapped_transform::block_switching::details::mdxt::MdctAnalyzer> analyzers_;
  std::vector<uint32_t> modes_;
  uint64_t bits_ = 0;
};

// A pwc controller of streams [0, n) planned with the given streams in use
// (all by default), with the unit's pool and description table.
struct PwcHarness {
  PwcHarness(uint32_t rate, uint64_t block, uint64_t n, uint8_t continuation, std::vector<bool> used = {})
      : controller(pdu::PwcRecord{{0, n}}), block(block) {
    ctx.info = {rate, 24, static_cast<uint32_t>(block)};
    ctx.manager = memory::Manager::heap();
    ctx.continuation = continuation;
    if (!store.initialize(rate, n)) return;
    ctx.store = &store;
    status = controller.claim_streams(store, ctx);
    if (status != VIMO_RC_OK) return;
    for (uint64_t k = 0; k < n; ++k) store.streams()[k].used = used.empty() || used[k] ? 1 : 0;
    status = controller.update(ctx);
    if (status != VIMO_RC_OK) return;
    status = pool.configure(memory::Manager::heap(), 0, rate, 24, static_cast<uint32_t>(n));
    records.resize(n);
  }

  vimo_ReturnCode_t decode(const std::vector<uint8_t>& bytes) {
    begin_unit();
    if (bytes.size() < bitstream::Reader::kZeroTail)
      return VIMO_FAIL(VIMO_RC_ERROR, "a unit shorter than the reader's zero tail");
    const bitstream::Span span{bytes.data(), bytes.size() - bitstream::Reader::kZeroTail, bytes.size()};
    return controller.bind({pdu::PduLocation::kBitPosition, 0}, span, ctx);
  }
  vimo_ReturnCode_t finish() {
    begin_unit();
    return controller.describe_streams(ctx);
  }

  pdu::UnitContext ctx;
  AssetStore store;
  StreamPool pool;
  std::vector<pdu::ResamplingRecord> records;
  pdu::generation::pwc::Controller controller;
  uint64_t block;
  vimo_ReturnCode_t status = VIMO_RC_ERROR;

 private:
  void begin_unit() {
    pool.reset(static_cast<uint32_t>(block));
    std::fill(records.begin(), records.end(), pdu::ResamplingRecord{});
    ctx.pool = &pool;
    ctx.resampling = records;
  }
};

}  // namespace vimo::zu::decoder::pwc::testing
