#pragma once

// Which task class implements each alternative of task::Spec. A task type
// whose behaviour exists specialises BehaviourOf here (include its header
// below); every other type is Pending and refuses to run.
//
// Only the factory instantiates tasks, and it includes this header, so every
// specialisation is seen wherever a task type is built.

#include <cstddef>

#include "v3denc/task/awc/collate_tasks.h"
#include "v3denc/task/awc/ldc_tasks.h"
#include "v3denc/task/awc/pair_tasks.h"
#include "v3denc/task/awc/pcc_ldc_task.h"
#include "v3denc/task/awc/residual_tasks.h"
#include "v3denc/task/awc/scale_factor_tasks.h"
#include "v3denc/task/awc/serialize_task.h"
#include "v3denc/task/bit_rate_uvbr.h"
#include "v3denc/task/generic/audio_tasks.h"
#include "v3denc/task/generic/blocker_task.h"
#include "v3denc/task/generic/compute_coefficients_task.h"
#include "v3denc/task/generic/decimate_task.h"
#include "v3denc/task/generic/detect_subblocks_task.h"
#include "v3denc/task/generic/downsample_task.h"
#include "v3denc/task/generic/extract_gps_task.h"
#include "v3denc/task/generic/gains_apply_task.h"
#include "v3denc/task/generic/hp_render_task.h"
#include "v3denc/task/generic/input_tasks.h"
#include "v3denc/task/generic/level_tasks.h"
#include "v3denc/task/generic/lfe_decimate_task.h"
#include "v3denc/task/generic/mix_and_render_task.h"
#include "v3denc/task/generic/mix_tasks.h"
#include "v3denc/task/generic/pcc_task.h"
#include "v3denc/task/generic/sasc_downmix_task.h"
#include "v3denc/task/generic/stream_tasks.h"
#include "v3denc/task/generic/upsample_task.h"
#include "v3denc/task/generic/vc_decode_task.h"
#include "v3denc/task/pcc/serialize_task.h"
#include "v3denc/task/poc/poc_tasks.h"
#include "v3denc/task/pre_processing/downmix_task.h"
#include "v3denc/task/pwc/analysis_tasks.h"
#include "v3denc/task/pwc/bwe_tasks.h"
#include "v3denc/task/pwc/coding_tasks.h"
#include "v3denc/task/pwc/ldc_tasks.h"
#include "v3denc/task/pwc/pca_task.h"
#include "v3denc/task/pwc/serialize_task.h"
#include "v3denc/task/sasc/sasc_tasks.h"
#include "v3denc/task/spec.h"
#include "v3denc/task/task.h"
#include "v3denc/task/time_range_task.h"
#include "v3denc/task/transient/detection_tasks.h"
#include "v3denc/task/vc/vc_tasks.h"
#include "v3denc/task/zu/access_unit_tasks.h"
#include "v3denc/task/zu/bed_tasks.h"
#include "v3denc/task/zu/config_tasks.h"
#include "v3denc/task/zu/rate_search_tasks.h"
#include "v3denc/task/zu/stream_config_task.h"

namespace vimo::v3denc::v1::task {

template <size_t I>
struct BehaviourOf {
  using type = std::conditional_t<has_state_of_v<I>, PendingStateful<I>, Pending<I>>;
};

template <>
struct BehaviourOf<0> {
  using type = vc::Decode;
};
template <>
struct BehaviourOf<1> {
  using type = vc::DecodeAudioBlockOutput;
};
template <>
struct BehaviourOf<2> {
  using type = vc::Decompose;
};
template <>
struct BehaviourOf<3> {
  using type = vc::Encode;
};
template <>
struct BehaviourOf<4> {
  using type = vc::EncodeBitstreamOutput;
};
template <>
struct BehaviourOf<5> {
  using type = vc::EncodeMixOutput;
};
template <>
struct BehaviourOf<6> {
  using type = vc::Serialize;
};
template <>
struct BehaviourOf<7> {
  using type = vc::UnitBlockMetadataOutput;
};
template <>
struct BehaviourOf<8> {
  using type = audio::Compressor;
};
template <>
struct BehaviourOf<9> {
  using type = audio::ConvertFloatToInt;
};
template <>
struct BehaviourOf<10> {
  using type = audio::ConvertFloatToInt64;
};
template <>
struct BehaviourOf<11> {
  using type = audio::ConvertInt64ToFloat;
};
template <>
struct BehaviourOf<12> {
  using type = audio::ConvertInt64ToInt;
};
template <>
struct BehaviourOf<13> {
  using type = audio::ConvertIntToFloat;
};
template <>
struct BehaviourOf<14> {
  using type = audio::ConvertIntToInt64;
};
template <>
struct BehaviourOf<15> {
  using type = audio::Decimate;
};
template <>
struct BehaviourOf<16> {
  using type = audio::ExtractStreamsFloat;
};
template <>
struct BehaviourOf<17> {
  using type = audio::ExtractStreamsInt;
};
template <>
struct BehaviourOf<18> {
  using type = audio::MergeStreamsFloat;
};
template <>
struct BehaviourOf<19> {
  using type = audio::MergeStreamsInt;
};
template <>
struct BehaviourOf<20> {
  using type = audio::Mix;
};
template <>
struct BehaviourOf<21> {
  using type = audio::MixAndRender;
};
template <>
struct BehaviourOf<22> {
  using type = audio::ScaleFloat;
};
template <>
struct BehaviourOf<23> {
  using type = audio::ScaleInt64;
};
template <>
struct BehaviourOf<24> {
  using type = audio::ScaleInt;
};
template <>
struct BehaviourOf<25> {
  using type = audio::ShiftFloat;
};
template <>
struct BehaviourOf<26> {
  using type = audio::ShiftInt64;
};
template <>
struct BehaviourOf<27> {
  using type = audio::ShiftInt;
};
template <>
struct BehaviourOf<28> {
  using type = bit_depth::Reduce;
};
template <>
struct BehaviourOf<29> {
  using type = zu::BestSolution;
};
template <>
struct BehaviourOf<30> {
  using type = zu::BestSolutionBlockInput;
};
template <>
struct BehaviourOf<31> {
  using type = zu::Block;
};
template <>
struct BehaviourOf<32> {
  using type = zu::StreamConfig;
};
template <>
struct BehaviourOf<33> {
  using type = zu::Downmix;
};
template <>
struct BehaviourOf<34> {
  using type = zu::ExtractGPS;
};
template <>
struct BehaviourOf<35> {
  using type = zu::RootFinder;
};
template <>
struct BehaviourOf<36> {
  using type = zu::awc::DetectSubblocksFloat;
};
template <>
struct BehaviourOf<37> {
  using type = zu::awc::DetectSubblocksInt;
};
template <>
struct BehaviourOf<38> {
  using type = zu::awc::FlatState;
};
template <>
struct BehaviourOf<39> {
  using type = zu::awc::ScaleFactors;
};
template <>
struct BehaviourOf<40> {
  using type = zu::awc::Serialize;
};
template <>
struct BehaviourOf<41> {
  using type = zu::awc::lossless::CollateASG;
};
template <>
struct BehaviourOf<42> {
  using type = zu::awc::transparent::CollateASG;
};
template <>
struct BehaviourOf<43> {
  using type = zu::bit_rate::CBR;
};
template <>
struct BehaviourOf<44> {
  using type = zu::bit_rate::UVBR;
};
template <>
struct BehaviourOf<45> {
  using type = zu::zu_config::Serialize;
};
template <>
struct BehaviourOf<46> {
  using type = zu::gains::ApplyFloat;
};
template <>
struct BehaviourOf<47> {
  using type = zu::gains::ApplyInt;
};
template <>
struct BehaviourOf<48> {
  using type = zu::gains::UpdateConfig;
};
template <>
struct BehaviourOf<49> {
  using type = zu::icp::Angle;
};
template <>
struct BehaviourOf<50> {
  using type = zu::icp::Process;
};
template <>
struct BehaviourOf<51> {
  using type = zu::lfe::Serialize;
};
template <>
struct BehaviourOf<52> {
  using type = zu::lpc::ComputeCoefficientsFloat;
};
template <>
struct BehaviourOf<53> {
  using type = zu::lpc::ComputeCoefficientsInt;
};
template <>
struct BehaviourOf<54> {
  using type = zu::lpc::ComputeErrors;
};
template <>
struct BehaviourOf<55> {
  using type = zu::lpc::ComputeErrorsNL;
};
template <>
struct BehaviourOf<56> {
  using type = zu::pca::Angle;
};
template <>
struct BehaviourOf<57> {
  using type = zu::pca::Process;
};
template <>
struct BehaviourOf<58> {
  using type = zu::pcc::LDC;
};
template <>
struct BehaviourOf<85> {
  using type = zu::sasc::DownmixFloat;
};
template <>
struct BehaviourOf<86> {
  using type = zu::sasc::DownmixInt;
};
template <>
struct BehaviourOf<59> {
  using type = zu::pcc::PCC<0>;
};
template <>
struct BehaviourOf<60> {
  using type = zu::pcc::PCC<1>;
};
template <>
struct BehaviourOf<87> {
  using type = zu::sasc::DownsampleFloat;
};
template <>
struct BehaviourOf<88> {
  using type = zu::sasc::DownsampleInt;
};
template <>
struct BehaviourOf<89> {
  using type = zu::sasc::DownsampleAudioBlockOutputFloat;
};
template <>
struct BehaviourOf<90> {
  using type = zu::sasc::DownsampleAudioBlockOutputInt;
};
template <>
struct BehaviourOf<92> {
  using type = zu::sasc::Factor2UpsampleFloat;
};
template <>
struct BehaviourOf<93> {
  using type = zu::sasc::Factor2UpsampleInt;
};
template <>
struct BehaviourOf<94> {
  using type = zu::sasc::Factor4UpsampleFloat;
};
template <>
struct BehaviourOf<95> {
  using type = zu::sasc::Factor4UpsampleInt;
};
template <>
struct BehaviourOf<97> {
  using type = hp::Render;
};
template <>
struct BehaviourOf<98> {
  using type = input::VpmUpdates;
};
template <>
struct BehaviourOf<99> {
  using type = input::AudioFloat;
};
template <>
struct BehaviourOf<100> {
  using type = input::AudioInt;
};
template <>
struct BehaviourOf<101> {
  using type = input::Samples;
};
template <>
struct BehaviourOf<104> {
  using type = lfe::Decimate;
};
template <>
struct BehaviourOf<105> {
  using type = audio::RMS;
};
template <>
struct BehaviourOf<102> {
  using type = ldc::Optimize;
};
template <>
struct BehaviourOf<103> {
  using type = ldc::Serialize;
};
template <>
struct BehaviourOf<106> {
  using type = time::range::Task;
};
template <>
struct BehaviourOf<107> {
  using type = transient::DetectionCombiner;
};
template <>
struct BehaviourOf<108> {
  using type = transient::EnvelopeDetector;
};
template <>
struct BehaviourOf<109> {
  using type = transient::EnvelopeFollower;
};
template <>
struct BehaviourOf<110> {
  using type = transient::HighPassEnvelopeFollower;
};
template <>
struct BehaviourOf<111> {
  using type = transient::StreamDetectionCombiner;
};
template <>
struct BehaviourOf<112> {
  using type = vpm::Blocker;
};

// The perceptual waveform coder.
template <>
struct BehaviourOf<67> {
  using type = zu::pwc::BWE;
};
template <>
struct BehaviourOf<68> {
  using type = zu::pwc::BWEdiff;
};
template <>
struct BehaviourOf<69> {
  using type = zu::pwc::FlatState;
};
template <>
struct BehaviourOf<70> {
  using type = zu::pwc::GroupMaskingThreshold;
};
template <>
struct BehaviourOf<71> {
  using type = zu::pwc::MDCT;
};
template <>
struct BehaviourOf<72> {
  using type = zu::pwc::PCA;
};
template <>
struct BehaviourOf<73> {
  using type = zu::pwc::PerceptualModel;
};
template <>
struct BehaviourOf<74> {
  using type = zu::pwc::PowerSpectrum;
};
template <>
struct BehaviourOf<75> {
  using type = zu::pwc::Quantizer;
};
template <>
struct BehaviourOf<76> {
  using type = zu::pwc::ScaleFactors;
};
template <>
struct BehaviourOf<77> {
  using type = zu::pwc::Serialize;
};
template <>
struct BehaviourOf<78> {
  using type = zu::pwc::TransformSubblocker;
};
template <>
struct BehaviourOf<79> {
  using type = zu::pwc::ldc::bwe::Optimize;
};
template <>
struct BehaviourOf<80> {
  using type = zu::pwc::ldc::bwe::Serialize;
};
template <>
struct BehaviourOf<81> {
  using type = zu::pwc::ldc::mdct_coefficients::Optimize;
};
template <>
struct BehaviourOf<82> {
  using type = zu::pwc::ldc::mdct_coefficients::Serialize;
};
template <>
struct BehaviourOf<83> {
  using type = zu::pwc::ldc::scale_factors::Optimize;
};
template <>
struct BehaviourOf<84> {
  using type = zu::pwc::ldc::scale_factors::Serialize;
};

template <>
struct BehaviourOf<61> {
  using type = zu::pcc::Serialize;
};
template <>
struct BehaviourOf<62> {
  using type = zu::poc::CarrierOutput;
};
template <>
struct BehaviourOf<63> {
  using type = zu::poc::LDC;
};
template <>
struct BehaviourOf<64> {
  using type = zu::poc::POC;
};
template <>
struct BehaviourOf<65> {
  using type = zu::poc::Serialize;
};
template <>
struct BehaviourOf<66> {
  using type = zu::pre_processing::Downmix;
};
template <>
struct BehaviourOf<91> {
  using type = zu::sasc::Plan;
};
template <>
struct BehaviourOf<96> {
  using type = zu::sasc::Serialize;
};

template <size_t I>
using TaskOf = Task<typename BehaviourOf<I>::type>;

// True for the alternatives whose behaviour is still pending.
template <size_t I>
inline constexpr bool kIsPending = std::is_same_v<typename BehaviourOf<I>::type, Pending<I>> ||
                                   std::is_same_v<typename BehaviourOf<I>::type, PendingStateful<I>>;

}  // namespace vimo::v3denc::v1::task
