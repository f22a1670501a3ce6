/*
 * Turns blocks of samples into quantised gain indices and transient flags per channel and frame.
 * For each hop the parametric channels are transformed, the carrier spectra are mixed from them or
 * transformed from the carrier's own samples, and a prediction is mixed back from the carrier. The
 * band energies of channel and prediction are summed over a frame, and their ratio becomes the
 * index. Transforms, the energies of the last hop and the bits of the last two hops outlive a
 * block, so blocks must arrive in stream order. The set-up and the buffers must be in place before
 * the first block, as the block step checks their sizes against the current band table.
 */
#include "comp/zu/pcc/encoder.h"

#include <algorithm>
#include <cmath>

#include "comp/zu/ldc/shape3.h"
#include "comp/zu/pcc/hop_transform.h"
#include "core/std/debug_check.h"

namespace vimo::zu::pcc {

namespace {

// Channels whose transient flag is always 0: centre-line and LFE channels.
constexpr uint32_t kUnflaggedChannels =
    (1U << VIMO_CHANNEL_ID_CENTER) | (1U << VIMO_CHANNEL_ID_CENTER_SURROUND) | (1U << VIMO_CHANNEL_ID_HEIGHT_CENTER) |
    (1U << VIMO_CHANNEL_ID_TOP) | (1U << VIMO_CHANNEL_ID_HEIGHT_CENTER_SURROUND) | (1U << VIMO_CHANNEL_ID_LEFT_CENTER) |
    (1U << VIMO_CHANNEL_ID_RIGHT_CENTER) | (1U << VIMO_CHANNEL_ID_BOTTOM_CENTER) | (1U << VIMO_CHANNEL_ID_LFE) |
    (1U << VIMO_CHANNEL_ID_LFE2);

// Flags are packed 32 to a word: k = 35 is bit 3 of word 1. The index is not checked, so k must
// lie within the words allocated.
bool bit(const vector::Dynamic<uint32_t>& bits, uint64_t k) { return (bits[k / 32] >> (k % 32) & 1U) != 0; }
void set_bit(vector::Dynamic<uint32_t>& bits, uint64_t k, bool on) {
  const uint32_t m = 1U << (k % 32);
  bits[k / 32] = on ? (bits[k / 32] | m) : (bits[k / 32] & ~m);
}

// The fill covers elements that were there before the resize as well, so a vector sized again
// starts from zero and keeps nothing of its former contents.
template <typename T>
bool size_zeroed(vector::Dynamic<T>& v, uint64_t n) {
  if (!v.resize(n)) return false;
  std::fill(v.begin(), v.end(), T{});
  return true;
}

}  // namespace

// ---- set-up ------------------------------------------------------------

vimo_ReturnCode_t Encoder::initialize(const Settings& settings, const memory::Manager& manager) {
  // The shared set-up goes first because the masks, counts and band table used below come from it.
  VIMO_RETURN_IF_ERROR(CoderSetup::initialize(settings, manager));
  VIMO_RETURN_IF_ERROR(carrier_spectra_.set_up(carrier_mask(), manager));
  VIMO_RETURN_IF_ERROR(predicted_spectra_.set_up(parametric_mask(), manager));
  smoothing_state_.set_manager(manager);
  smoothing_bands_ = band_table().band_count();
  if (!size_zeroed(smoothing_state_, carrier_count() * smoothing_bands_))
    return VIMO_FAIL(VIMO_RC_ERROR, "no memory for the smoothing state");
  square_.set_manager(manager);
  if (!size_zeroed(square_, parametric_count() * parametric_count()))
    return VIMO_FAIL(VIMO_RC_ERROR, "no memory for the squares");
  return VIMO_RC_OK;
}

// The smoothing state is zeroed only when the band count changes; with an equal count its contents
// stay. The energy stores are not resized here, so after a change of band count the block step
// returns VIMO_RC_NOT_INITIALIZED until the analysis buffers are set up again.
bool Encoder::configure(const Parameters& parameters) {
  if (!CoderSetup::configure(parameters)) return false;
  if (band_table().band_count() != smoothing_bands_) {
    smoothing_bands_ = band_table().band_count();
    if (!size_zeroed(smoothing_state_, carrier_count() * smoothing_bands_)) return false;
  }
  return true;
}

vimo_ReturnCode_t Encoder::initialize_analysis_buffers_(const memory::Manager& manager) {
  // A table with fewer than two edges bounds no band, so the energy stores are then sized to zero.
  const uint64_t bands = band_table().edge_count > 1 ? band_table().band_count() : 0;
  // Rounded up to whole words: 2 channels need 1 word, 33 need 2.
  const uint64_t words = (parametric_count() + 31) / 32;
  frame_energy_.set_manager(manager);
  last_hop_.set_manager(manager);
  last_hop_bits_.set_manager(manager);
  hop_before_bits_.set_manager(manager);
  transforms_.set_manager(manager);
  if (!size_zeroed(frame_energy_, parametric_count() * bands) || !size_zeroed(last_hop_, parametric_count() * bands) ||
      !size_zeroed(last_hop_bits_, words) || !size_zeroed(hop_before_bits_, words)) {
    return VIMO_FAIL(VIMO_RC_ERROR, "no memory for the frame energies");
  }
  // Recorded only once the stores have been sized, since the block step relies on this number to
  // know that they fit the band table.
  analysis_bands_ = bands;
  if (!transforms_.resize(parametric_count())) return VIMO_FAIL(VIMO_RC_ERROR, "no memory for the transforms");
  for (auto& t : transforms_) VIMO_RETURN_IF_ERROR(t.initialize(kHop, std::nullopt, manager));
  return parametric_spectra_.set_up(parametric_mask(), manager);
}

vimo_ReturnCode_t Encoder::initialize_buffers(const memory::Manager& manager) {
  VIMO_RETURN_IF_ERROR(initialize_analysis_buffers_(manager));
  return size_transform_buffers(manager);
}

vimo_ReturnCode_t Encoder::size_transform_buffers(const memory::Manager& manager) {
  // One per carrier position; at least as many as the parametric channels.
  carrier_transforms_.set_manager(manager);
  if (!carrier_transforms_.resize(std::max(parametric_count(), carrier_count())))
    return VIMO_FAIL(VIMO_RC_ERROR, "no memory for the carrier transforms");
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
  if (!view)
    return VIMO_FAIL(VIMO_ZU_V1_ENCODER_RC_FRAME_SIZE_MISMATCH, "parametric streams of differing frame counts");
  return encode(result, *view, flags, manager);
}

vimo_ReturnCode_t Encoder::encode_with_carrier(Result& result, const ChannelBlockView& parametric,
                                               const ChannelBlockView& carrier, const TransientFlags& flags,
                                               const memory::Manager& manager) {
  return encode_(result, parametric, &carrier, flags, manager);
}

// Gain indices are laid out as channel, frame, band and flags as channel, frame. The flag vector
// is given a manager only while it has no capacity, so a result that is used again keeps the
// memory it already holds.
bool Encoder::shape_result_(Result& result, const memory::Manager& manager) const {
  const uint64_t bands = band_table().band_count();
  const ldc::Shape3::Dims dims = {parametric_count(), frames_per_block(), bands};
  if (!ldc::Shape3::allocate(result.gain_indices, result.gain_shape, dims, manager)) return false;
  if (result.flags.capacity() == 0) result.flags.set_manager(manager);
  if (!result.flags.resize(parametric_count() * frames_per_block())) return false;
  result.flag_shape = {parametric_count(), frames_per_block()};
  result.has_coherence = false;
  return true;
}

// Lengths and set-up are checked before any transform runs, so a block refused there leaves the
// analysis state as it was. Null sample or flag pointers and short flag arrays are found only
// inside the loops, when earlier hops may already have advanced that state and filled part of the
// result.
vimo_ReturnCode_t Encoder::encode_(Result& result, const ChannelBlockView& parametric, const ChannelBlockView* carrier,
                                   const TransientFlags& flags, const memory::Manager& manager) {
  const uint64_t block = settings().block_length;
  if (parametric.frame_count != block)
    return VIMO_FAIL(VIMO_ZU_V1_ENCODER_RC_FRAME_SIZE_MISMATCH, "parametric frames of another count than the block");
  // The carrier is read over the same hops, so it must be as long.
  if (carrier != nullptr && carrier->frame_count != block)
    return VIMO_FAIL(VIMO_ZU_V1_ENCODER_RC_FRAME_SIZE_MISMATCH, "carrier frames of another count than the block");
  if (flags.block_size != block)
    return VIMO_FAIL(VIMO_ZU_V1_ENCODER_RC_FRAME_SIZE_MISMATCH, "transient flags of another block size");
  // This must come before the remainder below, which would otherwise divide by zero.
  if (frame_length() == 0) return VIMO_FAIL(VIMO_RC_NOT_INITIALIZED, "encode before the coder was set up");
  // The configured block must split into whole frames and hops.
  if (block % frame_length() != 0 || block % kHop != 0)
    return VIMO_FAIL(VIMO_ZU_V1_ENCODER_RC_INVALID_UNIT_BLOCK_SIZE,
                     "a block that is no whole number of frames and hops");
  const uint64_t bands = band_table().band_count();
  if (transforms_.size() != parametric_count() || analysis_bands_ != bands ||
      parametric_spectra_.channel_mask() != parametric_mask()) {
    return VIMO_FAIL(VIMO_RC_NOT_INITIALIZED, "transforms or spectra not set up for the parametric channels");
  }
  // Only the two-input path needs these transforms; dynamic::Encoder never sizes them, so it is
  // turned away here but can still encode from the parametric channels alone.
  if (carrier != nullptr && carrier_transforms_.size() < carrier_count())
    return VIMO_FAIL(VIMO_RC_NOT_INITIALIZED, "carrier transforms not set up");
  if (!shape_result_(result, manager)) return VIMO_FAIL(VIMO_RC_OUT_OF_MEMORY, "no memory for the result");

  const uint64_t hops = frame_length() / kHop;
  const uint64_t* edges = band_table().edges;
  for (uint64_t h = 0; h < frames_per_block(); ++h) {
    // Only the frame's sums restart here; last_hop_ keeps its values, as it holds the hop that
    // this frame takes first.
    std::fill(frame_energy_.begin(), frame_energy_.end(), EnergyPair{0.0F, 0.0F});
    for (uint64_t i = 0; i < hops; ++i) {
      // First sample of the hop within the block: with 1024-sample frames, h = 1 and i = 1 give
      // 1536.
      const uint64_t o = h * frame_length() + i * kHop;
      for (uint64_t k = 0; k < parametric_count(); ++k) {
        const uint32_t c = parametric_channel(k);
        const float* in = parametric.channels[c];
        auto* spectrum = parametric_spectra_.find(c);
        if (in == nullptr) return VIMO_FAIL(VIMO_RC_NULLPTR, "a parametric channel without samples");
        if (spectrum == nullptr || !transform_hop(transforms_[k], in + o, *spectrum))
          return VIMO_FAIL(VIMO_RC_ERROR, "a parametric hop could not be transformed");
      }
      // All parametric channels of the hop have been transformed by now, which the mix needs
      // because one carrier channel can draw on several of them.
      if (carrier == nullptr) {
        carrier_spectra_.clear();
        if (!carrier_spectra_.mix_from(parametric_spectra_, downmix(), 0, kBins))
          return VIMO_FAIL(VIMO_RC_ERROR, "the carrier spectra could not be mixed");
      } else {
        for (uint64_t p = 0; p < carrier_count(); ++p) {
          const uint32_t c = carrier_channel(p);
          const float* in = carrier->channels[c];
          auto* spectrum = carrier_spectra_.find(c);
          if (in == nullptr) return VIMO_FAIL(VIMO_RC_NULLPTR, "a carrier channel without samples");
          if (spectrum == nullptr || !transform_hop(carrier_transforms_[p], in + o, *spectrum)) {
            return VIMO_FAIL(VIMO_RC_ERROR, "a carrier hop could not be transformed");
          }
        }
      }
      predicted_spectra_.clear();
      // Bins below the first band edge are left out, as no band energy reads them.
      if (!predicted_spectra_.mix_from(carrier_spectra_, prediction(), edges[0], kBins))
        return VIMO_FAIL(VIMO_RC_ERROR, "the predicted spectra could not be mixed");

      for (uint64_t k = 0; k < parametric_count(); ++k) {
        const uint32_t c = parametric_channel(k);
        // Not checked for null because the transform loop above has already found a spectrum for
        // this same channel.
        const auto& own = *parametric_spectra_.find(c);
        const auto* predicted = predicted_spectra_.find(c);
        if (predicted == nullptr) return VIMO_FAIL(VIMO_RC_ERROR, "no predicted spectrum of a parametric channel");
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

    const double step = static_cast<double>(step_dB());
    for (uint64_t k = 0; k < parametric_count(); ++k) {
      const EnergyPair* acc = frame_energy_.data() + k * bands;
      // Start of this channel and frame in the flat array: k = 1, h = 0 with 2 frames and 21 bands
      // is 42.
      uint32_t* out = result.gain_indices.data() + (k * frames_per_block() + h) * bands;
      for (uint64_t m = 0; m < bands; ++m) {
        const auto [e, p] = acc[m];
        // A zero prediction would divide by zero, so the ratio is set to 0, which ends as the
        // maximum index whatever the channel's own energy is.
        double w = p == 0.0F ? 0.0 : static_cast<double>(e / p);
        // A channel louder than its prediction is treated as equal to it and gets index 0; the
        // index can express attenuation only.
        if (w > 1.0) w = 1.0;
        uint32_t index = max_index();
        if (w != 0.0) {
          const double x = 10.0 * std::log10(w);
          if (!(x <= 0.0))
            return VIMO_FAIL(VIMO_RC_UNEXPECTED_VALUE, "a NaN band energy");  // only a NaN energy gets here
          // Rounds the attenuation to the nearest step: a ratio of 1/4 is -6.02 dB, and at 1.5 dB
          // per step floor(0.5 + 4.01) = 4.
          const double q = std::floor(0.5 - x / step);
          // The limit is applied while q is still a double, so a tiny ratio cannot overflow the
          // conversion to an integer.
          index = q >= static_cast<double>(max_index()) ? max_index() : static_cast<uint32_t>(q);
        }
        out[m] = index;
      }
    }

    for (uint64_t k = 0; k < parametric_count(); ++k) {
      const uint32_t c = parametric_channel(k);
      uint32_t& flag = result.flags[k * frames_per_block() + h];
      // These channels skip the lookup, so their flag pointers may be null, and their stored hop
      // bits are not updated.
      if ((carrier_mask() >> c & 1U) != 0 || (kUnflaggedChannels >> c & 1U) != 0) {
        flag = 0;
        continue;
      }
      const uint8_t* bytes = flags.data[c];
      if (bytes == nullptr) return VIMO_FAIL(VIMO_RC_NULLPTR, "a channel without transient flags");
      for (uint64_t i = 0; i < hops; ++i) {
        const uint64_t o = h * frame_length() + i * kHop;
        // Checked per hop before its bytes are read: with 1000 marks, hop 0 passes and hop 1 fails
        // because it needs 1024.
        if (flags.size[c] < o + kHop)
          return VIMO_FAIL(VIMO_RC_OUT_OF_DATA, "transient flags shorter than the block's hops");
        // The old bit has to move on before it is replaced below. With one hop per frame the hop
        // before belongs to the previous frame, perhaps in the previous block, so a mark at sample
        // 600 flags frames 1 and 2; with two hops per frame both bits come from the frame itself.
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
