#pragma once
// Hands out a parsed unit's residuals for the stream decoder, piece by piece:
// each sample's codebook index looked up in the stored codebook (one
// component for two-channel groups, a pair for three-channel groups).

#include <cstdint>

#include "comp/codec/stream_parser.h"
#include "comp/codec/unit_format.h"

namespace vimo::codec::v3::stream::decoder {

class ResidualReader {
 public:
  // Binds a complete unit (which must outlive the reads) at its first sample.
  void start(const ChannelUnit& unit);
  // The next n residuals (n pairs for c = 3) into `out`; nothing for c below
  // 2. False when the unit has fewer samples left.
  bool read(int32_t* out, uint32_t n);

 private:
  int32_t component(uint64_t entry) const;

  const ChannelUnit* unit_ = nullptr;
  WordBitReader codebook_;
  uint32_t c_ = 0;
  uint64_t K_ = 0;
  uint32_t w_ = 0;
  uint32_t count_ = 0;
};

}  // namespace vimo::codec::v3::stream::decoder
