#include "comp/zu/decoder/pdu/asset_store.h"

#include <algorithm>

namespace vimo::zu::decoder {

vimo_ReturnCode_t AssetTable::load(std::span<const TrackAsset> tracks) {
  entries_.assign(tracks.begin(), tracks.end());
  std::stable_sort(entries_.begin(), entries_.end(),
                   [](const TrackAsset& a, const TrackAsset& b) { return a.id < b.id; });
  return VIMO_RC_OK;
}

const TrackAsset* AssetTable::find_asset(uint64_t id) const {
  auto it =
      std::lower_bound(entries_.begin(), entries_.end(), id, [](const TrackAsset& a, uint64_t v) { return a.id < v; });
  return it != entries_.end() && it->id == id ? &*it : nullptr;
}

bool AssetStore::initialize(uint32_t sample_rate, uint64_t stream_count) {
  if (initialized_) return false;
  sample_rate_ = sample_rate;
  streams_.assign(stream_count, StreamEntry{});
  initialized_ = true;
  return true;
}

StreamEntry* AssetStore::claim_stream(uint64_t i, uint32_t d) {
  if (i >= streams_.size() || d == 0 || streams_[i].claimed != 0) return nullptr;
  StreamEntry& e = streams_[i];
  e.claimed = 1;
  e.rate_divisor = d;
  e.rate = static_cast<float>(sample_rate_) / static_cast<float>(d);
  return &e;
}

void AssetStore::use_all_claimed() {
  for (StreamEntry& e : streams_) e.used = e.claimed;
}

}  // namespace vimo::zu::decoder
