/*
 * Measures and writes the payload with one and the same writer, first against a bit counter and
 * then against the real sink. Each call builds its own Prepared, which gathers the element order
 * and the context from the view, the plan and the payload. make_pdu takes the transcoder's pending
 * payload and wraps it in a new PDU.
 */
#include "comp/zu/encoder/pdu/transformation/vcc.h"

namespace vimo::zu::encoder::pdu::transformation::vcc {

namespace {

namespace payload = zu::vcc::payload;

// The plan, the element order and the writing context; false when the plan
// is invalid or does not match the elements.
struct Prepared {
  zu::vcc::Plan plan;
  std::array<uint8_t, payload::kMaxElements> order{};
  payload::Context context;

  bool prepare(const payload::Encoder& p, const view::View& view, const StreamIndexMapper& mapper) {
    if (!plan.build(view.config, p.bed_index, p.carrier_variant, mapper)) return false;
    // Must follow the plan's build, since the elements are ordered by the plan's channels.
    if (!payload::order_elements(p, plan.channels(), order)) return false;
    context.block_size = view.config->header.block_size;
    context.carrier_channels = plan.channels();
    context.resample_factor = p.resample_factor;
    return true;
  }
  // order has room for kMaxElements entries; just the leading ones, one per carrier channel, are
  // handed on.
  std::span<const uint8_t> element_order() const { return {order.data(), plan.channels().size()}; }
};

}  // namespace

std::optional<uint64_t> PDU::payload_bit_size(view::View& view, StreamIndexMapper mapper) {
  Prepared prepared;
  schema::BitCounter w;
  // The writer is reached only after prepare has succeeded, so the order and the context are
  // filled in when they are read.
  if (!prepared.prepare(payload(), view, mapper) ||
      !payload::write(w, payload(), prepared.element_order(), prepared.context))
    return std::nullopt;
  return w.bit_size();
}

bool PDU::write_payload(schema::BitWriter& w, view::View& view, StreamIndexMapper mapper) {
  Prepared prepared;
  // The plan is built again from the arguments, so an earlier measured size holds only while the
  // configuration, the payload and the mapper's positions stay the same.
  return prepared.prepare(payload(), view, mapper) &&
         payload::write(w, payload(), prepared.element_order(), prepared.context);
}

std::optional<vimo_zu_schema_pdu_vcc_Header_t> PDU::make_header(uint64_t base, const memory::Manager&) const {
  vimo_zu_schema_pdu_vcc_Header_t header{};
  header.audio_stream_idx_range = range_from(base);
  header.bed_idx = payload().bed_index;
  header.original_variant = payload().original_variant;
  header.carrier_variant = payload().carrier_variant;
  header.resample_factor = payload().resample_factor;
  return header;
}

}  // namespace vimo::zu::encoder::pdu::transformation::vcc

namespace vimo::zu::vcc {

std::shared_ptr<encoder::pdu::transformation::vcc::PDU> make_pdu(RingOfPayloads& state) {
  // Taken out before the state is asked for its streams, then moved, not copied, into the PDU.
  std::optional<payload::Encoder> payload = state.take_payload();
  return std::make_shared<encoder::pdu::transformation::vcc::PDU>(
      payload.has_value() ? std::move(*payload) : payload::Encoder{}, state.original_only_streams());
}

}  // namespace vimo::zu::vcc
