/*
 * Recovers a coded unit carried in the low bits of integer samples and fills a UnitRecord from it.
 * Bits 0 to 2 of the first 16 samples hold a sync marker, a CRC and the fixed header; the other
 * low bits, e per sample, form one bit stream that UnitBitReader walks. parse_unit drives the
 * path: it probes the header, checks the CRC over the whole block, then reads the fields in stream
 * order, since counts and widths read early size what follows. Bad or short input ends parsing
 * with false.
 */
#include "comp/codec/unit_format.h"

#include <array>

#include "comp/codec/layouts.h"

namespace vimo::codec::v3 {
namespace {

constexpr std::array<uint16_t, 256> make_crc_table() {
  std::array<uint16_t, 256> table{};
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t crc = i << 8;
    // The polynomial is applied bit by bit, top bit first. Bits shifted past 16 stay in the wider
    // crc and are dropped by the cast below.
    for (int b = 0; b < 8; ++b) crc = (crc & 0x8000) ? (crc << 1) ^ 0x1021 : crc << 1;
    table[i] = static_cast<uint16_t>(crc);
  }
  return table;
}

constexpr std::array<uint16_t, 256> kCrcTable = make_crc_table();

// The register after a byte followed by one or two zero bytes, from 0: a
// 24-bit sample then costs three independent lookups.
constexpr std::array<uint16_t, 256> zero_byte_after(const std::array<uint16_t, 256>& t) {
  std::array<uint16_t, 256> out{};
  // A zero byte shifts the register up by eight and folds in the table entry of the byte that was
  // pushed out.
  for (uint32_t i = 0; i < 256; ++i) out[i] = static_cast<uint16_t>((t[i] << 8) ^ kCrcTable[t[i] >> 8]);
  return out;
}
constexpr std::array<uint16_t, 256> kCrcTable2 = zero_byte_after(kCrcTable);
constexpr std::array<uint16_t, 256> kCrcTable3 = zero_byte_after(kCrcTable2);

// Bit `bit` of samples 0 to 15 as a 16-bit word, sample 0 most significant.
uint32_t header_word(const int32_t* samples, uint32_t bit, uint32_t first, uint32_t count) {
  uint32_t v = 0;
  for (uint32_t i = first; i < first + count; ++i) v = (v << 1) | ((static_cast<uint32_t>(samples[i]) >> bit) & 1u);
  return v;
}

bool read_byte(UnitBitReader& r, uint8_t* out) {
  uint32_t v = 0;
  if (!r.read(8, &v)) return false;
  *out = static_cast<uint8_t>(v);
  return true;
}

}  // namespace

// Returns -1 for an unknown opcode. Its payload length can't be known, so the reader could not
// find the next instruction and has to give up.
int payload_bits_of_opcode(uint32_t op) {
  if (op == 0) return 0;
  if (op == kOpAttenuate) return 16;
  if (op == 2 || op == 4 || op == 30 || op == 31 || op == 65 || op == 71 || (op >= 80 && op <= 88)) return 8;
  if (op == 1 || op == 3 || (op >= 90 && op <= 98)) return 16;
  if (op >= 100 && op <= 108) return 24;
  if (op == 14 || op == 70 || (op >= 110 && op <= 118) || (op >= 128 && op <= 133) || (op >= 140 && op <= 144)) {
    return 32;
  }
  return -1;
}

void UnitRecord::clear() {
  block_size_code = flag_0 = flag_1 = flag_2 = native_content = depth_code = 0;
  version_major = version_minor = flag_3 = adaptive_rice = index_coding = rice_parameter = 0;
  codebook_size_code = nr_metadata_subblocks = codebook_value_bits = 0;
  // 31 marks an empty slot, the same value parse_unit stores for a wire byte of 255.
  for (int32_t& s : slots) s = 31;
  for (uint8_t& b : reserved) b = 0;
  instructions.clear();
  parameters.clear();
  codebook2.clear();
  codebook3.clear();
  indices.clear();
  N = e = d = K = c = 0;
}

// Gives the parameters in stream order, padded with zeros to five. parse_unit swaps a pair after
// reading it, so the pair is swapped back here.
void UnitRecord::wire_parameters(int32_t out[5]) const {
  for (int i = 0; i < 5; ++i) out[i] = 0;
  if (parameters.size() == 2) {
    out[0] = static_cast<int32_t>(parameters[1]);
    out[1] = static_cast<int32_t>(parameters[0]);
  } else {
    for (size_t i = 0; i < parameters.size() && i < 5; ++i) out[i] = static_cast<int32_t>(parameters[i]);
  }
}

// Rounds up to the smallest code whose size holds n. For n = 100 the code is (100 - 65) / 8 + 17 =
// 21, and size_of_code(21) gives 104. Above n = 3368 the code passes 255 and no longer fits the
// single byte parse_unit reads. The steps must stay matched to size_of_code.
uint32_t size_code_of(uint32_t n) {
  if (n <= 8) return 0;
  if (n <= 16) return (n - 9) / 2 + 1;
  if (n <= 64) return (n - 17) / 4 + 5;
  if (n <= 600) return (n - 65) / 8 + 17;
  if (n <= 632) return 84;
  return (n - 633) / 16 + 85;
}

// Sizes grow in steps of 2, 4, 8 and then 16, with one jump from 600 at code 83 to 632 at code 84.
uint32_t size_of_code(uint32_t x) {
  if (x < 5) return 2 * x + 8;
  if (x < 16) return 4 * x;
  if (x < 84) return 8 * x - 64;
  return 16 * x - 712;
}

UnitBitReader::UnitBitReader(const int32_t* samples, uint32_t N, uint32_t e)
    : samples_(samples), e_(e), bit_position_(e), capacity_(unit_capacity_bits(e, N)) {
  // Capacity never starts below the position, so a block with no room makes read_bit fail at once.
  if (capacity_ < position_) capacity_ = position_;
}

bool UnitBitReader::read(uint32_t bits, uint32_t* out) {
  // The length is checked before anything is consumed, so a failed read leaves the reader where it
  // was.
  if (bits > 32 || bits > remaining()) return false;
  uint64_t value = 0;
  uint32_t need = bits;
  while (need > 0) {
    // The first 16 samples keep bits 0 to 2 for the header, and each later 16th sample keeps bit
    // 0. With e_ = 14, a fresh sample below 16 offers 11 bits: one 8-bit read takes bits 13 to 6,
    // and the next takes bits 5 to 3 plus five from the following sample.
    const uint32_t reserved = sample_ < 16 ? 3u : (sample_ % 16 == 0 ? 1u : 0u);
    const uint32_t avail = bit_position_ - reserved;
    const uint32_t take = avail < need ? avail : need;
    const uint32_t x = static_cast<uint32_t>(samples_[sample_]);
    value = (value << take) | ((x >> (bit_position_ - take)) & ((1u << take) - 1u));
    bit_position_ -= take;
    need -= take;
    // This also steps over a sample with nothing to give, such as one of the first 16 when e_ is
    // 3; take is then 0.
    if (bit_position_ == reserved) {
      ++sample_;
      bit_position_ = e_;
    }
  }
  position_ += bits;
  *out = static_cast<uint32_t>(value);
  return true;
}

bool UnitBitReader::read_bit(uint32_t* out) {
  if (position_ >= capacity_) return false;
  // Used-up samples are skipped before the bit is taken, not after, so this may leave a sample
  // exhausted. read copes with that by taking 0 bits and moving on, so the two can be mixed.
  for (;;) {
    const uint32_t reserved = sample_ < 16 ? 3u : (sample_ % 16 == 0 ? 1u : 0u);
    if (bit_position_ > reserved) break;
    ++sample_;
    bit_position_ = e_;
  }
  --bit_position_;
  *out = (static_cast<uint32_t>(samples_[sample_]) >> bit_position_) & 1u;
  ++position_;
  return true;
}

bool read_instruction(Instruction* out, UnitBitReader& r) {
  uint32_t op = 0;
  if (!r.read(8, &op)) return false;
  const int bits = payload_bits_of_opcode(op);
  if (bits < 0) return false;
  Instruction ins;
  ins.opcode = static_cast<int32_t>(op);
  // The 16 payload bits of this opcode are two separate bytes, not one number.
  if (op == kOpAttenuate) {
    if (!r.read(8, &ins.data) || !r.read(8, &ins.extra)) return false;
    ins.has_data = ins.has_extra = true;
  } else if (bits > 0) {
    if (!r.read(static_cast<uint32_t>(bits), &ins.data)) return false;
    ins.has_data = true;
  }
  *out = ins;
  return true;
}

// Needs 16 readable samples. Bit 0 must be set in all of them; *out is written only on success.
bool read_unit_start(UnitStart* out, const int32_t* s) {
  if (out == nullptr || s == nullptr) return false;
  if (header_word(s, 0, 0, 16) != 0xFFFF) return false;
  UnitStart u;
  u.depth_code = static_cast<uint8_t>(header_word(s, 2, 12, 4));
  // 11 is the limit because e = 14 - 11 = 3 just covers the three header bits.
  if (u.depth_code > 11) return false;
  u.crc = static_cast<uint16_t>(header_word(s, 1, 0, 16));
  u.block_size_code = static_cast<uint8_t>(header_word(s, 2, 0, 8));
  u.flag_0 = static_cast<uint8_t>(header_word(s, 2, 8, 1));
  u.flag_1 = static_cast<uint8_t>(header_word(s, 2, 9, 1));
  u.flag_2 = static_cast<uint8_t>(header_word(s, 2, 10, 1));
  u.native_content = static_cast<uint8_t>(header_word(s, 2, 11, 1));
  u.N = block_size_of_code(u.block_size_code);
  u.e = 14u - u.depth_code;
  *out = u;
  return true;
}

bool probe_unit_header(uint32_t* block_size, uint32_t* data_bits, bool check, std::span<const int32_t> s,
                       bool at_least) {
  if (block_size == nullptr || data_bits == nullptr || s.size() < 16) return false;
  UnitStart u;
  if (!read_unit_start(&u, s.data())) return false;
  const uint32_t N = u.N;
  if (check) {
    if (at_least ? s.size() < N : s.size() != N) return false;
    // Bit 0 of each later 16th sample must be clear, and the bit reader leaves it out of the
    // payload.
    for (uint32_t i = 16; i < N; i += 16) {
      if (s[i] & 1) return false;
    }
  }
  *block_size = N;
  *data_bits = u.e;
  return true;
}

// The sample count carries over between calls, so a block may be fed in pieces with the same
// result.
void UnitCrc::update(const int32_t* s, uint32_t count) {
  uint16_t crc = value;
  for (uint32_t i = 0; i < count; ++i, ++samples) {
    const uint32_t x = static_cast<uint32_t>(s[i]);
    // Bit 1 of the first 16 samples holds the stored CRC itself, so it is masked to zero. The low
    // byte enters the CRC first, hence the table that is two zero bytes ahead.
    const uint32_t low = samples < 16 ? (x & 0xFDu) : (x & 0xFFu);
    crc = static_cast<uint16_t>(kCrcTable3[(crc >> 8) ^ low] ^ kCrcTable2[(crc & 0xFF) ^ ((x >> 8) & 0xFF)] ^
                                kCrcTable[(x >> 16) & 0xFF]);
  }
  value = crc;
}

bool unit_crc16(uint32_t bit_depth, uint16_t* crc, std::span<const int32_t> s) {
  if (crc == nullptr || bit_depth != 24 || s.size() < 16) return false;
  UnitCrc acc;
  acc.update(s.data(), static_cast<uint32_t>(s.size()));
  *crc = acc.result();
  return true;
}

uint16_t stored_crc_of(const int32_t* samples) { return static_cast<uint16_t>(header_word(samples, 1, 0, 16)); }

// rec is untouched until the header and CRC pass, but a later failure leaves it partly filled, so
// use it only after true.
bool parse_unit(UnitRecord* rec, std::span<const int32_t> s) {
  if (rec == nullptr) return false;
  uint32_t N = 0;
  uint32_t e = 0;
  if (!probe_unit_header(&N, &e, true, s, false)) return false;
  if (N < 16 || e < 3) return false;
  const uint64_t C = unit_capacity_bits(e, N);
  if (C < 48) return false;
  uint16_t crc = 0;
  if (!unit_crc16(24, &crc, s) || crc != stored_crc_of(s.data())) return false;

  // The result can be ignored, as the probe has already accepted these same samples.
  UnitStart start;
  read_unit_start(&start, s.data());
  rec->block_size_code = start.block_size_code;
  rec->flag_0 = start.flag_0;
  rec->flag_1 = start.flag_1;
  rec->flag_2 = start.flag_2;
  rec->native_content = start.native_content;
  rec->depth_code = start.depth_code;
  rec->N = N;
  rec->e = e;
  rec->d = 24 - e;

  UnitBitReader r(s.data(), N, e);
  uint32_t v = 0;
  if (!read_byte(r, &rec->version_major) || !read_byte(r, &rec->version_minor)) return false;
  if (!r.read(1, &v)) return false;
  rec->flag_3 = static_cast<uint8_t>(v);
  if (!r.read(1, &v)) return false;
  rec->adaptive_rice = static_cast<uint8_t>(v);
  if (!r.read(2, &v)) return false;
  rec->index_coding = static_cast<uint8_t>(v);
  if (!r.read(4, &v)) return false;
  rec->rice_parameter = static_cast<uint8_t>(v);
  if (!read_byte(r, &rec->codebook_size_code) || !read_byte(r, &rec->nr_metadata_subblocks) ||
      !read_byte(r, &rec->codebook_value_bits)) {
    return false;
  }
  rec->K = size_of_code(rec->codebook_size_code);
  uint64_t c = 0;
  // c counts the filled slots and decides the layout of everything after the metadata.
  for (int32_t& slot : rec->slots) {
    if (!r.read(8, &v)) return false;
    if (v == 255) {
      slot = 31;
    } else if (v <= 30) {
      slot = static_cast<int32_t>(v);
      ++c;
    } else {
      return false;
    }
  }
  for (uint8_t& b : rec->reserved) {
    if (!read_byte(r, &b)) return false;
  }
  if (c == 4) return false;
  rec->c = c;

  const uint32_t nr_parameters = c == 2 ? 2 : (c == 3 ? 5 : 0);
  rec->parameters.clear();
  for (uint32_t i = 0; i < nr_parameters; ++i) {
    if (!r.read(32, &v)) return false;
    rec->parameters.push_back(v);
  }
  // The pair is kept in reverse of stream order; wire_parameters relies on this.
  if (nr_parameters == 2) std::swap(rec->parameters[0], rec->parameters[1]);

  // A later instruction list replaces an earlier one.
  for (uint32_t b = 0; b < rec->nr_metadata_subblocks; ++b) {
    if (!r.read(8, &v) || v != 1) return false;
    rec->instructions.clear();
    for (;;) {
      Instruction ins;
      if (!read_instruction(&ins, r)) return false;
      rec->instructions.push_back(ins);
      // The stop instruction is kept as the last entry of the list.
      if (ins.opcode == kOpStop) break;
    }
  }

  // With fewer than two filled slots, no codebook or indices are read.
  if (c < 2) return true;
  const uint32_t w = rec->codebook_value_bits;
  // Components wider than a 32-bit word have no value a decoder could use.
  if (w < 2 || w > 32) return false;
  const uint64_t K = rec->K;
  // Checked before the resize, so the codebook is allocated only if the stream can hold it. With c
  // = 3, K = 256 and w = 16, it needs 8192 bits.
  if (K * w * (c == 3 ? 2 : 1) > r.remaining()) return false;
  auto component = [&](int32_t* out) {
    uint32_t raw = 0;
    if (!r.read(w, &raw)) return false;
    *out = sign_magnitude(raw, w);
    return true;
  };
  rec->codebook2.clear();
  rec->codebook3.clear();
  if (c == 2) {
    rec->codebook2.resize(K);
    for (uint64_t i = 0; i < K; ++i) {
      if (!component(&rec->codebook2[i])) return false;
    }
  } else {
    // All first components come before all second ones; they are not interleaved.
    rec->codebook3.resize(K);
    for (uint64_t i = 0; i < K; ++i) {
      if (!component(&rec->codebook3[i].first)) return false;
    }
    for (uint64_t i = 0; i < K; ++i) {
      if (!component(&rec->codebook3[i].second)) return false;
    }
  }

  if (rec->index_coding != 0) return false;
  if (!rec->adaptive_rice && rec->rice_parameter == 0) return false;
  rec->indices.clear();
  rec->indices.reserve(N);
  uint32_t k = rec->rice_parameter;
  for (uint32_t i = 0; i < N; ++i) {
    // In adaptive mode a new 3-bit k, 0 to 7, precedes every 32 indices and replaces
    // rice_parameter.
    if (rec->adaptive_rice && i % 32 == 0) {
      if (!r.read(3, &k)) return false;
    }
    uint64_t index = 0;
    // An index of K or more would point past the codebook.
    if (!read_rice(r, k, &index) || index >= K) return false;
    rec->indices.push_back(index);
  }
  return true;
}

}  // namespace vimo::codec::v3
