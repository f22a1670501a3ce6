#pragma once

// Configuration records of the generic task types: audio blocks, input,
// level and transient tasks, the metadata blocker.

#include <cstdint>
#include <map>
#include <optional>
#include <vector>

#include "v3denc/task/spec_base.h"

struct vimo_vpm_v1_Block_t;

namespace vimo::v3denc::v1::vpm {
struct UpdateContext;
}

namespace vimo::v3denc::v1::task::spec {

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
  // Streams without a target lose the low bits that are zero in every sample
  // of the block (16-bit material in a 24-bit input), down to 16 bits at most.
  bool find_wasted_bits = false;
  // The task is the one reader of its input block, at its own block, and the
  // input's producer writes every sample of it anew each block: a stream
  // that passes unshortened may be moved out of the input instead of copied.
  bool take_unchanged = false;
};
}  // namespace bit_depth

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

}  // namespace vimo::v3denc::v1::task::spec

namespace vimo::v3denc::v1::task {
template <>
struct SpecAt<8> {
  using type = spec::audio::Compressor;
};
template <>
struct SpecAt<9> {
  using type = spec::audio::Convert<float, int>;
};
template <>
struct SpecAt<10> {
  using type = spec::audio::Convert<float, int64_t>;
};
template <>
struct SpecAt<11> {
  using type = spec::audio::Convert<int64_t, float>;
};
template <>
struct SpecAt<12> {
  using type = spec::audio::Convert<int64_t, int>;
};
template <>
struct SpecAt<13> {
  using type = spec::audio::Convert<int, float>;
};
template <>
struct SpecAt<14> {
  using type = spec::audio::Convert<int, int64_t>;
};
template <>
struct SpecAt<15> {
  using type = spec::audio::Decimate;
};
template <>
struct SpecAt<16> {
  using type = spec::audio::ExtractStreams<float>;
};
template <>
struct SpecAt<17> {
  using type = spec::audio::ExtractStreams<int>;
};
template <>
struct SpecAt<18> {
  using type = spec::audio::MergeStreams<float>;
};
template <>
struct SpecAt<19> {
  using type = spec::audio::MergeStreams<int>;
};
template <>
struct SpecAt<20> {
  using type = spec::audio::Mix;
};
template <>
struct SpecAt<21> {
  using type = spec::audio::MixAndRender;
};
template <>
struct SpecAt<22> {
  using type = spec::audio::Scale<float>;
};
template <>
struct SpecAt<23> {
  using type = spec::audio::Scale<int64_t>;
};
template <>
struct SpecAt<24> {
  using type = spec::audio::Scale<int>;
};
template <>
struct SpecAt<25> {
  using type = spec::audio::Shift<float>;
};
template <>
struct SpecAt<26> {
  using type = spec::audio::Shift<int64_t>;
};
template <>
struct SpecAt<27> {
  using type = spec::audio::Shift<int>;
};
template <>
struct SpecAt<28> {
  using type = spec::bit_depth::Reduce;
};
template <>
struct SpecAt<98> {
  using type = spec::input::VpmUpdates;
};
template <>
struct SpecAt<99> {
  using type = spec::input::AudioFloat;
};
template <>
struct SpecAt<100> {
  using type = spec::input::AudioInt;
};
template <>
struct SpecAt<101> {
  using type = spec::input::Samples;
};
template <>
struct SpecAt<102> {
  using type = spec::ldc::Optimize;
};
template <>
struct SpecAt<103> {
  using type = spec::ldc::Serialize;
};
template <>
struct SpecAt<104> {
  using type = spec::lfe::Decimate;
};
template <>
struct SpecAt<105> {
  using type = spec::audio::RMS;
};
template <>
struct SpecAt<106> {
  using type = spec::time::range::Task;
};
template <>
struct SpecAt<107> {
  using type = spec::transient::DetectionCombiner;
};
template <>
struct SpecAt<108> {
  using type = spec::transient::EnvelopeDetector;
};
template <>
struct SpecAt<109> {
  using type = spec::transient::EnvelopeFollower;
};
template <>
struct SpecAt<110> {
  using type = spec::transient::HighPassEnvelopeFollower;
};
template <>
struct SpecAt<111> {
  using type = spec::transient::StreamDetectionCombiner;
};
template <>
struct SpecAt<112> {
  using type = spec::vpm::Blocker;
};
}  // namespace vimo::v3denc::v1::task
