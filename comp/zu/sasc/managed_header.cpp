/*
 * Makes a header own its lists: assign takes the plain fields by value, copies the listed elements
 * into vectors and points the header's lists at those vectors.
 */
#include "comp/zu/sasc/managed_header.h"

#include <algorithm>

namespace vimo::zu::sasc {

void ManagedHeader::assign(const vimo_zu_schema_pdu_sasc_Header_t& header) {
  // Copy the source's lists before the fields they live beside are replaced:
  // the source may be this header itself.
  header_ = header;
  if (header.element.tag == VIMO_ZU_SCHEMA_PDU_SASC_ELEMENT_ChannelBed) {
    const auto from = header.element.channel_bed.linked_object_group_idxs;
    // The source may point into linked_, and a vector may not be assigned from its own elements,
    // so a local copy comes first.
    std::vector<uint32_t> copy;
    if (from.data != nullptr) copy.assign(from.data, from.data + from.count);
    linked_ = std::move(copy);
    header_.element.channel_bed.linked_object_group_idxs = {linked_.size(), linked_.empty() ? nullptr : linked_.data()};
  } else {
    linked_.clear();
  }
  header_.upsample_info.count = std::min<uint64_t>(header.upsample_info.count, 2);
  for (uint64_t l = 0; l < 2; ++l) {
    if (l >= header_.upsample_info.count) {
      streams_[l].clear();
      // Clearing an unused level drops the source's pointer that came over with the whole-header
      // copy.
      header_.upsample_info.data[l] = {};
      continue;
    }
    const auto from = header.upsample_info.data[l].streams;
    std::vector<vimo::Optional<uint64_t>> copy;
    if (from.data != nullptr) copy.assign(from.data, from.data + from.count);
    streams_[l] = std::move(copy);
    header_.upsample_info.data[l].streams = {streams_[l].size(), streams_[l].empty() ? nullptr : streams_[l].data()};
  }
}

}  // namespace vimo::zu::sasc
