#pragma once
// The embedded unit: the bit stream that one carrier channel carries in the
// low bits of its samples for one unit block. Stream bits 0 to 47 (sync, CRC,
// block-size code, four flags, depth code) sit in bits 0 to 2 of samples 0 to
// 15, one field bit per sample; the rest runs through the data bits of the
// samples from the top data bit down, skipping bits 0 to 2 of samples 0 to 15
// and bit 0 of every later sample whose index is a multiple of 16 (that bit
// is 0 inside a unit, so a run of 16 set bit-0 samples only occurs at a
// unit's start).
//
// Carrier PCM is outside input: every reader here checks every width, count
// and capacity before it trusts a field.

#include <cstdint>
#include <span>
#include <utility>
#include <vector>

namespace vimo::codec::v3 {

// Instruction opcodes that carry a meaning for the codec itself.
enum Opcode : int32_t {
  kOpStop = 0,
  kOpChannelInputConf = 30,
  kOpAttenuate = 64,
  kOpLimitSimple = 65,
  kOpSecondaryDownmixGains = 70,
  kOpPresetStrength = 71,
  kOpRoomType = 80,
  kOpEncoderVersion = 100,
  kOpEncoderGitHash = 110,
  kOpLoudnessFirst = 128,
  kOpLoudnessLast = 133,
};

// Payload width in bits of an opcode (Attenuate: 16, two 8-bit values); -1
// for an opcode the unit format does not define.
int payload_bits_of_opcode(uint32_t opcode);

// One instruction as read from a unit.
struct Instruction {
  int32_t opcode = 0;
  uint32_t data = 0;
  bool has_data = false;
  uint32_t extra = 0;  // the code of an Attenuate
  bool has_extra = false;
};

// Everything one unit says, as `parse_unit` reads it.
struct UnitRecord {
  uint8_t block_size_code = 0;
  uint8_t flag_0 = 0;
  uint8_t flag_1 = 0;
  uint8_t flag_2 = 0;
  uint8_t native_content = 0;
  uint8_t depth_code = 0;
  uint8_t version_major = 0;
  uint8_t version_minor = 0;
  uint8_t flag_3 = 0;
  uint8_t adaptive_rice = 0;
  uint8_t index_coding = 0;
  uint8_t rice_parameter = 0;
  uint8_t codebook_size_code = 0;
  uint8_t nr_metadata_subblocks = 0;
  uint8_t codebook_value_bits = 0;
  int32_t slots[4] = {31, 31, 31, 31};  // 31 = empty
  uint8_t reserved[4] = {};
  std::vector<Instruction> instructions;
  // Parameter 0, parameter 1, ...: two words are stored in reverse wire order.
  std::vector<uint32_t> parameters;
  std::vector<int32_t> codebook2;
  std::vector<std::pair<int32_t, int32_t>> codebook3;
  std::vector<uint64_t> indices;
  uint64_t N = 0;  // samples of the unit block
  uint64_t e = 0;  // data bits per sample
  uint64_t d = 0;  // audio bits per sample
  uint64_t K = 0;  // codebook capacity
  uint64_t c = 0;  // group size

  // Back to the state of a fresh record, keeping the vectors' storage.
  void clear();
  // The group parameters in wire order (what reconstruction works with).
  void wire_parameters(int32_t out[5]) const;
};

// Capacity in bits of a unit block of N samples with e data bits each.
constexpr uint64_t unit_capacity_bits(uint64_t e, uint64_t N) { return N == 0 ? 0 : e * N - (N - 1) / 16; }

// Codebook capacity rule: the smallest code whose capacity holds `count`
// entries, and the capacity of a code.
uint32_t size_code_of(uint32_t count);
uint32_t size_of_code(uint32_t code);

// Reads the stream bits from bit 48 on, in order, never beyond the capacity.
class UnitBitReader {
 public:
  UnitBitReader(const int32_t* samples, uint32_t N, uint32_t e);

  uint64_t position() const { return position_; }
  uint64_t remaining() const { return capacity_ - position_; }
  // The next `bits` (0 to 32) as an unsigned number, most significant first;
  // false (nothing consumed) when fewer remain.
  bool read(uint32_t bits, uint32_t* out);
  bool read_bit(uint32_t* out);

 private:
  const int32_t* samples_;
  uint32_t e_;
  uint32_t sample_ = 0;
  uint32_t bit_position_;  // the next bit to take is bit_position_ - 1
  uint64_t position_ = 48;
  uint64_t capacity_;
};

// Reads a run of stored bits: 32-bit words, most significant bit first, the
// last word left-aligned. The stream parser keeps a unit's codebook and index
// sections in this form.
class WordBitReader {
 public:
  WordBitReader() = default;
  WordBitReader(const uint32_t* words, uint64_t bits) : words_(words), bits_(bits) {}

  uint64_t position() const { return position_; }
  uint64_t remaining() const { return bits_ - position_; }
  void seek(uint64_t position) { position_ = position < bits_ ? position : bits_; }
  // The next `bits` (0 to 32) as an unsigned number, most significant first;
  // false (nothing consumed) when fewer remain.
  bool read(uint32_t bits, uint32_t* out) {
    if (bits > 32 || bits > remaining()) return false;
    if (bits == 0) {
      *out = 0;
      return true;
    }
    const uint64_t word = position_ >> 5;
    const uint32_t shift = static_cast<uint32_t>(position_ & 31);
    uint64_t window = uint64_t{words_[word]} << 32;
    if (shift + bits > 32) window |= words_[word + 1];
    *out = static_cast<uint32_t>((window << shift) >> (64 - bits));
    position_ += bits;
    return true;
  }
  bool read_bit(uint32_t* out) {
    if (position_ >= bits_) return false;
    *out = (words_[position_ >> 5] >> (31 - (position_ & 31))) & 1u;
    ++position_;
    return true;
  }
  // The `bits` (1 to 32) at `position`, without moving; false past the end.
  bool read_at(uint64_t position, uint32_t bits, uint32_t* out) const {
    if (bits == 0 || bits > 32 || position > bits_ || bits > bits_ - position) return false;
    const uint64_t word = position >> 5;
    const uint32_t shift = static_cast<uint32_t>(position & 31);
    uint64_t window = uint64_t{words_[word]} << 32;
    if (shift + bits > 32) window |= words_[word + 1];
    *out = static_cast<uint32_t>((window << shift) >> (64 - bits));
    return true;
  }
  // One Rice-coded value (see `read_rice` below) from a 64-bit window.
  bool read_rice(uint32_t k, uint64_t* out) {
    const uint64_t window = peek64(position_);
    const uint32_t ones = window == ~uint64_t{0} ? 64u : static_cast<uint32_t>(__builtin_clzll(~window));
    if (ones + 1 + k > 64) return read_rice_slowly(k, out);
    if (position_ + ones + 1 + k > bits_) return false;
    const uint32_t msb_first = k == 0 ? 0u : static_cast<uint32_t>((window << (ones + 1)) >> (64 - k));
    position_ += ones + 1 + k;
    *out = (uint64_t{ones} << k) | reversed(msb_first, k);
    return true;
  }

 private:
  // The next 64 bits, left-aligned, zeros past the end.
  uint64_t peek64(uint64_t position) const {
    const uint64_t word = position >> 5;
    const uint32_t shift = static_cast<uint32_t>(position & 31);
    const uint64_t count = (bits_ + 31) >> 5;
    const uint64_t a = word < count ? words_[word] : 0;
    const uint64_t b = word + 1 < count ? words_[word + 1] : 0;
    const uint64_t c = word + 2 < count ? words_[word + 2] : 0;
    return ((a << 32 | b) << shift) | (shift == 0 ? 0 : c >> (32 - shift));
  }
  static uint64_t reversed(uint32_t v, uint32_t k) {
    uint64_t out = 0;
    for (uint32_t i = 0; i < k; ++i) out |= uint64_t{(v >> (k - 1 - i)) & 1u} << i;
    return out;
  }
  bool read_rice_slowly(uint32_t k, uint64_t* out) {
    uint64_t q = 0;
    for (;;) {
      uint32_t bit = 0;
      if (!read_bit(&bit)) return false;
      if (bit == 0) break;
      ++q;
    }
    uint32_t msb_first = 0;
    if (!read(k, &msb_first)) return false;
    *out = (q << k) | reversed(msb_first, k);
    return true;
  }

  const uint32_t* words_ = nullptr;
  uint64_t bits_ = 0;
  uint64_t position_ = 0;
};

// A codebook component of w bits: sign and magnitude below 32 bits, two's
// complement at 32.
inline int32_t sign_magnitude(uint32_t raw, uint32_t bits) {
  if (bits >= 32) return static_cast<int32_t>(raw);
  const uint32_t magnitude = raw & ((1u << (bits - 1)) - 1);
  return (raw >> (bits - 1)) & 1u ? -static_cast<int32_t>(magnitude) : static_cast<int32_t>(magnitude);
}

// One Rice-coded value: q ones, a zero, then k bits least significant first;
// false when the bits run out.
template <typename Reader>
bool read_rice(Reader& r, uint32_t k, uint64_t* out) {
  if constexpr (requires { r.read_rice(k, out); }) {
    return r.read_rice(k, out);
  }
  uint64_t q = 0;
  for (;;) {
    uint32_t bit = 0;
    if (!r.read_bit(&bit)) return false;
    if (bit == 0) break;
    ++q;
  }
  uint64_t rem = 0;
  for (uint32_t i = 0; i < k; ++i) {
    uint32_t bit = 0;
    if (!r.read_bit(&bit)) return false;
    rem |= uint64_t{bit} << i;
  }
  *out = (q << k) | rem;
  return true;
}

// One instruction: 8-bit opcode and its payload; false for an undefined
// opcode or a read beyond the capacity.
bool read_instruction(Instruction* out, UnitBitReader& reader);

// Sync, block size and data bits of a unit from its first 16 samples. With
// `check` the span must hold exactly N samples (at least N with `at_least`)
// and every skipped bit below N must be 0.
bool probe_unit_header(uint32_t* block_size, uint32_t* data_bits, bool check, std::span<const int32_t> samples,
                       bool at_least);

// Stream bits 0 to 47 of a unit: sync, CRC word, block-size code, the four
// flags and the depth code, read from bits 0 to 2 of its first 16 samples.
struct UnitStart {
  uint32_t N = 0;  // 0 when the block-size code names no size
  uint32_t e = 0;  // data bits per sample
  uint16_t crc = 0;
  uint8_t block_size_code = 0;
  uint8_t flag_0 = 0;
  uint8_t flag_1 = 0;
  uint8_t flag_2 = 0;
  uint8_t native_content = 0;
  uint8_t depth_code = 0;
};
// False without the sync word or with a depth code above 11 (fewer than 3
// data bits).
bool read_unit_start(UnitStart* out, const int32_t* first16);

// The unit CRC of a span: CRC-16 (polynomial 0x1021, initial 0, inverted)
// over low, middle and high byte of every sample, with bit 1 of the low byte
// of samples 0 to 15 taken as 0. False unless the bit depth is 24 and the
// span holds at least 16 samples.
bool unit_crc16(uint32_t bit_depth, uint16_t* crc, std::span<const int32_t> samples);

// The incremental form of the same CRC.
struct UnitCrc {
  uint16_t value = 0;
  uint32_t samples = 0;
  void update(const int32_t* samples, uint32_t count);
  uint16_t result() const { return static_cast<uint16_t>(~value); }
};

// The 16-bit CRC word a unit carries (bit 1 of samples 0 to 15).
uint16_t stored_crc_of(const int32_t* samples);

// Checks and reads one whole unit (exactly N samples of one channel).
bool parse_unit(UnitRecord* record, std::span<const int32_t> samples);

}  // namespace vimo::codec::v3
