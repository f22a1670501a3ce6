#include "comp/zu/vcc/reader.h"

namespace vimo::zu::vcc {

namespace {

constexpr uint32_t kMaxTable = 1023;

using bitstream::Reader;

bool read_code(Reader& r, uint32_t& has_code, uint8_t& code) {
  if (!r.read_flag(has_code)) return false;
  if (has_code == 0) return true;
  uint32_t v = 0;
  if (!r.read_guarded(8, v) || v > payload::kMaxCode) return false;
  code = static_cast<uint8_t>(v);
  return true;
}

// A channel id as a Rice code of parameter 2 (4q + r); 0 to 30.
bool read_channel(Reader& r, uint32_t& channel) {
  uint64_t v = 0;
  if (!r.read_rice(2, v) || v > payload::kMaxChannel) return false;
  channel = static_cast<uint32_t>(v);
  return true;
}

bool read_channel_code(Reader& r, payload::ChannelCode& c) {
  return read_channel(r, c.channel) && read_code(r, c.has_code, c.code);
}

bool bits_left_at_least(const Reader& r, uint64_t n) {
  return r.bits_left >= 0 && static_cast<uint64_t>(r.bits_left) >= n;
}

// The parts kinds 2 and 3 share around their tables.
// The coefficients are signed fields of word_length + 1 bits.
template <typename Body, typename ReadTable>
bool read_body(Reader& r, Body& body, uint32_t word_length, uint64_t samples, ReadTable&& read_table) {
  for (payload::ChannelCode& c : body.channels)
    if (!read_channel_code(r, c)) return false;
  for (int32_t& coefficient : body.coefficients)
    if (!r.read_signed(word_length + 1, coefficient)) return false;
  uint32_t term_width = 0;
  uint32_t count = 0;
  if (!r.read_guarded(5, term_width) || !r.read_guarded(10, count)) return false;
  body.row_bits = static_cast<uint8_t>(term_width);
  if (!read_table(term_width, count)) return false;
  uint32_t rice_parameter = 0;
  if (!r.read_guarded(4, rice_parameter)) return false;
  body.rice_k = static_cast<uint8_t>(rice_parameter);
  // Every Rice value takes at least rice_parameter + 1 bits.
  if (!bits_left_at_least(r, samples * (rice_parameter + 1))) return false;
  body.samples.assign(samples, 0);
  return r.read_rice_values(rice_parameter, body.samples.data(), samples);
}

bool read_element(Reader& r, payload::Element& e, const payload::Context& context) {
  uint32_t length_code = 0;
  if (!r.read_guarded(4, length_code)) return false;
  const uint32_t word_length = length_code + 10;
  e.precision = static_cast<uint8_t>(word_length);
  if (!read_code(r, e.has_code, e.code)) return false;
  if (!r.read_guarded(2, e.kind)) return false;
  if (e.kind == 0) return true;
  if (e.kind == 1) return read_channel_code(r, e.channel_code);
  const uint64_t F = context.resample_factor;
  if (!context.block_size.has_value() || F == 0 || *context.block_size % F != 0) return false;
  const uint64_t samples = *context.block_size / F;
  if (e.kind == 2) {
    return read_body(r, e.pair, word_length, samples, [&](uint32_t term_width, uint32_t count) {
      if (count > kMaxTable || !bits_left_at_least(r, uint64_t{count} * term_width)) return false;
      e.pair.rows.assign(count, 0);
      if (term_width == 0) return true;
      for (int32_t& v : e.pair.rows)
        if (!r.read_signed(term_width, v)) return false;
      return true;
    });
  }
  return read_body(r, e.triple, word_length, samples, [&](uint32_t term_width, uint32_t count) {
    if (count > kMaxTable || !bits_left_at_least(r, uint64_t{count} * 2 * term_width)) return false;
    e.triple.rows.assign(count, {0, 0});
    if (term_width == 0) return true;
    for (auto& pair : e.triple.rows)
      if (!r.read_signed(term_width, pair[0]) || !r.read_signed(term_width, pair[1])) return false;
    return true;
  });
}

}  // namespace

bool read_vcc_payload(Reader& r, payload::Encoder& out, const payload::Context& context) {
  out.elements.clear();
  out.instructions.clear();
  const uint64_t n = context.carrier_channels.size();
  if (n > payload::kMaxElements) return false;
  out.elements.resize(n);
  for (uint64_t i = 0; i < n; ++i) {
    out.elements[i].channel = context.carrier_channels[i];
    if (!read_element(r, out.elements[i], context)) return false;
  }
  uint32_t present = 0;
  if (!r.read_flag(present)) return false;
  if (present == 0) return true;
  uint64_t count_minus_one = 0;
  if (!r.read_group_number(2, count_minus_one)) return false;
  // An entry takes at least 3 + 8 + 9 bits.
  if (count_minus_one >= static_cast<uint64_t>(INT32_MAX) || !bits_left_at_least(r, (count_minus_one + 1) * 20))
    return false;
  out.instructions.assign(count_minus_one + 1, {});
  for (payload::Entry& entry : out.instructions) {
    uint32_t code = 0;
    uint64_t value = 0;
    if (!read_channel(r, entry.channel) || !r.read_guarded(8, code) || !is_valid_code(code)) return false;
    if (!r.read_group_number(8, value) || value > UINT32_MAX) return false;
    entry.opcode = code;
    entry.operand = static_cast<uint32_t>(value);
  }
  return true;
}

}  // namespace vimo::zu::vcc
