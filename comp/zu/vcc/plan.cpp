#include "comp/zu/vcc/plan.h"

#include <utility>

#include "comp/zu/schema/composer.h"

namespace vimo::zu::vcc {

bool Plan::build(const vimo_zu_schema_Config_t* config, uint64_t bed, uint32_t variant,
                 const schema::SizeContext::StreamIndexMap& positions) {
  valid_ = false;
  count_ = 0;
  if (config == nullptr || !positions) return false;
  const vimo_zu_schema_BedConfigChannels_t* channels = schema::Composer(config).channel_bed_at(bed);
  if (channels == nullptr || variant >= channels->variants.count || variant >= 4) return false;
  if (channels->channels.count > 0 && channels->channels.data == nullptr) return false;
  std::pair<uint32_t, uint32_t> found[kMaxChannels];  // (position, id)
  uint64_t n = 0;
  uint64_t mask = 0;
  for (uint64_t c = 0; c < channels->channels.count; ++c) {
    const vimo_zu_schema_Channel_t& ch = channels->channels.data[c];
    if (((ch.variant_mask >> variant) & 1u) == 0) continue;
    const auto id = static_cast<uint32_t>(ch.id);
    if (n == kMaxChannels || id >= 32 || ((mask >> id) & 1u) != 0) return false;
    mask |= uint64_t{1} << id;
    found[n++] = {positions(ch.audio_stream_idx), id};
  }
  if (mask != channels->variants.data[variant]) return false;
  // At most kMaxChannels entries: an insertion sort, which also keeps GCC from
  // warning about paths of the library sort that this size never takes.
  for (uint64_t i = 1; i < n; ++i) {
    const auto item = found[i];
    uint64_t j = i;
    for (; j > 0 && item < found[j - 1]; --j) found[j] = found[j - 1];
    found[j] = item;
  }
  for (uint64_t i = 0; i < n; ++i) ids_[i] = found[i].second;
  count_ = n;
  valid_ = true;
  return true;
}

}  // namespace vimo::zu::vcc
