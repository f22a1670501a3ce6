#pragma once
// Channel beds for tests: channel records added one by one, variant masks
// derived from the records' variant bits.

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <vector>

#include "comp/base/zu/schema_types.h"

namespace vimo::zu::testing {

inline uint32_t mask(std::initializer_list<int32_t> ids) {
  uint32_t m = 0;
  for (int32_t id : ids) m |= 1u << id;
  return m;
}

struct ChannelBed {
  std::vector<vimo_zu_schema_Channel_t> records;
  vimo_zu_schema_Bed_t bed{};

  // A channel's stream is 100 + its id unless given.
  vimo_zu_schema_Channel_t& add(int32_t id, uint8_t variants = 1, std::optional<uint64_t> stream = {}) {
    vimo_zu_schema_Channel_t c{};
    c.id = static_cast<vimo_channel_Id_t>(id);
    c.audio_stream_idx = stream.value_or(100 + static_cast<uint64_t>(id));
    c.variant_mask = variants;
    records.push_back(c);
    return records.back();
  }
  static vimo_zu_schema_ChannelDownmix_t& downmix(vimo_zu_schema_Channel_t& c) {
    c.downmix.valid = 1;
    return c.downmix.value;
  }
  static ChannelBed of(std::initializer_list<int32_t> ids) {
    ChannelBed b;
    for (int32_t id : ids) b.add(id);
    return b;
  }

  // The channel configuration as it stands now.
  const vimo_zu_schema_BedConfigChannels_t* get() {
    bed.config.tag = VIMO_ZU_SCHEMA_BED_CONFIG_Channels;
    auto& config = bed.config.channels;
    config.variants = {};
    for (const auto& r : records)
      for (uint32_t v = 0; v < 4; ++v)
        if ((r.variant_mask >> v) & 1u) {
          config.variants.count = std::max<uint64_t>(config.variants.count, v + 1);
          config.variants.data[v] |= 1u << r.id;
        }
    config.channels = {records.size(), records.data()};
    return &config;
  }
  // The same as a whole bed record.
  const vimo_zu_schema_Bed_t* as_bed() {
    get();
    return &bed;
  }
};

}  // namespace vimo::zu::testing
