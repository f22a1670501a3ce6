#pragma once
// The carrier-channel order of a VimoCodec-compatible output: the channels of
// one variant of a channel bed, ordered by the access-unit position of their
// audio streams. Encoder and decoder both build it, so that the per-channel
// records of the vcc payload need no channel list of their own.

#include <cstdint>
#include <span>

#include "comp/base/zu/schema_types.h"
#include "comp/zu/schema/size_context.h"

namespace vimo::zu::vcc {

class Plan {
 public:
  static constexpr uint64_t kMaxChannels = 8;

  // Valid when bed `bed` is a channel bed with more than `variant` variants
  // whose channels in that variant are distinct, at most 8, and make up
  // exactly the variant's channel mask; the ids are then ordered by the
  // position `positions` gives each channel's stream (ties by id). Anything
  // else leaves the plan invalid and empty.
  [[nodiscard]] bool build(const vimo_zu_schema_Config_t* config, uint64_t bed, uint32_t variant,
                           const schema::SizeContext::StreamIndexMap& positions);

  bool valid() const { return valid_; }
  std::span<const uint32_t> channels() const { return {ids_, count_}; }

 private:
  bool valid_ = false;
  uint64_t count_ = 0;
  uint32_t ids_[kMaxChannels] = {};
};

// The same order under the name the decoder's vcc processor uses.
using CarrierOrder = Plan;

}  // namespace vimo::zu::vcc
