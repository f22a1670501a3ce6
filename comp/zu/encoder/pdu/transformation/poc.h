#pragma once
// The parametric object coding PDU: for every object of the listed object
// groups, its quantised gains per frame and band against the carrier bed,
// LDC-coded through one facade per object under ("poc_gains", bed, object).
// Layout: the two resolution flags and the quantisation step (4 bits), then
// the gain planes.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "comp/zu/encoder/pdu/interface.h"
#include "comp/zu/encoder/pdu/transformation/gain_planes.h"

namespace vimo::zu::encoder::pdu::transformation::poc {

// Parameter bands with and without high frequency resolution.
inline constexpr uint64_t kFineBands = 24;
inline constexpr uint64_t kCoarseBands = 13;

struct Payload {
  bool is_frequency_resolution_high = false;  // 24 bands, else 13
  bool is_time_resolution_high = false;       // frames of 512 samples, else 1024
  uint32_t quantisation_step = 0;             // 0 to 3
  uint32_t reserved = 0;                      // carried with the settings, not written
  Array3<uint32_t> gains;                     // objects x frames x bands
  uint64_t bed_index = 0;                     // the carrier bed
  // The coded object groups; their objects, group by group and object by
  // object, are the PDU's streams in that order.
  std::vector<uint64_t> object_groups;
};

class PDU final : public ProtocolDataUnit<Payload, Type::poc, vimo_zu_schema_pdu_poc_Header_t> {
 public:
  PDU(Payload payload, std::span<const uint64_t> streams, uint64_t asset_id)
      : ProtocolDataUnit(std::move(payload), streams), asset_id_(asset_id) {}

  // Empty exactly when write_payload would fail. The view supplies the
  // configuration (the object groups and their objects' streams) and the
  // sample rate (32, 44.1 or 48 kHz).
  std::optional<uint64_t> payload_bit_size(view::View& view, StreamIndexMapper mapper) override;
  bool write_payload(schema::BitWriter& w, view::View& view, StreamIndexMapper mapper) override;
  std::optional<vimo_zu_schema_pdu_poc_Header_t> make_header(uint64_t base,
                                                             const memory::Manager& manager) const override;

 private:
  uint64_t asset_id_;
};

// True when the objects of the groups, in group order and object order, carry
// exactly `streams` in that order; a group listed twice or missing fails.
bool objects_match_streams(const vimo_zu_schema_Config_t* config, std::span<const uint64_t> groups,
                           std::span<const uint64_t> streams);

}  // namespace vimo::zu::encoder::pdu::transformation::poc
