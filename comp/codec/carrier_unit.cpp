/*
 * Serializes a unit record into bits and hides them in the low bits of the carrier frames. One set
 * of emit functions runs over two sinks, a counting one and a writing one, so the size found
 * beforehand and the bits written later follow the same rules. CarrierUnit is used in order:
 * prepare fills the record and counts it, add_instruction spends the bits left over, and embed
 * writes the mix into the upper bits and the unit below them. The record points into storage owned
 * by the CarrierUnit, while group and metadata belong to the caller and must outlive embed.
 */
#include "comp/codec/carrier_unit.h"

#include <algorithm>
#include <cstdlib>

#include "comp/codec/bit_placement.h"
#include "comp/codec/carrier_groups.h"
#include "comp/codec/layouts.h"
#include "core/std/debug_check.h"

namespace vimo::codec::v3::unit::encoder {
namespace {

// Works on the caller's counters through pointers, so the checks of *free in emit_unit see the
// same budget as the sink.
struct CountSink {
  uint64_t* position;
  uint64_t* free;
  bool emit(uint32_t bits, uint64_t) { return skip(bits); }
  bool skip(uint64_t bits) {
    // Comparing before subtracting keeps the unsigned budget from wrapping, and a refused request
    // changes nothing.
    if (*free < bits) return false;
    *free -= bits;
    *position += bits;
    return true;
  }
  uint64_t here() const { return *position; }
};

// The buffer has one element per bit, loaded beforehand with the value that bit adds to its frame.
// Writing a 0 clears the element and writing a 1 leaves it, so the buffer must be filled from the
// placement table first.
struct WriteSink {
  uint32_t** cursor;
  uint64_t* free;
  uint32_t* base;
  bool emit(uint32_t bits, uint64_t value) {
    if (*free < bits) return false;
    *free -= bits;
    // Highest bit first; emit_unit reverses this for the Rice remainder by emitting single bits.
    for (uint32_t i = bits; i-- > 0;) {
      if (((value >> i) & 1u) == 0) **cursor = 0;
      ++*cursor;
    }
    return true;
  }
  // Skipped elements keep their table values and so count as 1-bits. The Rice prefix relies on
  // this.
  bool skip(uint64_t bits) {
    if (*free < bits) return false;
    *free -= bits;
    *cursor += bits;
    return true;
  }
  uint64_t here() const { return static_cast<uint64_t>(*cursor - base); }
};

// Payload width and value limit of an opcode the writer knows; -1 width for
// an opcode it refuses.
struct Payload {
  int bits;
  bool limited;  // data must lie below 2^bits
};

Payload payload_of(int32_t op) {
  if (op == 0) return {0, false};
  if (op == 1 || op == 3 || (op >= 90 && op <= 98)) return {16, true};
  if (op == 2 || op == 4 || op == 31 || (op >= 81 && op <= 88)) return {8, true};
  if (op == 30 || op == 65 || op == 71 || op == 80) return {8, true};
  if (op == 64) return {16, true};
  if (op == 14 || (op >= 111 && op <= 118) || (op >= 140 && op <= 144)) return {32, false};
  if (op == 70 || op == 110 || (op >= 128 && op <= 133)) return {32, false};
  if (op == 100) return {24, false};
  if (op >= 101 && op <= 108) return {24, true};
  return {-1, false};
}

// Writes the opcode byte and then the payload. A refusal can come after bits were spent, so after
// false the counters or cursor no longer mark the end of a valid unit.
template <typename Sink>
bool emit_instruction(Sink& s, const Instruction& i) {
  if (i.opcode < 0 || i.opcode > 255) return false;
  if (!s.emit(8, static_cast<uint32_t>(i.opcode))) return false;
  if (i.opcode > 144) return false;
  const Payload p = payload_of(i.opcode);
  if (p.bits < 0) return false;
  if (i.opcode == 0) return true;
  if (!i.has_data) return false;
  // The 16 payload bits come from two fields, one byte from data and one from extra, so each is
  // checked against 256.
  if (i.opcode == 64) {
    if (!i.has_extra || i.data >= 256 || i.extra >= 256) return false;
    return s.emit(8, i.data) && s.emit(8, i.extra);
  }
  // A value that is too large is refused here because emit would drop its upper bits without
  // notice. The test for 32 keeps the shift defined.
  if (p.limited && p.bits < 32 && i.data >= (uint32_t{1} << p.bits)) return false;
  if (i.opcode == 100) {
    return s.emit(8, (i.data >> 16) & 0xFF) && s.emit(8, (i.data >> 8) & 0xFF) && s.emit(8, i.data & 0xFF);
  }
  return s.emit(static_cast<uint32_t>(p.bits), i.data);
}

template <typename Sink>
bool emit_header(Sink& s, const UnitRecord& u) {
  // These fields are written with 4, 2 and 4 bits; larger values would lose their top bits in
  // emit.
  if (u.depth_code > 15 || u.index_coding > 3 || u.rice_parameter > 15) return false;
  auto flag = [](uint8_t v) { return v != 0 ? 1u : 0u; };
  bool ok = s.emit(8, u.block_size_code) && s.emit(1, flag(u.flag_0)) && s.emit(1, flag(u.flag_1)) &&
            s.emit(1, flag(u.flag_2)) && s.emit(1, flag(u.native_content)) && s.emit(4, u.depth_code) &&
            s.emit(8, u.version_major) && s.emit(8, u.version_minor) && s.emit(1, flag(u.flag_3)) &&
            s.emit(1, flag(u.adaptive_rice)) && s.emit(2, u.index_coding) && s.emit(4, u.rice_parameter) &&
            s.emit(8, u.codebook_size_code) && s.emit(8, u.nr_metadata_subblocks) && s.emit(8, u.codebook_value_bits);
  if (!ok) return false;
  for (int32_t slot : u.slots) {
    if (slot < 0) return false;
    // A slot value of 31 or more means an empty slot and is written as 255.
    if (!s.emit(8, slot < 31 ? static_cast<uint32_t>(slot) : 255u)) return false;
  }
  for (uint8_t r : u.reserved) {
    if (!s.emit(8, r)) return false;
  }
  return true;
}

// Writes values as a sign bit and w - 1 magnitude bits, then skips the room of the unused entries
// up to K. With w = 8 the range is -127 to 127, so -128 is refused. A stride of 2 picks one member
// out of each pair. The caller must ensure that w is at least 2.
template <typename Sink>
bool emit_codebook_values(Sink& s, uint64_t free_needed, const int32_t* values, size_t count, size_t stride, uint32_t K,
                          uint32_t w) {
  static_cast<void>(free_needed);
  // Also keeps K - count below from wrapping.
  if (count > K) return false;
  for (size_t i = 0; i < count; ++i) {
    // Widening to 64 bits first gives the lowest int32_t a representable magnitude.
    const int64_t v = values[i * stride];
    const uint64_t magnitude = static_cast<uint64_t>(std::llabs(v));
    if (magnitude >= (uint64_t{1} << (w - 1))) return false;
    if (!s.emit(1, v < 0 ? 1u : 0u) || !s.emit(w - 1, magnitude)) return false;
  }
  return s.skip(uint64_t{K - count} * w);
}

// Fixes the order of the unit: 16 one-bits, room for the CRC, header, parameters, instructions,
// codebook, indices. The number of occupied slots, c, decides which of these sections are
// required.
template <typename Sink>
bool emit_unit(Sink& s, uint64_t* free, const WriterRecord& r, uint64_t* crc_position) {
  const UnitRecord& u = r.unit;
  if (*free < 32) return false;
  if (!s.emit(16, 0xFFFF)) return false;
  if (crc_position != nullptr) *crc_position = s.here();
  // The CRC depends on the finished frames, so its 16 bits are only reserved here; embed_unit
  // fills them in.
  if (!s.skip(16)) return false;
  if (!emit_header(s, u)) return false;
  uint32_t c = 0;
  for (int32_t slot : u.slots) c += slot < 31 ? 1 : 0;
  if (r.parameters != nullptr) {
    const auto& p = *r.parameters;
    if (c <= 1) {
      if (!p.empty()) return false;
    } else if (c == 2) {
      // Two slots take two parameters, written second one first; three slots take five in their
      // stored order.
      if (p.size() != 2 || !s.emit(32, p[1]) || !s.emit(32, p[0])) return false;
    } else if (c == 3) {
      if (p.size() != 5) return false;
      for (uint32_t v : p) {
        if (!s.emit(32, v)) return false;
      }
    } else {
      return false;
    }
  }
  if (!u.instructions.empty()) {
    if (!s.emit(8, 1)) return false;
    for (const auto& i : u.instructions) {
      if (!emit_instruction(s, i)) return false;
    }
    // The list must end with opcode 0. It is added when the caller's list lacks it, which costs
    // eight bits beyond the listed instructions.
    if (u.instructions.back().opcode != 0 && !s.emit(8, 0)) return false;
  }
  // A unit with at most one occupied slot ends here, without codebook or indices.
  if (c <= 1) return true;
  if (c > 3) return false;
  if ((c == 2 && r.codebook == nullptr) || (c == 3 && r.codebook_pairs == nullptr)) return false;
  const uint32_t K = size_of_code(u.codebook_size_code);
  const uint32_t w = u.codebook_value_bits;
  if (w < 2 || w > 32) return false;
  // The codebook takes its full K entries however few are filled, and twice that for pairs.
  const uint64_t section = uint64_t{K} * w * (c == 3 ? 2 : 1);
  if (*free < section) return false;
  if (c == 2) {
    const auto& b = *r.codebook;
    if (!emit_codebook_values(s, section, b.data(), b.size(), 1, K, w)) return false;
  } else {
    const auto& b = *r.codebook_pairs;
    const auto* flat = reinterpret_cast<const int32_t*>(b.data());
    // Pairs are written as two runs, the first members and then the second ones, each padded to K.
    if (!emit_codebook_values(s, section, flat, b.size(), 2, K, w)) return false;
    if (!emit_codebook_values(s, section, flat + 1, b.size(), 2, K, w)) return false;
  }
  if (r.indices == nullptr || u.adaptive_rice != 0 || u.index_coding != 0) return false;
  const uint32_t k = u.rice_parameter;
  if (k < 1 || k > 7) return false;
  // Rice code: v >> k one-bits, a 0, then the k low bits, lowest first. With k = 2, v = 13 gives
  // three ones, a 0, then 1 and 0: 111010, which is 3 + 2 + 1 = 6 bits.
  for (uint64_t v : *r.indices) {
    const uint64_t q = v >> k;
    if (*free < q + k + 1) return false;
    if (!s.skip(q) || !s.emit(1, 0)) return false;
    for (uint32_t b = 0; b < k; ++b) {
      if (!s.emit(1, (v >> b) & 1u)) return false;
    }
  }
  return true;
}

}  // namespace

std::optional<uint64_t> instruction_bit_size(const Instruction& instruction) {
  // 40 bits hold the largest instruction, an 8-bit opcode with a 32-bit payload, so a failure here
  // means the instruction is invalid and not that room ran out.
  uint64_t position = 0, free = 40;
  CountSink s{&position, &free};
  if (!emit_instruction(s, instruction)) return std::nullopt;
  return position;
}

// Advances both counters in place. After false they hold a partial count.
bool count_unit_bits(uint64_t* position, uint64_t* free_bits, const WriterRecord& record, uint64_t* crc_position) {
  CountSink s{position, free_bits};
  return emit_unit(s, free_bits, record, crc_position);
}

bool write_unit_bits(uint32_t** cursor, uint64_t* free_bits, const WriterRecord& record, uint64_t* crc_position) {
  // The cursor's starting point becomes the base, so crc_position is relative to the start of the
  // unit.
  WriteSink s{cursor, free_bits, *cursor};
  return emit_unit(s, free_bits, record, crc_position);
}

// Returns a copy of the shared placement for n frames; false if there is none for this n and E.
template <uint32_t E>
bool bit_position_table(uint64_t n, std::vector<uint32_t>* out) {
  out->clear();
  const std::vector<int32_t>* placement = BitPlacement<E>::get(n);
  if (placement == nullptr) return false;
  out->assign(placement->begin(), placement->end());
  return true;
}

// Folds the one-element-per-bit buffer into the frames by OR, so the bits to be filled must be 0
// in the carrier beforehand.
template <uint32_t E>
bool merge_unit_bits(std::span<const uint32_t> buffer, uint64_t n, std::span<int32_t> carrier) {
  // The first 16 frames are handled without a further check, hence n >= 16.
  if (n < 16 || carrier.size() < n || buffer.size() < bit_placement_length(E, n)) return false;
  // Each of the first 16 frames takes one bit from elements 0 to 15, one from 32 to 47 and E - 3
  // from 48 on. Its CRC element, 16 + i, is left out so that the CRC is computed before those bits
  // are set.
  for (uint32_t i = 0; i < 16; ++i) {
    uint32_t bits = buffer[i] | buffer[32 + i];
    for (uint32_t p = 0; p < E - 3; ++p) bits |= buffer[48 + i * (E - 3) + p];
    carrier[i] = static_cast<int32_t>(static_cast<uint32_t>(carrier[i]) | bits);
  }
  uint64_t position = 16 * uint64_t{E};
  for (uint64_t j = 16; j < n; ++j) {
    // From frame 16 on, a frame whose number is a multiple of 16 takes one bit fewer. With E = 8,
    // frame 16 takes 7 elements and frame 17 takes 8.
    const uint32_t count = j % 16 == 0 ? E - 1 : E;
    uint32_t bits = 0;
    for (uint32_t p = 0; p < count; ++p) bits |= buffer[position + p];
    position += count;
    carrier[j] = static_cast<int32_t>(static_cast<uint32_t>(carrier[j]) | bits);
  }
  return true;
}

// The order matters: write the unit, merge it, compute the CRC over the merged frames, then add
// the CRC bits. A failure in the CRC step leaves the carrier already changed.
template <uint32_t E>
bool embed_unit(std::span<int32_t> carrier, const WriterRecord& record) {
  const auto& u = record.unit;
  // The header's subblock count must agree with emit_unit, which writes one subblock if there are
  // instructions and none otherwise.
  if ((u.instructions.empty() ? 0 : 1) != u.nr_metadata_subblocks) return false;
  const uint64_t N = carrier.size();
  // The shared sequence is read without a lock; the writer clears the
  // elements of 0-bits in a copy of its own.
  std::vector<uint32_t> buffer;
  if (!bit_position_table<E>(N, &buffer)) return false;
  const uint64_t W = buffer.size();
  uint32_t* cursor = buffer.data();
  uint64_t free = W;
  uint64_t crc_position = 0;
  if (!write_unit_bits(&cursor, &free, record, &crc_position)) return false;
  // Elements past the end of the unit still hold table values and would set bits in the frames, so
  // they are cleared.
  std::fill(cursor, buffer.data() + W, 0u);
  if (!merge_unit_bits<E>(buffer, N, carrier)) return false;
  uint16_t crc = 0;
  if (!unit_crc16(24, &crc, carrier)) return false;
  for (uint32_t k = 0; k < 16; ++k) {
    // The highest CRC bit goes to frame 0, the lowest to frame 15.
    if (((crc >> (15 - k)) & 1u) == 0) buffer[16 + k] = 0;
    carrier[k] = static_cast<int32_t>(static_cast<uint32_t>(carrier[k]) | buffer[16 + k]);
  }
  return true;
}

// The templates are defined in this source file, so the depths that other code can link to are
// those instantiated here.
#define VIMO_CARRIER_UNIT_DEPTH(E)                                       \
  template bool embed_unit<E>(std::span<int32_t>, const WriterRecord&);  \
  template bool bit_position_table<E>(uint64_t, std::vector<uint32_t>*); \
  template bool merge_unit_bits<E>(std::span<const uint32_t>, uint64_t, std::span<int32_t>);
VIMO_CARRIER_UNIT_DEPTH(3)
VIMO_CARRIER_UNIT_DEPTH(4)
VIMO_CARRIER_UNIT_DEPTH(5)
VIMO_CARRIER_UNIT_DEPTH(6)
VIMO_CARRIER_UNIT_DEPTH(7)
VIMO_CARRIER_UNIT_DEPTH(8)
VIMO_CARRIER_UNIT_DEPTH(9)
VIMO_CARRIER_UNIT_DEPTH(10)
VIMO_CARRIER_UNIT_DEPTH(11)
VIMO_CARRIER_UNIT_DEPTH(12)
VIMO_CARRIER_UNIT_DEPTH(13)
VIMO_CARRIER_UNIT_DEPTH(14)
VIMO_CARRIER_UNIT_DEPTH(15)
VIMO_CARRIER_UNIT_DEPTH(16)
#undef VIMO_CARRIER_UNIT_DEPTH

bool embed_unit_bits(std::span<int32_t> carrier, const WriterRecord& record, uint32_t e) {
  // Turns the run-time depth into a template argument. Keep the cases in step with the
  // instantiations above; below 3, E - 3 in merge_unit_bits would wrap.
  switch (e) {
    case 3:
      return embed_unit<3>(carrier, record);
    case 4:
      return embed_unit<4>(carrier, record);
    case 5:
      return embed_unit<5>(carrier, record);
    case 6:
      return embed_unit<6>(carrier, record);
    case 7:
      return embed_unit<7>(carrier, record);
    case 8:
      return embed_unit<8>(carrier, record);
    case 9:
      return embed_unit<9>(carrier, record);
    case 10:
      return embed_unit<10>(carrier, record);
    case 11:
      return embed_unit<11>(carrier, record);
    case 12:
      return embed_unit<12>(carrier, record);
    case 13:
      return embed_unit<13>(carrier, record);
    case 14:
      return embed_unit<14>(carrier, record);
    case 15:
      return embed_unit<15>(carrier, record);
    case 16:
      return embed_unit<16>(carrier, record);
    default:
      return false;
  }
}

vimo_ReturnCode_t CarrierUnit::prepare(const vimo_codec_v3_metadata_Group_t& g,
                                       const vimo_codec_v3_MetadataUnitBlock_t& m) {
  // Clearing everything first lets one object be prepared again for another block.
  record_ = WriterRecord{};
  parameter_storage_.clear();
  codebook_storage_.clear();
  pair_storage_.clear();
  index_storage_.clear();
  group_ = &g;
  metadata_ = &m;
  auto& u = record_.unit;
  const uint32_t N = m.block_size;
  // 992 would be coded like 1000: refused, not silently mislabelled.
  if (N == 0 || N == 992 || (N % 16 != 0 && N != 1000)) return VIMO_CODEC_V3_RC_INVALID_METADATA;
  // 1024 frames give code 63. 1000 is no multiple of 16 and takes 61, the code 992 would otherwise
  // get.
  u.block_size_code = static_cast<uint8_t>(N == 1000 ? 61 : N / 16 - 1);
  u.flag_0 = u.flag_1 = 0;
  u.flag_2 = 1;
  u.native_content = m.native_content != 0 ? 1 : 0;
  const uint32_t d = g.quantization_bit_depth;
  // Depths 10 to 21 leave 14 to 3 low bits per frame, which embed_unit_bits supports.
  if (d < 10 || d > 21) return VIMO_CODEC_V3_RC_INVALID_METADATA;
  u.depth_code = static_cast<uint8_t>(d - 10);
  u.version_major = m.version_major;
  u.version_minor = m.version_minor;
  u.nr_metadata_subblocks = 1;
  const auto conf = input_conf_instruction(m.original_layout, std::nullopt);
  if (!conf) return VIMO_CODEC_V3_RC_INVALID_METADATA;
  // This first instruction keeps the list from being empty, which matches the subblock count of 1
  // set above.
  u.instructions.push_back(*conf);
  if (g.limit_present) {
    if (g.limit_code > 240) return VIMO_CODEC_V3_RC_INVALID_METADATA;
    u.instructions.push_back(Instruction{kOpLimitSimple, g.limit_code, true, 0, false});
  }
  // Checked before the loop, which uses the size to index channels and slots.
  if (g.group_size < 0 || g.group_size > 3) return VIMO_FAIL(VIMO_RC_ERROR, "a group size outside 0 to 3");
  for (int32_t i = 0; i < g.group_size; ++i) {
    const auto& c = g.channels[i];
    if (c.channel < 0 || c.channel >= 31) return VIMO_CODEC_V3_RC_INVALID_METADATA;
    u.slots[i] = c.channel;
    if (c.attenuation_present) {
      if (c.attenuation_code > 240) return VIMO_CODEC_V3_RC_INVALID_METADATA;
      u.instructions.push_back(
          Instruction{kOpAttenuate, static_cast<uint32_t>(c.channel), true, c.attenuation_code, true});
    }
  }
  // A group of one channel needs no parameters, codebook or indices; record_ then keeps its
  // initial pointers.
  if (g.group_size >= 2) {
    u.rice_parameter = static_cast<uint8_t>(g.rice_parameter);
    u.codebook_value_bits = static_cast<uint8_t>(g.codebook_value_bits);
    u.codebook_size_code = static_cast<uint8_t>(size_code_of(static_cast<uint32_t>(g.codebook_count)));
    const int count = g.group_size == 2 ? 2 : 5;
    for (int i = 0; i < count; ++i) parameter_storage_.push_back(static_cast<uint32_t>(g.parameters[i]));
    if (g.codebook_count > 0 && g.codebook == nullptr) return VIMO_CODEC_V3_RC_INVALID_METADATA;
    for (uint64_t i = 0; i < g.codebook_count; ++i) {
      if (g.group_size == 2) {
        codebook_storage_.push_back(g.codebook[i]);
      } else {
        // For three channels the codebook input is interleaved, so entry i sits at 2 * i and 2 * i
        // + 1.
        pair_storage_.emplace_back(g.codebook[2 * i], g.codebook[2 * i + 1]);
      }
    }
    // One index is needed for each frame of the block.
    if (g.index_count != N || g.indices == nullptr) return VIMO_CODEC_V3_RC_INVALID_METADATA;
    for (uint64_t i = 0; i < g.index_count; ++i) index_storage_.push_back(static_cast<uint32_t>(g.indices[i]));
    record_.parameters = &parameter_storage_;
    if (g.group_size == 2) {
      record_.codebook = &codebook_storage_;
    } else {
      record_.codebook_pairs = &pair_storage_;
    }
    record_.indices = &index_storage_;
  }
  // Starts from the full capacity of N frames at 24 - d bits. Counting the record subtracts its
  // size, and the remainder is what add_instruction may spend.
  free_bits_ = bit_placement_length(24 - d, N);
  uint64_t position = 0;
  if (!count_unit_bits(&position, &free_bits_, record_)) return VIMO_CODEC_V3_COMPOSER_RC_METADATA_UNCOMPOSABLE;
  // The closing Stop is counted already when the list ends without one.
  return VIMO_RC_OK;
}

vimo_ReturnCode_t CarrierUnit::add_instruction(const Instruction& i) {
  // prepare writes the last three of these from the metadata and the group, and emit_unit closes
  // the list itself.
  if (i.opcode == kOpStop || i.opcode == kOpChannelInputConf || i.opcode == kOpAttenuate ||
      i.opcode == kOpLimitSimple) {
    return VIMO_CODEC_V3_RC_INVALID_METADATA;
  }
  const auto size = instruction_bit_size(i);
  if (!size) return VIMO_CODEC_V3_RC_INVALID_METADATA;
  // The closing Stop was already paid for in prepare, so comparing the instruction's own size is
  // enough. A refused instruction leaves record and budget unchanged.
  if (*size > free_bits_) return VIMO_CODEC_V3_COMPOSER_RC_METADATA_UNCOMPOSABLE;
  record_.unit.instructions.push_back(i);
  free_bits_ -= *size;
  return VIMO_RC_OK;
}

vimo_ReturnCode_t CarrierUnit::embed(std::span<int32_t> carrier, std::span<const int32_t> mix, bool shift) const {
  if (group_ == nullptr || metadata_ == nullptr)
    return VIMO_FAIL(VIMO_RC_ERROR, "a carrier unit with no group or metadata");
  // Read again through the stored pointers, so the block size must not change between prepare and
  // embed.
  const uint64_t N = metadata_->block_size;
  if (carrier.size() != N || mix.size() != N)
    return VIMO_FAIL(VIMO_RC_ERROR, "carrier or mix frames not of the block size");
  const uint32_t d = group_->quantization_bit_depth;
  // Keeps 24 - d from wrapping.
  if (d > 24) return VIMO_FAIL(VIMO_RC_ERROR, "a quantization bit depth above 24");
  const uint32_t e = 24 - d;
  for (uint64_t i = 0; i < N; ++i) {
    const auto v = static_cast<uint32_t>(mix[i]);
    // Both ways leave the low e bits at 0, as the merge by OR requires. With d = 16, a shifted
    // 0x1234 and an unshifted 0x123456 both become 0x123400. Working on unsigned values keeps the
    // shift of negative samples well defined.
    carrier[i] = static_cast<int32_t>(shift ? v << e : v & ~((uint32_t{1} << e) - 1));
  }
  return embed_unit_bits(carrier, record_, e) ? VIMO_RC_OK : VIMO_RC_ERROR;
}

}  // namespace vimo::codec::v3::unit::encoder
