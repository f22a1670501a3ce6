#include "comp/zu/pcc/encoder.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

#include "comp/zu/ldc/shape3.h"
#include "comp/zu/mix/channel_mix.h"
#include "comp/zu/pcc/hop_transform.h"
#include "core/std/debug_check.h"

namespace vimo::zu::pcc {

namespace {

constexpr std::array<float, 4> kStepDB = {0.75F, 1.5F, 3.0F, 3.75F};

// Channels whose transient flag is always 0: centre-line and LFE channels.
constexpr uint32_t kUnflaggedChannels =
    (1U << VIMO_CHANNEL_ID_CENTER) | (1U << VIMO_CHANNEL_ID_CENTER_SURROUND) | (1U << VIMO_CHANNEL_ID_HEIGHT_CENTER) |
    (1U << VIMO_CHANNEL_ID_TOP) | (1U << VIMO_CHANNEL_ID_HEIGHT_CENTER_SURROUND) | (1U << VIMO_CHANNEL_ID_LEFT_CENTER) |
    (1U << VIMO_CHANNEL_ID_RIGHT_CENTER) | (1U << VIMO_CHANNEL_ID_BOTTOM_CENTER) | (1U << VIMO_CHANNEL_ID_LFE) |
    (1U << VIMO_CHANNEL_ID_LFE2);

const vimo_zu_schema_BedConfigChannels_t* channel_bed(const vimo_zu_schema_Bed_t* bed) {
  if (bed == nullptr || bed->config.tag != VIMO_ZU_SCHEMA_BED_CONFIG_Channels) return nullptr;
  return &bed->config.channels;
}

bool variant_in_range(const vimo_zu_schema_BedConfigChannels_t& bed, int32_t ix) {
  return ix >= 0 && static_cast<uint64_t>(ix) < bed.variants.count &&
         static_cast<uint64_t>(ix) < bed.variants.capacity();
}

bool bit(const vector::Dynamic<uint32_t>& bits, uint64_t k) { return (bits[k / 32] >> (k % 32) & 1U) != 0; }
void set_bit(vector::Dynamic<uint32_t>& bits, uint64_t k, bool on) {
  const uint32_t m = 1U << (k % 32);
  bits[k / 32] = on ? (bits[k / 32] | m) : (bits[k / 32] & ~m);
}

template <typename T>
bool size_zeroed(vector::Dynamic<T>& v, uint64_t n) {
  if (!v.resize(n)) return false;
  std::fill(v.begin(), v.end(), T{});
  return true;
}

}  // namespace

std::optional<uint64_t> find_index(uint32_t value, const uint32_t* list, uint64_t count) {
  for (uint64_t i = 0; i < count; ++i) {
    if (list[i] == value) return i;
  }
  return std::nullopt;
}

// ---- set-up ------------------------------------------------------------

uint64_t Encoder::list_channels_(uint32_t mask, uint32_t variant_bit, ChannelList& list) const {
  uint64_t n = 0;
  for (uint32_t c = 0; c < VIMO_CHANNEL_ID_COUNT; ++c) {
    if ((mask >> c & 1U) != 0) list[n++] = c;
  }
  // Order by the stream index of the channel's bed entry; the entry of the
  // given variant is preferred where a channel id occurs in several.
  const auto* bed = channel_bed(settings_.bed);
  auto stream_of = [&](uint32_t c) {
    uint64_t any = std::numeric_limits<uint64_t>::max();
    if (bed == nullptr) return any;
    for (const auto& ch : bed->channels) {
      if (static_cast<uint32_t>(ch.id) != c) continue;
      if ((ch.variant_mask & variant_bit) != 0) return ch.audio_stream_idx;
      if (any == std::numeric_limits<uint64_t>::max()) any = ch.audio_stream_idx;
    }
    return any;
  };
  std::array<uint64_t, VIMO_CHANNEL_ID_COUNT> keys{};
  for (uint64_t i = 0; i < n; ++i) keys[i] = stream_of(list[i]);
  std::array<uint64_t, VIMO_CHANNEL_ID_COUNT> order{};
  for (uint64_t i = 0; i < n; ++i) order[i] = i;
  std::sort(order.begin(), order.begin() + n, [&](uint64_t a, uint64_t b) { return keys[a] < keys[b]; });
  ChannelList sorted{};
  for (uint64_t i = 0; i < n; ++i) sorted[i] = list[order[i]];
  list = sorted;
  return n;
}

vimo_ReturnCode_t Encoder::initialize(const Settings& settings, const memory::Manager& manager) {
  settings_ = settings;
  manager_ = manager;
  if (pool_.reset(manager, 0, 0)) return VIMO_RC_ERROR;
  if (!select_bed(settings.bed)) return VIMO_RC_ERROR;

  parametric_mask_ = d1_.source_mask;
  carrier_mask_ = d1_.target_mask;
  VIMO_RETURN_IF_ERROR(carrier_spectra_.set_up(carrier_mask_, manager));
  VIMO_RETURN_IF_ERROR(predicted_spectra_.set_up(parametric_mask_, manager));

  const auto ix_bit = [](int32_t ix) { return ix >= 0 && ix < 8 ? 1U << ix : 0U; };
  carrier_count_ = list_channels_(carrier_mask_, ix_bit(settings.carrier_variant_ix), carrier_list_);
  parametric_count_ = list_channels_(parametric_mask_, ix_bit(settings.original_variant_ix), parametric_list_);

  membership_count_ = {};
  for (uint64_t c = 0; c < carrier_count_; ++c) {
    for (uint64_t i = 0; i < d1_.count; ++i) {
      const auto& e = d1_.entries[i];
      if (e.target != carrier_list_[c]) continue;
      const auto k = find_index(e.source, parametric_list_.data(), parametric_count_);
      if (!k || membership_count_[c] >= Downmix::kCapacity) return VIMO_RC_ERROR;
      membership_[c][membership_count_[c]++] = static_cast<uint8_t>(*k);
    }
  }

  if (!select_band_table(settings.sample_rate, true)) return VIMO_RC_ERROR;

  const float x = static_cast<float>(settings.sample_rate) * 4.9268001e-5F;
  if (!(x >= 1.0F)) return VIMO_RC_ERROR;
  smoothing_ = static_cast<float>(std::exp(-1.0 / static_cast<double>(x)));

  smoothing_state_.set_manager(manager);
  smoothing_bands_ = bands_.band_count();
  if (!size_zeroed(smoothing_state_, carrier_count_ * smoothing_bands_)) return VIMO_RC_ERROR;
  square_.set_manager(manager);
  if (!size_zeroed(square_, parametric_count_ * parametric_count_)) return VIMO_RC_ERROR;
  return VIMO_RC_OK;
}

bool Encoder::select_band_table(uint64_t sample_rate, bool fine) {
  const auto t = pcc::band_table(sample_rate, fine);
  if (!t) return false;
  bands_ = *t;
  return true;
}

bool Encoder::configure(const Parameters& parameters) {
  if (!select_band_table(settings_.sample_rate, parameters.is_frequency_resolution_high != 0)) return false;
  frame_length_ = parameters.is_time_resolution_high != 0 ? 512 : 1024;
  frames_per_block_ = settings_.block_length / frame_length_;
  if (parameters.quantizer_step_ix > 3) return false;
  step_dB_ = kStepDB[parameters.quantizer_step_ix];
  max_index_ = static_cast<uint32_t>(30.0F / step_dB_);
  if (bands_.band_count() != smoothing_bands_) {
    smoothing_bands_ = bands_.band_count();
    if (!size_zeroed(smoothing_state_, carrier_count_ * smoothing_bands_)) return false;
  }
  // The coherence switch is the caller's to set after configure.
  const bool coherence = parameters_.coherence_analysis;
  parameters_ = parameters;
  parameters_.coherence_analysis = coherence;
  return true;
}

bool Encoder::select_bed(const vimo_zu_schema_Bed_t* bed) {
  const auto* channels = channel_bed(bed);
  if (channels == nullptr || !variant_in_range(*channels, settings_.carrier_variant_ix) ||
      !variant_in_range(*channels, settings_.original_variant_ix)) {
    return false;
  }
  const uint32_t target = channels->variants.data[settings_.carrier_variant_ix];
  const auto original = static_cast<uint32_t>(settings_.original_variant_ix);
  {
    // The mix lives only for this call; its block goes back to the pool.
    auto mix = ChannelMix::create(channels, original, target, std::nullopt, pool_.acquire());
    if (!mix) return false;
    if (!mix->apply_channel_gains(channels, original)) return false;
    if (!d1_.build_from_config(*mix)) return false;
  }

  return build_prediction(d1_, d2_);
}

vimo_ReturnCode_t Encoder::initialize_analysis_buffers_(const memory::Manager& manager) {
  const uint64_t bands = bands_.edge_count > 1 ? bands_.band_count() : 0;
  const uint64_t words = (parametric_count_ + 31) / 32;
  frame_energy_.set_manager(manager);
  last_hop_.set_manager(manager);
  last_hop_bits_.set_manager(manager);
  hop_before_bits_.set_manager(manager);
  transforms_.set_manager(manager);
  if (!size_zeroed(frame_energy_, parametric_count_ * bands) || !size_zeroed(last_hop_, parametric_count_ * bands) ||
      !size_zeroed(last_hop_bits_, words) || !size_zeroed(hop_before_bits_, words)) {
    return VIMO_RC_ERROR;
  }
  analysis_bands_ = bands;
  if (!transforms_.resize(parametric_count_)) return VIMO_RC_ERROR;
  for (auto& t : transforms_) VIMO_RETURN_IF_ERROR(t.initialize(kHop, std::nullopt, manager));
  return parametric_spectra_.set_up(parametric_mask_, manager);
}

vimo_ReturnCode_t Encoder::initialize_buffers(const memory::Manager& manager) {
  VIMO_RETURN_IF_ERROR(initialize_analysis_buffers_(manager));
  return size_transform_buffers(manager);
}

vimo_ReturnCode_t Encoder::size_transform_buffers(const memory::Manager& manager) {
  // One per carrier position; at least as many as the parametric channels.
  carrier_transforms_.set_manager(manager);
  if (!carrier_transforms_.resize(std::max(parametric_count_, carrier_count_))) return VIMO_RC_ERROR;
  for (auto& t : carrier_transforms_) VIMO_RETURN_IF_ERROR(t.initialize(kHop, std::nullopt, manager));
  return VIMO_RC_OK;
}

// ---- block analysis -------------------------------------------------------

vimo_ReturnCode_t Encoder::encode(Result& result, const ChannelBlockView& parametric, const TransientFlags& flags,
                                  const memory::Manager& manager) {
  return encode_(result, parametric, nullptr, flags, manager);
}

vimo_ReturnCode_t Encoder::encode_streams(Result& result, const streams::details::FloatChannels& parametric,
                                          const TransientFlags& flags, const memory::Manager& manager) {
  const auto view = ChannelBlockView::from_streams(parametric);
  if (!view) return VIMO_FAIL(VIMO_ZU_V1_ENCODER_RC_FRAME_SIZE_MISMATCH);
  return encode(result, *view, flags, manager);
}

vimo_ReturnCode_t Encoder::encode_with_carrier(Result& result, const ChannelBlockView& parametric,
                                               const ChannelBlockView& carrier, const TransientFlags& flags,
                                               const memory::Manager& manager) {
  return encode_(result, parametric, &carrier, flags, manager);
}

bool Encoder::shape_result_(Result& result, const memory::Manager& manager) const {
  const uint64_t bands = bands_.band_count();
  const ldc::Shape3::Dims dims = {parametric_count_, frames_per_block_, bands};
  if (!ldc::Shape3::allocate(result.gain_indices, result.gain_shape, dims, manager)) return false;
  if (result.flags.capacity() == 0) result.flags.set_manager(manager);
  if (!result.flags.resize(parametric_count_ * frames_per_block_)) return false;
  result.flag_shape = {parametric_count_, frames_per_block_};
  result.has_coherence = false;
  return true;
}

vimo_ReturnCode_t Encoder::encode_(Result& result, const ChannelBlockView& parametric, const ChannelBlockView* carrier,
                                   const TransientFlags& flags, const memory::Manager& manager) {
  const uint64_t block = settings_.block_length;
  if (parametric.frame_count != block) return VIMO_FAIL(VIMO_ZU_V1_ENCODER_RC_FRAME_SIZE_MISMATCH);
  // The carrier is read over the same hops, so it must be as long.
  if (carrier != nullptr && carrier->frame_count != block) return VIMO_FAIL(VIMO_ZU_V1_ENCODER_RC_FRAME_SIZE_MISMATCH);
  if (flags.block_size != block) return VIMO_FAIL(VIMO_ZU_V1_ENCODER_RC_FRAME_SIZE_MISMATCH);
  if (frame_length_ == 0) return VIMO_FAIL(VIMO_RC_NOT_INITIALIZED);
  // The configured block must split into whole frames and hops.
  if (block % frame_length_ != 0 || block % kHop != 0) return VIMO_FAIL(VIMO_ZU_V1_ENCODER_RC_INVALID_UNIT_BLOCK_SIZE);
  const uint64_t bands = bands_.band_count();
  if (transforms_.size() != parametric_count_ || analysis_bands_ != bands ||
      parametric_spectra_.channel_mask() != parametric_mask_) {
    return VIMO_FAIL(VIMO_RC_NOT_INITIALIZED);
  }
  if (carrier != nullptr && carrier_transforms_.size() < carrier_count_) return VIMO_FAIL(VIMO_RC_NOT_INITIALIZED);
  if (!shape_result_(result, manager)) return VIMO_FAIL(VIMO_RC_OUT_OF_MEMORY);

  const uint64_t hops = frame_length_ / kHop;
  const uint64_t* edges = bands_.edges;
  for (uint64_t h = 0; h < frames_per_block_; ++h) {
    std::fill(frame_energy_.begin(), frame_energy_.end(), EnergyPair{0.0F, 0.0F});
    for (uint64_t i = 0; i < hops; ++i) {
      const uint64_t o = h * frame_length_ + i * kHop;
      for (uint64_t k = 0; k < parametric_count_; ++k) {
        const uint32_t c = parametric_list_[k];
        const float* in = parametric.channels[c];
        auto* spectrum = parametric_spectra_.find(c);
        if (in == nullptr) return VIMO_FAIL(VIMO_RC_NULLPTR);  // a parametric channel without samples
        if (spectrum == nullptr || !transform_hop(transforms_[k], in + o, *spectrum)) return VIMO_FAIL(VIMO_RC_ERROR);
      }
      if (carrier == nullptr) {
        carrier_spectra_.clear();
        if (!carrier_spectra_.mix_from(parametric_spectra_, d1_, 0, kBins)) return VIMO_FAIL(VIMO_RC_ERROR);
      } else {
        for (uint64_t p = 0; p < carrier_count_; ++p) {
          const uint32_t c = carrier_list_[p];
          const float* in = carrier->channels[c];
          auto* spectrum = carrier_spectra_.find(c);
          if (in == nullptr) return VIMO_FAIL(VIMO_RC_NULLPTR);  // a carrier channel without samples
          if (spectrum == nullptr || !transform_hop(carrier_transforms_[p], in + o, *spectrum)) {
            return VIMO_FAIL(VIMO_RC_ERROR);
          }
        }
      }
      predicted_spectra_.clear();
      if (!predicted_spectra_.mix_from(carrier_spectra_, d2_, edges[0], kBins)) return VIMO_FAIL(VIMO_RC_ERROR);

      for (uint64_t k = 0; k < parametric_count_; ++k) {
        const uint32_t c = parametric_list_[k];
        const auto& own = *parametric_spectra_.find(c);
        const auto* predicted = predicted_spectra_.find(c);
        if (predicted == nullptr) return VIMO_FAIL(VIMO_RC_ERROR);
        EnergyPair* acc = frame_energy_.data() + k * bands;
        EnergyPair* store = last_hop_.data() + k * bands;
        for (uint64_t m = 0; m < bands; ++m) {
          // The frame takes the hop stored last time: the analysis lags by one hop.
          acc[m].first += store[m].first;
          acc[m].second += store[m].second;
          store[m] = {band_energy(own, edges[m], edges[m + 1]), band_energy(*predicted, edges[m], edges[m + 1])};
        }
      }
    }

    const double step = static_cast<double>(step_dB_);
    for (uint64_t k = 0; k < parametric_count_; ++k) {
      const EnergyPair* acc = frame_energy_.data() + k * bands;
      uint32_t* out = result.gain_indices.data() + (k * frames_per_block_ + h) * bands;
      for (uint64_t m = 0; m < bands; ++m) {
        const auto [e, p] = acc[m];
        double w = p == 0.0F ? 0.0 : static_cast<double>(e / p);
        if (w > 1.0) w = 1.0;
        uint32_t index = max_index_;
        if (w != 0.0) {
          const double x = 10.0 * std::log10(w);
          if (!(x <= 0.0)) return VIMO_FAIL(VIMO_RC_UNEXPECTED_VALUE);  // only a NaN energy gets here
          const double q = std::floor(0.5 - x / step);
          index = q >= static_cast<double>(max_index_) ? max_index_ : static_cast<uint32_t>(q);
        }
        out[m] = index;
      }
    }

    for (uint64_t k = 0; k < parametric_count_; ++k) {
      const uint32_t c = parametric_list_[k];
      uint32_t& flag = result.flags[k * frames_per_block_ + h];
      if ((carrier_mask_ >> c & 1U) != 0 || (kUnflaggedChannels >> c & 1U) != 0) {
        flag = 0;
        continue;
      }
      const uint8_t* bytes = flags.data[c];
      if (bytes == nullptr) return VIMO_FAIL(VIMO_RC_NULLPTR);
      for (uint64_t i = 0; i < hops; ++i) {
        const uint64_t o = h * frame_length_ + i * kHop;
        if (flags.size[c] < o + kHop) return VIMO_FAIL(VIMO_RC_OUT_OF_DATA);
        set_bit(hop_before_bits_, k, bit(last_hop_bits_, k));
        bool any = false;
        for (uint64_t j = 0; j < kHop; ++j) any |= bytes[o + j] != 0;
        set_bit(last_hop_bits_, k, any);
      }
      // A transient in the frame's last hop or the hop before it marks the frame.
      flag = bit(last_hop_bits_, k) || bit(hop_before_bits_, k) ? 1 : 0;
    }
  }
  return VIMO_RC_OK;
}

}  // namespace vimo::zu::pcc
