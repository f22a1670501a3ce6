#pragma once
// A SASC PDU header with lists of its own: copying it copies the linked
// object groups and the upsampling levels, so a task configuration can hold
// one long after its creator's storage is gone.

#include <cstdint>
#include <vector>

#include "comp/zu/schema/pdu_types.h"

namespace vimo::zu::sasc {

class ManagedHeader {
 public:
  ManagedHeader() = default;
  explicit ManagedHeader(const vimo_zu_schema_pdu_sasc_Header_t& header) { assign(header); }
  ManagedHeader(const ManagedHeader& other) { assign(other.header_); }
  ManagedHeader& operator=(const ManagedHeader& other) {
    if (this != &other) assign(other.header_);
    return *this;
  }

  // Deep-copies the header; its lists then point into this copy. A list
  // with a count but no elements is copied empty.
  void assign(const vimo_zu_schema_pdu_sasc_Header_t& header);

  const vimo_zu_schema_pdu_sasc_Header_t& get() const { return header_; }

 private:
  vimo_zu_schema_pdu_sasc_Header_t header_{};
  std::vector<uint32_t> linked_;
  std::vector<vimo::Optional<uint64_t>> streams_[2];
};

}  // namespace vimo::zu::sasc
