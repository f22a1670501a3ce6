#pragma once
// The encoder side of the embedded unit: a carrier unit prepared from one
// group entry of a metadata unit block, its capacity accounting, the unit
// writer (a counting pass and a writing pass over the same fields) and the
// embedding of the written bits into the low bit planes of the carrier
// samples, sealed with the unit CRC.

#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "comp/codec/api/codec_types.h"
#include "comp/codec/unit_format.h"
#include "core/std/return_code.h"

namespace vimo::codec::v3::unit::encoder {

// A unit record in the form the writer reads: the header and instructions
// of `unit` and links to the sections (absent links are not written).
struct WriterRecord {
  UnitRecord unit;
  const std::vector<uint32_t>* parameters = nullptr;
  const std::vector<int32_t>* codebook = nullptr;
  const std::vector<std::pair<int32_t, int32_t>>* codebook_pairs = nullptr;
  const std::vector<uint64_t>* indices = nullptr;
};

// Size in bits of one instruction as the writer emits it; none when the
// writer refuses it.
std::optional<uint64_t> instruction_bit_size(const Instruction& instruction);

// The counting pass: adds the unit's bits to `position` and takes them from
// `free_bits`; false when a field is refused or the bits run out. The
// position of the first CRC bit is reported.
bool count_unit_bits(uint64_t* position, uint64_t* free_bits, const WriterRecord& record,
                     uint64_t* crc_position = nullptr);
// The writing pass over a bit-position buffer: a 0-bit clears the word, a
// 1-bit leaves it; `cursor` advances one word per bit.
bool write_unit_bits(uint32_t** cursor, uint64_t* free_bits, const WriterRecord& record, uint64_t* crc_position);

// Writes the unit into the e low bits of the samples (which must be clear)
// and seals it with the CRC.
bool embed_unit_bits(std::span<int32_t> carrier, const WriterRecord& record, uint32_t e);
// The embedding at depth E (3 to 16): the unit's bits placed by the depth's
// position table, merged into the carrier's samples, then the CRC written
// over the merged samples into its own positions.
template <uint32_t E>
bool embed_unit(std::span<int32_t> carrier, const WriterRecord& record);
// The position table of depth E for units of n samples copied into `out`;
// false, with `out` left empty, for n below 16.
template <uint32_t E>
bool bit_position_table(uint64_t n, std::vector<uint32_t>* out);
// ORs an embedding buffer of n samples (one word per position) into the
// carrier's first n samples, every position but the CRC's; false for a
// carrier shorter than n or n below 16.
template <uint32_t E>
bool merge_unit_bits(std::span<const uint32_t> buffer, uint64_t n, std::span<int32_t> carrier);

class CarrierUnit {
 public:
  vimo_ReturnCode_t prepare(const vimo_codec_v3_metadata_Group_t& group,
                            const vimo_codec_v3_MetadataUnitBlock_t& block);
  vimo_ReturnCode_t add_instruction(const Instruction& instruction);
  // Audio from `mix` (right-aligned with `shift`, else in place) and the
  // unit in the low bits: 0, or 1.
  vimo_ReturnCode_t embed(std::span<int32_t> carrier, std::span<const int32_t> mix, bool shift) const;

  uint64_t free_bits() const { return free_bits_; }
  const WriterRecord& record() const { return record_; }
  void set_channel(int32_t channel) { channel_ = channel; }
  int32_t channel() const { return channel_; }

 private:
  uint64_t free_bits_ = 0;
  const vimo_codec_v3_MetadataUnitBlock_t* metadata_ = nullptr;
  const vimo_codec_v3_metadata_Group_t* group_ = nullptr;
  WriterRecord record_;
  std::vector<uint32_t> parameter_storage_;
  std::vector<int32_t> codebook_storage_;
  std::vector<std::pair<int32_t, int32_t>> pair_storage_;
  std::vector<uint64_t> index_storage_;
  int32_t channel_ = 31;
};

}  // namespace vimo::codec::v3::unit::encoder
