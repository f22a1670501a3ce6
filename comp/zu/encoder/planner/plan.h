#pragma once
// What the planner decides for one encode: the encode-wide kinds, latency
// and bit-rate settings, and one UnitPlan per coding unit with its streams,
// shares and coding tools. Fixed after initialisation; the models read it
// for the whole encode.

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace vimo::zu::encoder::planner {

// The waveform coder of a unit: kind 0 lossless, 1 transparent, 2 lossy;
// the sample rate and band resolution (0, 1, 2) count for lossy units only.
struct WaveformCodingSelection {
  int32_t kind = 0;
  uint32_t sample_rate = 0;
  int32_t band_resolution = 0;
  bool valid = false;
};

// Streams coded together, with the channel pairs (positions in `streams`)
// that may be rotated against each other.
struct StreamGroup {
  std::vector<uint64_t> streams;
  std::vector<std::pair<uint64_t, uint64_t>> pca_pairs;
};

// Bandwidth extension of a lossy unit.
struct BweSettings {
  // For frames of long windows (the first decision) and of short windows.
  bool enabled_long = false;
  bool enabled_short = false;
  int32_t resolution = 0;
  int32_t gain_step = 3;
  int32_t power_step = 3;
  int32_t mode = 0;
};

// Mode 0: the bed's input already carries carrier-codec data; mode 1: the
// bed is to be coded with the carrier codec.
struct VimoCodecPlan {
  int32_t mode = 0;
  uint64_t bed = 0;
  // The bed variant holding the original layout and the one holding its
  // carrier: 0 and 1 for a coded input; 1 and 0 for a bed coded here, whose
  // original moves to the Secondary slot.
  int32_t original_variant = 0;
  int32_t carrier_variant = 0;
  bool valid = false;
};

// Parametric channel coding of one bed: the channels mixed into the
// carriers, the carriers, and the channels the mix removes.
struct PccPlan {
  bool on = false;
  uint64_t bed = 0;
  int32_t variant = 0;
  uint32_t mix_targets = 0;
  uint32_t mix_sources = 0;
  uint32_t removed = 0;
  uint32_t sources_copy = 0;
  bool frequency_resolution = false;
  bool time_resolution = false;
  // The carrier layout, LFE bits included.
  uint32_t carrier = 0;
  // Carrier channels PCC adds to the bed: {stream, channel id}.
  std::vector<std::pair<uint64_t, uint32_t>> carriers;
};

// Parametric object coding of a unit's object groups onto an empty bed.
struct PocPlan {
  bool on = false;
  uint64_t empty_bed = 0;
  std::vector<uint64_t> object_groups;
  bool frequency_resolution = false;
  bool time_resolution = true;
};

// The sample-rate scalable coding of one channel bed variant with the
// object groups it carries.
struct SascPlan {
  uint64_t bed = 0;
  uint32_t variant = 0;
  // The bed's LFE channels go through the LFE tool, not the layers.
  bool skip_lfe = false;
  std::vector<uint32_t> object_groups;
};

// A channel pair for band-wise rotation: two positions in the unit's
// stream order.
using PcaPair = std::pair<uint64_t, uint64_t>;

struct ParametricChannel {
  uint64_t bed = 0;
  uint64_t channel = 0;
  uint64_t stream = 0;
};

struct ParametricObject {
  uint64_t object_group = 0;
  uint64_t object = 0;
  uint64_t stream = 0;
};

struct UnitPlan {
  int32_t performance_kind = 0;
  uint64_t latency_samples = 0;
  // Position in the plan's unit list; also the unit's asset id.
  uint64_t index = 0;
  bool is_lossless = false;
  std::vector<uint64_t> lfe_streams;
  std::vector<uint64_t> lfe_factors;
  WaveformCodingSelection waveform_coding;
  std::optional<double> bit_rate_share;
  double stream_share = 0.0;
  std::vector<uint64_t> streams;
  std::vector<uint64_t> stream_order;
  std::vector<StreamGroup> stream_groups;
  BweSettings bwe;
  VimoCodecPlan vimo_codec;
  PccPlan pcc;
  PocPlan poc;
  std::vector<SascPlan> sasc_plans;
  std::vector<PcaPair> pca_pairs;
  std::vector<ParametricChannel> parametric_channels;
  std::vector<ParametricObject> parametric_objects;

  uint64_t asset_id() const { return index; }
  // Streams of all stream groups.
  uint64_t grouped_stream_count() const {
    uint64_t n = 0;
    for (const auto& g : stream_groups) n += g.streams.size();
    return n;
  }
};

using Unit = UnitPlan;

struct EncodePlan {
  int32_t performance_kind = 0;
  uint64_t latency_samples = 0;
  uint64_t latency_blocks = 0;
  int32_t bit_rate_kind = 0;
  // kbit/s, the sum of the encode groups' rates (cbr and cvbr only).
  uint64_t total_bit_rate = 0;
  bool total_valid = false;
  // Bytes; cvbr only.
  uint64_t buffer_size = 6400;
  std::vector<UnitPlan> units;
  uint64_t metadata_subblocks = 1;
  bool use_constant_quality = false;
  std::optional<float> constant_quality;
};

}  // namespace vimo::zu::encoder::planner
