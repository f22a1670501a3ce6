#pragma once
// The POC task's configuration derived from a Zu configuration: the carrier
// bed's channel streams, the coded objects and their slots.

#include <cstdint>
#include <map>
#include <optional>
#include <span>

#include "comp/zu/poc/settings.h"
#include "comp/zu/schema/managed_config.h"
#include "v3denc/task/spec_zu.h"

namespace vimo::v3denc::v1::task::zu::poc {

struct PocGroup {
  uint64_t sample_rate = 0;
  uint64_t block_size = 0;
  uint64_t bed_ix = 0;
  int32_t variant_ix = 0;
  std::span<const uint32_t> object_groups;
  ::vimo::zu::poc::Parameters parameters;
  bool silence_objects = true;
};

// The configuration of coding `group` against `zu`. The block's streams are
// numbered as the Zu configuration numbers them, or by `block_stream_of`
// (Zu stream index -> block stream index) where it is given. None when the
// bed is no channel bed, lacks the variant, an object group does not exist
// or a stream has no block stream.
std::optional<spec::zu::poc::POC> make_poc_config(const ::vimo::zu::schema::ManagedConfig& zu, const PocGroup& group,
                                                  const std::map<uint64_t, uint64_t>* block_stream_of = nullptr);

}  // namespace vimo::v3denc::v1::task::zu::poc
