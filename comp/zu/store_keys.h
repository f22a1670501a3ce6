#pragma once
// Keys of the encoder's object stores. A store keeps no names: a key is the
// 64-bit FNV-1a hash of a name, with the identifiers that make the object
// unique (unit, bed, stream, ...) mixed in one after the other. Everything
// here is constexpr, so the keys of fixed names cost nothing at run time.

#include <array>
#include <concepts>
#include <cstdint>
#include <string_view>
#include <type_traits>

namespace vimo::zu {

inline constexpr uint64_t kFnv1aOffsetBasis = 0xcbf29ce484222325ull;
inline constexpr uint64_t kFnv1aPrime = 0x100000001b3ull;

// FNV-1a over the bytes of a text, no terminator.
constexpr uint64_t fnv1a(std::string_view text) {
  uint64_t h = kFnv1aOffsetBasis;
  for (char c : text) {
    h ^= static_cast<uint8_t>(c);
    h *= kFnv1aPrime;
  }
  return h;
}

// FNV-1a over the bytes of an integer as it lies in memory on the engine's
// (little-endian) targets: least significant byte first, sizeof(T) bytes.
template <std::integral T>
constexpr uint64_t fnv1a_of(T value) {
  static_assert(sizeof(T) == 4 || sizeof(T) == 8, "identifiers are 32- or 64-bit");
  auto bits = static_cast<std::make_unsigned_t<T>>(value);
  uint64_t h = kFnv1aOffsetBasis;
  for (size_t i = 0; i < sizeof(T); ++i) {
    h ^= static_cast<uint8_t>(bits & 0xFFu);
    h *= kFnv1aPrime;
    bits = static_cast<std::make_unsigned_t<T>>(bits >> 8);
  }
  return h;
}

// Mixes one identifier into a key. The constant is the positive 32-bit value,
// not sign-extended. A 32-bit identifier hashes four bytes, a 64-bit one eight,
// so the same number of either width gives different keys.
template <std::integral T>
constexpr uint64_t combine_key(uint64_t key, T id) {
  return key ^ (fnv1a_of(id) + uint64_t{0x9e3779b9u} + (key << 6) + (key >> 2));
}

// The combination of a seed with an unsigned 64-bit value.
constexpr uint64_t hash_combine(uint64_t seed, uint64_t value) { return combine_key(seed, value); }

// The key of a name with its identifiers, in the order given; the creator and
// every reader of one entry must add the same identifiers in the same order.
template <std::integral... Ids>
constexpr uint64_t store_key(std::string_view name, Ids... ids) {
  uint64_t key = fnv1a(name);
  ((key = combine_key(key, ids)), ...);
  return key;
}

}  // namespace vimo::zu

// The names under which the encoder's models and coding tools keep the
// objects they share. Some texts repeat on purpose: two constants with one
// text are told apart only by the identifiers their users add (per stream
// against per stream set; channel coder against object coder of one bed).
// Names without a current user stay so that every key keeps its meaning.
// One line per name, in the fixed order: identifier and text.
#define VIMO_ZU_STORED_OBJECT_NAMES(X)                                                        \
  /* General and LFE. */                                                                      \
  X(beds, "beds")                                                                             \
  X(decimator, "decimator")                                                                   \
  X(interpolator, "interpolator")                                                             \
  X(lfe_decimator, "lfe_decimator")                                                           \
  X(lfe_interpolator, "lfe_interpolator")                                                     \
  X(signal_previous_block, "signal_previous_block")                                           \
  /* Adaptive waveform coding. */                                                             \
  X(krif_audio_delayer, "krif_audio_delayer")                                                 \
  X(krif_encoder, "krif_encoder")                                                             \
  X(krif_prediction_gain_calculator, "krif_prediction_gain_calculator")                       \
  X(krif_coefficients, "krif_coefficients")                                                   \
  X(krif_prediction_gain, "krif_prediction_gain")                                             \
  X(krif_unquantized_prediction_gain, "krif_unquantized_prediction_gain")                     \
  X(krif_encoder_state, "krif_encoder_state")                                                 \
  X(krif_encoder_state_previous_block, "krif_encoder_state_previous_block")                   \
  X(krif_decoder, "krif_decoder")                                                             \
  X(krif_subblocks, "krif_subblocks")                                                         \
  X(krif_add_latency, "krif_add_latency")                                                     \
  X(krif_icc_data, "krif_icc_data")                                                           \
  X(krif_reduced_bitdepth, "krif_reduced_bitdepth")                                           \
  /* Perceptual waveform coding. */                                                           \
  X(pwc_transient_detector, "pwc_transient_detector")                                         \
  X(pwc_pre_transient_detection_audio_delayer, "pwc_pre_transient_detection_audio_delayer")   \
  X(pwc_post_transient_detection_audio_delayer, "pwc_post_transient_detection_audio_delayer") \
  X(pwc_mdct, "pwc_mdct")                                                                     \
  X(pwc_mdst, "pwc_mdst")                                                                     \
  X(pwc_window_mode, "pwc_window_mode")                                                       \
  X(pwc_mdct_coefficients, "pwc_mdct_coefficients")                                           \
  X(pwc_quantized_coefficients, "pwc_quantized_coefficients")                                 \
  X(pwc_mdst_coefficients, "pwc_mdst_coefficients")                                           \
  /* Spelled as the stored keys have always been spelled; correcting it would */              \
  /* change the key. */                                                                       \
  X(pwc_perceptual_model, "pwc_perceptual_moder")                                             \
  X(pwc_masking_threshold, "pwc_masking_threshold")                                           \
  X(pwc_imdct, "pwc_imdct")                                                                   \
  X(pwc_mdst_converter, "pwc_mdst_converter")                                                 \
  X(pwc_bwe_synthesizer, "pwc_bwe_synthesizer")                                               \
  X(pwc_bwe_previous_mdct_data, "pwc_bwe_previous_mdct_data")                                 \
  X(pwc_bwe_previous_bwe_data, "pwc_bwe_previous_bwe_data")                                   \
  X(pwc_pca_data, "pwc_pca_data")                                                             \
  X(pwc_bwe_data, "pwc_bwe_data")                                                             \
  X(pwc_bwe_pairs, "pwc_bwe_pairs")                                                           \
  X(pwc_bwe_data_differential, "pwc_bwe_data_differential")                                   \
  /* Audio features: the RMS of one stream and the largest over a stream set. */              \
  X(audio_features_rms_linear, "audio_features_rms_linear_max")                               \
  X(audio_features_rms_linear_max, "audio_features_rms_linear_max")                           \
  /* Parametric coding: the channel coder (pcc_*) and the object coder (poc_*), */            \
  /* whose encoders and decoders share texts and differ by the bed they add. */               \
  X(pcc_transient_detector, "pcc_transient_detector")                                         \
  X(pcc_pre_transient_detection_audio_delayer, "pcc_pre_transient_detection_audio_delayer")   \
  X(pcc_post_transient_detection_audio_delayer, "pcc_post_transient_detection_audio_delayer") \
  X(pcc_decoder, "pcc_decoder")                                                               \
  X(pcc_encoder, "pcc_encoder")                                                               \
  X(poc_decoder, "pcc_decoder")                                                               \
  X(poc_encoder, "pcc_encoder")                                                               \
  X(pcc_bed_delayer, "pcc_bed_delayer")                                                       \
  X(pcc_objects_delayer, "pcc_objects_delayer")                                               \
  /* LFE delay and sample-rate scalable coding. */                                            \
  X(lfe_delayer, "lfe_delayer")                                                               \
  X(sasc_scg_plan, "sasc_scg_plan")

namespace vimo::zu::encoder::names {

#define VIMO_ZU_STORED_OBJECT_NAME(id, text) inline constexpr std::string_view id = text;
VIMO_ZU_STORED_OBJECT_NAMES(VIMO_ZU_STORED_OBJECT_NAME)
#undef VIMO_ZU_STORED_OBJECT_NAME

// All of them in their fixed order.
#define VIMO_ZU_STORED_OBJECT_NAME(id, text) id,
inline constexpr std::array<std::string_view, 52> all = {VIMO_ZU_STORED_OBJECT_NAMES(VIMO_ZU_STORED_OBJECT_NAME)};
#undef VIMO_ZU_STORED_OBJECT_NAME

}  // namespace vimo::zu::encoder::names
