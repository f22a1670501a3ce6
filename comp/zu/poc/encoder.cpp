/*
 * Mixes panned objects into a carrier bed and quantises, per frame and band, the ratio of object
 * energy to carrier energy. configure sizes every buffer for one bed variant, object list and
 * block length; the per-block steps then work in those buffers. Rendering and analysis both derive
 * their gains anew from the configuration passed with the block, using the program location found
 * by configure. Rendering keeps its ramp state in object group order, while analysis keeps
 * transforms and energies in stream order. Each step reports failure by returning false and
 * leaving a text behind.
 */
#include "comp/zu/poc/encoder.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "comp/zu/pcc/hop_transform.h"
#include "comp/zu/poc/program_gains.h"
#include "comp/zu/schema/gain_forms.h"

namespace vimo::zu::poc {

namespace {

// Each step divides 30 dB evenly, which gives the largest indices 40, 20, 10 and 8.
constexpr std::array<float, 4> kStepDB = {0.75F, 1.5F, 3.0F, 3.75F};
// Cleared from the bed mask in configure, so LFE channels neither receive objects nor count
// towards the carrier energy.
constexpr uint32_t kLfeChannels = (1U << VIMO_CHANNEL_ID_LFE) | (1U << VIMO_CHANNEL_ID_LFE2);

template <typename T>
bool size_zeroed(vector::Dynamic<T>& v, uint64_t n) {
  if (!v.resize(n)) return false;
  // Overwrites every element, including those that were there before the resize, so that
  // configuring again starts from zero.
  std::fill(v.begin(), v.end(), T{});
  return true;
}

// Returns null for an index outside the configuration or a bed of another kind; the tag is checked
// before the channels member is read.
const vimo_zu_schema_BedConfigChannels_t* channel_bed(const vimo_zu_schema_Config_t& config, uint64_t bed) {
  if (bed >= config.data.beds.count) return nullptr;
  const auto& record = config.data.beds.data[bed];
  if (record.config.tag != VIMO_ZU_SCHEMA_BED_CONFIG_Channels) return nullptr;
  return &record.config.channels;
}

// First sample of subblock k of a block split into subblocks of length l.
uint64_t subblock_start(uint64_t k, double l, uint64_t block_length) {
  // The inverse of subblock_of: sample n belongs to subblock k once n + 0.5 reaches k * l. For
  // 2048 samples in 3 subblocks l is 682.67, so subblock 1 starts at ceil(682.17) = 683, and
  // subblock_of puts 682 in subblock 0 and 683 in subblock 1.
  const double x = std::ceil(static_cast<double>(k) * l - 0.5);
  // Subblock 0 gives ceil(-0.5), which is not above zero; written as a negation, the test also
  // keeps a NaN away from the integer conversion.
  if (!(x > 0.0)) return 0;
  return std::min(block_length, static_cast<uint64_t>(x));
}

}  // namespace

// The result is not clamped: it stays below the count only while offset is below block_length.
// With 2048 samples in 3 subblocks, offset 1536 gives floor(1536.5 / 682.67) = 2.
uint64_t subblock_of(uint64_t block_length, uint64_t subblock_count, uint64_t offset) {
  const double length = static_cast<double>(block_length) / static_cast<double>(std::max<uint64_t>(subblock_count, 1));
  return static_cast<uint64_t>(std::floor((static_cast<double>(offset) + 0.5) / length));
}

// Returns false in every case, so that a bool step can fail and leave in one statement; the
// helpers that return an optional call it and then return none.
bool Encoder::fail_(std::string text) {
  failure_ = std::move(text);
  return false;
}

bool Encoder::configure(const Settings& settings, const Parameters& parameters) {
  failure_.clear();
  // Zero marks the encoder as not configured. The real value is stored as the last step, so a
  // failure anywhere in between leaves check_block_ refusing every block.
  frames_per_block_ = 0;
  started_ = false;
  manager_ = memory::Manager::heap();
  if (!manager_) return fail_("no memory for the object coder");
  if (settings.config == nullptr) return fail_("no stream configuration");
  const auto& config = *settings.config;
  // Must come before object_count() and band_count() are used for sizing, as both read from
  // bands_.
  if (bands_.reset(
          {settings.sample_rate, settings.bed_index, settings.object_groups, settings.config, settings.stream_count},
          manager_) != 0) {
    return fail_("the coded object groups cannot be listed (rate, group index or a shared stream)");
  }

  object_groups_.set_manager(manager_);
  if (!object_groups_.reserve(settings.object_groups.size())) return fail_("out of memory");
  for (const uint32_t g : settings.object_groups) (void)object_groups_.push_back(g);
  block_length_ = settings.block_length;
  frame_length_ = parameters.is_time_resolution_high != 0 ? 512 : 1024;
  hops_per_frame_ = frame_length_ / kHop;
  const uint64_t objects = object_count();

  bed_index_ = settings.bed_index;
  bed_variant_index_ = settings.bed_variant_index;
  previous_gains_.set_manager(manager_);
  object_factor_.set_manager(manager_);
  if (!size_zeroed(previous_gains_, objects) || !size_zeroed(object_factor_, objects)) return fail_("out of memory");

  const auto* bed = channel_bed(config, bed_index_);
  if (bed == nullptr) return fail_("bed " + std::to_string(bed_index_) + " is no channel bed of the configuration");
  // The index is signed, so negative values are rejected before the cast that compares it with the
  // count.
  if (bed_variant_index_ < 0 || static_cast<uint64_t>(bed_variant_index_) >= bed->variants.count) {
    return fail_("bed " + std::to_string(bed_index_) + " has no variant " + std::to_string(bed_variant_index_));
  }
  bed_mask_ = bed->variants.data[bed_variant_index_] & ~kLfeChannels;
  bed_channel_count_ = 0;
  // Packs the channel ids in ascending order: a mask with bits 0, 1 and 3 gives the list 0, 1, 3.
  // The position in this list, not the id, indexes channel_factor_, channel_transforms_ and the
  // front of spectra_.
  for (uint32_t c = 0; c < kChannels; ++c) {
    if ((bed_mask_ >> c & 1U) != 0) bed_channels_[bed_channel_count_++] = c;
  }

  if (panner_.open(bed_mask_, settings.panner) != VIMO_RC_OK) return fail_("no panner for the carrier layout");

  channel_transforms_.set_manager(manager_);
  object_transforms_.set_manager(manager_);
  spectra_.set_manager(manager_);
  if (!channel_transforms_.resize(bed_channel_count_) || !object_transforms_.resize(objects) ||
      !spectra_.resize(bed_channel_count_ + objects)) {
    return fail_("out of memory");
  }
  // Every channel and every object gets its own transform, because a transform carries the history
  // of one signal from hop to hop.
  for (auto& t : channel_transforms_) {
    if (t.initialize(kHop, std::nullopt, manager_) != VIMO_RC_OK) return fail_("transform set-up failed");
  }
  for (auto& t : object_transforms_) {
    if (t.initialize(kHop, std::nullopt, manager_) != VIMO_RC_OK) return fail_("transform set-up failed");
  }

  // Selects the table before band_count() is read below; the energy buffers have one entry per
  // band of this table.
  if (!bands_.select_table(parameters.is_frequency_resolution_high != 0)) return fail_("no band table for the rate");
  // A block of 1536 samples passes with frames of 512 (three frames) but is refused with frames of
  // 1024.
  if (block_length_ == 0 || block_length_ % frame_length_ != 0) {
    return fail_("block length " + std::to_string(block_length_) + " is no whole number of frames");
  }

  const uint64_t bands = band_count();
  carrier_frame_.set_manager(manager_);
  carrier_last_.set_manager(manager_);
  object_frame_.set_manager(manager_);
  object_last_.set_manager(manager_);
  stream_pointers_.set_manager(manager_);
  if (!size_zeroed(carrier_frame_, bands) || !size_zeroed(carrier_last_, bands) ||
      !size_zeroed(object_frame_, objects * bands) || !size_zeroed(object_last_, objects * bands) ||
      !stream_pointers_.reserve(settings.stream_count)) {
    return fail_("out of memory");
  }

  if (parameters.quantizer_step_ix > 3) return fail_("quantiser step index above 3");
  step_dB_ = kStepDB[parameters.quantizer_step_ix];
  max_index_ = static_cast<uint64_t>(30.0F / step_dB_);
  frames_per_block_ = block_length_ / frame_length_;
  return true;
}

std::optional<vimo_IntegralGain_t> Encoder::bed_gain_(const vimo_zu_schema_Config_t& config) {
  const auto gain = reference_gain_of_bed(bands_.location(), bed_index_, config);
  if (!gain) {
    fail_("bed " + std::to_string(bed_index_) + " has no reference gain");
    return std::nullopt;
  }
  // The group gains are taken relative to the bed gain, and a muted bed offers no level to relate
  // them to.
  if (gain->is_mute != 0) {
    fail_("bed " + std::to_string(bed_index_) + " is muted in its program");
    return std::nullopt;
  }
  return gain;
}

std::optional<float> Encoder::group_factor_(const vimo_zu_schema_Config_t& config, uint32_t group,
                                            const vimo_IntegralGain_t& bed_gain) {
  const auto gain = reference_gain_of_object_group(bands_.location(), group, config);
  if (!gain) {
    fail_("object group " + std::to_string(group) + " has no reference gain");
    return std::nullopt;
  }
  return group_gain_relative_to_bed(*gain, bed_gain);
}

bool Encoder::channel_factors_(const vimo_zu_schema_Config_t& config) {
  const auto* bed = channel_bed(config, bed_index_);
  if (bed == nullptr) return fail_("bed " + std::to_string(bed_index_) + " is no channel bed of the configuration");
  const uint32_t variant_bit = 1U << bed_variant_index_;
  for (uint64_t p = 0; p < bed_channel_count_; ++p) {
    const uint32_t c = bed_channels_[p];
    // Unity applies when no record names the channel for this variant; otherwise the first
    // matching record wins.
    vimo_IntegralGain_t gain{0, 0};
    for (const auto& record : bed->channels) {
      if (static_cast<uint32_t>(record.id) == c && (record.variant_mask & variant_bit) != 0) {
        gain = record.gain;
        break;
      }
    }
    if (gain.is_mute != 0) {
      return fail_("channel " + std::to_string(c) + " of bed " + std::to_string(bed_index_) + " is muted");
    }
    channel_factor_[p] = gain_to_linear_float(gain);
  }
  return true;
}

// Both per-block steps start here, so the loops after it can rely on block_length_ samples per
// signal.
bool Encoder::check_block_(uint64_t carrier_frames, uint64_t object_frames) {
  failure_.clear();
  if (frames_per_block_ == 0) return fail_("the object coder is not configured");
  if (carrier_frames != block_length_ || object_frames != block_length_) {
    return fail_("block of " + std::to_string(carrier_frames) + " carrier and " + std::to_string(object_frames) +
                 " object samples for blocks of " + std::to_string(block_length_));
  }
  return true;
}

bool Encoder::render_objects(const WritableChannelBlockView& carrier, const StreamBlockView& objects,
                             const vimo_zu_schema_Config_t& config) {
  if (!check_block_(carrier.frame_count, objects.frame_count)) return false;
  // The bed and channel gains are resolved before the first sample is written, so a failure here
  // leaves the carrier untouched.
  const auto bed_gain = bed_gain_(config);
  if (!bed_gain || !channel_factors_(config)) return false;

  // A header without subblocks still holds one metadata update per block:
  // the analysis and the decoder read it so, and rendering nothing here
  // would leave the objects out of the carrier while their parameters
  // still claim them.
  const uint64_t subblocks = std::max<uint64_t>(config.header.nr_subblocks, 1);
  const double length = static_cast<double>(block_length_) / static_cast<double>(subblocks);
  // Counts objects in the order of object_groups_, which can differ from the stream order of
  // bands_.objects() used in analyze. With group 0 on stream 70 and group 1 on stream 3, slot 0 is
  // stream 70 while coded object 0 is stream 3, so previous_gains_ must not be indexed with the
  // analysis order.
  uint64_t slot = 0;
  for (const uint32_t g : object_groups_) {
    const auto u = group_factor_(config, g, *bed_gain);
    if (!u) return false;
    if (g >= config.data.object_groups.count) return fail_("object group " + std::to_string(g) + " does not exist");
    const auto& group = config.data.object_groups.data[g].objects;
    for (uint64_t o = 0; o < group.count; ++o, ++slot) {
      const uint64_t stream = group.data[o].audio_stream_idx;
      const float* in = objects.stream(stream);
      if (in == nullptr) return fail_("object stream " + std::to_string(stream) + " is missing from the block");
      // The configuration arrives with each block and may list more objects than configure
      // counted; this keeps the slot inside previous_gains_.
      if (slot >= previous_gains_.size()) return fail_("the object groups changed since configuration");
      auto& previous = previous_gains_[slot];
      for (uint64_t k = 0; k < subblocks; ++k) {
        float gains[kChannels] = {};
        if (!panner_.pan_from_metadata(gains, config, g, o, k)) {
          return fail_("object " + std::to_string(o) + " of group " + std::to_string(g) + " cannot be panned");
        }
        // Applied before the ramp, so a change of the group gain is smoothed together with the
        // panning.
        for (float& x : gains) x *= *u;
        // The very first subblock has no earlier gains; starting from its own target avoids a
        // fade-in from silence.
        if (!started_ && k == 0) std::copy(std::begin(gains), std::end(gains), previous.begin());
        const uint64_t begin = subblock_start(k, length, block_length_);
        const uint64_t end = subblock_start(k + 1, length, block_length_);
        // With more subblocks than samples a subblock can be empty. The sample loop is then
        // skipped, so nothing is divided by zero, and previous still takes the new target.
        const uint64_t n = end > begin ? end - begin : 0;
        const float count = static_cast<float>(n);
        for (uint64_t p = 0; p < bed_channel_count_; ++p) {
          const uint32_t c = bed_channels_[p];
          const float from = previous[c];
          const float to = gains[c];
          previous[c] = to;
          float* out = carrier.channels[c];
          if (out == nullptr) return fail_("carrier channel " + std::to_string(c) + " is missing from the block");
          const float a = channel_factor_[p];
          for (uint64_t j = 0; j < n; ++j) {
            // The ramp counts from j + 1 so that it ends on the target: from 0 to 1 over four
            // samples gives 0.25, 0.5, 0.75 and 1. The last sample takes the target itself, free
            // of rounding error, and the next subblock continues from that value.
            const float r = j + 1 == n ? to : from + static_cast<float>(j + 1) * (to - from) / count;
            out[begin + j] += a * r * in[begin + j];
          }
        }
      }
    }
  }
  // Set only after a complete block, so that after a failed first block the next one again starts
  // at its own gains.
  started_ = true;
  return true;
}

bool Encoder::analyze(Result& result, const ChannelBlockView& carrier, const StreamBlockView& objects,
                      const vimo_zu_schema_Config_t& config, const memory::Manager& manager) {
  if (!check_block_(carrier.frame_count, objects.frame_count)) return false;
  const uint64_t object_total = object_count();
  const uint64_t bands = band_count();
  const ldc::Shape3::Dims dims = {object_total, frames_per_block_, bands};
  if (!ldc::Shape3::allocate(result.gain_indices, result.shape, dims, manager)) return fail_("out of memory");

  const auto bed_gain = bed_gain_(config);
  if (!bed_gain || !channel_factors_(config)) return false;
  const auto coded = bands_.objects();
  // Checks every coded object against the configuration of this block, since the hop loop below
  // indexes groups and objects without a further check, and stores the group factors it will use.
  for (uint64_t j = 0; j < object_total; ++j) {
    if (coded[j].group >= config.data.object_groups.count ||
        coded[j].object >= config.data.object_groups.data[coded[j].group].objects.count) {
      return fail_("object group " + std::to_string(coded[j].group) + " changed since configuration");
    }
    const auto u = group_factor_(config, static_cast<uint32_t>(coded[j].group), *bed_gain);
    if (!u) return false;
    object_factor_[j] = *u;
  }

  // May be 0; subblock_of counts that as 1, in line with the minimum applied in render_objects.
  const uint64_t subblocks = config.header.nr_subblocks;
  const auto edges = bands_.edges();
  for (uint64_t h = 0; h < frames_per_block_; ++h) {
    // Only the frame sums restart here; the energies of the last hop must survive, as they open
    // the next sum.
    std::fill(carrier_frame_.begin(), carrier_frame_.end(), 0.0F);
    std::fill(object_frame_.begin(), object_frame_.end(), 0.0F);
    for (uint64_t i = 0; i < hops_per_frame_; ++i) {
      // First sample of the hop within the block: frame 1, hop 1 of 1024-sample frames starts at
      // 1024 + 512 = 1536.
      const uint64_t o = h * frame_length_ + i * kHop;
      const auto hop = ChannelBlockView::slice(carrier, o, kHop);
      if (!hop) return fail_("the carrier block ends before sample " + std::to_string(o + kHop));
      for (uint64_t p = 0; p < bed_channel_count_; ++p) {
        const uint32_t c = bed_channels_[p];
        if (hop->channels[c] == nullptr) {
          return fail_("carrier channel " + std::to_string(c) + " is missing from the block");
        }
        if (!pcc::transform_hop(channel_transforms_[p], hop->channels[c], spectra_[p])) {
          return fail_("carrier transform failed");
        }
      }
      for (uint64_t j = 0; j < object_total; ++j) {
        const float* in = objects.stream(coded[j].audio_stream);
        if (in == nullptr) {
          return fail_("object stream " + std::to_string(coded[j].audio_stream) + " is missing from the block");
        }
        if (!pcc::transform_hop(object_transforms_[j], in + o, spectra_[bed_channel_count_ + j])) {
          return fail_("object transform failed");
        }
      }
      // The subblock holding the first sample of the hop supplies the panning record for the whole
      // hop.
      const uint64_t s = subblock_of(block_length_, subblocks, o);

      for (uint64_t m = 0; m < bands; ++m) {
        float energy = 0.0F;
        for (uint64_t p = 0; p < bed_channel_count_; ++p) {
          const float a = channel_factor_[p];
          // The channel factor applies to amplitudes, so the energy takes its square.
          energy += a * a * pcc::band_energy(spectra_[p], edges[m], edges[m + 1]);
        }
        // Adds the energy of the previous hop and keeps the current one for the next round, so the
        // sums lag by one hop. With two hops per frame and energies e0, e1, e2, e3, frame 0 gets 0
        // + e0 and frame 1 gets e1 + e2, while e3 passes on to the next frame, across the block
        // border if need be.
        carrier_frame_[m] += carrier_last_[m];
        carrier_last_[m] = energy;
      }

      for (uint64_t j = 0; j < object_total; ++j) {
        const auto& object = config.data.object_groups.data[coded[j].group].objects.data[coded[j].object];
        const auto pan = v3denc::v1::vpm::object_pan_params_of(object, s);
        if (!pan) {
          return fail_("object " + std::to_string(coded[j].object) + " of group " + std::to_string(coded[j].group) +
                       " has no panning record for subblock " + std::to_string(s));
        }
        const float qu = pan->gain * object_factor_[j];
        const float weight = qu * qu;
        float* frame = object_frame_.data() + j * bands;
        float* last = object_last_.data() + j * bands;
        const auto& spectrum = spectra_[bed_channel_count_ + j];
        for (uint64_t m = 0; m < bands; ++m) {
          // The same one-hop lag as for the carrier, so both sides of the ratio cover the same
          // hops. The weight is stored with the energy, so each hop keeps the gain of its own
          // subblock.
          frame[m] += last[m];
          last[m] = weight * pcc::band_energy(spectrum, edges[m], edges[m + 1]);
        }
      }
    }

    const double step = static_cast<double>(step_dB_);
    for (uint64_t j = 0; j < object_total; ++j) {
      const float* frame = object_frame_.data() + j * bands;
      uint32_t* out = result.gain_indices.data() + (j * frames_per_block_ + h) * bands;
      for (uint64_t m = 0; m < bands; ++m) {
        const float c = carrier_frame_[m];
        // A silent carrier band would mean a division by zero; it counts as ratio 0 and so gets
        // the largest index.
        double w = c == 0.0F ? 0.0 : static_cast<double>(frame[m] / c);
        // An object louder than the carrier is held at 0 dB, which gives index 0.
        if (w > 1.0) w = 1.0;
        // Stays in place for a ratio of 0, whose logarithm has no finite value.
        uint64_t index = max_index_;
        if (w != 0.0) {
          const double x = 10.0 * std::log10(w);
          // A NaN passes both the limit to 1 and the test against 0; the negated comparison
          // catches it here.
          if (!(x <= 0.0)) return fail_("object energy is not a number");
          // Rounds the attenuation to the nearest step: a ratio of 0.25 is -6.02 dB, and with a
          // step of 1.5 dB floor(0.5 + 4.01) gives index 4.
          const double q = std::floor(0.5 - x / step);
          // Compared as a double before the conversion, so everything at or beyond the range ends
          // at max_index_: -60 dB with a step of 1.5 dB gives 40, stored as 20.
          index = q >= static_cast<double>(max_index_) ? max_index_ : static_cast<uint64_t>(q);
        }
        out[m] = static_cast<uint32_t>(index);
      }
    }
  }
  return true;
}

bool Encoder::render_objects_streams(FloatChannels& carrier, const FloatStreams& objects,
                                     const vimo_zu_schema_Config_t& config) {
  const auto carrier_view = WritableChannelBlockView::from_streams(carrier);
  if (!carrier_view) return fail_("the carrier streams do not form a block");
  // stream_pointers_ got room for the configured stream count in configure. It is shared with
  // analyze_streams, so an object view serves only the call that made it.
  const auto object_view = StreamBlockView::from_streams(objects, stream_pointers_);
  if (!object_view) return fail_("the object streams do not form a block");
  return render_objects(*carrier_view, *object_view, config);
}

bool Encoder::analyze_streams(Result& result, const FloatChannels& carrier, const FloatStreams& objects,
                              const vimo_zu_schema_Config_t& config, const memory::Manager& manager) {
  // The carrier is only read here, and it has to be the one that render_objects_streams has
  // already added the objects to.
  const auto carrier_view = ChannelBlockView::from_streams(carrier);
  if (!carrier_view) return fail_("the carrier streams do not form a block");
  const auto object_view = StreamBlockView::from_streams(objects, stream_pointers_);
  if (!object_view) return fail_("the object streams do not form a block");
  return analyze(result, *carrier_view, *object_view, config, manager);
}

}  // namespace vimo::zu::poc
