#pragma once
// What a unit offers the planner: its decoded audio streams (claimed by the
// controllers of the elements that produce them, each at a rate divisor),
// and the sorted table of the external tracks handed in beside the unit.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "comp/base/zu/schema_types.h"
#include "comp/zu/bitstream/reader.h"
#include "core/std/return_code.h"

namespace vimo::zu::decoder {

namespace pdu {
struct Element;
}

// One audio stream of the unit as the planner sees it.
struct StreamEntry {
  uint32_t claimed = 0;
  uint32_t used = 0;  // marked by the planner: the chosen rendering needs it
  uint32_t rate_divisor = 0;
  uint32_t flag = 0;  // written by the claiming controller (lossless streams: 1)
  float rate = 0.0f;
};

// An external track handed in beside a unit.
struct TrackAsset {
  static constexpr uint32_t kFloatPcm = 0;
  static constexpr uint32_t kIntPcm = 1;
  static constexpr uint32_t kEmbedded = 2;

  uint64_t id = 0;
  uint32_t kind = kFloatPcm;
  // PCM tracks: one pointer per channel to samples_per_channel 32-bit values.
  uint32_t samples_per_channel = 0;
  uint32_t sample_rate = 0;
  uint32_t bit_depth = 0;
  uint32_t channel_count = 0;
  std::vector<const void*> channels;
  uint64_t auxiliary = 0;  // handed to the stream slots
  uint32_t lossless = 0;
  // Embedded Zu tracks: the embedded stream's elements (descriptions and
  // PDU positions) and the unit payload those positions point into.
  const std::vector<pdu::Element>* elements = nullptr;
  bitstream::Span payload;
};

// The unit's external tracks, sorted by id.
class AssetTable {
 public:
  // Replaces the table by the tracks, sorted ascending by id.
  vimo_ReturnCode_t load(std::span<const TrackAsset> tracks);
  // The entry with exactly that id, or null.
  const TrackAsset* find_asset(uint64_t id) const;
  uint64_t size() const { return entries_.size(); }

 private:
  std::vector<TrackAsset> entries_;
};

class AssetStore {
 public:
  // Refuses a second initialisation; n zeroed stream entries at the
  // configuration's sample rate.
  [[nodiscard]] bool initialize(uint32_t sample_rate, uint64_t stream_count);
  // Null when i is beyond the streams, already claimed, or d is 0.
  StreamEntry* claim_stream(uint64_t i, uint32_t d);
  // Marks every claimed stream as needed (a plan that renders everything).
  void use_all_claimed();

  std::span<StreamEntry> streams() { return streams_; }
  std::span<const StreamEntry> streams() const { return streams_; }
  uint32_t sample_rate() const { return sample_rate_; }

 private:
  bool initialized_ = false;
  uint32_t sample_rate_ = 0;
  std::vector<StreamEntry> streams_;
};

}  // namespace vimo::zu::decoder
