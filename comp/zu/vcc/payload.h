#pragma once
// The vcc payload: one record per carrier channel of a bed (its value width,
// an optional code and a body of kind 0 to 3) in the plan's channel order,
// then an optional list of instructions. One writer over both sinks, so the
// counted size makes the same checks as the writing.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "comp/base/zu/schema_types.h"
#include "comp/zu/schema/bit_writer.h"

namespace vimo::zu::vcc {

// The entry codes a reader accepts: 0-4, 14, 30, 31, 64, 65, 70, 71, 80-88,
// 90-98, 100-108, 110-118, 128-133, 140-144.
bool is_valid_code(uint32_t code);

namespace payload {

inline constexpr uint32_t kMaxChannel = 30;
inline constexpr uint8_t kMaxCode = 240;

struct ChannelCode {
  uint32_t channel = 0;  // 0 to 30, Rice-coded with parameter 2
  uint32_t has_code = 0;
  uint8_t code = 0;  // at most 240
};

// Kind 2: two sources, two coefficients, rows of single values.
struct PairBody {
  std::array<ChannelCode, 2> channels{};
  std::array<int32_t, 2> coefficients{};  // precision + 1 bits each
  uint8_t row_bits = 0;                   // 0 to 31
  std::vector<int32_t> rows;              // at most 1023 values of row_bits bits
  uint8_t rice_k = 0;                     // 0 to 15
  std::vector<uint32_t> samples;          // block size / resample factor values, Rice-coded
};

// Kind 3: three sources, five coefficients, rows of pairs.
struct TripleBody {
  std::array<ChannelCode, 3> channels{};
  std::array<int32_t, 5> coefficients{};
  uint8_t row_bits = 0;
  std::vector<std::array<int32_t, 2>> rows;  // at most 1023 pairs
  uint8_t rice_k = 0;
  std::vector<uint32_t> samples;
};

struct Element {
  uint32_t channel = 0;   // the carrier channel the record describes
  uint8_t precision = 0;  // 10 to 25: coefficients take precision + 1 bits
  uint32_t has_code = 0;
  uint8_t code = 0;   // at most 240
  uint32_t kind = 0;  // 0 nothing, 1 channel_code, 2 pair, 3 triple
  ChannelCode channel_code;
  PairBody pair;
  TripleBody triple;
};

// One carrier instruction.
struct Entry {
  uint32_t channel = 0;  // 0 to 30
  uint32_t opcode = 0;   // an accepted code
  uint32_t operand = 0;  // in 8-bit groups
};

inline constexpr uint64_t kMaxElements = 8;

// What the vcc PDU carries for one bed.
struct Encoder {
  std::vector<Element> elements;  // at most 8, one per carrier channel
  std::vector<Entry> instructions;
  uint32_t bed_index = 0;
  uint32_t original_variant = 0;
  uint32_t carrier_variant = 0;
  uint32_t resample_factor = 1;
};

// What the writer needs besides the payload: the block size (none without a
// configuration header), the plan's channel order and the resample factor.
struct Context {
  std::optional<uint64_t> block_size;
  std::span<const uint32_t> carrier_channels;
  uint32_t resample_factor = 0;
};

// The element order of the plan: order[i] is the element that describes the
// plan's i-th channel. False when the counts differ or a channel has no
// element of its own.
[[nodiscard]] bool order_elements(const Encoder& payload, std::span<const uint32_t> plan,
                                  std::array<uint8_t, kMaxElements>& order);

// The elements in `order`, then the instructions. False on any check.
template <typename Sink>
[[nodiscard]] bool write(Sink& w, const Encoder& payload, std::span<const uint8_t> order, const Context& context);

// The size side of the writer: adds the bits of one element (the context
// gives the block size and rate divisor), or of the entry list, to `bits`;
// false, and `bits` unchanged, on the first field the writer would refuse.
[[nodiscard]] bool write_frames(uint64_t& bits, const Element& element, const Context& context);
[[nodiscard]] bool count_blocks(uint64_t& bits, const std::vector<Entry>& instructions);

}  // namespace payload
}  // namespace vimo::zu::vcc

// The payload's records under the schema's names.
using vimo_zu_schema_pdu_vcc_Payload_t = vimo::zu::vcc::payload::Encoder;
using vimo_zu_schema_pdu_vcc_Channel_t = vimo::zu::vcc::payload::Element;
using vimo_zu_schema_pdu_vcc_Source_t = vimo::zu::vcc::payload::ChannelCode;
using vimo_zu_schema_pdu_vcc_Instruction_t = vimo::zu::vcc::payload::Entry;
