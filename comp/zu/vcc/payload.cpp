#include "comp/zu/vcc/payload.h"

namespace vimo::zu::vcc {

bool is_valid_code(uint32_t code) {
  auto in = [code](uint32_t lo, uint32_t hi) { return code >= lo && code <= hi; };
  return in(0, 4) || code == 14 || code == 30 || code == 31 || code == 64 || code == 65 || code == 70 || code == 71 ||
         in(80, 88) || in(90, 98) || in(100, 108) || in(110, 118) || in(128, 133) || in(140, 144);
}

namespace payload {

namespace {

constexpr uint32_t kMaxTable = 1023;

template <typename Sink>
bool write_code(Sink& w, uint32_t has_code, uint8_t code) {
  if (!w.write_bool(has_code)) return false;
  return has_code == 0 || (code <= kMaxCode && w.write_uint(code, 8));
}

template <typename Sink>
bool write_channel_code(Sink& w, const ChannelCode& c) {
  return c.channel <= kMaxChannel && w.write_rice(c.channel, 2) && write_code(w, c.has_code, c.code);
}

// The parts kinds 2 and 3 share around their tables.
template <typename Sink, typename Body, typename Table>
bool write_body(Sink& w, const Body& body, uint32_t value_bits, const Context& context, Table&& write_table) {
  const uint64_t F = context.resample_factor;
  if (!context.block_size.has_value() || F == 0 || *context.block_size % F != 0 ||
      body.samples.size() != *context.block_size / F)
    return false;
  for (const ChannelCode& c : body.channels)
    if (!write_channel_code(w, c)) return false;
  for (int32_t coefficient : body.coefficients)
    if (!w.write_signed(coefficient, value_bits)) return false;
  if (body.row_bits > 31 || body.rows.size() > kMaxTable) return false;
  if (!w.write_uint(body.row_bits, 5) || !w.write_uint(body.rows.size(), 10) || !write_table()) return false;
  if (body.rice_k > 15 || !w.write_uint(body.rice_k, 4)) return false;
  for (uint32_t v : body.samples)
    if (!w.write_rice(v, body.rice_k)) return false;
  return true;
}

template <typename Sink>
bool write_element(Sink& w, const Element& e, const Context& context) {
  if (e.precision < 10 || e.precision > 25 || !w.write_uint(e.precision - 10u, 4)) return false;
  if (!write_code(w, e.has_code, e.code) || e.kind > 3 || !w.write_uint(e.kind, 2)) return false;
  // The value width holds for this element's body only.
  const uint32_t value_bits = e.precision + 1u;
  switch (e.kind) {
    case 0:
      return true;
    case 1:
      return write_channel_code(w, e.channel_code);
    case 2:
      return write_body(w, e.pair, value_bits, context, [&] {
        for (int32_t v : e.pair.rows)
          if (!w.write_signed(v, e.pair.row_bits)) return false;
        return true;
      });
    default:
      return write_body(w, e.triple, value_bits, context, [&] {
        for (const auto& pair : e.triple.rows)
          if (!w.write_signed(pair[0], e.triple.row_bits) || !w.write_signed(pair[1], e.triple.row_bits)) return false;
        return true;
      });
  }
}

template <typename Sink>
bool write_entries(Sink& w, const std::vector<Entry>& entries) {
  if (!w.write_bit(!entries.empty())) return false;
  if (entries.empty()) return true;
  if (!w.write_varint(entries.size() - 1, 2)) return false;
  for (const Entry& entry : entries) {
    if (entry.channel > kMaxChannel || !w.write_rice(entry.channel, 2)) return false;
    if (entry.opcode > 255 || !is_valid_code(entry.opcode) || !w.write_uint(entry.opcode, 8)) return false;
    if (!w.write_varint(entry.operand, 8)) return false;
  }
  return true;
}

}  // namespace

bool order_elements(const Encoder& payload, std::span<const uint32_t> plan, std::array<uint8_t, kMaxElements>& order) {
  const uint64_t n = payload.elements.size();
  if (n != plan.size() || n > kMaxElements) return false;
  bool used[kMaxElements] = {};
  for (uint64_t i = 0; i < n; ++i) {
    uint64_t k = 0;
    while (k < n && (used[k] || payload.elements[k].channel != plan[i])) ++k;
    if (k == n) return false;
    used[k] = true;
    order[i] = static_cast<uint8_t>(k);
  }
  return true;
}

template <typename Sink>
bool write(Sink& w, const Encoder& payload, std::span<const uint8_t> order, const Context& context) {
  if (order.size() != context.carrier_channels.size()) return false;
  for (uint64_t i = 0; i < order.size(); ++i) {
    if (order[i] >= payload.elements.size()) return false;
    const Element& e = payload.elements[order[i]];
    if (e.channel != context.carrier_channels[i] || !write_element(w, e, context)) return false;
  }
  return write_entries(w, payload.instructions);
}

bool write_frames(uint64_t& bits, const Element& element, const Context& context) {
  schema::BitCounter counter;
  if (!write_element(counter, element, context)) return false;
  bits += counter.bit_size();
  return true;
}

bool count_blocks(uint64_t& bits, const std::vector<Entry>& entries) {
  schema::BitCounter counter;
  if (!write_entries(counter, entries)) return false;
  bits += counter.bit_size();
  return true;
}

template bool write<schema::BitWriter>(schema::BitWriter&, const Encoder&, std::span<const uint8_t>, const Context&);
template bool write<schema::BitCounter>(schema::BitCounter&, const Encoder&, std::span<const uint8_t>, const Context&);

}  // namespace payload
}  // namespace vimo::zu::vcc
