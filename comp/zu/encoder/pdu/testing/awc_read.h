#pragma once
// Test helper: reads an awc payload back by its layout, the residuals
// through the LDC vector reader, so writers can be checked field by field.

#include <bit>
#include <cstdint>
#include <functional>
#include <vector>

#include "comp/zu/bitstream/reader.h"
#include "comp/zu/encoder/pdu/generation/awc.h"
#include "comp/zu/ldc/value_code.h"
#include "comp/zu/ldc/vector_decode.h"
#include "comp/zu/scale_factor_levels.h"

namespace vimo::zu::encoder::pdu::testing {

struct ParsedAwc {
  uint32_t offset = 0, mode = 0, mode_value = 0, order = 0;
  bool precision_flags = false;  // the extended transparent form
  std::vector<uint32_t> sizes;
  std::vector<std::vector<generation::awc::PcaPair>> pca;  // in list order
  std::vector<uint32_t> depths;                            // mode 2
  // [stream][subblock]; precision holds the read bit, or the default of the
  // bit depth when the payload has no precision bits.
  std::vector<std::vector<generation::awc::SubblockStream>> streams;
};

inline uint32_t awc_width(uint64_t x) { return x <= 1 ? 0 : static_cast<uint32_t>(std::bit_width(x - 1)); }

// N streams of a payload of the given form and factor; `frame_at` gives the
// block's frame for the offset read.
inline bool parse_awc(bitstream::Reader& r, const std::function<generation::awc::Frame(uint32_t)>& frame_at, uint64_t N,
                      bool lossless, uint32_t F, ParsedAwc& out) {
  using namespace generation::awc;
  bool ok = true;
  auto u = [&](uint32_t n) -> uint32_t {
    uint32_t v = 0;
    if (n > 0) ok = ok && r.read_guarded(n, v);
    return v;
  };
  out.offset = u(awc_width(F));
  const Frame frame = frame_at(out.offset);
  const uint32_t V = frame.bit_depth;
  if (lossless) out.mode = u(1) ? 1 + u(1) : 0;
  if (out.mode == 1) out.mode_value = u(awc_width(V)) + 1;
  uint32_t order = u(4);
  if (!lossless && order == 0) {
    out.precision_flags = true;
    order = u(4);
  }
  out.order = order + 1;
  uint64_t n = 0;
  for (bool more = true; more && ok;) {
    n = n * 4 + u(2);
    more = u(1) != 0;
  }
  n += 1;
  const uint64_t L = frame.samples;
  uint64_t sum = 0;
  for (uint64_t j = 0; j + 1 < n && ok; ++j) {
    out.sizes.push_back(u(awc_width(L)) + 1);
    sum += out.sizes.back();
  }
  if (!ok || sum >= L) return false;
  out.sizes.push_back(static_cast<uint32_t>(L - sum));
  out.pca.resize(n);
  if (N >= 2) {
    const ldc::BitWidths pw = ldc::BitWidths::of(N);
    for (uint64_t j = 0; j < n; ++j) {
      if (!u(1)) continue;
      const uint64_t count = u(pw.count_bits) + 1;
      for (uint64_t k = 0; k < count; ++k) {
        PcaPair pair;
        pair.a = u(pw.position_bits);
        pair.b = u(pw.position_bits);
        pair.angle = lossless ? u(6) : u(4) + 1;
        out.pca[j].insert(out.pca[j].begin(), pair);  // written last first
      }
    }
  }
  if (out.mode == 2)
    for (uint64_t i = 0; i < N; ++i) out.depths.push_back(u(awc_width(V)) + 1);
  const uint64_t G = frame.group_length;
  out.streams.assign(N, std::vector<SubblockStream>(n));
  for (uint64_t j = 0; j < n && ok; ++j) {
    ldc::group_sizes::List direct(memory::Manager::heap()), delta(memory::Manager::heap());
    ok = ok && ldc::group_sizes::assign_even(direct, out.sizes[j], j == 0 ? out.order : G, G) &&
         ldc::group_sizes::assign_split_first(delta, {direct.data(), direct.size()});
    for (uint64_t i = 0; i < N && ok; ++i) {
      SubblockStream& ss = out.streams[i][j];
      ss.has_prediction_coefficients = u(1);
      if (ss.has_prediction_coefficients)
        for (uint32_t k = 0; k < out.order; ++k) ss.coefficients.push_back(u(6));
      ss.has_prediction_errors = u(1);
      if (!ss.has_prediction_errors) continue;
      ldc::decoder::VectorContext context{memory::Manager::heap()};
      ss.errors.resize(out.sizes[j]);
      ok = ok && ldc::decoder::decode_vector(r, context, ss.errors, true,
                                             {{direct.data(), direct.size()}, {delta.data(), delta.size()}});
      ss.precision = out.precision_flags ? u(1) : ::vimo::zu::awc::default_precision(V);
      if (!lossless) ss.scale_factor = u(8);
    }
  }
  return ok;
}

}  // namespace vimo::zu::encoder::pdu::testing
