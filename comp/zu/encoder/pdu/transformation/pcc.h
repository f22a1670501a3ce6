#pragma once
// The parametric channel coding PDU: for the channels of one channel bed
// that the carrier variant lacks, the quantised gains per frame and band
// (LDC-coded, one facade per channel under ("pcc_gains", bed, channel)), one
// flag per channel and frame and optionally flags per band. Layout: the
// resolution flags, the quantisation step, the selector and the extra flag
// (6 or 7 bits), the gain planes, the frame flags, the band flags.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "comp/zu/encoder/pdu/interface.h"
#include "comp/zu/encoder/pdu/transformation/gain_planes.h"

namespace vimo::zu::encoder::pdu::transformation::pcc {

struct Payload {
  bool is_frequency_resolution_high = false;  // selects the band count
  bool is_time_resolution_high = false;       // frames of 512 samples, else 1024
  uint32_t quantisation_step = 0;             // 0 to 3
  bool has_selector = false;
  uint32_t selector = 0;  // 0 or 1, carried with has_selector
  bool extra_flag = false;
  Array3<uint32_t> gains;            // channels x frames x bands, channels in stream order
  std::vector<int32_t> frame_flags;  // channels x frames; nonzero is set
  bool has_band_flags = false;
  bool per_band_flags = false;  // one flag per band, else one per frame
  Array3<int32_t> band_flags;   // channels x frames x (bands, or at least 1)
  uint64_t bed_index = 0;
  uint32_t original_variant = 0;
  uint32_t carrier_variant = 0;
};

// The flag bits before the gains: 6, or 7 with a selector (1 when the
// selector is 0).
template <typename Sink>
[[nodiscard]] bool write_flag_header(Sink& w, const Payload& p);

class PDU final : public ProtocolDataUnit<Payload, Type::pcc, vimo_zu_schema_pdu_pcc_Header_t> {
 public:
  PDU(Payload payload, std::span<const uint64_t> streams, uint64_t asset_id)
      : ProtocolDataUnit(std::move(payload), streams), asset_id_(asset_id) {}

  // Empty exactly when write_payload would fail. The view supplies the
  // configuration (the bed must be a channel bed) and the sample rate (32,
  // 44.1 or 48 kHz).
  std::optional<uint64_t> payload_bit_size(view::View& view, StreamIndexMapper mapper) override;
  bool write_payload(schema::BitWriter& w, view::View& view, StreamIndexMapper mapper) override;
  std::optional<vimo_zu_schema_pdu_pcc_Header_t> make_header(uint64_t base,
                                                             const memory::Manager& manager) const override;

 private:
  uint64_t asset_id_;
};

}  // namespace vimo::zu::encoder::pdu::transformation::pcc
