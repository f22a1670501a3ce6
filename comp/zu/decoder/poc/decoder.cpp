/*
 * Recovers separate audio objects from a channel bed they were mixed into and takes their energy
 * out of that bed, using gains per frequency band. configure_core turns schema settings into a
 * Configuration and calls initialize; configure then sets the band layout, and run processes one
 * block in place. For each unit of the block, run analyses all bed sub-blocks first, then
 * estimates object energies from the payload, shapes the object and bed spectra and synthesises
 * both. These steps hand data on through shared member buffers, so their order matters. flush
 * delivers the tail left in the synthesis overlaps.
 */
#include "comp/zu/decoder/poc/decoder.h"

#include <algorithm>
#include <cmath>

#include "comp/zu/mix/gain_q23.h"
#include "comp/zu/poc/bands.h"
#include "comp/zu/poc/program_gains.h"
#include "core/std/debug_check.h"

namespace vimo::zu::poc {

namespace {

// Quantiser steps for the coded object levels, picked by the step index given to configure.
constexpr std::array<float, 4> kStepDB = {0.75F, 1.5F, 3.0F, 3.75F};
// Channel ids run from 0 to 30, so 31 can stand for no channel.
constexpr uint32_t kNoChannel = 31;
// Favours the channel an object used last. With gains of 0.60 there and 0.65 elsewhere, 0.66 beats
// 0.65 and the object stays; without this it could flip between similar channels from one
// sub-block to the next.
constexpr float kHysteresis = 1.1F;
constexpr float kObjectFloorRatio = 1.2589254F;  // 1 dB
constexpr float kBedRemoval = 1.5848932F;        // 2 dB
constexpr float kFloor = 0.031622775F;           // -30 dB

// Returns null for a missing configuration, an index beyond its beds or a bed that is not made of
// channels.
const vimo_zu_schema_Bed_t* bed_of(const Configuration& c) {
  if (c.config == nullptr || c.bed >= c.config->data.beds.count) return nullptr;
  const vimo_zu_schema_Bed_t* bed = &c.config->data.beds.data[c.bed];
  return bed->config.tag == VIMO_ZU_SCHEMA_BED_CONFIG_Channels ? bed : nullptr;
}

// The spectrum interleaves real and imaginary parts, so begin and end count bins, not floats.
float band_energy(const decoder::Spectrum& x, uint64_t begin, uint64_t end) {
  float e = 0.0f;
  for (uint64_t k = begin; k < end; ++k) e += x[2 * k] * x[2 * k] + x[2 * k + 1] * x[2 * k + 1];
  return e;
}

}  // namespace

vimo_ReturnCode_t Decoder::initialize(const Configuration& configuration, const pxc::Table& table,
                                      const lyrpan::RoomCentricPanner::Table* panner) {
  // The schema behind c.config is kept by pointer and read again on each run, so it must outlive
  // the decoder.
  configuration_ = configuration;
  const Configuration& c = configuration_;
  startup_ = c.startup;
  edges_ = band_edges(c.sample_rate, true);
  if (edges_.empty()) return VIMO_FAIL(VIMO_RC_ERROR, "poc sample rate without band edges");
  const vimo_zu_schema_Bed_t* bed = bed_of(c);
  if (bed == nullptr || c.variant >= bed->config.channels.variants.count || c.variant >= 8)
    return VIMO_FAIL(VIMO_RC_ERROR, "poc bed missing or variant beyond the bed's variants or 7");
  // LFE channels carry no objects.
  mask_ = bed->config.channels.variants.data[c.variant] & 0xFFEFFFF7U & 0x7FFFFFFFU;
  // The mask has also lost bit 31, which keeps that id free for kNoChannel.
  VIMO_RETURN_IF_ERROR(panner_.open(mask_, panner));
  if (c.sample_rate == 0 || c.full_rate % c.sample_rate != 0)
    return VIMO_FAIL(VIMO_RC_ERROR, "poc full rate not a multiple of the sample rate");
  // Panning positions count samples at the full rate; 96000 over 48000 gives 2.
  ratio_ = c.full_rate / c.sample_rate;
  if (c.block_length < kHop || c.updates_per_block == 0)
    return VIMO_FAIL(VIMO_RC_ERROR, "poc block length below the hop, or no updates per block");
  channels_.clear();
  // Maps a channel id to its place in channels_, with -1 for ids not in the mask. The per-channel
  // buffers use the dense place, while gains and panning use the id.
  ordinal_.fill(-1);
  for (uint32_t id = 0; id < 31; ++id) {
    if (((mask_ >> id) & 1U) == 0) continue;
    ordinal_[id] = static_cast<int32_t>(channels_.size());
    channels_.push_back(id);
  }
  const uint64_t objects = c.objects.size();
  chosen_.assign(objects, kNoChannel);
  analysis_.assign(channels_.size(), {});
  bed_synthesis_.assign(channels_.size(), {});
  object_synthesis_.assign(objects, {});
  object_spectra_.assign(objects, {});
  bed_spectra_.assign(channels_.size(), {});
  for (auto& a : analysis_)
    if (!a.initialize(table)) return VIMO_FAIL(VIMO_RC_ERROR, "poc analysis bank not initialized");
  for (auto& s : bed_synthesis_)
    if (!s.initialize(table)) return VIMO_FAIL(VIMO_RC_ERROR, "poc bed synthesis bank not initialized");
  for (auto& s : object_synthesis_)
    if (!s.initialize(table)) return VIMO_FAIL(VIMO_RC_ERROR, "poc object synthesis bank not initialized");
  pan_[0].assign(objects, {});
  pan_[1].assign(objects, {});
  pan_index_ = 0;
  last_valid_ = false;
  pan_counter_ = 511;
  // Fills both panning slots. The second call meets the same update index and copies the first
  // result, and two flips bring pan_index_ back to 0.
  if (!update_panning(0) || !update_panning(0)) return VIMO_FAIL(VIMO_RC_ERROR, "poc initial panning not computed");
  current_.fill(0.0f);
  if (!refresh_gains()) return VIMO_FAIL(VIMO_RC_ERROR, "poc initial gains not computed");
  // Sized for the finest layout; each payload header configures again.
  return configure(1, 1, 0) ? VIMO_RC_OK : VIMO_FAIL(VIMO_RC_ERROR, "poc finest layout not configured");
}

// Needs the channels and objects set by initialize. All checks come before the first assignment,
// so a refusal leaves the former layout in force.
bool Decoder::configure(uint32_t fine_bands, uint32_t short_frames, uint32_t step_index) {
  const std::span<const uint64_t> edges = band_edges(configuration_.sample_rate, fine_bands != 0);
  if (edges.empty() || step_index > 3) return false;
  const uint64_t unit = short_frames != 0 ? 512 : 1024;
  if (configuration_.block_length % unit != 0) return false;
  edges_ = edges;
  unit_length_ = unit;
  subs_per_unit_ = unit / kHop;
  step_ = kStepDB[step_index];
  // Values below levels_ are steps downwards and levels_ itself means practically silent. With a
  // 1.5 dB step levels_ is 20, so 19 stands for -28.5 dB and 20 for -120 dB.
  levels_ = static_cast<uint32_t>(30.0f / step_);
  const uint64_t bands = band_count();
  // Laid out by sub-block, then channel, then band, matching the index (a * channels + o) * bands
  // used by the later steps.
  xbed_.assign(subs_per_unit_ * channels_.size(), {});
  ebed_.assign(subs_per_unit_ * channels_.size() * bands, 0.0f);
  total_.assign(bands, 0.0f);
  eobj_.assign(configuration_.objects.size() * bands, 0.0f);
  return true;
}

bool Decoder::refresh_gains() {
  // Each call ages the gains by one, so run calls this once per block; the block's first sub-block
  // still uses the previous set.
  previous_ = current_;
  const vimo_zu_schema_Bed_t* bed = bed_of(configuration_);
  if (bed == nullptr) return false;
  const auto& channels = bed->config.channels.channels;
  for (uint32_t m : channels_) {
    float g = 1.0f;  // a channel without an entry counts as 0 dB
    for (uint64_t k = 0; k < channels.count; ++k) {
      const vimo_zu_schema_Channel_t& ch = channels.data[k];
      // The first entry with this id that applies to the variant wins.
      if (static_cast<uint32_t>(ch.id) != m || ((ch.variant_mask >> configuration_.variant) & 1U) == 0) continue;
      if (ch.gain.is_mute) return false;
      // The schema gives centibels: -60 becomes -6 dB, a factor of about 0.5. At -144 dB or below
      // the gain is taken as exactly zero.
      const double x = 0.1 * ch.gain.value_in_cB;
      g = x > -144.0 ? static_cast<float>(std::pow(10.0, x / 20.0)) : 0.0f;
      break;
    }
    current_[m] = g;
  }
  return true;
}

// Writes one of two panning slots and flips, so readers of pan_[pan_index_] get the older set:
// gains computed after one sub-block are first used two sub-blocks later. A failure returns before
// the flip.
bool Decoder::update_panning(uint64_t position) {
  const Configuration& c = configuration_;
  const uint64_t full_block = c.block_length * ratio_;
  // Finds the metadata update covering this full-rate sample. With 2048 samples and 4 updates per
  // block, each covers 512, so position 1022 falls in update 1 and 1024 in update 2.
  const auto e = static_cast<uint64_t>(
      std::floor((static_cast<double>(position) + 0.5) / (static_cast<double>(full_block) / c.updates_per_block)));
  auto& selected = pan_[pan_index_];
  if (selected.size() != c.objects.size()) return false;
  if (last_valid_ && last_update_ == e) {
    // The other slot is the one written last, so it already holds this update's gains.
    selected = pan_[pan_index_ ^ 1U];
  } else {
    for (uint64_t j = 0; j < c.objects.size(); ++j) {
      float gains[lyrpan::RoomCentricPanner::kChannels] = {};
      if (!panner_.pan_from_metadata(gains, *c.config, c.objects[j].group, c.objects[j].object, e)) return false;
      // The object's own gain is folded in here, so energies computed from pan_ include it.
      for (uint32_t m = 0; m < 31; ++m) selected[j][m] = gains[m] * c.objects[j].gain;
    }
    last_update_ = e;
    last_valid_ = true;
  }
  pan_index_ ^= 1U;
  return true;
}

// a counts sub-blocks within the unit and picks the buffers; g counts them within the block, so
// only its first sub-block uses previous_. Energies are added to total_, which the caller has to
// clear for each unit.
void Decoder::analyse_bed(uint64_t a, uint64_t g, bool startup, const Buffers& bed, uint64_t offset) {
  const std::array<float, 31>& gains = g == 0 ? previous_ : current_;
  const uint64_t bands = band_count();
  for (uint64_t o = 0; o < channels_.size(); ++o) {
    const uint32_t m = channels_[o];
    float* buffer = bed[m] + offset;
    // The history is saved before analyze is given the new input, then replaces that input in the
    // buffer. This is the delayed signal that synthesise keeps or fades from.
    if (startup) std::copy(analysis_[o].history().begin(), analysis_[o].history().end(), scratch_.begin());
    decoder::Spectrum& x = xbed_[a * channels_.size() + o];
    (void)analysis_[o].analyze(buffer, x);
    if (startup) std::copy(scratch_.begin(), scratch_.end(), buffer);
    const float g2 = gains[m] * gains[m];
    float* e = ebed_.data() + (a * channels_.size() + o) * bands;
    for (uint64_t k = 0; k < bands; ++k) {
      // The channel gain enters the energies only. The stored spectrum stays without it, and
      // reconstruct_objects applies it separately.
      e[k] = g2 * band_energy(x, edges_[k], edges_[k + 1]);
      total_[k] += e[k];
    }
  }
}

bool Decoder::estimate(uint64_t unit, const Payload& payload) {
  const uint64_t bands = band_count();
  // The payload must hold exactly one value per object, unit and band, or the reads below would go
  // astray.
  if (payload.shape[0] != configuration_.objects.size() ||
      payload.shape[1] != configuration_.block_length / unit_length_ || payload.shape[2] != bands ||
      payload.values.size() != payload.shape[0] * payload.shape[1] * payload.shape[2])
    return false;
  const auto& pan = pan_[pan_index_];
  for (uint64_t j = 0; j < configuration_.objects.size(); ++j) {
    float p = 0.0f;
    for (uint32_t m : channels_) p += pan[j][m] * pan[j][m];
    for (uint64_t k = 0; k < bands; ++k) {
      const uint32_t v = payload.at(j, unit, k);
      const float db = v == levels_ ? -120.0f : -static_cast<float>(v) * step_;
      const float r = std::pow(10.0f, db / 10.0f);
      // Turns the coded level into the object's energy per sub-block before panning. With a band
      // total of 80, -10 dB, two sub-blocks and a panning power of 0.5, it is 80 * 0.1 / 2 / 0.5 =
      // 8. An object that reaches no bed channel has zero power and gets 0 instead of a division
      // by zero.
      eobj_[j * bands + k] = p != 0.0f ? (total_[k] * r / static_cast<float>(subs_per_unit_)) / p : 0.0f;
    }
  }
  return true;
}

// Builds each object from the single bed channel where it is loudest, scaled band by band.
bool Decoder::reconstruct_objects(uint64_t a, uint64_t g) {
  const std::array<float, 31>& gains = g == 0 ? previous_ : current_;
  const auto& pan = pan_[pan_index_];
  const uint64_t bands = band_count();
  for (uint64_t j = 0; j < configuration_.objects.size(); ++j) {
    std::array<float, 31> boosted = pan[j];
    if (chosen_[j] != kNoChannel) boosted[chosen_[j]] *= kHysteresis;
    const auto chosen = static_cast<uint32_t>(std::max_element(boosted.begin(), boosted.end()) - boosted.begin());
    // The winner must be a channel of the bed, since its spectrum is the source.
    if (ordinal_[chosen] < 0) return false;
    chosen_[j] = chosen;
    const auto o = static_cast<uint64_t>(ordinal_[chosen]);
    const float gain = gains[chosen];
    const float share = pan[j][chosen];
    const decoder::Spectrum& x = xbed_[a * channels_.size() + o];
    const float* eb = ebed_.data() + (a * channels_.size() + o) * bands;
    y_.fill(0.0f);
    for (uint64_t l = 0; l < bands; ++l) {
      const float obj = eobj_[j * bands + l];
      const float q = obj * share * share;
      // q is the object's part of the channel's energy and eb - q the rest, which is weighted up
      // by 1 dB. With energy 4, share 0.5 and nothing else in the channel, q is 1 and s is about
      // 2, which undoes the panning; other content lowers s. The tiny constant keeps an empty band
      // from dividing by zero.
      float s = std::sqrt(obj / (std::max(eb[l] - q, 0.0f) * kObjectFloorRatio + q + 0.001f * q + 1e-20f));
      // The floor comes before the channel gain, so even an object estimated at zero keeps the
      // channel's spectrum at -30 dB.
      s = std::max(s, kFloor) * gain;
      for (uint64_t k = edges_[l]; k < edges_[l + 1]; ++k) {
        y_[2 * k] = s * x[2 * k];
        y_[2 * k + 1] = s * x[2 * k + 1];
      }
    }
    object_spectra_[j] = y_;
  }
  return true;
}

void Decoder::reconstruct_bed(uint64_t a) {
  const auto& pan = pan_[pan_index_];
  const uint64_t bands = band_count();
  for (uint64_t i = 0; i < channels_.size(); ++i) {
    const uint32_t m = channels_[i];
    const decoder::Spectrum& x = xbed_[a * channels_.size() + i];
    const float* eb = ebed_.data() + (a * channels_.size() + i) * bands;
    decoder::Spectrum& y = bed_spectra_[i];
    for (uint64_t j = 0; j < bands; ++j) {
      float sm = 0.0f;
      for (uint64_t k = 0; k < configuration_.objects.size(); ++k) sm += pan[k][m] * pan[k][m] * eobj_[k * bands + j];
      // Subtracts the objects' energy in this channel with 2 dB extra. For eb 4 and sm 1, w is
      // about 2.42 and the gain about 0.78; for sm 3, w is negative, counts as 0 and the gain ends
      // at kFloor.
      const double w = static_cast<double>(eb[j]) - static_cast<double>(kBedRemoval) * sm;
      double g = std::sqrt(std::max(w, 0.0) / (0.001 * sm + static_cast<double>(eb[j]) + 1e-20));
      const auto gain = static_cast<float>(std::max(g, static_cast<double>(kFloor)));
      for (uint64_t k = edges_[j]; k < edges_[j + 1]; ++k) {
        y[2 * k] = gain * x[2 * k];
        y[2 * k + 1] = gain * x[2 * k + 1];
      }
    }
  }
}

// Phase 0 is start-up, 1 the last start-up sub-block, which fades, and 2 normal output written
// straight to the buffers.
bool Decoder::synthesise(std::span<float* const> objects, const Buffers& bed, uint64_t offset, int phase) {
  for (uint64_t j = 0; j < object_spectra_.size(); ++j) {
    float* out = objects[j] + offset;
    if (phase == 2) {
      if (!object_synthesis_[j].synthesize(object_spectra_[j], out)) return false;
      continue;
    }
    // The bank runs even when phase 0 drops its output, because its overlap feeds the next
    // sub-block.
    if (!object_synthesis_[j].synthesize(object_spectra_[j], scratch_.data())) return false;
    for (uint64_t k = 0; k < kHop; ++k) out[k] = phase == 0 ? 0.0f : static_cast<float>(k) / 512.0f * scratch_[k];
  }
  for (uint64_t i = 0; i < channels_.size(); ++i) {
    float* out = bed[channels_[i]] + offset;
    if (phase == 2) {
      if (!bed_synthesis_[i].synthesize(bed_spectra_[i], out)) return false;
      continue;
    }
    // During start-up the buffer holds the delayed pass-through.
    if (!bed_synthesis_[i].synthesize(bed_spectra_[i], scratch_.data())) return false;
    // Phase 0 leaves the buffer alone; phase 1 moves linearly from the pass-through to the
    // synthesised bed.
    if (phase == 1) {
      for (uint64_t k = 0; k < kHop; ++k) {
        const float f = static_cast<float>(k) / 512.0f;
        out[k] = (1.0f - f) * out[k] + f * scratch_[k];
      }
    }
  }
  return true;
}

// The bed buffers hold the input and receive the output. A failure inside the unit loop leaves
// them and the decoder's state partly advanced.
bool Decoder::run(std::span<float* const> objects, const Buffers& bed, uint64_t length, const Payload& payload) {
  if (!refresh_gains()) return false;
  // Each unit brings its own metadata: a panning cached from the last unit
  // under the same update index would leave moving objects where they were.
  last_valid_ = false;
  const uint64_t n = configuration_.block_length;
  if (length != n || objects.size() != configuration_.objects.size() || n % unit_length_ != 0) return false;
  for (float* o : objects)
    if (o == nullptr) return false;
  for (uint32_t m : channels_)
    if (bed[m] == nullptr) return false;
  for (uint64_t c = 0; c < n / unit_length_; ++c) {
    std::fill(total_.begin(), total_.end(), 0.0f);
    for (uint64_t i = 0; i < subs_per_unit_; ++i)
      analyse_bed(i, i + c * subs_per_unit_, i < startup_, bed, c * unit_length_ + i * kHop);
    // A second loop, because estimate needs total_ summed over all sub-blocks of the unit.
    for (uint64_t i = 0; i < subs_per_unit_; ++i) {
      const uint64_t offset = c * unit_length_ + i * kHop;
      // The payload row is the same for the whole unit, but the estimate is repeated because the
      // panning changes after each sub-block.
      if (!estimate(c, payload) || !reconstruct_objects(i, i + c * subs_per_unit_)) return false;
      reconstruct_bed(i);
      // startup_ counts the start-up sub-blocks still to come. With 3 left and two per unit, the
      // phases are 0, 0 in this unit and 1, 2 in the next.
      const int phase = i >= startup_ ? 2 : (i + 1 == startup_ ? 1 : 0);
      if (!synthesise(objects, bed, offset, phase)) return false;
      const uint64_t p = pan_counter_;
      // Wraps at the block length, so positions stay relative to the current block.
      pan_counter_ = (p + kHop) % n;
      if (!update_panning(p * ratio_)) return false;
    }
    startup_ -= std::min<uint64_t>(startup_, subs_per_unit_);
  }
  return true;
}

// Gives out exactly one hop. Objects are overwritten, while the bed is either overwritten or, with
// add, mixed into what the buffers hold. The overlaps are not cleared here.
bool Decoder::flush(std::span<float* const> objects, const Buffers& bed, uint64_t length, bool add) {
  if (length != kHop || objects.size() != object_synthesis_.size()) return false;
  for (uint64_t j = 0; j < objects.size(); ++j) {
    if (objects[j] == nullptr) return false;
    std::copy(object_synthesis_[j].overlap().begin(), object_synthesis_[j].overlap().end(), objects[j]);
  }
  for (uint64_t i = 0; i < channels_.size(); ++i) {
    float* out = bed[channels_[i]];
    if (out == nullptr) return false;
    const auto& overlap = bed_synthesis_[i].overlap();
    for (uint64_t k = 0; k < kHop; ++k) out[k] = add ? out[k] + overlap[k] : overlap[k];
  }
  return true;
}

}  // namespace vimo::zu::poc

namespace vimo::zu::decoder::poc {

// object_streams runs parallel to the decoder's objects: entry j names the audio stream of object
// j. It is cleared first, but a failure part-way can leave it partly filled.
vimo_ReturnCode_t configure_core(::vimo::zu::poc::Decoder& core, const CoreSettings& settings, const pxc::Table* table,
                                 std::vector<uint64_t>& object_streams) {
  object_streams.clear();
  const vimo_zu_schema_Config_t* config = settings.config;
  // The groups must not be empty, since the first one is read below for the update count.
  if (table == nullptr || config == nullptr || settings.groups.empty())
    return VIMO_FAIL(VIMO_RC_ERROR, "poc settings without a table, configuration or object groups");
  ::vimo::zu::poc::Configuration c;
  c.block_length = settings.frame_samples;
  c.sample_rate = settings.base_rate;
  c.full_rate = config->header.sample_rate;
  c.config = config;
  c.bed = settings.bed;
  c.variant = settings.variant;
  // The encoder rendered each group into the carrier with its presented
  // gain relative to the bed's; the objects come back without it, as the
  // renderer applies it.
  const std::vector<uint32_t> groups(settings.groups.begin(), settings.groups.end());
  const ProgramLocation location = ::vimo::zu::poc::locate_program(*config, settings.bed, groups);
  const std::optional<vimo_IntegralGain_t> bed_gain = reference_gain_of_bed(location, settings.bed, *config);
  if (!bed_gain) return VIMO_FAIL(VIMO_RC_ERROR, "poc bed reference gain missing from the program");
  for (uint32_t g : groups) {
    if (g >= config->data.object_groups.count)
      return VIMO_FAIL(VIMO_RC_ERROR, "poc object group index beyond the configuration's");
    const vimo_zu_schema_ObjectGroup_t& group = config->data.object_groups.data[g];
    const std::optional<vimo_IntegralGain_t> gain = reference_gain_of_object_group(location, g, *config);
    if (!gain) return VIMO_FAIL(VIMO_RC_ERROR, "poc object group reference gain missing from the program");
    const float factor = group_gain_relative_to_bed(*gain, *bed_gain);
    for (uint64_t j = 0; j < group.objects.count; ++j) {
      c.objects.push_back({g, j, factor});
      object_streams.push_back(group.objects.data[j].audio_stream_idx);
    }
  }
  if (object_streams.empty()) return VIMO_FAIL(VIMO_RC_ERROR, "poc element without any object stream");
  // Panning follows the objects' metadata updates within a block.
  const vimo_zu_schema_ObjectGroup_t& first = config->data.object_groups.data[groups.front()];
  // At least 1, because initialize refuses 0 and update_panning divides by it. One count serves
  // all objects.
  c.updates_per_block = static_cast<uint32_t>(std::max<uint64_t>(1, first.objects.data[0].positions.count));
  c.startup = settings.startup;
  return core.initialize(c, *table);
}

}  // namespace vimo::zu::decoder::poc
