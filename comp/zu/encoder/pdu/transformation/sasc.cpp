/*
 * Holds a description of the upsampling and later turns it into a header. The lists are copied
 * twice on the way: the Payload constructor takes them off the creator's storage into its own
 * vectors, and make_header copies them again into memory from the manager, so that the header does
 * not point into the PDU.
 */
#include "comp/zu/encoder/pdu/transformation/sasc.h"

#include <cstring>

namespace vimo::zu::encoder::pdu::transformation::sasc {

namespace {

template <typename T>
std::vector<T> copy_of(const vimo::Vector<T>& list) {
  // A null pointer counts as an empty list, whatever the count says.
  if (list.count == 0 || list.data == nullptr) return {};
  return std::vector<T>(list.data, list.data + list.count);
}

// A copy of the list from the manager; the request is made also for an empty
// list, whose null answer is fine.
template <typename T>
bool copy_into(const vimo::Vector<T>& from, vimo::Vector<T>& to, const memory::Manager& manager) {
  // Emptied first, so a failed allocation leaves the target with count zero and a null pointer.
  to = {0, nullptr};
  const uint64_t count = from.data == nullptr ? 0 : from.count;
  auto* data = static_cast<T*>(manager.allocate(count * sizeof(T), alignof(T)));
  if (data == nullptr && count > 0) return false;
  if (count > 0) {
    std::memset(data, 0, count * sizeof(T));
    std::memcpy(data, from.data, count * sizeof(T));
  }
  to = {count, data};
  return true;
}

}  // namespace

Payload::Payload(const Description& description) : description_(description) {
  auto& d = description_;
  if (d.element.tag == VIMO_ZU_SCHEMA_PDU_SASC_ELEMENT_ChannelBed) {
    // description_ still points at the creator's list here, until the next line points it at
    // linked_. Moving the payload hands over the vectors' buffers, so these pointers stay good; a
    // member-wise copy would point into the other payload's vectors, which is why copying is
    // deleted.
    linked_ = copy_of(d.element.channel_bed.linked_object_group_idxs);
    d.element.channel_bed.linked_object_group_idxs = {linked_.size(), linked_.data()};
  }
  // streams_ has two entries, so this cap also keeps the loop below within it.
  if (d.upsample_info.count > 2) d.upsample_info.count = 2;  // the header check refuses more
  for (uint64_t l = 0; l < d.upsample_info.count; ++l) {
    streams_[l] = copy_of(d.upsample_info.data[l].streams);
    d.upsample_info.data[l].streams = {streams_[l].size(), streams_[l].data()};
  }
}

std::optional<vimo_zu_schema_pdu_sasc_Header_t> PDU::make_header(uint64_t base, const memory::Manager& manager) const {
  const Description& d = payload().description();
  vimo_zu_schema_pdu_sasc_Header_t h;
  // Fields that the chosen branch does not set stay zero.
  std::memset(&h, 0, sizeof h);
  h.element.tag = d.element.tag;
  // The tag decides which element member may be read. The channel bed is the one branch with a
  // list, and so the one that can fail for lack of memory.
  switch (d.element.tag) {
    case VIMO_ZU_SCHEMA_PDU_SASC_ELEMENT_ObjectGroup:
      h.element.object_group.schema_idx = d.element.object_group.schema_idx;
      break;
    case VIMO_ZU_SCHEMA_PDU_SASC_ELEMENT_ChannelBed: {
      const auto& from = d.element.channel_bed;
      auto& to = h.element.channel_bed;
      to.schema_idx = from.schema_idx;
      to.variant = from.variant;
      to.skip_lfe = from.skip_lfe;
      if (!copy_into(from.linked_object_group_idxs, to.linked_object_group_idxs, manager)) return std::nullopt;
      break;
    }
    case VIMO_ZU_SCHEMA_PDU_SASC_ELEMENT_AmbisonicsBed:
      h.element.ambisonics_bed.schema_idx = d.element.ambisonics_bed.schema_idx;
      break;
    default:
      return std::nullopt;
  }
  h.downsample_factor = d.downsample_factor;
  h.process_scg = d.process_scg;
  h.upsample_info.count = d.upsample_info.count;
  for (uint64_t l = 0; l < d.upsample_info.count; ++l) {
    h.upsample_info.data[l].factor = d.upsample_info.data[l].factor;
    auto& streams = h.upsample_info.data[l].streams;
    if (!copy_into(d.upsample_info.data[l].streams, streams, manager)) return std::nullopt;
    // An absent slot carries no index.
    for (auto& slot : streams)
      if (!slot.has_value()) slot = {0, 0};
  }
  // Both ends are base, whatever streams the PDU was given.
  h.audio_stream_idx_range = {base, base};
  return h;
}

}  // namespace vimo::zu::encoder::pdu::transformation::sasc
