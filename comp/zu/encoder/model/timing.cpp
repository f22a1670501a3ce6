/*
 * Works out latency and count figures from small lookup tables and integer arithmetic, keeping no
 * state between calls. latency_for joins most of the pieces: it takes the LFE factor, given or
 * derived from the rate, turns it into filter delays, asks scalable_sample_rate_factor whether the
 * block splits into hops, and rounds the delay up to whole blocks. count_sources instead walks a
 * configuration and gathers stream indices.
 */
#include "comp/zu/encoder/model/timing.h"

#include <algorithm>
#include <cmath>
#include <set>

#include "comp/zu/encoder/pdu/generation/lfe.h"
#include "comp/zu/schema/composer.h"

namespace vimo::zu {

uint64_t lfe_decimation_factor(uint64_t sample_rate) {
  // Tested before the cast below, which would otherwise wrap a huge rate into a small one.
  if (sample_rate > UINT32_MAX) return 1;
  return encoder::pdu::generation::lfe::default_resample_factor(static_cast<uint32_t>(sample_rate));
}

LfeFilterDelays lfe_filter_delays(uint64_t factor) {
  switch (factor) {
    case 2:
      return {18, 18};
    case 4:
      return {40, 40};
    case 40:
      return {151, 122};
    case 80:
      return {304, 245};
    case 160:
      return {576, 493};
    case 320:
      return {1154, 988};
    case 640:
      return {2309, 1977};
    default:
      return {};
  }
}

uint64_t scalable_sample_rate_factor(uint64_t block_size, uint64_t sample_rate) {
  if (block_size == 0) return 0;
  switch (sample_rate) {
    case 32000:
    case 44100:
    case 48000:
      return block_size % 1024 == 0 ? 1 : 0;
    case 88200:
    case 96000:
      return block_size % 2048 == 0 ? 2 : 0;
    case 176400:
    case 192000:
      return block_size % 4096 == 0 ? 4 : 0;
    default:
      return 0;
  }
}

}  // namespace vimo::zu

namespace vimo::zu::decoder {

std::optional<Latency> latency_for(uint64_t block_size, uint64_t sample_rate, std::optional<uint64_t> lfe_factor) {
  const uint64_t c = lfe_factor.value_or(lfe_decimation_factor(sample_rate));
  const LfeFilterDelays delays = lfe_filter_delays(c);
  const uint64_t d = delays.decimator + delays.interpolator;
  const uint64_t b = block_size;
  uint64_t g = 0;
  if (const uint64_t f = scalable_sample_rate_factor(b, sample_rate); f != 0) {
    const uint64_t h = 1024 * f;
    const uint64_t l = b / h;
    if (l == 0) return std::nullopt;
    // The detector is asked at the base rate: 88200 has no latency of its own, but 88200 / 2 =
    // 44100 has 404, which f scales back up in k.
    const std::optional<uint64_t> a = transient::detector::latency(sample_rate / f);
    if (!a.has_value()) return std::nullopt;
    const uint64_t k = (f * *a + h - 1) / h + 2;
    const uint64_t m = (h - 1 + d) / h;
    // k is at least 2, so the subtraction cannot wrap. This is max(k, m) - 1 hops rounded up to
    // blocks: 4096 at 48000 has l = 4, k = 3 and m = 2, giving (3 + 4 - 2) / 4 = 1.
    g = (std::max(k, m) + l - 2) / l;
  } else {
    if (b == 0) return std::nullopt;
    g = (b - 1 + d) / b;
  }
  return Latency{b * g, g};
}

}  // namespace vimo::zu::decoder

namespace vimo::zu::encoder {

int64_t block_duration_ms(uint64_t block_size, uint64_t sample_rate) {
  if (sample_rate == 0) return 0;
  return static_cast<int64_t>(std::trunc(static_cast<double>(block_size) / static_cast<double>(sample_rate) * 1000.0));
}

uint64_t count_sources(const vimo_zu_schema_Config_t& config) {
  // A set, so that a stream shared by a bed and an object counts once.
  std::set<uint64_t> streams;
  const schema::Composer view(&config);
  for (uint64_t i = 0; i < view.bed_count(); ++i) {
    if (const auto* channels = view.channel_bed_at(i)) {
      for (const auto& channel : channels->channels) streams.insert(channel.audio_stream_idx);
    } else if (const auto* ambisonics = view.ambisonics_bed_at(i)) {
      for (const auto& channel : ambisonics->channels) streams.insert(channel.audio_stream_idx);
    }
  }
  for (uint64_t i = 0; i < view.object_group_count(); ++i) {
    if (const auto* group = view.object_group_at(i)) {
      for (const auto& object : group->objects) streams.insert(object.audio_stream_idx);
    }
  }
  return streams.size();
}

}  // namespace vimo::zu::encoder
