/*
 * Picks the controller for an element description and provides the helpers controllers share.
 * make_controller maps the variant index to a controller; is_silent then tells whether the plan
 * uses an element's streams, open_pdu_reader places a reader at its PDU, and write_records
 * publishes how its streams are to be found.
 */
#include "comp/zu/decoder/pdu/framework.h"

#include "comp/zu/decoder/pcc/processor.h"
#include "comp/zu/decoder/pdu/awc.h"
#include "comp/zu/decoder/pdu/ext.h"
#include "comp/zu/decoder/pdu/lfe.h"
#include "comp/zu/decoder/poc/processor.h"
#include "comp/zu/decoder/pwc/processor.h"
#include "comp/zu/decoder/sasc/processor.h"
#include "comp/zu/decoder/vcc/processor.h"
#include "core/std/debug_check.h"

namespace vimo::zu::decoder::pdu {

StreamRange range_of(const ElementDescription& d) {
  // Relies on each record type having a `range` member; a new kind without one does not compile.
  return std::visit([](const auto& r) { return r.range; }, d);
}

vimo_ReturnCode_t write_records(std::span<ResamplingRecord> table, StreamRange range, ResamplingRecord record) {
  record.present = 1;
  for (uint64_t i = range.begin; i < range.end; ++i) {
    // Checked per stream, so entries before the failing index have already been written.
    if (i >= table.size()) return VIMO_FAIL(VIMO_RC_ERROR, "resampling record stream beyond the record table");
    table[i] = record;
  }
  return VIMO_RC_OK;
}

bool is_silent(StreamRange range, std::span<const StreamEntry> streams) {
  // Clamped to the table: [2, 6) over four entries looks at 2 and 3 only.
  const uint64_t end = range.end < streams.size() ? range.end : streams.size();
  for (uint64_t i = range.begin; i < end; ++i)
    if (streams[i].used != 0) return false;
  return true;
}

bool open_pdu_reader(const PduLocation& location, const bitstream::Span& payload, bitstream::Reader& reader) {
  if (location.tag != PduLocation::kBitPosition) return false;
  // Filled locally and handed over at the end, so a refusal leaves the caller's reader unchanged.
  bitstream::Reader r;
  if (!r.open(payload)) return false;
  const uint64_t bits = payload.size * 8;
  if (location.bit_position > bits) return false;
  // In a 4-byte payload, bit position 21 gives byte 2, bit 5 and 11 bits left.
  r.byte_offset = static_cast<uint32_t>(location.bit_position / 8);
  r.bit_offset = static_cast<uint32_t>(location.bit_position % 8);
  r.bits_left = static_cast<int32_t>(bits - location.bit_position);
  reader = r;
  return true;
}

UniquePtr<Controller> make_controller(const ElementDescription* d, const AssetTable* assets,
                                      const memory::Manager& manager) {
  if (d == nullptr) return {};
  // The case numbers follow the order of types in ElementDescription; after a reordering there,
  // std::get would throw here.
  switch (d->index()) {
    case 0:
      return make_managed_unique<generation::awc::Controller>(manager, std::get<AwcRecord>(*d));
    case 1:
      return make_managed_unique<generation::pwc::Controller>(manager, std::get<PwcRecord>(*d));
    case 2:
      return make_managed_unique<generation::lfe::Controller>(manager, std::get<LfeRecord>(*d));
    case 3:
      return make_managed_unique<transformation::pcc::Controller>(manager, std::get<PccRecord>(*d));
    case 4:
      return make_managed_unique<transformation::poc::Controller>(manager, std::get<PocRecord>(*d));
    case 5:
      return make_managed_unique<transformation::vcc::Controller>(manager, std::get<VccRecord>(*d));
    case 6:
      return make_managed_unique<transformation::sasc::Controller>(manager, std::get<SascRecord>(*d));
    case 7:
      return generation::ext::make_controller(std::get<ExtRecord>(*d), assets, manager);
    default:
      return {};
  }
}

}  // namespace vimo::zu::decoder::pdu
