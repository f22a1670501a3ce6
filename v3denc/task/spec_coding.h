#pragma once

// Configuration records of the Zu coding task types whose settings are
// stream lists, rates and small tables.

#include <cstdint>
#include <map>
#include <optional>
#include <vector>

#include "v3denc/task/spec_base.h"

namespace vimo::v3denc::v1::task::spec {

namespace zu {
struct BestSolutionBlockInput {};
struct Block {};
struct Downmix {
  struct StreamChannel {
    uint64_t stream_ix = 0;
    int32_t channel_id = 0;
  };
  struct LookupEntry {
    int32_t channel_id = 0;
    bool present = false;
  };
  StreamIxs stream_ixs;  // for the plan description
  std::vector<StreamChannel> input_map;
  std::vector<StreamChannel> output_map;
  uint64_t bed_ix = 0;
  uint64_t variant_ix = 0;
  uint32_t original_layout = 0;  // channel mask of the bed's source layout
  // Input stream -> its channel: a source channel is read from the first
  // present entry, in stream order, that holds its id.
  std::map<uint64_t, LookupEntry> channel_lookup;
};
struct RootFinder {
  float initial_quality = 0.0F;  // without budget, and where no better start is known
  StreamIxs stream_ixs;          // the streams the budget covers
  float budget_factor = 1.0F;    // budget -> target bit size
  float min_quality_step = 0.001F;
};
namespace awc {
template <class S>
struct DetectSubblocks : StreamList {};
struct FlatState {};
struct ScaleFactors {
  StreamIxs stream_ixs;
  int32_t bit_depth = 0;  // 16 or 24
};
struct Serialize {
  bool is_lossless = false;
};
namespace lossless {
struct CollateASG : StreamList {};
}  // namespace lossless
namespace transparent {
struct CollateASG : StreamList {};
}  // namespace transparent
}  // namespace awc
namespace bit_rate {
struct UVBR {};
}  // namespace bit_rate
namespace zu_config {
struct Serialize {};
}  // namespace zu_config
namespace gains {
struct BedChannel {
  uint64_t bed_ix = 0;
  uint64_t channel_ix = 0;
};
struct ObjectGroupObject {
  uint64_t object_group_ix = 0;
  uint64_t object_ix = 0;
};
template <class S>
struct Apply {
  StreamIxs stream_ixs;
  StreamIxs attenuation_only_stream_ixs;
  std::map<uint64_t, BedChannel> stream_ix__bed_channel;
  std::map<uint64_t, ObjectGroupObject> stream_ix__object_group_object;
};
struct UpdateConfig {
  StreamIxs stream_ixs;
  std::map<uint64_t, std::vector<uint64_t>> bed_channels;
  std::map<uint64_t, std::vector<uint64_t>> object_group_ix_object_ixs;
};
}  // namespace gains
namespace icp {
// Pairs are positions in stream_ixs.
struct Angle {
  StreamIxs stream_ixs;
  IxPairs pairs;
};
struct Process : StreamList {};
}  // namespace icp
namespace lfe {
struct Serialize : StreamList {};
}  // namespace lfe
namespace lpc {
template <class S>
struct ComputeCoefficients {
  StreamIxs stream_ixs;
  uint64_t order = 0;
};
struct ComputeErrors {
  StreamIxs stream_ixs;
  uint64_t order = 0;
};
struct ComputeErrorsNL {
  int32_t bit_depth = 0;
  StreamIxs stream_ixs;
  uint64_t order = 0;
};
}  // namespace lpc
namespace pca {
struct Angle {
  StreamIxs stream_ixs;
  IxPairs pairs;
};
struct Process : StreamList {};
}  // namespace pca
namespace pcc {
struct LDC {
  uint64_t sample_rate = 0;
  uint64_t block_size = 0;
  uint32_t element_mask = 0;  // bit 31 ignored; one element per set bit
  bool high_frequency_resolution = false;
  bool high_time_resolution = false;
};
// The PDU's streams are first .. last - 1.
struct StreamRange {
  uint64_t first = 0;
  uint64_t last = 0;
};
struct Serialize {
  uint64_t schema_bed_ix = 0;
  uint32_t schema_original_variant_ix = 0;
  uint32_t schema_carrier_variant_ix = 0;
  StreamRange range;
};
}  // namespace pcc
namespace poc {
struct CarrierOutput {};
struct LDC {
  uint64_t sample_rate = 0;
  uint64_t block_size = 0;
  uint64_t element_count = 0;  // coded objects
  bool high_frequency_resolution = false;
  bool high_time_resolution = false;
};
struct Serialize {
  uint64_t schema_bed_ix = 0;
  uint32_t schema_bed_variant_ix = 0;
  std::vector<uint32_t> schema_object_group_ixs;
  pcc::StreamRange range;
};
}  // namespace poc
namespace pwc {
// The bandwidth-extension search: resolution (band layout 0..2), gain and
// power step indices, mode (0 gains, 1 powers, 2 both).
struct BweSearchParams {
  uint64_t resolution = 0;
  uint64_t gain_step_ix = 3;
  uint64_t power_step_ix = 3;
  uint64_t mode = 0;
};
struct BWE : RateBlockStreams {
  bool bwe_long = false;   // in long, start and stop frames
  bool bwe_short = false;  // in eight-short frames
  BweSearchParams search_params;
};
struct BWEdiff {
  uint64_t sample_rate = 0;
  uint64_t block_size = 0;
  StreamIxs stream_ixs;
  IxPairs ix_pairs;  // rows {a, b}: b may be coded as its difference to a
};
struct FlatState {};
struct GroupMaskingThreshold : RateBlockResolutionStreams {};
struct MDCT : RateBlockStreams {};
struct PCA {
  uint64_t block_size = 0;
  uint64_t sample_rate = 0;
  StreamIxs stream_ixs;
  IxPairs ix_pairs;
};
struct PerceptualModel : RateBlockResolutionStreams {};
struct PowerSpectrum : RateBlockStreams {};
struct Quantizer : RateBlockResolutionStreams {};
struct ScaleFactors : RateBlockResolution {};
struct Serialize {
  uint64_t sample_rate = 0;
  int64_t resolution = 0;  // written into every group of every frame
};
struct TransformSubblocker : RateBlockStreams {};
namespace ldc {
namespace bwe {
struct Optimize : RateBlockStreams {};
struct Serialize : RateBlockStreams {};
}  // namespace bwe
namespace mdct_coefficients {
struct Optimize : RateBlockStreams {};
struct Serialize : RateBlockStreams {};
}  // namespace mdct_coefficients
namespace scale_factors {
struct Optimize : RateBlockResolution {};
struct Serialize : RateBlockResolution {};
}  // namespace scale_factors
}  // namespace ldc
}  // namespace pwc
namespace sasc {
template <class S>
struct Downmix {
  // Stream index -> the id the plan's steps name that stream by (absent:
  // the stream takes part in no step).
  std::map<uint64_t, std::optional<uint64_t>> stream_ids;
  // The task is the one reader of its input block, at its own block, and the
  // input's producer writes every sample of it anew each block: the streams
  // that pass unchanged may be moved out of the input instead of copied.
  bool take_unchanged = false;
};
template <class S>
struct Downsample {
  bool skip_lfe = false;
  StreamIxs lp;
  StreamIxs hp1;
  StreamIxs hp2;
};
template <class S>
struct DownsampleAudioBlockOutput {
  uint32_t band = 0;  // 0, 1 or 2
};
namespace factor2 {
template <class S>
struct Upsample {
  StreamIxs input_stream_ixs;
  StreamIxs output_stream_ixs;
};
}  // namespace factor2
namespace factor4 {
template <class S>
struct Upsample {
  StreamIxs input_stream_ixs;
  StreamIxs output_stream_ixs;
};
}  // namespace factor4
}  // namespace sasc
}  // namespace zu

}  // namespace vimo::v3denc::v1::task::spec

namespace vimo::v3denc::v1::task {
template <>
struct SpecAt<30> {
  using type = spec::zu::BestSolutionBlockInput;
};
template <>
struct SpecAt<31> {
  using type = spec::zu::Block;
};
template <>
struct SpecAt<33> {
  using type = spec::zu::Downmix;
};
template <>
struct SpecAt<35> {
  using type = spec::zu::RootFinder;
};
template <>
struct SpecAt<36> {
  using type = spec::zu::awc::DetectSubblocks<float>;
};
template <>
struct SpecAt<37> {
  using type = spec::zu::awc::DetectSubblocks<int>;
};
template <>
struct SpecAt<38> {
  using type = spec::zu::awc::FlatState;
};
template <>
struct SpecAt<39> {
  using type = spec::zu::awc::ScaleFactors;
};
template <>
struct SpecAt<40> {
  using type = spec::zu::awc::Serialize;
};
template <>
struct SpecAt<41> {
  using type = spec::zu::awc::lossless::CollateASG;
};
template <>
struct SpecAt<42> {
  using type = spec::zu::awc::transparent::CollateASG;
};
template <>
struct SpecAt<44> {
  using type = spec::zu::bit_rate::UVBR;
};
template <>
struct SpecAt<45> {
  using type = spec::zu::zu_config::Serialize;
};
template <>
struct SpecAt<46> {
  using type = spec::zu::gains::Apply<float>;
};
template <>
struct SpecAt<47> {
  using type = spec::zu::gains::Apply<int>;
};
template <>
struct SpecAt<48> {
  using type = spec::zu::gains::UpdateConfig;
};
template <>
struct SpecAt<49> {
  using type = spec::zu::icp::Angle;
};
template <>
struct SpecAt<50> {
  using type = spec::zu::icp::Process;
};
template <>
struct SpecAt<51> {
  using type = spec::zu::lfe::Serialize;
};
template <>
struct SpecAt<52> {
  using type = spec::zu::lpc::ComputeCoefficients<float>;
};
template <>
struct SpecAt<53> {
  using type = spec::zu::lpc::ComputeCoefficients<int>;
};
template <>
struct SpecAt<54> {
  using type = spec::zu::lpc::ComputeErrors;
};
template <>
struct SpecAt<55> {
  using type = spec::zu::lpc::ComputeErrorsNL;
};
template <>
struct SpecAt<56> {
  using type = spec::zu::pca::Angle;
};
template <>
struct SpecAt<57> {
  using type = spec::zu::pca::Process;
};
template <>
struct SpecAt<58> {
  using type = spec::zu::pcc::LDC;
};
template <>
struct SpecAt<61> {
  using type = spec::zu::pcc::Serialize;
};
template <>
struct SpecAt<62> {
  using type = spec::zu::poc::CarrierOutput;
};
template <>
struct SpecAt<63> {
  using type = spec::zu::poc::LDC;
};
template <>
struct SpecAt<65> {
  using type = spec::zu::poc::Serialize;
};
template <>
struct SpecAt<67> {
  using type = spec::zu::pwc::BWE;
};
template <>
struct SpecAt<68> {
  using type = spec::zu::pwc::BWEdiff;
};
template <>
struct SpecAt<69> {
  using type = spec::zu::pwc::FlatState;
};
template <>
struct SpecAt<70> {
  using type = spec::zu::pwc::GroupMaskingThreshold;
};
template <>
struct SpecAt<71> {
  using type = spec::zu::pwc::MDCT;
};
template <>
struct SpecAt<72> {
  using type = spec::zu::pwc::PCA;
};
template <>
struct SpecAt<73> {
  using type = spec::zu::pwc::PerceptualModel;
};
template <>
struct SpecAt<74> {
  using type = spec::zu::pwc::PowerSpectrum;
};
template <>
struct SpecAt<75> {
  using type = spec::zu::pwc::Quantizer;
};
template <>
struct SpecAt<76> {
  using type = spec::zu::pwc::ScaleFactors;
};
template <>
struct SpecAt<77> {
  using type = spec::zu::pwc::Serialize;
};
template <>
struct SpecAt<78> {
  using type = spec::zu::pwc::TransformSubblocker;
};
template <>
struct SpecAt<79> {
  using type = spec::zu::pwc::ldc::bwe::Optimize;
};
template <>
struct SpecAt<80> {
  using type = spec::zu::pwc::ldc::bwe::Serialize;
};
template <>
struct SpecAt<81> {
  using type = spec::zu::pwc::ldc::mdct_coefficients::Optimize;
};
template <>
struct SpecAt<82> {
  using type = spec::zu::pwc::ldc::mdct_coefficients::Serialize;
};
template <>
struct SpecAt<83> {
  using type = spec::zu::pwc::ldc::scale_factors::Optimize;
};
template <>
struct SpecAt<84> {
  using type = spec::zu::pwc::ldc::scale_factors::Serialize;
};
template <>
struct SpecAt<85> {
  using type = spec::zu::sasc::Downmix<float>;
};
template <>
struct SpecAt<86> {
  using type = spec::zu::sasc::Downmix<int>;
};
template <>
struct SpecAt<87> {
  using type = spec::zu::sasc::Downsample<float>;
};
template <>
struct SpecAt<88> {
  using type = spec::zu::sasc::Downsample<int>;
};
template <>
struct SpecAt<89> {
  using type = spec::zu::sasc::DownsampleAudioBlockOutput<float>;
};
template <>
struct SpecAt<90> {
  using type = spec::zu::sasc::DownsampleAudioBlockOutput<int>;
};
template <>
struct SpecAt<92> {
  using type = spec::zu::sasc::factor2::Upsample<float>;
};
template <>
struct SpecAt<93> {
  using type = spec::zu::sasc::factor2::Upsample<int>;
};
template <>
struct SpecAt<94> {
  using type = spec::zu::sasc::factor4::Upsample<float>;
};
template <>
struct SpecAt<95> {
  using type = spec::zu::sasc::factor4::Upsample<int>;
};
}  // namespace vimo::v3denc::v1::task
