/*
 * Turns a bed and a unit's parameters into the layout and constants of the parametric coder.
 * initialize stores the settings and sets up the pool first, because select_bed and list_channels_
 * rely on them; it then builds D1 and D2, takes the channel masks from D1, and derives the sorted
 * lists and the membership table from those. configure later replaces the band table and sets the
 * frame and quantiser values. Running select_bed again refreshes D1 and D2 only, while masks,
 * lists and memberships stay as initialize left them.
 */
#include "comp/zu/pcc/coder_setup.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "comp/zu/mix/channel_mix.h"
#include "core/std/debug_check.h"

namespace vimo::zu::pcc {

namespace {

constexpr std::array<float, 4> kStepDB = {0.75F, 1.5F, 3.0F, 3.75F};

const vimo_zu_schema_BedConfigChannels_t* channel_bed(const vimo_zu_schema_Bed_t* bed) {
  if (bed == nullptr || bed->config.tag != VIMO_ZU_SCHEMA_BED_CONFIG_Channels) return nullptr;
  return &bed->config.channels;
}

bool variant_in_range(const vimo_zu_schema_BedConfigChannels_t& bed, int32_t ix) {
  // The sign is tested first, since a negative index would turn into a huge number in the unsigned
  // comparisons.
  return ix >= 0 && static_cast<uint64_t>(ix) < bed.variants.count &&
         static_cast<uint64_t>(ix) < bed.variants.capacity();
}

}  // namespace

std::optional<uint64_t> find_index(uint32_t value, const uint32_t* list, uint64_t count) {
  for (uint64_t i = 0; i < count; ++i) {
    if (list[i] == value) return i;
  }
  return std::nullopt;
}

// Returns how many channels of the mask were listed; the rest of the list is zero.
uint64_t CoderSetup::list_channels_(uint32_t mask, uint32_t variant_bit, ChannelList& list) const {
  uint64_t n = 0;
  for (uint32_t c = 0; c < VIMO_CHANNEL_ID_COUNT; ++c) {
    if ((mask >> c & 1U) != 0) list[n++] = c;
  }
  // Order by the stream index of the channel's bed entry; the entry of the
  // given variant is preferred where a channel id occurs in several.
  const auto* bed = channel_bed(settings_.bed);
  auto stream_of = [&](uint32_t c) {
    // The maximum stands for "no entry found", which sorts such channels behind those with a
    // stream.
    uint64_t any = std::numeric_limits<uint64_t>::max();
    if (bed == nullptr) return any;
    for (const auto& ch : bed->channels) {
      if (static_cast<uint32_t>(ch.id) != c) continue;
      // An entry of the given variant decides at once, otherwise the first entry with this id
      // counts. With stream 4 in another variant and stream 2 in the given one, the result is 2.
      if ((ch.variant_mask & variant_bit) != 0) return ch.audio_stream_idx;
      if (any == std::numeric_limits<uint64_t>::max()) any = ch.audio_stream_idx;
    }
    return any;
  };
  std::array<uint64_t, VIMO_CHANNEL_ID_COUNT> keys{};
  for (uint64_t i = 0; i < n; ++i) keys[i] = stream_of(list[i]);
  // Positions are sorted rather than channels, because the keys are stored by position. List {0,
  // 1, 2} with keys {2, 0, 1} gives order {1, 2, 0}, and so channels {1, 2, 0}.
  std::array<uint64_t, VIMO_CHANNEL_ID_COUNT> order{};
  for (uint64_t i = 0; i < n; ++i) order[i] = i;
  std::sort(order.begin(), order.begin() + n, [&](uint64_t a, uint64_t b) { return keys[a] < keys[b]; });
  ChannelList sorted{};
  for (uint64_t i = 0; i < n; ++i) sorted[i] = list[order[i]];
  list = sorted;
  return n;
}

vimo_ReturnCode_t CoderSetup::initialize(const Settings& settings, const memory::Manager& manager) {
  settings_ = settings;
  manager_ = manager;
  if (pool_.reset(manager, 0, 0)) return VIMO_FAIL(VIMO_RC_ERROR, "no memory pool");
  if (!select_bed(settings.bed)) return VIMO_FAIL(VIMO_RC_ERROR, "the bed could not be selected");

  parametric_mask_ = d1_.source_mask;
  carrier_mask_ = d1_.target_mask;

  // An index outside 0 to 7 gives no bit, and list_channels_ then falls back to the first bed
  // entry of each channel.
  const auto ix_bit = [](int32_t ix) { return ix >= 0 && ix < 8 ? 1U << ix : 0U; };
  carrier_count_ = list_channels_(carrier_mask_, ix_bit(settings.carrier_variant_ix), carrier_list_);
  parametric_count_ = list_channels_(parametric_mask_, ix_bit(settings.original_variant_ix), parametric_list_);

  membership_count_ = {};
  for (uint64_t c = 0; c < carrier_count_; ++c) {
    for (uint64_t i = 0; i < d1_.count; ++i) {
      const auto& e = d1_.entries[i];
      if (e.target != carrier_list_[c]) continue;
      // Memberships hold list positions, not channel ids. If D1 feeds a carrier from channels 0
      // and 2 and the parametric list is {0, 2, 1}, its memberships are 0 and 1.
      const auto k = find_index(e.source, parametric_list_.data(), parametric_count_);
      if (!k || membership_count_[c] >= Downmix::kCapacity)
        return VIMO_FAIL(VIMO_RC_ERROR, "a downmix source not parametric or beyond the downmix capacity");
      membership_[c][membership_count_[c]++] = static_cast<uint8_t>(*k);
    }
  }

  // The fine table is a starting value that configure replaces; the call also rejects unsupported
  // rates early.
  if (!select_band_table(settings.sample_rate, true))
    return VIMO_FAIL(VIMO_RC_ERROR, "no band table for the sample rate");

  const float x = static_cast<float>(settings.sample_rate) * 4.9268001e-5F;
  if (!(x >= 1.0F)) return VIMO_FAIL(VIMO_RC_ERROR, "a sample rate too low for the coder");
  // At 48000 Hz x is about 2.365, which gives a coefficient of about 0.655.
  smoothing_ = static_cast<float>(std::exp(-1.0 / static_cast<double>(x)));
  return VIMO_RC_OK;
}

bool CoderSetup::select_band_table(uint64_t sample_rate, bool fine) {
  const auto t = pcc::band_table(sample_rate, fine);
  if (!t) return false;
  bands_ = *t;
  return true;
}

bool CoderSetup::configure(const Parameters& parameters) {
  if (!select_band_table(settings_.sample_rate, parameters.is_frequency_resolution_high != 0)) return false;
  frame_length_ = parameters.is_time_resolution_high != 0 ? 512 : 1024;
  // Integer division: a block of 2048 holds four frames of 512 or two of 1024.
  frames_per_block_ = settings_.block_length / frame_length_;
  if (parameters.quantizer_step_ix > 3) return false;
  step_dB_ = kStepDB[parameters.quantizer_step_ix];
  // The highest index reaches 30 dB: 40, 20, 10 and 8 for the four steps in order.
  max_index_ = static_cast<uint32_t>(30.0F / step_dB_);
  // The assignment below overwrites the whole struct, so the switch is carried across it in a
  // local.
  const bool coherence = parameters_.coherence_analysis;
  parameters_ = parameters;
  parameters_.coherence_analysis = coherence;
  return true;
}

bool CoderSetup::select_bed(const vimo_zu_schema_Bed_t* bed) {
  const auto* channels = channel_bed(bed);
  if (channels == nullptr || !variant_in_range(*channels, settings_.carrier_variant_ix) ||
      !variant_in_range(*channels, settings_.original_variant_ix)) {
    return false;
  }
  // The target is the value stored in the variant list, whereas the original is passed on as an
  // index.
  const uint32_t target = channels->variants.data[settings_.carrier_variant_ix];
  const auto original = static_cast<uint32_t>(settings_.original_variant_ix);
  {
    // The mix lives only for this call; its block goes back to the pool.
    auto mix = ChannelMix::create(channels, original, target, std::nullopt, pool_.acquire());
    if (!mix) return false;
    // Gains must be in the mix before D1 copies its entries, or D1 would not follow them.
    if (!mix->apply_channel_gains(channels, original)) return false;
    if (!d1_.build_from_config(*mix)) return false;
  }

  return build_prediction(d1_, d2_);
}

}  // namespace vimo::zu::pcc
