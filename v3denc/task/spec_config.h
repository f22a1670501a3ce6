#pragma once

// Configuration records of the task types: one record per alternative of
// task::Spec, named after its task class. The fields are the settings a task's
// configure copies; task types whose settings belong to their coding step
// carry the fields their plan descriptions show and grow with that step.

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "comp/zu/index_map.h"
#include "comp/zu/schema/codec_metadata_builder.h"
#include "comp/zu/pcc/settings.h"
#include "comp/zu/poc/settings.h"
#include "comp/zu/sasc/managed_header.h"
#include "comp/zu/schema/managed_config.h"
#include "v3denc/encode/zu/entries.h"
#include "core/std/types.h"
#include "v3denc/core/msg/sender.h"

struct vimo_vpm_v1_Config_t;
struct vimo_vpm_v1_Block_t;

namespace vimo::v3denc::v1::vpm {
struct UpdateContext;
}

namespace vimo::zu::encoder::trace {
struct Store;
}

namespace vimo::v3denc::v1::task {

using StreamIxs = std::vector<uint64_t>;
using IxPairs = std::vector<std::pair<uint64_t, uint64_t>>;

namespace spec {

// Records that hold a stream list and nothing else share this shape.
struct StreamList {
  StreamIxs stream_ixs;
};

struct RateBlockStreams {
  uint64_t sample_rate = 0;
  uint64_t block_size = 0;
  StreamIxs stream_ixs;
};

struct RateBlockResolution {
  uint64_t sample_rate = 0;
  uint64_t block_size = 0;
  int64_t resolution = 0;
};

struct RateBlockResolutionStreams {
  uint64_t sample_rate = 0;
  uint64_t block_size = 0;
  int64_t resolution = 0;
  StreamIxs stream_ixs;
};

namespace vc {
// Which stream of a block carries which channel of a VimoCodec bed.
struct StreamChannel {
  uint64_t stream_ix = 0;
  vimo_channel_Id_t channel_id = VIMO_CHANNEL_ID_LEFT;
};
struct Decode {
  StreamIxs input_stream_ixs;
  StreamIxs output_stream_ixs;  // the active streams of the output block
  uint32_t sample_rate = 0;
  uint32_t block_size = 0;  // every input block is exactly this long
  uint32_t carrier_layout = 0;
  std::vector<StreamChannel> carrier_channels;   // input stream -> carrier channel
  uint32_t original_layout = 0;                  // what the content must restore to
  std::vector<StreamChannel> original_channels;  // restored channel -> output stream
  bool decode_backs = true;
  uint32_t reference = 0;   // bed that the produced bed updates name
  uint32_t variant_id = 0;  // that bed's variant
  std::shared_ptr<msg::Receiver::Connection> receiver;
};
struct DecodeAudioBlockOutput {};
struct Decompose {
  uint32_t original_layout = 0;  // the layout the production metadata says the carrier hides
  uint32_t carrier_layout = 0;   // a subset of original_layout
  StreamIxs original_stream_ixs;
  StreamIxs carrier_stream_ixs;  // the active streams of the output mix
  std::vector<StreamChannel> original_channels;
  uint64_t original_variant_ix = 0;
  uint64_t carrier_variant_ix = 0;
  std::shared_ptr<msg::Receiver::Connection> receiver;
};
struct Encode {
  uint32_t original_layout = 0;
  StreamIxs carrier_stream_ixs;  // the active streams of the output mix
  uint32_t sample_rate = 0;
  uint32_t block_size = 0;
  std::vector<StreamChannel> original_channels;
  uint64_t original_variant_ix = 0;
  uint64_t carrier_variant_ix = 0;
  uint64_t bed_ix = 0;         // the bed of the Zu configuration that carries the VimoCodec layout
  uint8_t native_content = 0;  // handed to the unit encoder as its native-content option
  int32_t quality = 0;         // the unit encoder's quality setting
};
struct EncodeBitstreamOutput {};
struct EncodeMixOutput {};
struct Serialize {
  std::vector<StreamChannel> original_channels;  // sorted by stream, then channel, at configure
  StreamIxs carrier_stream_ixs;
  StreamIxs original_stream_ixs;
  uint64_t original_variant_ix = 0;
  uint64_t carrier_variant_ix = 0;
  uint64_t bed_ix = 0;
  uint32_t subblock_count = 1;
};
struct UnitBlockMetadataOutput {};
}  // namespace vc

namespace audio {
struct Compressor {
  uint64_t sample_rate = 0;
  StreamIxs stream_ixs;
  float attack = 0.0F;
  float release = 0.0F;
  float ratio = 0.0F;
  float makeup_gain_db = 0.0F;
  float threshold_db = 0.0F;
};
template <class S, class D>
struct Convert : StreamList {};
struct Decimate {
  uint64_t output_sample_rate = 0;
  StreamIxs stream_ixs;
  uint32_t bit_depth = 0;
};
template <class S>
struct ExtractStreams : StreamList {};
template <class S>
struct MergeStreams {
  StreamIxs stream_ixs;
  uint32_t bit_depth = 0;
};
struct Mix {
  StreamIxs stream_ixs;
};
struct MixAndRender {
  struct BedVariant {
    uint64_t bed_ix = 0;
    uint32_t variant = 0;  // 0 = primary
  };
  struct OutputChannel {
    uint64_t stream_ix = 0;
    uint32_t channel = 0;
  };
  uint64_t layout = 0;  // channel mask of the target speakers
  uint64_t program = 0;
  std::vector<BedVariant> beds;
  std::vector<uint64_t> object_groups;  // ascending, distinct
  uint64_t object_count = 0;            // objects in those groups
  // Zu stream index -> input stream index.
  std::optional<std::map<uint64_t, std::optional<uint64_t>>> input_streams;
  // The output stream of each target speaker, in speaker order.
  std::optional<std::vector<OutputChannel>> output_channels;
  // How the render treats what it renders: the request's mode, or 3 for beds
  // rendered on their own.
  uint32_t render_mode = 0;
};
template <class S>
struct Scale {
  float gain = 1.0F;
  StreamIxs stream_ixs;
};
template <class S>
struct Shift {
  int64_t shift = 0;
  StreamIxs stream_ixs;
  bool relabel = false;
  uint64_t bit_depth = 0;
};
struct RMS : StreamList {};
}  // namespace audio

namespace bit_depth {
struct Reduce {
  StreamIxs stream_ixs;
  std::vector<std::optional<uint32_t>> bit_depths;  // one per stream position
};
}  // namespace bit_depth

namespace zu {
struct BestSolution {
  ::vimo::zu::encoder::trace::Store* trace = nullptr;  // may be null
  std::shared_ptr<msg::Receiver::Connection> receiver;
  uint64_t encode_id = 0;
  uint64_t task_id = 0;  // the trace table's second number
  StreamIxs stream_ixs;
};
struct BestSolutionBlockInput {};
struct Block {};
// Index tables of the stream configuration: stream bed -> bed id, per bed
// variant index -> variant id (at most 4), programme index -> programme id,
// object group index -> object group id, per object group object index ->
// object id.
struct ElementMaps {
  vimo::zu::IndexMap beds{vimo::zu::IndexMap::kTable};
  std::vector<vimo::zu::IndexMap> bed_variants;
  vimo::zu::IndexMap programs{vimo::zu::IndexMap::kTable};
  vimo::zu::IndexMap object_groups{vimo::zu::IndexMap::kTable};
  std::vector<vimo::zu::IndexMap> objects;
};
struct Config {
  struct StreamSwitch {
    uint16_t a = 0;
    uint16_t b = 0;
    uint16_t x = 0;
    bool enabled = false;
  };
  // The encode's configuration: header values are kept, extensions rebuilt.
  vimo::zu::schema::ManagedConfig config;
  const vimo_vpm_v1_Config_t* metadata = nullptr;  // required
  ElementMaps maps;
  uint32_t encode_id = 0;
  uint32_t block_size = 0;
  bool alternating = false;
  uint32_t sample_rate = 0;
  std::optional<uint32_t> abr_period;  // blocks in one cycle of main and supplemental blocks
  StreamSwitch stream_switch;
  vimo::vpm::v1::model::FloorLists gain_clamps;
  bool ignore_loudness = false;
  // The clock of the encoding date; the system clock when empty.
  std::function<std::chrono::system_clock::time_point()> clock;
};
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
struct ExtractGPS {
  using Maps = ElementMaps;
  vimo::zu::schema::ManagedConfig config;  // template without dynamic values
  Maps maps;
  const vimo_vpm_v1_Config_t* metadata_config = nullptr;      // required
  ::vimo::v3denc::v1::vpm::UpdateContext* updates = nullptr;  // required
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
struct CBR {
  uint32_t bit_rate_total_kbps = 0;  // 1 kbit = 1000 bits
  uint32_t asg_count = 0;            // audio stream groups (PDUs) of the access unit
  uint32_t stream_ix_bw = 0;         // the Rice parameter of that count
  // The payload may use at most 4 bytes per sample and factor: a block whose
  // bytes pass that limit gives up some of them.
  uint64_t capacity_factor = 1;
  std::weak_ptr<msg::Receiver::Connection> receiver;
};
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
template <int V>
struct PCC {
  uint64_t block_size = 0;
  uint64_t sample_rate = 0;
  uint64_t bed_ix = 0;  // the coded bed in the Zu configuration's bed list
  int32_t original_variant_ix = 0;
  int32_t carrier_variant_ix = 0;
  uint32_t extra = 0;
  IxPairs main_pairs;                      // (stream index, channel id) of the main block
  IxPairs aux_pairs;                       // the same for the auxiliary (carrier) block
  vimo::zu::schema::ManagedConfig config;  // the configuration the bed is set up from
  vimo::zu::pcc::Parameters parameters;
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
// An object stream of the block and its slot (the stream index the Zu
// configuration gives the object) in the coder's object view.
struct ObjectEntry {
  uint64_t stream_ix = 0;
  uint64_t slot = 0;
};
// Which bed channel a stream of the block carries.
struct MappedChannel {
  uint64_t bed_ix = 0;
  vimo_channel_Id_t channel = VIMO_CHANNEL_ID_LEFT;
  bool valid = false;
};
struct POC {
  uint64_t sample_rate = 0;
  uint64_t block_size = 0;
  uint64_t schema_bed_ix = 0;  // the carrier bed
  int32_t schema_bed_variant_ix = 0;
  std::vector<uint64_t> bed_ixs;           // beds whose channels form the carrier input
  std::vector<uint32_t> object_group_ixs;  // the coded object groups
  std::vector<ObjectEntry> objects;
  std::map<uint64_t, MappedChannel> stream_map;
  StreamIxs carrier_bed_stream_ixs;  // copied unchanged into the carrier
  vimo::zu::schema::ManagedConfig config;
  bool silence_objects = false;  // objects silenced in the carrier, else passed through
  vimo::zu::poc::Parameters parameters;
};
struct Serialize {
  uint64_t schema_bed_ix = 0;
  uint32_t schema_bed_variant_ix = 0;
  std::vector<uint32_t> schema_object_group_ixs;
  pcc::StreamRange range;
};
}  // namespace poc
namespace pre_processing {
// A stream of the block and the channel it carries.
struct StreamChannel {
  uint64_t stream_ix = 0;
  vimo_channel_Id_t channel = VIMO_CHANNEL_ID_LEFT;
};
struct Downmix {
  StreamIxs stream_ixs;
  std::vector<StreamChannel> input_layout;
  std::vector<StreamChannel> output_layout;  // the target streams
  uint64_t bed_id = 0;                       // the metadata bed whose updates apply
  uint64_t variant_id = 0;                   // and its variant
  vimo::zu::schema::ManagedConfig bed;       // bed 0: the bed description
};
}  // namespace pre_processing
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
struct Plan {
  vimo::zu::sasc::ManagedHeader header;
  std::weak_ptr<msg::Receiver::Connection> receiver;  // where a refused plan is explained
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
struct Serialize {
  vimo::zu::sasc::ManagedHeader header;
};
}  // namespace sasc
}  // namespace zu

namespace hp {
using Settings = algo::zu::HeadphoneSettings;
struct Render {
  uint64_t sample_rate = 0;
  uint64_t block_size = 0;
  uint32_t layout = 0;  // channel mask of the input bed
  Settings settings;
  // Stream index -> channel id: channel 0 takes the left ear, 1 the right.
  std::vector<std::pair<uint64_t, uint64_t>> output_map;
};
}  // namespace hp

namespace input {
struct VpmUpdates {};
struct AudioFloat {
  StreamIxs stream_ixs;
  uint32_t bit_depth = 0;
};
struct AudioInt {
  StreamIxs stream_ixs;
  uint32_t bit_depth = 0;
};
struct Samples {
  uint64_t factor = 0;
  StreamIxs stream_ixs;
};
}  // namespace input

namespace ldc {
struct Optimize {
  StreamIxs stream_ixs;
  uint64_t first_group_length = 0;  // of a stream's first subblock; > 0
};
struct Serialize : StreamList {};
}  // namespace ldc

namespace lfe {
struct Decimate {
  uint64_t factor = 0;
  StreamIxs stream_ixs;
};
}  // namespace lfe

namespace time::range {
// The block range is converted to this rate before the task publishes it.
struct Task {
  uint64_t sample_rate = 0;
};
}  // namespace time::range

namespace transient {
struct DetectionCombiner : StreamList {};
struct EnvelopeDetector {
  uint64_t block_size = 0;  // not described
  uint64_t sample_rate = 0;
  StreamIxs stream_ixs;
};
struct EnvelopeFollower {
  uint64_t block_size = 0;  // not described
  uint64_t sample_rate = 0;
  StreamIxs stream_ixs;
};
struct HighPassEnvelopeFollower {
  uint64_t block_size = 0;  // not described
  uint64_t sample_rate = 0;
  StreamIxs stream_ixs;
};
struct StreamDetectionCombiner : StreamList {};
}  // namespace transient

namespace vpm {
struct Blocker {
  // Time scale of the initial updates, and of the document when it names none.
  uint64_t sample_rate = 0;
  // The document: its configuration and its initial updates (the last one latest).
  const vimo_vpm_v1_Block_t* vpm_block = nullptr;
  // The encoder's shared metadata store.
  ::vimo::v3denc::v1::vpm::UpdateContext* store = nullptr;
};
}  // namespace vpm

}  // namespace spec
}  // namespace vimo::v3denc::v1::task
