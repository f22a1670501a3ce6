#pragma once
// Test helper: the bits of a schema bit writer opened for reading, with the
// zero tail the reader needs and exactly the written bits left.

#include <cstdint>
#include <vector>

#include "comp/zu/bitstream/reader.h"
#include "comp/zu/schema/bit_writer.h"

namespace vimo::zu::ldc::testing {

struct ReadBack {
  explicit ReadBack(const schema::BitWriter& w) : bytes(w.data(), w.data() + w.byte_size()) {
    const uint64_t size = bytes.size();
    bytes.resize(size + bitstream::Reader::kZeroTail, 0);
    (void)reader.open({bytes.data(), size, bytes.size()});
    reader.bits_left = static_cast<int32_t>(w.bit_size());
  }
  std::vector<uint8_t> bytes;
  bitstream::Reader reader;
};

}  // namespace vimo::zu::ldc::testing
