#include "comp/codec/residual_reader.h"

namespace vimo::codec::v3::stream::decoder {

void ResidualReader::start(const ChannelUnit& unit) {
  indices_ = WordBitReader(unit.indices, unit.index_bits);
  codebook_ = WordBitReader(unit.codebook, unit.codebook_bits);
  c_ = unit.c;
  K_ = unit.K;
  w_ = unit.value_bits;
  adaptive_ = unit.adaptive_rice();
  k_ = adaptive_ ? 0 : unit.rice_parameter();
  count_ = 0;
}

bool ResidualReader::next_index(uint64_t* index) {
  if (adaptive_ && count_ % 32 == 0 && !indices_.read(3, &k_)) return false;
  ++count_;
  return read_rice(indices_, k_, index) && *index < K_;
}

int32_t ResidualReader::component(uint64_t entry) {
  codebook_.seek(entry * w_);
  uint32_t raw = 0;
  codebook_.read(w_, &raw);
  return sign_magnitude(raw, w_);
}

bool ResidualReader::read(int32_t* out, uint32_t n) {
  if (c_ < 2) return true;
  for (uint32_t i = 0; i < n; ++i) {
    uint64_t index = 0;
    if (!next_index(&index)) return false;
    if (c_ == 2) {
      out[i] = component(index);
    } else {
      out[2 * i] = component(index);
      out[2 * i + 1] = component(K_ + index);
    }
  }
  return true;
}

bool ResidualReader::skip(uint32_t n) {
  if (c_ < 2) return true;
  for (uint32_t i = 0; i < n; ++i) {
    uint64_t index = 0;
    if (!next_index(&index)) return false;
  }
  return true;
}

}  // namespace vimo::codec::v3::stream::decoder
