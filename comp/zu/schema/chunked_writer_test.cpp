#include "comp/zu/schema/chunked_writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "comp/zu/schema/bit_writer.h"

namespace vimo::binary {
namespace comp_zu_bitstream_chunked_writer_test {

// Reproducible pseudo-random fields: 53 bits of a linear congruential step.
struct Lcg {
  uint64_t seed;
  uint64_t operator()() {
    seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
    return seed >> 11;
  }
};

std::vector<uint8_t> packed(const BitWriter& w) {
  std::vector<uint8_t> out(w.byte_size(), 0xEE);
  EXPECT_EQ(w.copy_to_bytes(out.data(), out.size()), VIMO_RC_OK);
  return out;
}

// The pieces of cut, each packed on its own into the bytes that follow the
// pieces before it, and the parts of split, packed the same way, make
// `whole`, for 1 to 7 pieces.
void expect_pieces_and_parts_pack_to(const BitWriter& w, const std::vector<uint8_t>& whole, int round) {
  for (uint64_t count = 1; count <= 7; ++count) {
    std::vector<BitWriter::Piece> pieces(count);
    std::vector<BitWriter> parts(count);
    ASSERT_TRUE(w.cut(pieces.data(), count));
    ASSERT_TRUE(w.split(parts));
    std::vector<uint8_t> from_pieces(whole.size(), 0xEE);
    std::vector<uint8_t> from_parts(whole.size(), 0xEE);
    uint64_t offset = 0;
    for (uint64_t p = 0; p < count; ++p) {
      ASSERT_EQ(pieces[p].bits, parts[p].total_bits()) << round << " " << count << " " << p;
      ASSERT_EQ(w.copy_to_bytes(pieces[p], from_pieces.data() + offset, whole.size() - offset), VIMO_RC_OK);
      ASSERT_EQ(parts[p].copy_to_bytes(from_parts.data() + offset, whole.size() - offset), VIMO_RC_OK);
      offset += (pieces[p].bits + 7) / 8;
    }
    EXPECT_EQ(offset, whole.size()) << round << " " << count;
    EXPECT_EQ(from_pieces, whole) << round << " " << count;
    EXPECT_EQ(from_parts, whole) << round << " " << count;
  }
}

TEST(ChunkedBitWriter, PackingDecidesTheChunksNotTheBits) {
  BitWriter loose(false);
  BitWriter dense(true);
  for (uint64_t i = 0; i < 9; ++i) {
    ASSERT_TRUE(loose.write(0x11 * i, 8, "byte"));
    ASSERT_TRUE(dense.write(0x11 * i, 8, "byte"));
  }
  EXPECT_EQ(loose.chunks().size(), 9u);
  ASSERT_EQ(dense.chunks().size(), 2u);
  EXPECT_EQ(dense.chunks()[0].used, 64u);
  EXPECT_EQ(dense.total_bits(), 72u);
  EXPECT_EQ(packed(loose), packed(dense));
  EXPECT_EQ(packed(dense)[8], 0x88);
}

TEST(ChunkedBitWriter, AValueWiderThanItsFieldIsRefused) {
  BitWriter w;
  ASSERT_TRUE(w.write(1, 1));
  EXPECT_FALSE(w.write(8, 3));
  EXPECT_FALSE(w.write(1, 65));
  ASSERT_TRUE(w.write(7, 3));
  EXPECT_EQ(w.total_bits(), 4u);
  EXPECT_EQ(packed(w), (std::vector<uint8_t>{0x0F}));
}

TEST(ChunkedBitWriter, StandaloneWritesGetChunksOfTheirOwn) {
  BitWriter w(true);
  ASSERT_TRUE(w.write(1, 1));
  w.standalone_writes = 2;
  ASSERT_TRUE(w.write(0, 1));
  ASSERT_TRUE(w.write(0, 8));
  ASSERT_TRUE(w.write(3, 2));
  // A packing writer lets the next field join the last placeholder, which a
  // later write_prefixed would wipe: placeholders go into unpacked writers.
  ASSERT_EQ(w.chunks().size(), 3u);
  EXPECT_EQ(w.chunks()[2].used, 10u);
  EXPECT_EQ(w.standalone_writes, 0u);
}

TEST(ChunkedBitWriter, PrefixedCodeRewritesTwoPlaceholders) {
  struct Case {
    uint64_t v;
    uint64_t prefix_bits;
    uint64_t suffix_bits;
    uint64_t suffix;
  };
  const Case cases[] = {{100, 1, 8, 100}, {255, 1, 8, 255}, {256, 2, 9, 0}, {300, 2, 9, 44}, {768, 3, 10, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.v);
    BitWriter w(false);
    w.standalone_writes = 2;
    ASSERT_TRUE(w.write(0, 1));
    ASSERT_TRUE(w.write(0, 8));
    ASSERT_TRUE(w.write(0x5, 3));  // payload after the placeholders
    ASSERT_TRUE(w.write_prefixed(0, c.v, 8));
    EXPECT_EQ(w.chunks()[0].used, c.prefix_bits);
    EXPECT_EQ(w.chunks()[0].word, (1u << (c.prefix_bits - 1)) - 1);
    EXPECT_EQ(w.chunks()[1].used, c.suffix_bits);
    EXPECT_EQ(w.chunks()[1].word, c.suffix);
    EXPECT_EQ(w.total_bits(), c.prefix_bits + c.suffix_bits + 3);
  }
  BitWriter last;
  ASSERT_TRUE(last.write(0, 1));
  EXPECT_FALSE(last.write_prefixed(0, 1, 8));
  EXPECT_EQ(last.chunks()[0].used, 1u);  // untouched
  EXPECT_EQ(last.total_bits(), 1u);
  EXPECT_FALSE(last.write_prefixed(0, ~0ULL, 0));
}

TEST(ChunkedBitWriter, CopyToBytesNeedsRoomForEveryBit) {
  BitWriter w;
  ASSERT_TRUE(w.write(0x1FF, 9));
  uint8_t out[2] = {0xAA, 0xAA};
  EXPECT_EQ(w.copy_to_bytes(out, 1), VIMO_RC_BUFFER_TOO_SMALL);
  EXPECT_EQ(out[0], 0xAA);
  ASSERT_EQ(w.copy_to_bytes(out, 2), VIMO_RC_OK);
  EXPECT_EQ(out[0], 0xFF);
  EXPECT_EQ(out[1], 0x01);
  BitWriter empty;
  EXPECT_EQ(empty.copy_to_bytes(nullptr, 0), VIMO_RC_OK);
}

TEST(ChunkedBitWriter, WriteBytesTakesWholeBytesThenThePartialOne) {
  zu::schema::BitWriter bytes;
  ASSERT_TRUE(bytes.write_uint(0xBEEF, 16));
  ASSERT_TRUE(bytes.write_uint(5, 3));
  BitWriter w(false);
  ASSERT_TRUE(w.write_bytes(bytes, "config"));
  EXPECT_EQ(w.total_bits(), 19u);
  EXPECT_EQ(w.chunks().size(), 3u);
  EXPECT_EQ(packed(w), (std::vector<uint8_t>{0xEF, 0xBE, 0x05}));

  zu::schema::BitWriter many;
  for (int i = 0; i < 21; ++i) ASSERT_TRUE(many.write_uint(i, 8));
  BitWriter dense(true);
  ASSERT_TRUE(dense.write_bytes(many));
  EXPECT_EQ(dense.total_bits(), 168u);
  EXPECT_EQ(packed(dense), std::vector<uint8_t>(many.data(), many.data() + 21));

  // The chunks are those of the same words and bytes written field by
  // field, after an empty chunk (which the first word joins) or a partial
  // one (which it does not).
  for (int before = 0; before < 3; ++before) {
    BitWriter bulk(true);
    BitWriter fields(true);
    for (BitWriter* w : {&bulk, &fields}) {
      if (before == 1) {
        w->standalone_writes = 1;
        ASSERT_TRUE(w->write(0, 0));
      }
      if (before == 2) ASSERT_TRUE(w->write(5, 3));
    }
    ASSERT_TRUE(bulk.write_bytes(many));
    for (int i = 0; i < 16; i += 8) {
      uint64_t word;
      std::memcpy(&word, many.data() + i, 8);
      ASSERT_TRUE(fields.write(word, 64));
    }
    for (int i = 16; i < 21; ++i) ASSERT_TRUE(fields.write(many.data()[i], 8));
    ASSERT_EQ(bulk.chunks().size(), fields.chunks().size()) << before;
    for (size_t c = 0; c < bulk.chunks().size(); ++c) {
      EXPECT_EQ(bulk.chunks()[c].word, fields.chunks()[c].word) << before << " chunk " << c;
      EXPECT_EQ(bulk.chunks()[c].used, fields.chunks()[c].used) << before << " chunk " << c;
    }
    EXPECT_EQ(bulk.total_bits(), fields.total_bits()) << before;
  }
}

// Byte content appended in bulk packs to the same bits as each byte written
// as a field of its own and the partial byte as one of its used bits: after
// fields of any width (a partial chunk with room or without), with packing on
// or off, with standalone writes pending, for empty content, fewer than eight
// bytes, odd tails and runs of whole words.
TEST(ChunkedBitWriter, WriteBytesPacksLikeByteFields) {
  Lcg rng{17};
  for (int round = 0; round < 300; ++round) {
    BitWriter bulk(round % 3 != 0);
    BitWriter fields(bulk.pack);
    zu::schema::BitWriter expected;
    for (int part = 0; part < 4; ++part) {
      const uint32_t n = static_cast<uint32_t>(rng() % 65);
      const uint64_t v = n == 0 ? 0 : ((rng() << 11) ^ rng()) >> (64 - n);
      const uint64_t standalone = rng() % 4 == 0 ? rng() % 3 : 0;
      for (BitWriter* w : {&bulk, &fields}) {
        w->standalone_writes = standalone;
        ASSERT_TRUE(w->write(v, n));
      }
      ASSERT_TRUE(expected.write_uint(v, n));
      zu::schema::BitWriter bytes;
      const uint64_t whole = rng() % 4 == 0 ? rng() % 8 : rng() % 41;
      const uint32_t tail = static_cast<uint32_t>(rng() % 8);
      for (uint64_t b = 0; b < whole; ++b) ASSERT_TRUE(bytes.write_uint(rng() & 0xFF, 8));
      ASSERT_TRUE(bytes.write_uint(rng() & ((1u << tail) - 1), tail));
      ASSERT_TRUE(bulk.write_bytes(bytes));
      for (uint64_t b = 0; b < whole; ++b) ASSERT_TRUE(fields.write(bytes.data()[b], 8));
      if (tail != 0) ASSERT_TRUE(fields.write(bytes.data()[whole], tail));
      for (uint64_t b = 0; b < whole; ++b) ASSERT_TRUE(expected.write_uint(bytes.data()[b], 8));
      ASSERT_TRUE(expected.write_uint(tail == 0 ? 0 : bytes.data()[whole], tail));
    }
    ASSERT_EQ(bulk.total_bits(), expected.bit_size()) << round;
    ASSERT_EQ(fields.total_bits(), expected.bit_size()) << round;
    const std::vector<uint8_t> want(expected.data(), expected.data() + expected.byte_size());
    EXPECT_EQ(packed(bulk), want) << round;
    EXPECT_EQ(packed(fields), want) << round;
  }
}

// Bytes appended by reference pack like the same bytes copied: whole, as the
// pieces of cut, as the parts of split and in a chain, with the reference
// anywhere in a chunk (fields of every width before it), runs short enough
// to be copied, empty runs, odd tails, pending standalone writes and a size
// field around them. Appending such a writer copies the bytes: the copy
// keeps its bits when the bytes change afterwards.
TEST(ChunkedBitWriter, ReferredBytesPackLikeCopiedBytes) {
  Lcg rng{0xA4093822299F31D0ULL};
  for (int round = 0; round < 120; ++round) {
    std::vector<zu::schema::BitWriter> contents(1 + rng() % 6);
    for (auto& bytes : contents) {
      const uint64_t bits = rng() % 5 == 0 ? rng() % (BitWriter::kMinReference + 1) : rng() % 3000;
      for (uint64_t b = 0; b < bits;) {
        const uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(bits - b, 1 + rng() % 53));
        ASSERT_TRUE(bytes.write_uint(rng() & ((uint64_t{1} << n) - 1), n));
        b += n;
      }
    }
    BitWriter copied(round % 4 != 0);
    BitWriter referred(copied.pack);
    const bool sized = round % 3 == 0;
    BitWriter::SizeMark copied_mark;
    BitWriter::SizeMark referred_mark;
    if (sized) {
      ASSERT_TRUE(copied.open_size(copied_mark, 8));
      ASSERT_TRUE(referred.open_size(referred_mark, 8));
    }
    for (const auto& bytes : contents) {
      const uint32_t n = static_cast<uint32_t>(rng() % 65);
      const uint64_t v = n == 0 ? 0 : ((rng() << 11) ^ rng()) >> (64 - n);
      const uint64_t standalone = rng() % 5 == 0 ? 1 + rng() % 2 : 0;
      for (BitWriter* w : {&copied, &referred}) {
        ASSERT_TRUE(w->write(v, n));
        w->standalone_writes += standalone;
      }
      ASSERT_TRUE(copied.write_bytes(bytes));
      ASSERT_TRUE(referred.refer_bytes(bytes));
    }
    if (sized) {
      ASSERT_TRUE(copied.close_size(copied_mark));
      ASSERT_TRUE(referred.close_size(referred_mark));
    }
    ASSERT_EQ(referred.total_bits(), copied.total_bits()) << round;
    const std::vector<uint8_t> whole = packed(copied);
    ASSERT_EQ(packed(referred), whole) << round;

    expect_pieces_and_parts_pack_to(referred, whole, round);

    // In a chain, after a writer that ends inside a byte.
    BitWriter head;
    ASSERT_TRUE(head.write(rng() & 0x1F, 5));
    BitChain chain;
    chain.add(head);
    chain.add(referred);
    BitWriter joined;
    ASSERT_TRUE(joined.append(head));
    ASSERT_TRUE(joined.append(copied));
    std::vector<uint8_t> chained(chain.byte_size(), 0xEE);
    ASSERT_EQ(chain.copy_to_bytes(chained.data(), chained.size()), VIMO_RC_OK);
    EXPECT_EQ(chained, packed(joined)) << round;

    BitWriter copy(round % 2 == 0);
    ASSERT_TRUE(copy.write(1, 1));
    ASSERT_TRUE(copy.append(referred));
    ASSERT_TRUE(copy.write(0, 3));
    const std::vector<uint8_t> before = packed(copy);
    for (auto& bytes : contents) {
      const uint64_t bits = bytes.bit_size();
      bytes.clear();
      for (uint64_t b = 0; b < bits; ++b) ASSERT_TRUE(bytes.write_uint(1, 1));
    }
    EXPECT_EQ(packed(copy), before) << round;
  }
}

// A referred run after every fill of the last byte and word (0 to 64 bits
// before it), at lengths about a whole number of words, packs as the same
// bytes copied, whole and from a start inside the run: the words past the
// first are read from the bytes alone, and the last reads up to the run's
// end.
TEST(ChunkedBitWriter, ReferredRunsPackAfterEveryFill) {
  Lcg rng{0x13198A2E03707344ULL};
  for (const uint64_t bits : {257u, 319u, 320u, 321u, 383u, 384u, 385u, 449u, 1000u, 2053u}) {
    zu::schema::BitWriter bytes;
    for (uint64_t b = 0; b < bits;) {
      const auto n = static_cast<uint32_t>(std::min<uint64_t>(bits - b, 1 + rng() % 40));
      ASSERT_TRUE(bytes.write_uint(rng() & ((uint64_t{1} << n) - 1), n));
      b += n;
    }
    for (uint32_t lead = 0; lead <= 64; ++lead) {
      const uint64_t v = lead == 0 ? 0 : ((rng() << 11) ^ rng()) >> (64 - lead);
      BitWriter copied;
      BitWriter referred;
      ASSERT_TRUE(copied.write(v, lead));
      ASSERT_TRUE(referred.write(v, lead));
      ASSERT_TRUE(copied.write_bytes(bytes));
      ASSERT_TRUE(referred.refer_bytes(bytes));
      ASSERT_EQ(referred.chunks().size(), 2u);  // the lead, then the reference
      const std::vector<uint8_t> whole = packed(copied);
      EXPECT_EQ(packed(referred), whole) << bits << " " << lead;
      // From bit `skip` of the reference on, to its end or `length` bits
      // (one, two and three words and between), into the first bit of a
      // buffer.
      BitWriter tail;
      ASSERT_TRUE(tail.write_bytes(bytes));
      for (const uint64_t skip : {1u, 7u, 8u, 13u, 64u, 65u}) {
        for (const uint64_t length : {bits - skip, uint64_t{64}, uint64_t{100}, uint64_t{128}, uint64_t{191}}) {
          const BitWriter::Piece piece{1, skip, length};
          const uint64_t at = skip;
          BitWriter::Piece expected;
          tail.locate(&at, 1, &expected);
          expected.bits = length;
          std::vector<uint8_t> want((length + 7) / 8, 0xEE);
          ASSERT_EQ(tail.copy_to_bytes(expected, want.data(), want.size()), VIMO_RC_OK);
          std::vector<uint8_t> got(want.size(), 0xEE);
          ASSERT_EQ(referred.copy_to_bytes(piece, got.data(), got.size()), VIMO_RC_OK);
          EXPECT_EQ(got, want) << bits << " " << lead << " " << skip << " " << length;
        }
      }
    }
  }
}

TEST(ChunkedBitWriter, AReferenceIsNoPlaceholder) {
  zu::schema::BitWriter bytes;
  for (int i = 0; i < 40; ++i) ASSERT_TRUE(bytes.write_uint(i, 8));
  BitWriter w;
  ASSERT_TRUE(w.refer_bytes(bytes));
  ASSERT_TRUE(w.write(0, 4));
  EXPECT_EQ(w.chunks().size(), 2u);
  EXPECT_TRUE(BitWriter::is_reference(w.chunks()[0]));
  EXPECT_FALSE(w.write_prefixed(0, 5, 2));
  EXPECT_EQ(packed(w).size(), 41u);
  w.clear();
  BitWriter other;
  ASSERT_TRUE(other.append(w));
  EXPECT_EQ(other.total_bits(), 0u);
}

// Packing agrees with the byte writer for any mix of fields, whole 64-bit
// chunks at any bit offset included.
TEST(ChunkedBitWriter, PacksWhatTheByteWriterWrites) {
  for (uint64_t seed = 1; seed <= 40; ++seed) {
    BitWriter chunks(seed % 2 == 0);
    zu::schema::BitWriter bytes;
    uint64_t x = seed * 0x9E3779B97F4A7C15ULL;
    for (int i = 0; i < 200; ++i) {
      x ^= x << 13, x ^= x >> 7, x ^= x << 17;
      const uint32_t n = (x >> 58) < 16 ? 64 : static_cast<uint32_t>(x % 65);
      const uint64_t v = n == 64 ? x * 31 : (x * 31) & ((uint64_t{1} << n) - 1);
      ASSERT_TRUE(chunks.write(v, n));
      ASSERT_TRUE(bytes.write_uint(v, n));
    }
    ASSERT_EQ(chunks.total_bits(), bytes.bit_size());
    EXPECT_EQ(packed(chunks), std::vector<uint8_t>(bytes.data(), bytes.data() + bytes.byte_size())) << seed;
  }
}

TEST(ChunkedBitWriter, SplitCutsByteAlignedPartsThatPackIntoOneBuffer) {
  struct Case {
    std::vector<uint32_t> fields;  // widths of the fields written
    std::vector<uint64_t> part_bits;
  };
  const Case cases[] = {
      {{30, 30, 30, 10}, {32, 32, 32, 4}},
      {{10}, {8, 2, 0, 0}},
      {{}, {0, 0, 0, 0}},
      {{64}, {16, 16, 16, 16}},
  };
  for (const Case& c : cases) {
    BitWriter w(true);
    uint64_t seed = 0x243F6A8885A308D3ULL;
    for (uint32_t n : c.fields) {
      seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
      ASSERT_TRUE(w.write(n == 64 ? seed : seed >> (64 - n), n));
    }
    std::vector<BitWriter> parts(c.part_bits.size());
    ASSERT_TRUE(w.split(parts));
    std::vector<uint8_t> joined(w.byte_size(), 0);
    uint64_t offset = 0;
    for (size_t p = 0; p < parts.size(); ++p) {
      EXPECT_EQ(parts[p].total_bits(), c.part_bits[p]) << p;
      ASSERT_EQ(parts[p].copy_to_bytes(joined.data() + offset, joined.size() - offset), VIMO_RC_OK);
      offset += parts[p].total_bits() / 8;
    }
    EXPECT_EQ(joined, packed(w));
  }
  std::vector<BitWriter> none;
  BitWriter w;
  EXPECT_FALSE(w.split(none));
  BitWriter::Piece piece;
  EXPECT_FALSE(w.cut(&piece, 0));
}

// The pieces of cut, each packed on its own into the bytes that follow the
// pieces before it, make the bytes of the whole sequence and the parts of
// split: over runs of full chunks (appended bytes), short and empty fields
// and chunks of every fill, cut into 1 to 7 pieces.
TEST(ChunkedBitWriter, CutPiecesPackLikeTheWholeAndLikeSplitParts) {
  Lcg next{0x13198A2E03707344ULL};
  for (int round = 0; round < 60; ++round) {
    BitWriter w(round % 3 != 0);
    const uint64_t fields = next() % 40;
    for (uint64_t f = 0; f < fields; ++f) {
      if (next() % 4 == 0) {
        zu::schema::BitWriter bytes;
        const uint64_t n = next() % 300;
        for (uint64_t b = 0; b < n; ++b) ASSERT_TRUE(bytes.write_uint(next() & 1, 1));
        ASSERT_TRUE(w.write_bytes(bytes));
      } else {
        const auto n = static_cast<uint32_t>(next() % 65);
        ASSERT_TRUE(w.write(n == 64 ? next() << 11 | next() : next() & ((uint64_t{1} << n) - 1), n));
      }
    }
    expect_pieces_and_parts_pack_to(w, packed(w), round);
  }
}

// A chain of writers packs like one writer that appended them all, whole and
// as the pieces of its cut, with empty writers anywhere, pieces starting at a
// writer's end and pieces that span several writers.
TEST(BitChain, PiecesPackLikeTheWritersAppendedIntoOne) {
  Lcg next{0x243F6A8885A308D3ULL};
  for (int round = 0; round < 80; ++round) {
    std::vector<BitWriter> links(next() % 6);
    for (auto& w : links) {
      w.pack = next() % 3 != 0;
      const uint64_t fields = next() % 4 == 0 ? 0 : next() % 30;
      for (uint64_t f = 0; f < fields; ++f) {
        const auto n = static_cast<uint32_t>(next() % 65);
        const uint64_t v = n == 64 ? next() << 11 | next() : next() & ((uint64_t{1} << n) - 1);
        ASSERT_TRUE(w.write(v, n));
        // Runs of full chunks, as appended bytes give.
        if (next() % 5 == 0)
          for (uint64_t r = next() % 4; r > 0; --r) ASSERT_TRUE(w.write(next() << 11 | next(), 64));
      }
    }
    BitWriter joined;
    BitChain chain;
    for (const auto& w : links) {
      ASSERT_TRUE(joined.append(w));
      chain.add(w);
    }
    ASSERT_EQ(chain.total_bits(), joined.total_bits());
    const std::vector<uint8_t> whole = packed(joined);
    std::vector<uint8_t> out(chain.byte_size(), 0xEE);
    ASSERT_EQ(chain.copy_to_bytes(out.data(), out.size()), VIMO_RC_OK);
    EXPECT_EQ(out, whole) << round;
    for (uint64_t count = 1; count <= 7; ++count) {
      std::vector<BitChain::Piece> pieces(count);
      std::vector<BitWriter::Piece> expected(count);
      ASSERT_TRUE(chain.cut(pieces.data(), count));
      ASSERT_TRUE(joined.cut(expected.data(), count));
      std::vector<uint8_t> parts(chain.byte_size(), 0xEE);
      uint64_t offset = 0;
      for (uint64_t p = 0; p < count; ++p) {
        ASSERT_EQ(pieces[p].bits, expected[p].bits) << round << " " << count << " " << p;
        ASSERT_EQ(chain.copy_to_bytes(pieces[p], parts.data() + offset, parts.size() - offset), VIMO_RC_OK)
            << round << " " << count << " " << p;
        offset += (pieces[p].bits + 7) / 8;
      }
      EXPECT_EQ(offset, whole.size());
      EXPECT_EQ(parts, whole) << round << " " << count;
    }
  }
  BitChain empty;
  BitChain::Piece piece;
  EXPECT_FALSE(empty.cut(&piece, 0));
  ASSERT_TRUE(empty.cut(&piece, 1));
  EXPECT_EQ(piece.bits, 0U);
  EXPECT_EQ(empty.copy_to_bytes(piece, nullptr, 0), VIMO_RC_OK);
}

TEST(BitChain, APieceMustLieWithinTheChainAndFitItsBuffer) {
  BitWriter a;
  BitWriter b;
  ASSERT_TRUE(a.write(0xCD, 8));
  ASSERT_TRUE(b.write(0xAB, 8));
  BitChain chain;
  chain.add(a);
  chain.add(b);
  uint8_t out[4] = {};
  const BitChain::Piece across{0, 4, {0, 4}, 8};
  EXPECT_EQ(chain.copy_to_bytes(across, out, 0), VIMO_RC_BUFFER_TOO_SMALL);
  ASSERT_EQ(chain.copy_to_bytes(across, out, 1), VIMO_RC_OK);
  EXPECT_EQ(out[0], 0xBC);
  EXPECT_EQ(chain.copy_to_bytes(BitChain::Piece{0, 4, {0, 4}, 13}, out, 4), VIMO_RC_ERROR);  // past the end
  EXPECT_EQ(chain.copy_to_bytes(BitChain::Piece{1, 0, {3, 0}, 1}, out, 4), VIMO_RC_ERROR);   // no such chunk
  EXPECT_EQ(chain.copy_to_bytes(BitChain::Piece{0, 9, {0, 9}, 1}, out, 4), VIMO_RC_ERROR);   // past the writer
  EXPECT_EQ(chain.copy_to_bytes(BitChain::Piece{2, 0, {}, 1}, out, 4), VIMO_RC_ERROR);       // no such writer
}

TEST(ChunkedBitWriter, APieceMustLieWithinTheSequenceAndFitItsBuffer) {
  BitWriter w;
  ASSERT_TRUE(w.write(0xABCD, 16));
  uint8_t out[4] = {};
  EXPECT_EQ(w.copy_to_bytes(BitWriter::Piece{0, 8, 8}, out, 0), VIMO_RC_BUFFER_TOO_SMALL);
  ASSERT_EQ(w.copy_to_bytes(BitWriter::Piece{0, 8, 8}, out, 1), VIMO_RC_OK);
  EXPECT_EQ(out[0], 0xAB);
  EXPECT_EQ(w.copy_to_bytes(BitWriter::Piece{0, 8, 16}, out, 4), VIMO_RC_ERROR);
  EXPECT_EQ(w.copy_to_bytes(BitWriter::Piece{0, 16, 1}, out, 4), VIMO_RC_ERROR);
  EXPECT_EQ(w.copy_to_bytes(BitWriter::Piece{0, 17, 1}, out, 4), VIMO_RC_ERROR);
  EXPECT_EQ(w.copy_to_bytes(BitWriter::Piece{1, 0, 1}, out, 4), VIMO_RC_ERROR);
  EXPECT_EQ(w.copy_to_bytes(BitWriter::Piece{5, 0, 0}, out, 0), VIMO_RC_OK);
}

TEST(ChunkedBitWriter, ClearKeepsPackAndAppendingNothingChangesNothing) {
  BitWriter w(false);
  ASSERT_TRUE(w.write(3, 2));
  w.standalone_writes = 3;
  const BitWriter empty;
  ASSERT_TRUE(w.append(empty));
  EXPECT_EQ(w.total_bits(), 2u);
  EXPECT_EQ(w.chunks().size(), 1u);
  w.clear();
  EXPECT_FALSE(w.pack);
  EXPECT_EQ(w.total_bits(), 0u);
  EXPECT_EQ(w.standalone_writes, 0u);
  EXPECT_TRUE(w.chunks().empty());
}

}  // namespace comp_zu_bitstream_chunked_writer_test
}  // namespace vimo::binary
