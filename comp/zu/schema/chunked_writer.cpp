#include "comp/zu/schema/chunked_writer.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstring>
#include <iterator>

#include "comp/zu/schema/bit_writer.h"
#include "core/std/debug_check.h"
#include "core/std/vector_clones.h"

namespace vimo::binary {

namespace {

constexpr uint64_t low_mask(uint64_t n) { return n >= 64 ? ~uint64_t{0} : (uint64_t{1} << n) - 1; }

// n (1 to 64) bits from bit `at` of a run of `size` packed bits, none read
// past the run's last byte.
uint64_t run_bits(const uint8_t* data, uint64_t size, uint64_t at, uint64_t n) {
  const uint64_t byte = at >> 3;
  const auto shift = static_cast<uint32_t>(at & 7);
  const uint64_t left = (size + 7) / 8 - byte;
  uint64_t word = 0;
  std::memcpy(&word, data + byte, left >= 8 ? 8 : left);
  word >>= shift;
  // The ninth byte holds the last bits when the field starts inside a byte.
  if (shift + n > 64) word |= uint64_t{data[byte + 8]} << (64 - shift);
  return word & low_mask(n);
}

// count 64-bit words of packed bytes read from bit r (0 to 7) of `from` on:
// word k is the eight bytes from from + 8k shifted down by r, with the low r
// bits of the ninth byte above them. No word depends on the one before, so
// the loop runs as vectors (a carried accumulator does not).
VIMO_VECTOR_CLONES void funnel_words(uint8_t* __restrict out, const uint8_t* __restrict from, uint64_t count,
                                     uint32_t r) {
  for (uint64_t k = 0; k < count; ++k) {
    uint64_t low;
    uint64_t high;
    std::memcpy(&low, from + 8 * k, 8);
    std::memcpy(&high, from + 8 * k + 1, 8);
    const uint64_t word = (low >> r) | (high << (8 - r));
    std::memcpy(out + 8 * k, &word, 8);
  }
}

// Packed bytes read as full chunks, eight bytes each, for inserting a run of
// them at once.
struct WordChunks {
  using iterator_category = std::forward_iterator_tag;
  using value_type = BitWriter::Chunk;
  using difference_type = std::ptrdiff_t;
  using pointer = const BitWriter::Chunk*;
  using reference = BitWriter::Chunk;

  const uint8_t* at;

  BitWriter::Chunk operator*() const {
    uint64_t word;
    std::memcpy(&word, at, 8);
    return {word, 64};
  }
  WordChunks& operator++() {
    at += 8;
    return *this;
  }
  WordChunks operator++(int) {
    const WordChunks before = *this;
    at += 8;
    return before;
  }
  bool operator==(const WordChunks& other) const { return at == other.at; }
};

}  // namespace

bool BitWriter::append(const BitWriter& other) {
  // A cleared writer keeps its storage; growing it to the exact need would
  // take new storage every time a block is a little longer than any before.
  const size_t needed = chunks_.size() + other.chunks_.size();
  if (needed > chunks_.capacity()) chunks_.reserve(std::max(needed, 2 * chunks_.capacity()));
  if (other.references_ == 0) {
    chunks_.insert(chunks_.end(), other.chunks_.begin(), other.chunks_.end());
    total_bits_ += other.total_bits_;
    return true;
  }
  // The copy must not depend on the bytes the other writer refers to: they
  // are copied too, each run after the chunks before it.
  const Chunk* chunk = other.chunks_.data();
  const Chunk* const end = chunk + other.chunks_.size();
  while (chunk != end) {
    const Chunk* plain = chunk;
    uint64_t bits = 0;
    for (; plain != end && !is_reference(*plain); ++plain) bits += plain->used;
    chunks_.insert(chunks_.end(), chunk, plain);
    total_bits_ += bits;
    if (plain == end) break;
    if (!copy_bytes_(reference_data(*plain), plain->used, {})) return false;
    chunk = plain + 1;
  }
  return true;
}

bool BitWriter::write_bytes(const zu::schema::BitWriter& bytes, std::string_view label) {
  return copy_bytes_(bytes.data(), bytes.bit_size(), label);
}

bool BitWriter::refer_bytes(const zu::schema::BitWriter& bytes) {
  const uint64_t bits = bytes.bit_size();
  // A short run costs less copied than looked up again when packing; with
  // standalone writes pending, the bytes go in as the fields they count.
  if (bits <= kMinReference || standalone_writes != 0) return write_bytes(bytes);
  chunks_.push_back(Chunk{reinterpret_cast<uintptr_t>(bytes.data()), bits});
  total_bits_ += bits;
  ++references_;
  return true;
}

bool BitWriter::copy_bytes_(const uint8_t* data, uint64_t bits, std::string_view label) {
  const uint64_t whole = bits / 8;
  // Eight bytes per chunk field when packing: the same bits as eight 8-bit
  // fields, without eight chunk appends.
  uint64_t i = 0;
  if (pack && standalone_writes == 0 && whole >= 8) {
    // The first word joins an empty last chunk as write would; every later
    // one follows a full chunk and takes a chunk of its own.
    uint64_t word;
    std::memcpy(&word, data, 8);
    if (!write(word, 64, label)) return false;
    const uint64_t words = whole / 8;
    const size_t needed = chunks_.size() + words - 1;
    if (needed > chunks_.capacity()) chunks_.reserve(std::max(needed, 2 * chunks_.capacity()));
    // One insert of the whole run: a push per word would store the vector's
    // end back to memory at every word.
    chunks_.insert(chunks_.end(), WordChunks{data + 8}, WordChunks{data + words * 8});
    i = words * 8;
    total_bits_ += (words - 1) * 64;
  }
  if (pack && standalone_writes == 0 && i < whole) {
    // The last whole bytes (fewer than eight) as one field.
    uint64_t rest = 0;
    std::memcpy(&rest, data + i, whole - i);
    if (!write(rest, static_cast<uint32_t>(8 * (whole - i)), label)) return false;
    i = whole;
  }
  for (; i < whole; ++i)
    if (!write(data[i], 8, label)) return false;
  const auto tail = static_cast<uint32_t>(bits % 8);
  if (tail == 0) return true;
  return write(data[whole], tail, label);
}

bool BitWriter::write_prefixed(uint64_t i, uint64_t v, uint32_t k) {
  if (k > 63 || i >= chunks_.size()) return false;
  const uint64_t low = v & low_mask(k);
  const uint64_t high = v >> k;
  if (high == ~uint64_t{0}) return false;
  const uint64_t q = high + 1;
  const uint32_t m = static_cast<uint32_t>(std::bit_width(q)) - 1;
  const uint64_t width = uint64_t{k} + m;
  if (width > 64) return false;
  // Both chunks are checked before either is touched.
  if (i + 1 >= chunks_.size() || is_reference(chunks_[i]) || is_reference(chunks_[i + 1])) return false;
  const uint64_t rest = q - (uint64_t{1} << m);  // below 2^m
  const uint64_t suffix = low | (m == 0 ? 0 : rest << k);
  Chunk& prefix = chunks_[i];
  total_bits_ = total_bits_ - prefix.used + (m + 1);
  prefix.word = low_mask(m);
  prefix.used = m + 1;
  Chunk& tail = chunks_[i + 1];
  total_bits_ = total_bits_ - tail.used + width;
  tail.word = suffix;
  tail.used = width;
  return true;
}

bool BitWriter::open_size(SizeMark& mark, uint32_t k) {
  standalone_writes = 3;
  if (!write(0, 1) || !write(0, k)) return false;
  mark.chunk = chunks_.size() - 2;
  mark.start_bits = total_bits_;
  mark.k = k;
  return true;
}

bool BitWriter::close_size(const SizeMark& mark) {
  const uint64_t size = total_bits_ - mark.start_bits;
  return size != 0 && write_prefixed(mark.chunk, size - 1, mark.k);
}

void BitWriter::clear() {
  chunks_.clear();
  total_bits_ = 0;
  references_ = 0;
  standalone_writes = 0;
}

bool BitWriter::split(std::vector<BitWriter>& parts) const { return split(parts.data(), parts.size()); }

bool BitWriter::split(BitWriter* parts, uint64_t count) const {
  if (count == 0) return false;
  for (uint64_t p = 0; p < count; ++p) parts[p].clear();
  const uint64_t part_bits = (byte_size() + count - 1) / count * 8;
  uint64_t part = 0;
  uint64_t filled = 0;
  for (const Chunk& chunk : chunks_) {
    if (is_reference(chunk)) {
      // The run's bits go to the parts as plain chunks of up to 64 bits,
      // cut where a part ends.
      const uint8_t* data = reference_data(chunk);
      for (uint64_t at = 0; at < chunk.used;) {
        if (filled == part_bits) {
          ++part;
          filled = 0;
        }
        const uint64_t take = std::min({uint64_t{64}, chunk.used - at, part_bits - filled});
        BitWriter& to = parts[part];
        to.chunks_.push_back(Chunk{run_bits(data, chunk.used, at, take), take});
        to.total_bits_ += take;
        at += take;
        filled += take;
      }
      continue;
    }
    uint64_t word = chunk.word;
    uint64_t left = chunk.used;
    while (left > 0) {
      if (filled == part_bits) {
        ++part;
        filled = 0;
      }
      const uint64_t take = std::min(left, part_bits - filled);
      // The piece goes in as a chunk of its own: the parts are only packed,
      // and packing does not depend on how the bits are chunked.
      BitWriter& to = parts[part];
      to.chunks_.push_back(Chunk{word & low_mask(take), take});
      to.total_bits_ += take;
      word = take >= 64 ? 0 : word >> take;
      left -= take;
      filled += take;
    }
  }
  return true;
}

void BitWriter::locate(const uint64_t* positions, uint64_t count, Piece* pieces) const {
  uint64_t p = 0;
  uint64_t before = 0;  // bits of the chunks before chunk i
  const uint64_t size = chunks_.size();
  for (uint64_t i = 0; i < size && p < count && positions[p] < total_bits_;) {
    // A unit has a few pieces and thousands of chunks: blocks of chunks that
    // end before the next piece starts are passed over by their sum.
    constexpr uint64_t kBlock = 8;
    if (i + kBlock <= size) {
      uint64_t sum = 0;
      for (uint64_t b = 0; b < kBlock; ++b) sum += chunks_[i + b].used;
      if (before + sum <= positions[p]) {
        before += sum;
        i += kBlock;
        continue;
      }
    }
    const uint64_t end = before + chunks_[i].used;
    for (; p < count && positions[p] < end; ++p) {
      pieces[p].chunk = i;
      pieces[p].skip = positions[p] - before;
    }
    before = end;
    ++i;
  }
  for (; p < count; ++p) {
    pieces[p].chunk = size;
    pieces[p].skip = 0;
  }
}

bool BitWriter::cut(Piece* pieces, uint64_t count) const {
  if (count == 0) return false;
  const uint64_t part_bits = (byte_size() + count - 1) / count * 8;
  // A handful of pieces: their starts fit on the stack.
  constexpr uint64_t kAtOnce = 16;
  for (uint64_t first = 0; first < count; first += kAtOnce) {
    const uint64_t n = std::min(kAtOnce, count - first);
    uint64_t starts[kAtOnce];
    for (uint64_t k = 0; k < n; ++k) {
      starts[k] = (first + k) * part_bits;
      pieces[first + k].bits = starts[k] < total_bits_ ? std::min(part_bits, total_bits_ - starts[k]) : 0;
    }
    locate(starts, n, pieces + first);
  }
  return true;
}

namespace {

// Packs fields into bytes: a 64-bit accumulator holds the acc_bits (0 to 63)
// bits not yet stored, and whole words leave it eight bytes at a time.
struct Packer {
  uint8_t* out;
  uint64_t pos = 0;
  uint64_t acc = 0;
  uint32_t acc_bits = 0;

  // n (1 to 64) bits, none set above them.
  void field(uint64_t bits, uint32_t n) {
    acc |= bits << acc_bits;
    const uint32_t total = acc_bits + n;
    if (total >= 64) {
      std::memcpy(out + pos, &acc, 8);
      pos += 8;
      // The bits of this field that did not fit above acc_bits.
      acc = acc_bits == 0 ? 0 : bits >> (64 - acc_bits);
      acc_bits = total - 64;
    } else {
      acc_bits = total;
    }
  }
  // The full chunks (appended byte content) from `chunk` on, up to `end`:
  // they keep the accumulator's fill, so each one is a funnel shift and an
  // 8-byte store. Answers the first chunk not taken.
  const BitWriter::Chunk* full(const BitWriter::Chunk* chunk, const BitWriter::Chunk* end) {
    if (acc_bits == 0) {
      for (; chunk != end && chunk->used == 64; ++chunk, pos += 8) std::memcpy(out + pos, &chunk->word, 8);
      return chunk;
    }
    const uint32_t up = acc_bits;
    const uint32_t down = 64 - acc_bits;
    for (; chunk != end && chunk->used == 64; ++chunk, pos += 8) {
      const uint64_t bits = chunk->word;  // read once: the store may alias it
      const uint64_t word = acc | (bits << up);
      std::memcpy(out + pos, &word, 8);
      acc = bits >> down;
    }
    return chunk;
  }
  // n bits of a referred run of `size` bits from its bit `at` on.
  void run(const uint8_t* data, uint64_t size, uint64_t at, uint64_t n) {
    if ((at & 7) == 0 && acc_bits == 0) {
      // Byte-aligned on both sides: whole bytes are copied as they are.
      const uint64_t bytes = n / 8;
      std::memcpy(out + pos, data + at / 8, bytes);
      pos += bytes;
      at += bytes * 8;
      n -= bytes * 8;
    } else {
      // 64 bits at a time, each from the eight bytes at its start and the
      // ninth (while the run has one), funnelled into the accumulator's fill
      // as the full chunks are. The double shifts give 0 for a shift of 0.
      const uint64_t bytes = (size + 7) / 8;
      const uint8_t* from = data + at / 8;
      const auto down = static_cast<uint32_t>(at & 7);
      const uint32_t up = acc_bits;
      const uint64_t readable = bytes - at / 8;  // bytes from `from` on
      const uint64_t words = std::min(n / 64, (readable - 1) / 8);
      const auto bits_at = [&](uint64_t k) {
        uint64_t low;
        std::memcpy(&low, from + 8 * k, 8);
        return (low >> down) | ((uint64_t{from[8 * k + 8]} << 1) << (63 - down));
      };
      if (words > 0) {
        // Word k past the first is the accumulator's bits, the top `up` of
        // word k - 1's input, under the low 64 - up of word k's: the 64 bits
        // of the run from its bit at + 64k - up, one funnel from the bytes
        // alone, which reads no byte past the last word's input.
        const uint64_t word = acc | (bits_at(0) << up);
        std::memcpy(out + pos, &word, 8);
        const uint64_t second = at + 64 - up;
        if (words > 1) funnel_words(out + pos + 8, data + second / 8, words - 1, static_cast<uint32_t>(second & 7));
        acc = (bits_at(words - 1) >> 1) >> (63 - up);
        pos += words * 8;
      }
      at += words * 64;
      n -= words * 64;
    }
    for (; n >= 64; at += 64, n -= 64) field(run_bits(data, size, at, 64), 64);
    if (n != 0) field(run_bits(data, size, at, n), static_cast<uint32_t>(n));
  }
  void finish() {
    for (; acc_bits > 0; acc >>= 8, acc_bits = acc_bits >= 8 ? acc_bits - 8 : 0) out[pos++] = static_cast<uint8_t>(acc);
  }
};

}  // namespace

vimo_ReturnCode_t BitWriter::copy_to_bytes(uint8_t* out, uint64_t capacity) const {
  return copy_to_bytes(Piece{0, 0, total_bits_}, out, capacity);
}

namespace {

// Packs up to `left` bits of the writer from the piece's start, and answers
// the bits it could not take: the writer ended first. The piece's start must
// lie within the writer.
uint64_t pack_from(Packer& state, const std::vector<BitWriter::Chunk>& chunks, const BitWriter::Piece& at,
                   uint64_t left) {
  // A local copy keeps the accumulator in registers through the loop; the
  // caller's stays in memory behind the reference.
  Packer packer = state;
  const BitWriter::Chunk* chunk = chunks.data() + at.chunk;
  const BitWriter::Chunk* const end = chunks.data() + chunks.size();
  {
    // The first chunk may be empty (a field of no bits) or end at the skip.
    const uint64_t n = std::min(chunk->used - at.skip, left);
    if (BitWriter::is_reference(*chunk))
      packer.run(BitWriter::reference_data(*chunk), chunk->used, at.skip, n);
    else if (n != 0)
      packer.field((chunk->word >> at.skip) & low_mask(n), static_cast<uint32_t>(n));
    left -= n;
    ++chunk;
  }
  while (left > 0 && chunk != end) {
    if (BitWriter::is_reference(*chunk)) {
      const uint64_t n = std::min(chunk->used, left);
      packer.run(BitWriter::reference_data(*chunk), chunk->used, 0, n);
      left -= n;
      ++chunk;
      continue;
    }
    if (chunk->used == 64) {
      const BitWriter::Chunk* const last = chunk + std::min<uint64_t>(static_cast<uint64_t>(end - chunk), left / 64);
      const BitWriter::Chunk* const run = packer.full(chunk, last);
      left -= static_cast<uint64_t>(run - chunk) * 64;
      // The chunk after the run may be a reference: back to the top. A
      // full chunk that is not taken whole (fewer bits left) goes on below.
      if (run != chunk) {
        chunk = run;
        continue;
      }
    }
    const uint64_t n = std::min(chunk->used, left);
    if (n != 0) packer.field(chunk->word & low_mask(n), static_cast<uint32_t>(n));
    left -= n;
    ++chunk;
  }
  state = packer;
  return left;
}

}  // namespace

vimo_ReturnCode_t BitWriter::copy_to_bytes(const Piece& piece, uint8_t* out, uint64_t capacity) const {
  if (capacity < (piece.bits + 7) / 8) return VIMO_RC_BUFFER_TOO_SMALL;
  if (piece.bits == 0) return VIMO_RC_OK;
  if (piece.chunk >= chunks_.size() || piece.skip > chunks_[piece.chunk].used)
    return VIMO_FAIL(VIMO_RC_ERROR, "a piece beyond the written chunks");
  Packer packer{out};
  if (pack_from(packer, chunks_, piece, piece.bits) != 0)
    return VIMO_FAIL(VIMO_RC_ERROR, "a piece could not be packed");
  packer.finish();
  return VIMO_RC_OK;
}

bool BitChain::cut(Piece* pieces, uint64_t count) const {
  if (count == 0) return false;
  const uint64_t part_bits = (byte_size() + count - 1) / count * 8;
  uint64_t p = 0;
  uint64_t before = 0;  // bits of the links before link l
  for (uint64_t l = 0; l < links_.size() && p < count; ++l) {
    const BitWriter& link = *links_[l];
    const uint64_t end = before + link.total_bits();
    // The starts in this link, located in one pass over its chunks.
    constexpr uint64_t kAtOnce = 16;
    while (p < count && p * part_bits < end) {
      uint64_t offsets[kAtOnce];
      BitWriter::Piece at[kAtOnce];
      uint64_t n = 0;
      for (; n < kAtOnce && p + n < count && (p + n) * part_bits < end; ++n) offsets[n] = (p + n) * part_bits - before;
      link.locate(offsets, n, at);
      for (uint64_t k = 0; k < n; ++k, ++p) {
        const uint64_t start = p * part_bits;
        pieces[p] = Piece{l, offsets[k], at[k], std::min(part_bits, total_bits_ - start)};
      }
    }
    before = end;
  }
  for (; p < count; ++p) pieces[p] = Piece{links_.size(), 0, {}, 0};
  return true;
}

vimo_ReturnCode_t BitChain::copy_to_bytes(const Piece& piece, uint8_t* out, uint64_t capacity) const {
  if (capacity < (piece.bits + 7) / 8) return VIMO_RC_BUFFER_TOO_SMALL;
  if (piece.bits == 0) return VIMO_RC_OK;
  Packer packer{out};
  uint64_t left = piece.bits;
  for (uint64_t l = piece.link; l < links_.size() && left > 0; ++l) {
    const BitWriter& link = *links_[l];
    const bool first = l == piece.link;
    const BitWriter::Piece at = first ? piece.at : BitWriter::Piece{};
    const uint64_t offset = first ? piece.offset : 0;
    if (offset >= link.total_bits()) {
      if (first && offset > link.total_bits()) return VIMO_FAIL(VIMO_RC_ERROR, "a piece's offset beyond its link");
      continue;  // nothing of this link: an empty writer, or a start at its end
    }
    const auto& chunks = link.chunks();
    if (at.chunk >= chunks.size() || at.skip > chunks[at.chunk].used)
      return VIMO_FAIL(VIMO_RC_ERROR, "a position beyond the written chunks");
    const uint64_t n = std::min(left, link.total_bits() - offset);
    if (pack_from(packer, chunks, at, n) != 0) return VIMO_FAIL(VIMO_RC_ERROR, "a piece could not be packed");
    left -= n;
  }
  if (left != 0) return VIMO_FAIL(VIMO_RC_ERROR, "fewer bits written than the piece holds");
  packer.finish();
  return VIMO_RC_OK;
}

vimo_ReturnCode_t BitChain::copy_to_bytes(uint8_t* out, uint64_t capacity) const {
  Piece whole;
  if (!cut(&whole, 1)) return VIMO_FAIL(VIMO_RC_ERROR, "the chain could not be cut whole");
  return copy_to_bytes(whole, out, capacity);
}

}  // namespace vimo::binary
