#pragma once
// The sample-rate scalable coding PDU: it describes how the streams of one
// downsampled element are upsampled again. Everything it carries goes into
// its header; its payload has no bits.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "comp/zu/encoder/pdu/interface.h"

namespace vimo::zu::encoder::pdu::transformation::sasc {

// The description as its creator has it; the lists may point into the
// creator's storage.
struct Description {
  vimo_zu_schema_pdu_sasc_ElementDescription_t element{};
  uint32_t downsample_factor = 1;
  vimo_bool_t process_scg = 0;
  vimo::StaticVector<vimo_zu_schema_pdu_sasc_UpsampleLevel_t, 2> upsample_info{};
};

// A description with lists of its own: the PDU may be held until its access
// unit is written, long after the creator's storage is gone.
class Payload {
 public:
  explicit Payload(const Description& description);
  Payload(Payload&&) noexcept = default;
  Payload& operator=(Payload&&) noexcept = default;
  Payload(const Payload&) = delete;
  Payload& operator=(const Payload&) = delete;

  // Lists point into this payload.
  const Description& description() const { return description_; }

 private:
  Description description_;
  std::vector<uint32_t> linked_;
  std::vector<vimo::Optional<uint64_t>> streams_[2];
};

class PDU final : public ProtocolDataUnit<Payload, Type::sasc, vimo_zu_schema_pdu_sasc_Header_t> {
 public:
  PDU(const Description& description, std::span<const uint64_t> streams)
      : ProtocolDataUnit(Payload(description), streams) {}

  std::optional<uint64_t> payload_bit_size(view::View&, StreamIndexMapper) override { return 0; }
  bool write_payload(schema::BitWriter&, view::View&, StreamIndexMapper) override { return true; }
  // The lists of the header are new copies from the manager. No header on an
  // element tag above 2 or a failed allocation for a non-empty list.
  std::optional<vimo_zu_schema_pdu_sasc_Header_t> make_header(uint64_t base,
                                                              const memory::Manager& manager) const override;
};

}  // namespace vimo::zu::encoder::pdu::transformation::sasc
