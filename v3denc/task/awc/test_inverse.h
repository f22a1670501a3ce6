#pragma once
// The decoder's side of the waveform coder, for tests: reading back what the
// coding tasks wrote (LDC vectors, the Q23 predictor, inverse inter-channel
// prediction).

#include <algorithm>
#include <cstdint>
#include <span>
#include <vector>

#include "comp/zu/bitstream/chunked_writer.h"
#include "comp/zu/bitstream/reader.h"
#include "comp/zu/ldc/vector_decode.h"
#include "comp/zu/lpc/predictor.h"

namespace vimo::v3denc::v1::task::testing {

// The packed bits of a writer with the zero tail a reader needs.
struct PackedBits {
  std::vector<uint8_t> bytes;
  uint64_t size = 0;

  explicit PackedBits(const binary::BitWriter& w) : bytes(w.byte_size() + ::vimo::zu::bitstream::Reader::kZeroTail, 0) {
    size = w.byte_size();
    (void)w.copy_to_bytes(bytes.data(), bytes.size());
  }
  ::vimo::zu::bitstream::Reader reader() const {
    ::vimo::zu::bitstream::Reader r;
    (void)r.open({bytes.data(), size, bytes.size()});
    return r;
  }
};

// One LDC-coded residual vector (delta bit first) over the given default
// groups; false when the bits do not decode or are not used up exactly.
inline bool decode_residuals(const binary::BitWriter& bits, std::span<const uint64_t> groups,
                             std::vector<int32_t>& out) {
  PackedBits packed(bits);
  ::vimo::zu::bitstream::Reader r = packed.reader();
  ::vimo::zu::ldc::decoder::VectorContext context(memory::Manager::heap());
  std::vector<uint64_t> delta(groups.begin(), groups.end());
  if (!delta.empty() && delta[0] > 1) {
    delta[0] -= 1;
    delta.insert(delta.begin(), 1);
  }
  if (!::vimo::zu::ldc::decoder::decode_vector(r, context, out, true, {groups, delta})) return false;
  return r.bit_position() == bits.total_bits();
}

// Samples from residuals: x = e + prediction, the history carried along.
inline void restore_lpc(::vimo::zu::lpc::lossless::Encoder& predictor, std::span<const int32_t> e, std::span<int32_t> x,
                        std::vector<int32_t>& history) {
  const uint32_t p = predictor.order();
  const int64_t* a = predictor.coefficients().data();
  for (size_t k = 0; k < e.size(); ++k) {
    history.resize(std::max<size_t>(history.size(), p));
    const int32_t pred = p == 0 ? 0 : ::vimo::zu::lpc::predict_one(a, p, history.data() + history.size() - 1);
    x[k] = static_cast<int32_t>(static_cast<uint32_t>(e[k]) + static_cast<uint32_t>(pred));
    history.push_back(x[k]);
  }
}

}  // namespace vimo::v3denc::v1::task::testing
