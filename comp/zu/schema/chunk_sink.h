#pragma once
// The schema field codings onto a chunked bit writer, for serialisers whose
// output is a vimo::binary::BitWriter (pre-coded parts are appended chunk by
// chunk, and placeholders can be rewritten later).

#include <cstdint>

#include "comp/zu/schema/bit_writer.h"
#include "comp/zu/schema/chunked_writer.h"

namespace vimo::zu::schema {

class ChunkSink : public FieldCoder<ChunkSink> {
 public:
  explicit ChunkSink(binary::BitWriter& out) : out_(&out) {}

  [[nodiscard]] bool put(uint64_t v, uint32_t n) { return out_->write(v, n); }
  binary::BitWriter& out() { return *out_; }

 private:
  binary::BitWriter* out_;
};

}  // namespace vimo::zu::schema
