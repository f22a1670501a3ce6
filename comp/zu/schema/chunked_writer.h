#pragma once
// vimo::binary::BitWriter: a bit sequence kept as a list of 64-bit chunks,
// each with the number of its low bits in use. Bits run least significant
// first: chunk 0 from bit 0 up, then chunk 1, and packed bytes fill from their
// lowest bit. Keeping chunks instead of bytes gives the length without
// packing, lets a placeholder chunk be rewritten later by a code of another
// length (write_prefixed) without moving any other bit, and lets the sequence
// be cut into byte-aligned parts that several jobs pack at once (split).

#include <cstdint>
#include <string_view>
#include <vector>

#include "core/std/return_code.h"

namespace vimo::zu::schema {
class BitWriter;
}

namespace vimo::binary {

class BitWriter {
 public:
  struct Chunk {
    uint64_t word = 0;  // only the low `used` bits belong to the sequence
    uint64_t used = 0;  // 0 to 64; above 64, a reference (refer_bytes)
  };
  // A chunk of more than 64 bits holds none of them: word is the address
  // of the packed bytes that hold them, from their first bit.
  static bool is_reference(const Chunk& chunk) { return chunk.used > 64; }
  static const uint8_t* reference_data(const Chunk& chunk) {
    return reinterpret_cast<const uint8_t*>(static_cast<uintptr_t>(chunk.word));
  }

  BitWriter() = default;
  explicit BitWriter(bool pack_fields) : pack(pack_fields) {}

  // Appends the low n (0 to 64) bits of value. A value with a bit set at or
  // above bit n is refused and nothing is appended: it would otherwise spill
  // into the fields that follow in the same chunk. The label names the field
  // for diagnostics only.
  [[nodiscard]] bool write(uint64_t value, uint32_t n, std::string_view label = {}) {
    (void)label;
    if (n > 64 || (n < 64 && (value >> n) != 0)) return false;
    const bool join = pack && standalone_writes == 0 && !chunks_.empty() && chunks_.back().used + n <= 64;
    if (!join) chunks_.push_back(Chunk{});
    Chunk& chunk = chunks_.back();
    if (n != 0) chunk.word |= value << chunk.used;
    chunk.used += n;
    if (standalone_writes > 0) --standalone_writes;
    total_bits_ += n;
    return true;
  }
  // Appends the other writer's chunks as they are; the bytes it refers to
  // are copied, so that the copy does not depend on them.
  bool append(const BitWriter& other);
  // Appends a schema writer's content: each whole byte as an 8-bit field,
  // then the partial last byte as one field of its used bits. False when that
  // byte has a bit set beyond them (the whole bytes are appended already).
  [[nodiscard]] bool write_bytes(const zu::schema::BitWriter& bytes, std::string_view label = {});
  // The same bits by reference: one chunk that packing reads the bytes
  // from, where they are, instead of two copies (into chunks, then out of
  // them). The bytes must stay as they are, at the same address, until this
  // writer is cleared; append, split and packing read them. Content of up
  // to kMinReference bits, or with standalone writes pending, is copied as
  // write_bytes does.
  [[nodiscard]] bool refer_bytes(const zu::schema::BitWriter& bytes);
  static constexpr uint64_t kMinReference = 256;
  // Rewrites chunks i and i + 1 with the order-k Exp-Golomb code of v: m
  // one-bits and a zero in chunk i, then k + m suffix bits in chunk i + 1.
  // False when either chunk is missing, k is above 63 or the code does not
  // fit.
  [[nodiscard]] bool write_prefixed(uint64_t i, uint64_t v, uint32_t k);
  // A size field written ahead of the payload it measures: open_size writes
  // two placeholder chunks (the shortest order-k code) and lets the payload's
  // first field start a chunk of its own; close_size rewrites them with the
  // code of the payload's bit count minus 1. False for an empty payload.
  struct SizeMark {
    uint64_t chunk = 0;
    uint64_t start_bits = 0;
    uint32_t k = 0;
  };
  [[nodiscard]] bool open_size(SizeMark& mark, uint32_t k);
  [[nodiscard]] bool close_size(const SizeMark& mark);
  // Drops every chunk (storage kept), zeroes the counts; `pack` stays.
  void clear();
  // Clears every part and shares this writer's bits among them in
  // byte-aligned pieces of equal size (the last takes the rest), each
  // chunk (or piece of a chunk at a part's end) as a chunk of its own. False
  // for no parts.
  [[nodiscard]] bool split(std::vector<BitWriter>& parts) const;
  [[nodiscard]] bool split(BitWriter* parts, uint64_t count) const;
  // A stretch of the sequence: `bits` bits from bit `skip` of chunk `chunk`.
  struct Piece {
    uint64_t chunk = 0;
    uint64_t skip = 0;
    uint64_t bits = 0;
  };
  // The parts split would make, found without copying a chunk: several
  // jobs then pack the pieces of this writer at once (copy_to_bytes), and
  // the writer must not change until they are done. False for no pieces.
  [[nodiscard]] bool cut(Piece* pieces, uint64_t count) const;
  // Packs the bits into out; VIMO_RC_BUFFER_TOO_SMALL, nothing written, when
  // capacity is below ceil(total_bits / 8).
  [[nodiscard]] vimo_ReturnCode_t copy_to_bytes(uint8_t* out, uint64_t capacity) const;
  // Packs a piece the same way, from the first bit of out; VIMO_RC_ERROR
  // (with the bytes up to the end of the sequence written) when the piece
  // reaches past it.
  [[nodiscard]] vimo_ReturnCode_t copy_to_bytes(const Piece& piece, uint8_t* out, uint64_t capacity) const;

  // Where each of `count` ascending bit positions lies: its chunk and the
  // bits of that chunk before it, as cut finds a piece's start (a position
  // at a chunk's end lies in the next chunk that has bits; one at or past
  // the end is {chunk count, 0}). `bits` of each piece is left as it is.
  void locate(const uint64_t* positions, uint64_t count, Piece* pieces) const;

  // Sum of the used bits of all chunks.
  uint64_t total_bits() const { return total_bits_; }
  uint64_t byte_size() const { return (total_bits_ + 7) / 8; }
  const std::vector<Chunk>& chunks() const { return chunks_; }

  // When true, a field may join the last chunk; when false each field takes
  // a chunk of its own.
  bool pack = true;
  // Number of following writes that each start a chunk of their own.
  uint64_t standalone_writes = 0;

 private:
  bool copy_bytes_(const uint8_t* data, uint64_t bits, std::string_view label);

  std::vector<Chunk> chunks_;
  uint64_t total_bits_ = 0;
  uint64_t references_ = 0;  // chunks that refer to bytes
};

// Writers read one after the other as a single bit sequence, none of their
// chunks copied: an access unit is the configuration, the group count and
// every PDU, and its bytes are packed from where those were written, by
// several jobs at once. The writers must not change while the chain is cut
// or packed.
class BitChain {
 public:
  // `bits` bits from bit `offset` of writer `link` (chunk `at.chunk`, bit
  // `at.skip` of it), on into the writers after it.
  struct Piece {
    uint64_t link = 0;
    uint64_t offset = 0;
    BitWriter::Piece at;
    uint64_t bits = 0;
  };

  // Drops every link (storage kept).
  void clear() {
    links_.clear();
    total_bits_ = 0;
  }
  void add(const BitWriter& writer) {
    links_.push_back(&writer);
    total_bits_ += writer.total_bits();
  }

  uint64_t total_bits() const { return total_bits_; }
  uint64_t byte_size() const { return (total_bits_ + 7) / 8; }
  const std::vector<const BitWriter*>& links() const { return links_; }

  // The byte-aligned pieces of equal size (the last takes the rest) that
  // BitWriter::cut gives for the whole sequence. False for no pieces.
  [[nodiscard]] bool cut(Piece* pieces, uint64_t count) const;
  // Packs a piece from the first bit of out: as BitWriter::copy_to_bytes.
  [[nodiscard]] vimo_ReturnCode_t copy_to_bytes(const Piece& piece, uint8_t* out, uint64_t capacity) const;
  [[nodiscard]] vimo_ReturnCode_t copy_to_bytes(uint8_t* out, uint64_t capacity) const;

 private:
  std::vector<const BitWriter*> links_;
  uint64_t total_bits_ = 0;
};

}  // namespace vimo::binary
