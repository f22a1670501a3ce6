/*
 * Turns stored codebook indices back into signed residuals; start() binds a unit and rewinds, and
 * successive read() calls carry on where the last one stopped, so pieces come out in sample order.
 */
#include "comp/codec/residual_reader.h"

namespace vimo::codec::v3::stream::decoder {

void ResidualReader::start(const ChannelUnit& unit) {
  unit_ = &unit;
  codebook_ = WordBitReader(unit.codebook, unit.codebook_bits);
  c_ = unit.c;
  K_ = unit.K;
  w_ = unit.value_bits;
  count_ = 0;
}

int32_t ResidualReader::component(uint64_t entry) const {
  uint32_t raw = 0;
  codebook_.read_at(entry * w_, w_, &raw);
  return sign_magnitude(raw, w_);
}

bool ResidualReader::read(int32_t* out, uint32_t n) {
  if (c_ < 2) return true;
  if (unit_ == nullptr || n > unit_->N - count_) return false;
  const uint16_t* index = unit_->index_values + count_;
  if (c_ == 2) {
    for (uint32_t i = 0; i < n; ++i) out[i] = component(index[i]);
  } else {
    for (uint32_t i = 0; i < n; ++i) {
      out[2 * i] = component(index[i]);
      // The second components follow the K first ones: with K = 4, index 1 pairs entries 1 and 5.
      out[2 * i + 1] = component(K_ + index[i]);
    }
  }
  count_ += n;
  return true;
}

}  // namespace vimo::codec::v3::stream::decoder
