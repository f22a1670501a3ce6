#pragma once
// Channel beds for the parametric coder's tests: records added one by one,
// variant masks derived from the records' variant bits.

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <vector>

#include "comp/zu/schema/types.h"

namespace vimo::zu::pcc::testing {

enum : int32_t { L = 0, R = 1, C = 2, LFE = 3, Ls = 4, Rs = 5, HL = 9, HR = 10, M = 30 };

inline uint32_t mask(std::initializer_list<int32_t> ids) {
  uint32_t m = 0;
  for (int32_t id : ids) m |= 1u << id;
  return m;
}

struct Bed {
  std::vector<vimo_zu_schema_Channel_t> records;
  vimo_zu_schema_Bed_t bed{};

  // Stream 100 + id unless given.
  vimo_zu_schema_Channel_t& add(int32_t id, uint8_t variants, std::optional<uint64_t> stream = {}) {
    vimo_zu_schema_Channel_t c{};
    c.id = static_cast<vimo_channel_Id_t>(id);
    c.audio_stream_idx = stream.value_or(100 + static_cast<uint64_t>(id));
    c.variant_mask = variants;
    records.push_back(c);
    return records.back();
  }
  const vimo_zu_schema_Bed_t* get() {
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
    return &bed;
  }
};

// Original variant 0 {L, R}, carrier variant 1 {M}.
inline Bed stereo_into_mono() {
  Bed b;
  b.add(L, 1);
  b.add(R, 1);
  b.add(M, 2);
  return b;
}

}  // namespace vimo::zu::pcc::testing
