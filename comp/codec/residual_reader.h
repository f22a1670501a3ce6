#pragma once
// Decodes a parsed unit's residuals for the stream decoder, piece by piece:
// Rice-coded codebook indices from the stored index section, each looked up
// in the stored codebook (one component for two-channel groups, a pair for
// three-channel groups).

#include <cstdint>

#include "comp/codec/stream_parser.h"
#include "comp/codec/unit_format.h"

namespace vimo::codec::v3::stream::decoder {

class ResidualReader {
 public:
  // Binds the unit (which must outlive the reads) at its first sample.
  void start(const ChannelUnit& unit);
  // n residuals (n pairs for c = 3) into `out`; nothing for c below 2. False
  // when an index lies outside the codebook or the index bits run out.
  bool read(int32_t* out, uint32_t n);
  // Walks n indices with the same checks, without looking them up.
  bool skip(uint32_t n);

 private:
  bool next_index(uint64_t* index);
  int32_t component(uint64_t entry);

  WordBitReader indices_;
  WordBitReader codebook_;
  uint32_t c_ = 0;
  uint64_t K_ = 0;
  uint32_t k_ = 0;
  uint32_t w_ = 0;
  uint32_t count_ = 0;
  bool adaptive_ = false;
};

}  // namespace vimo::codec::v3::stream::decoder
