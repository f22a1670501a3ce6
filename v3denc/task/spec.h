#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>

#include "v3denc/task/spec_config.h"

namespace vimo::v3denc::v1::task {

namespace s = spec;

// The 113 task types in their fixed order; the index of an alternative
// identifies the task type in the factory, the port table and the dumps.
using SpecVariant =
    std::variant<s::vc::Decode, s::vc::DecodeAudioBlockOutput, s::vc::Decompose, s::vc::Encode,        // 0-3
                 s::vc::EncodeBitstreamOutput, s::vc::EncodeMixOutput, s::vc::Serialize,               // 4-6
                 s::vc::UnitBlockMetadataOutput, s::audio::Compressor,                                 // 7-8
                 s::audio::Convert<float, int>, s::audio::Convert<float, int64_t>,                     // 9-10
                 s::audio::Convert<int64_t, float>, s::audio::Convert<int64_t, int>,                   // 11-12
                 s::audio::Convert<int, float>, s::audio::Convert<int, int64_t>,                       // 13-14
                 s::audio::Decimate, s::audio::ExtractStreams<float>, s::audio::ExtractStreams<int>,   // 15-17
                 s::audio::MergeStreams<float>, s::audio::MergeStreams<int>, s::audio::Mix,            // 18-20
                 s::audio::MixAndRender, s::audio::Scale<float>, s::audio::Scale<int64_t>,             // 21-23
                 s::audio::Scale<int>, s::audio::Shift<float>, s::audio::Shift<int64_t>,               // 24-26
                 s::audio::Shift<int>, s::bit_depth::Reduce, s::zu::BestSolution,                      // 27-29
                 s::zu::BestSolutionBlockInput, s::zu::Block, s::zu::Config, s::zu::Downmix,           // 30-33
                 s::zu::ExtractGPS, s::zu::RootFinder, s::zu::awc::DetectSubblocks<float>,             // 34-36
                 s::zu::awc::DetectSubblocks<int>, s::zu::awc::FlatState, s::zu::awc::ScaleFactors,    // 37-39
                 s::zu::awc::Serialize, s::zu::awc::lossless::CollateASG,                              // 40-41
                 s::zu::awc::transparent::CollateASG, s::zu::bit_rate::CBR, s::zu::bit_rate::UVBR,     // 42-44
                 s::zu::zu_config::Serialize, s::zu::gains::Apply<float>, s::zu::gains::Apply<int>,    // 45-47
                 s::zu::gains::UpdateConfig, s::zu::icp::Angle, s::zu::icp::Process,                   // 48-50
                 s::zu::lfe::Serialize, s::zu::lpc::ComputeCoefficients<float>,                        // 51-52
                 s::zu::lpc::ComputeCoefficients<int>, s::zu::lpc::ComputeErrors,                      // 53-54
                 s::zu::lpc::ComputeErrorsNL, s::zu::pca::Angle, s::zu::pca::Process,                  // 55-57
                 s::zu::pcc::LDC, s::zu::pcc::PCC<0>, s::zu::pcc::PCC<1>, s::zu::pcc::Serialize,       // 58-61
                 s::zu::poc::CarrierOutput, s::zu::poc::LDC, s::zu::poc::POC, s::zu::poc::Serialize,   // 62-65
                 s::zu::pre_processing::Downmix, s::zu::pwc::BWE, s::zu::pwc::BWEdiff,                 // 66-68
                 s::zu::pwc::FlatState, s::zu::pwc::GroupMaskingThreshold, s::zu::pwc::MDCT,           // 69-71
                 s::zu::pwc::PCA, s::zu::pwc::PerceptualModel, s::zu::pwc::PowerSpectrum,              // 72-74
                 s::zu::pwc::Quantizer, s::zu::pwc::ScaleFactors, s::zu::pwc::Serialize,               // 75-77
                 s::zu::pwc::TransformSubblocker, s::zu::pwc::ldc::bwe::Optimize,                      // 78-79
                 s::zu::pwc::ldc::bwe::Serialize, s::zu::pwc::ldc::mdct_coefficients::Optimize,        // 80-81
                 s::zu::pwc::ldc::mdct_coefficients::Serialize,                                        // 82
                 s::zu::pwc::ldc::scale_factors::Optimize, s::zu::pwc::ldc::scale_factors::Serialize,  // 83-84
                 s::zu::sasc::Downmix<float>, s::zu::sasc::Downmix<int>,                               // 85-86
                 s::zu::sasc::Downsample<float>, s::zu::sasc::Downsample<int>,                         // 87-88
                 s::zu::sasc::DownsampleAudioBlockOutput<float>,                                       // 89
                 s::zu::sasc::DownsampleAudioBlockOutput<int>, s::zu::sasc::Plan,                      // 90-91
                 s::zu::sasc::factor2::Upsample<float>, s::zu::sasc::factor2::Upsample<int>,           // 92-93
                 s::zu::sasc::factor4::Upsample<float>, s::zu::sasc::factor4::Upsample<int>,           // 94-95
                 s::zu::sasc::Serialize, s::hp::Render, s::input::VpmUpdates, s::input::AudioFloat,    // 96-99
                 s::input::AudioInt, s::input::Samples, s::ldc::Optimize, s::ldc::Serialize,           // 100-103
                 s::lfe::Decimate, s::audio::RMS, s::time::range::Task,                                // 104-106
                 s::transient::DetectionCombiner, s::transient::EnvelopeDetector,                      // 107-108
                 s::transient::EnvelopeFollower, s::transient::HighPassEnvelopeFollower,               // 109-110
                 s::transient::StreamDetectionCombiner, s::vpm::Blocker>;                              // 111-112

inline constexpr size_t kTaskTypeCount = std::variant_size_v<SpecVariant>;
static_assert(kTaskTypeCount == 113);

// Each family header names the record of its task types (SpecAt); they must
// be the variant's alternatives at the same indices.
template <size_t... I>
constexpr bool spec_at_matches(std::index_sequence<I...>) {
  return (std::is_same_v<SpecAlternative<I>, std::variant_alternative_t<I, SpecVariant>> && ...);
}
static_assert(spec_at_matches(std::make_index_sequence<kTaskTypeCount>{}));

// Which task to create and its configuration. A default-constructed value
// holds alternative 0.
struct Spec : SpecVariant {
  using SpecVariant::SpecVariant;
  using SpecVariant::operator=;

  // Copying, moving and destroying visit all 113 alternatives: they are
  // compiled once, in spec.cpp, instead of in every unit that holds a Spec.
  Spec();
  Spec(const Spec& other);
  Spec(Spec&& other) noexcept(std::is_nothrow_move_constructible_v<SpecVariant>);
  Spec& operator=(const Spec& other);
  Spec& operator=(Spec&& other) noexcept(std::is_nothrow_move_assignable_v<SpecVariant>);
  ~Spec();

  // A default-constructed value of alternative `index`; alternative 0 for an
  // index out of range.
  static Spec of_index(size_t index);

  // Dotted type name of the held alternative; null for a spec that holds none.
  const char* type_name() const;
  // Whether the held task type keeps state between blocks; empty when the
  // spec holds no alternative.
  [[nodiscard]] std::optional<bool> has_state() const;

  // Names of the six conversion types, built once on first use.
  static const char* convert_type_name();    // int32_t -> float (13)
  static const char* convert_type_name_2();  // int32_t -> int64_t (14)
  static const char* convert_type_name_3();  // float -> int32_t (9)
  static const char* convert_type_name_4();  // float -> int64_t (10)
  static const char* convert_type_name_5();  // int64_t -> int32_t (12)
  static const char* convert_type_name_6();  // int64_t -> float (11)
};

// Dotted type name by alternative index; null for an index out of range.
const char* type_name_of(size_t index);

// The task types that keep state between blocks; every stage's copy of such a
// task shares one state object.
[[nodiscard]] inline constexpr bool has_state_of(size_t index) {
  switch (index) {
    case 0:
    case 2:
    case 3:
    case 8:
    case 21:
    case 32:
    case 33:
    case 34:
    case 46:
    case 47:
    case 59:
    case 60:
    case 64:
    case 66:
    case 73:
    case 78:
    case 87:
    case 88:
    case 92:
    case 93:
    case 94:
    case 95:
    case 97:
    case 104:
    case 108:
    case 109:
    case 110:
    case 112:
      return true;
    default:
      return false;
  }
}
template <size_t I>
inline constexpr bool has_state_of_v = has_state_of(I);

}  // namespace vimo::v3denc::v1::task
