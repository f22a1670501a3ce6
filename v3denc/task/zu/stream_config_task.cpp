/*
 * Builds the stream configuration that goes with each block of an encode. `configure` prepares a
 * base configuration once: names trimmed, the user extensions set aside, and a metadata builder
 * that the stage copies share through `state`. `append_jobs` then starts each block from a fresh
 * copy of that base, lets the builder apply the block's updates, and adds the extensions that are
 * due, the truncation, the main or supplemental flag and the stream switch. The shared countdown
 * and sequence advance with each block that gets that far, so blocks must be processed in stream
 * order. Free helpers supply the extension schedule, the values of two extensions and the
 * VimoCodec metadata.
 */
#include "v3denc/task/zu/stream_config_task.h"

#include <algorithm>
#include <cmath>
#include <ctime>

#include "comp/api/registry.h"
#include "comp/zu/schema/codec_metadata_builder.h"
#include "comp/zu/schema/gain_forms.h"
#include "core/io/naft/writer.h"
#include "core/std/debug_check.h"
#include "v3denc/core/vpm/access.h"
#include "v3denc/task/plan_description.h"
#include "v3denc/task/zu/access_unit_tasks.h"

namespace vimo::v3denc::v1::task::zu {

namespace {

// The length in milliseconds that a block is divided by to get its default subblock count in
// `configure`.
constexpr int64_t kMetadataSubblockMs = 5;
constexpr uint32_t kMaxMetadataSubblocks = 64;

}  // namespace

// `mktime` reads the fields as local time, so the origin is local midnight and the result depends
// on the process's time zone. Whole minutes are counted, rounded down: 150 seconds after the
// origin gives 2. A failed conversion or a time before the origin gives 0.
uint64_t minutes_since_2023(std::chrono::system_clock::time_point now) {
  std::tm start{};
  start.tm_year = 2023 - 1900;
  start.tm_mon = 0;
  start.tm_mday = 1;
  start.tm_isdst = 0;  // standard time
  const std::time_t origin = std::mktime(&start);
  if (origin == static_cast<std::time_t>(-1)) return 0;
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count();
  const int64_t difference = static_cast<int64_t>(seconds) - static_cast<int64_t>(origin);
  return difference <= 0 ? 0 : static_cast<uint64_t>(difference / 60);
}

// Spreads the extension kinds over the blocks of a second, each kind coming back once every
// `blocks_per_second` blocks. With 46 blocks per second, kind 2 is due at blocks 2, 48 and 94.
// With 1 block per second every kind is due in every block.
bool extension_due(uint64_t kind, int64_t block_index, uint64_t blocks_per_second) {
  if (blocks_per_second == 0 || blocks_per_second > INT64_MAX) return false;
  const auto bps = static_cast<int64_t>(blocks_per_second);
  // The second modulo keeps the phase non-negative for negative indices: with 46 blocks per
  // second, block -1 gives phase 45, not -1.
  const int64_t phase = ((block_index % bps) + bps) % bps;
  return phase == static_cast<int64_t>(kind % blocks_per_second);
}

// Packs the first four hex digits into 16 bits, first digit highest: "1a2b" gives 0x1a2b. The
// result is 0 if one of them is not a hex digit. A string shorter than four characters ends there
// too, since its terminator is not a digit, so nothing past it is read.
uint16_t git_hash_prefix(const char* build_id) {
  if (build_id == nullptr) return 0;
  uint32_t value = 0;
  for (int i = 0; i < 4; ++i) {
    const char c = build_id[i];
    uint32_t digit = 0;
    if (c >= '0' && c <= '9') {
      digit = static_cast<uint32_t>(c - '0');
    } else if (c >= 'a' && c <= 'f') {
      digit = static_cast<uint32_t>(c - 'a' + 10);
    } else if (c >= 'A' && c <= 'F') {
      digit = static_cast<uint32_t>(c - 'A' + 10);
    } else {
      return 0;
    }
    value = value << 4 | digit;
  }
  return static_cast<uint16_t>(value);
}

namespace {

// The secondary downmix gains travel on the channels of the smaller of a
// bed's two nested layouts.
bool apply_downmix_gains(const vimo_codec_v3_SecondaryGains_t& gains, ::vimo::zu::schema::ManagedConfig& config) {
  // Only a single bed with exactly two variants is accepted; anything else returns false before a
  // channel is touched.
  if (config.config.data.beds.count != 1) return false;
  auto* bed = config.channel_bed(0);
  if (bed == nullptr || bed->variants.count != 2) return false;
  const uint32_t a = bed->variants.data[0];
  const uint32_t b = bed->variants.data[1];
  uint32_t smaller = 0;
  // Each variant is a channel mask, and a mask is nested in the other when it has no bit outside
  // it. With a = 0011 and b = 1111, `a & ~b` is 0, so variant 0 is the smaller. Equal masks pick
  // variant 0, and masks that each have a bit of their own are refused.
  if ((a & ~b) == 0) {
    smaller = 0;
  } else if ((b & ~a) == 0) {
    smaller = 1;
  } else {
    return false;
  }
  for (auto& channel : bed->channels) {
    // Bit i of a channel's `variant_mask` marks it as part of variant i, so channels found only in
    // the larger layout keep their downmix as it was.
    if ((channel.variant_mask & (1u << smaller)) == 0) continue;
    const auto id = static_cast<uint32_t>(channel.id);
    // The id indexes the gains table, so it is checked first. Channels handled before a refused
    // one keep their new gains.
    if (id >= VIMO_CHANNEL_ID_COUNT) return false;
    const auto& gain = gains.gains[id];
    channel.downmix.valid = 1;
    // Clears the whole downmix value first, so that the secondary gain is the only part set
    // afterwards.
    channel.downmix.value = {};
    channel.downmix.value.secondary_gain.valid = 1;
    channel.downmix.value.secondary_gain.value =
        ::vimo::zu::gain_from_db(vimo_Gain_t{gain.minus_infinity != 0 ? 1 : 0, gain.value_in_dB});
  }
  return true;
}

// Overwrites the block's VimoMatic extension if it has one, else appends one. Only appending
// changes the header's extension count, which must match the list. It has to run after
// `add_extensions_`, which refuses a list that is not empty.
bool apply_matic(const vimo_codec_v3_metadata_PresetStrength_t& matic, ::vimo::zu::schema::ManagedConfig& config) {
  auto& list = config.config.data.extensions;
  for (auto& e : list) {
    if (e.tag != VIMO_ZU_USER_EXTENSION_VimoMatic) continue;
    e.vimo_matic = {matic.preset, matic.strength};
    return true;
  }
  // The old count is kept because it is the index of the new element once the list has grown.
  const uint64_t count = list.count;
  if (!::vimo::zu::schema::resize_elements32(list, count + 1, config.manager())) return false;
  list.data[count] = {};
  list.data[count].tag = VIMO_ZU_USER_EXTENSION_VimoMatic;
  list.data[count].vimo_matic = {matic.preset, matic.strength};
  config.config.header.nr_extensions = static_cast<uint32_t>(list.count);
  return true;
}

}  // namespace

// The steps run in a fixed order, gains, native content, then preset strength, and the first that
// does not apply stops those after it. What was already changed is not undone.
bool apply_codec_metadata(const vimo_codec_v3_MetadataUnitBlock_t& block, ::vimo::zu::schema::ManagedConfig& config) {
  if (block.secondary_downmix_gains.has_value() && !apply_downmix_gains(block.secondary_downmix_gains.value, config))
    return false;
  auto& programs = config.config.data.programs;
  if (programs.count != 1 || programs.data == nullptr) return false;
  programs.data[0].is_native_content = block.native_content != 0 ? 1 : 0;
  if (block.preset_strength.has_value() && !apply_matic(block.preset_strength.value, config)) return false;
  return true;
}

void StreamConfig::describe_gps_clamp(const ::vimo::vpm::v1::model::FloorLists& clamps, naft::Scope& scope) {
  naft::Scope s = scope.open_member("GPS.Clamp", true);
  describe_bed_variants(clamps.sasc_beds_dmx_gains, s, "sasc_beds_dmx_gains");
  describe_bed_variants(clamps.pcc_beds_dmx_gains, s, "pcc_beds_dmx_gains");
  describe_bed_variants(clamps.channel_gains, s, "channel_gains");
  for (const auto& program : clamps.programs) {
    naft::Scope p = s.open_member("Program", true);
    describe_ixs(StreamIxs(program.bed_ref_gains.begin(), program.bed_ref_gains.end()), p, "bed_ref_gains");
    describe_ixs(StreamIxs(program.object_group_ref_gains.begin(), program.object_group_ref_gains.end()), p,
                 "object_group_ref_gains");
  }
}

vimo_ReturnCode_t StreamConfig::configure(const Config_& config, const PortSet& ports) {
  if (!state || !bind_ranges(ports, block_range_, valid_range_))
    return VIMO_FAIL(VIMO_RC_ERROR, "no state, or block and valid ranges not bound");
  base_ = config.config;
  // A failed copy is reported by a flag on the copy, so the flag is tested after the assignment.
  if (base_.copy_failed()) return VIMO_FAIL(VIMO_RC_ERROR, "configuration not copied");
  updates_ = ports.bound<v1::vpm::UpdateBlock>(DataType::VpmUpdates);
  if (updates_ == nullptr) return VIMO_FAIL(VIMO_RC_ERROR, "no updates bound");
  // Codec metadata is optional: only an ambiguous binding fails, and `append_jobs` skips the step
  // without it.
  if (pick_any(ports, codec_metadata_) == Pick::Ambiguous)
    return VIMO_FAIL(VIMO_RC_ERROR, "codec metadata bound more than once");
  // The elements come with the encode's configuration; only the
  // extensions are rebuilt here.
  base_.clear_extensions();
  base_.config.header.nr_extensions = 0;
  if (config.metadata == nullptr) return VIMO_FAIL(VIMO_RC_ERROR, "no metadata given");
  metadata_ = config.metadata;
  maps_ = config.maps;

  // A countdown of 0 makes the next block a main block, so each `configure` with a period restarts
  // the cycle.
  if (config.abr_period) state->abr = {*config.abr_period, 0, true};
  // The sequence lives in the shared state, so only the first stage copy initialises it; the
  // others must not set it back.
  if (config.stream_switch.enabled && !state->sequence.is_valid()) {
    if (!state->sequence.init(config.stream_switch.a, config.stream_switch.b, config.stream_switch.x))
      return VIMO_FAIL(VIMO_RC_ERROR, "stream-switch sequence refused its values");
  }
  if (config.stream_switch.enabled && !state->sequence.is_valid())
    return VIMO_FAIL(VIMO_RC_ERROR, "stream-switch sequence not valid");

  const vimo_vpm_v1_ZuV1Encode_t* encode = v1::vpm::find_zu_v1_encode(*metadata_, config.encode_id);
  if (encode == nullptr) return VIMO_FAIL(VIMO_RC_ERROR, "encode not in the metadata");
  subblocks_ =
      std::min(::vimo::zu::subblock_count_for_duration(config.block_size, kMetadataSubblockMs, config.sample_rate),
               kMaxMetadataSubblocks);
  // A count given by the encode's metadata replaces the one derived from the block duration.
  if (encode->nr_metadata_subblocks.has_value()) subblocks_ = encode->nr_metadata_subblocks.value;

  const MapTables tables(maps_);
  if (!state->builder) {
    // The first stage copy configured builds the model; the others share it.
    state->builder.emplace();
    state->builder->set_loudness_enabled(!config.ignore_loudness);
    if (const auto rc = state->builder->build_block_metadata(base_.config, *metadata_, tables, false,
                                                             config.gain_clamps, state->lists.handle());
        rc != VIMO_RC_OK) {
      // The failure is taken before the reset destroys the builder. The reset matters because a
      // builder left in place would count as built for the next stage copy.
      failure_ = state->builder->failure();
      state->builder.reset();
      return rc;
    }
  }
  // Unlike the build, the bed mapping runs for every stage copy, because each has its own `base_`.
  // The shared lists point at this task's manager only for the call, and the target is cleared
  // before the result is examined, so a failure leaves no pointer to it behind.
  state->lists.set_target(&base_.manager());
  const auto rc = state->builder->map_bed_updates(*metadata_, base_.config, tables);
  state->lists.set_target(nullptr);
  if (rc != VIMO_RC_OK) {
    failure_ = state->builder->failure();
    return rc;
  }

  const vimo_vpm_v1_ZuV1InternalParameters_t* internal =
      encode->internal_parameters.has_value() ? &encode->internal_parameters.value : nullptr;
  set_names_(internal);

  // The user extensions.
  if (base_.config.header.sample_rate != config.sample_rate)
    return VIMO_FAIL(VIMO_RC_ERROR, "configuration sample rate differs from the encode's");
  VIMO_RETURN_IF_ERROR(grid_.set_block_size(config.block_size, config.alternating));
  // The slots are indexed by extension kind, 0 to 3, the same number that `extension_due` uses as
  // its phase.
  extensions_ = {};
  ::vimo::zu::schema::ManagedConfig scratch;
  if (!scratch.set_extensions(metadata_->vimo_matic, metadata_->vimo_headphones))
    return VIMO_FAIL(VIMO_RC_ERROR, "user extensions not set");
  for (const auto& e : scratch.config.data.extensions)
    if (e.tag <= VIMO_ZU_USER_EXTENSION_VimoHeadphones) extensions_[e.tag] = e;
  // An option counts as allowed when the internal parameters or the flag are absent; only a flag
  // present with value 0 turns it off.
  const auto allowed = [&](const vimo::Optional<vimo_bool_t> vimo_vpm_v1_ZuV1InternalParameters_t::*flag) {
    return internal == nullptr || !(internal->*flag).has_value() || (internal->*flag).value != 0;
  };
  if (allowed(&vimo_vpm_v1_ZuV1InternalParameters_t::add_encoder_details_to_vimo_extension)) {
    vimo_zu_user_Extension_t e{};
    e.tag = VIMO_ZU_USER_EXTENSION_VimoEncoderVersion;
    e.vimo_encoder_version = {2, 0, 15,
                              git_hash_prefix(config.build_hash ? config.build_hash : ::vimo::api::git_hash())};
    extensions_[2] = e;
  }
  if (allowed(&vimo_vpm_v1_ZuV1InternalParameters_t::add_encoding_date_time_to_vimo_extension)) {
    vimo_zu_user_Extension_t e{};
    e.tag = VIMO_ZU_USER_EXTENSION_VimoEncodingDateTime;
    // The clock is read once here, so all blocks of the encode carry the same time. A clock given
    // in the configuration takes the place of the system's.
    const uint64_t minutes = minutes_since_2023(config.clock ? config.clock() : std::chrono::system_clock::now());
    // The field holds 32 bits: past its range it stays at the largest value.
    e.vimo_encoding_date_time.minutes_since_2023 = static_cast<uint32_t>(std::min<uint64_t>(minutes, UINT32_MAX));
    extensions_[3] = e;
  }
  const uint64_t nominal = grid_.block_size();
  if (nominal == 0) return VIMO_FAIL(VIMO_RC_ERROR, "grid block size of 0");
  // Integer division: 48000 Hz with blocks of 1024 samples gives 46. Blocks longer than a second
  // would give 0, which `extension_due` treats as never due, hence the minimum of 1.
  blocks_per_second_ = config.sample_rate / nominal;
  if (blocks_per_second_ == 0) blocks_per_second_ = 1;

  output_ = base_;
  first_block_ = true;
  return output_.copy_failed() ? VIMO_RC_ERROR : VIMO_RC_OK;
}

void StreamConfig::set_names_(const vimo_vpm_v1_ZuV1InternalParameters_t* internal) {
  // The width of a name's text size: what the longest name set of the
  // metadata needs, or the encode's own setting. A setting too narrow for a
  // name is widened: every block would fail to write otherwise.
  uint32_t width = ::vimo::vpm::v1::max_name_text_sizes(*metadata_, 1, 1);
  // One name per element is kept unless the encode allows more; a setting of 0 still keeps one.
  uint64_t kept = 1;
  if (internal != nullptr && internal->names.has_value()) {
    width = std::max<uint32_t>(width, internal->names.value.max_txt_size_bw);
    kept = std::max<uint64_t>(internal->names.value.max_nr_names, 1);
  }
  auto& data = base_.config.data;
  uint64_t longest = 0;
  // Lowers the count without touching the storage, and measures only the names that remain, so a
  // dropped long name does not widen the field.
  const auto trim = [&](vimo::Vector<vimo_zu_schema_Name_t>& names) {
    names.count = std::min(names.count, kept);
    for (const auto& name : names) longest = std::max(longest, name.value.part.count);
  };
  for (auto& p : data.programs) trim(p.names);
  for (auto& b : data.beds) trim(b.names);
  for (auto& g : data.object_groups) trim(g.names);
  for (auto& g : data.switch_groups) trim(g.names);
  while (width < 63 && (uint64_t{1} << width) - 1 < longest) ++width;
  // A width of w bits holds sizes up to 2^w - 1: for a longest name of 300, a width of 8 (255)
  // grows to 9 (511).
  base_.config.header.txt_size_bw = width;
}

// Counts the due extensions first, so that the list is resized once, then fills it under the same
// condition; the two conditions must stay identical or the count and the list would disagree.
vimo_ReturnCode_t StreamConfig::add_extensions_() {
  int64_t index = 0;
  VIMO_RETURN_IF_ERROR(grid_.index_of(index, block_range_->start));
  auto& list = output_.config.data.extensions;
  // The list and its header count must both be empty, as `configure` left them in the base, since
  // the fill below writes from index 0.
  if (list.count != 0 || output_.config.header.nr_extensions != 0)
    return VIMO_FAIL(VIMO_RC_ERROR, "block configuration already holds extensions");
  uint64_t count = 0;
  // With all four kinds present and 46 blocks per second, blocks 0 to 3 carry one extension each,
  // blocks 4 to 45 none, and block 46 starts over.
  for (uint64_t k = 0; k < 4; ++k)
    if (extensions_[k] && extension_due(k, index, blocks_per_second_)) ++count;
  if (count == 0) return VIMO_RC_OK;
  if (!::vimo::zu::schema::resize_elements32(list, count, output_.manager()))
    return VIMO_FAIL(VIMO_RC_ERROR, "extension list not resized");
  uint64_t next = 0;
  for (uint64_t k = 0; k < 4; ++k)
    if (extensions_[k] && extension_due(k, index, blocks_per_second_)) list.data[next++] = *extensions_[k];
  output_.config.header.nr_extensions = static_cast<uint32_t>(count);
  return VIMO_RC_OK;
}

// Does its work at once and appends no job. The steps that can fail come before the countdown and
// the sequence advance, so a refused block moves neither.
vimo_ReturnCode_t StreamConfig::append_jobs(std::vector<async::Job>&, const PortSet&) {
  if (!state || block_range_ == nullptr || valid_range_ == nullptr)
    return VIMO_FAIL(VIMO_RC_ERROR, "not configured: no state or ranges");
  // Starting from the base drops everything the previous block added, such as its extensions and
  // its truncation.
  output_ = base_;
  if (output_.copy_failed()) return VIMO_FAIL(VIMO_RC_ERROR, "configuration not copied for the block");
  const int64_t length = block_range_->stop - block_range_->start;
  if (length <= 0 || length > UINT32_MAX) return VIMO_FAIL(VIMO_RC_ERROR, "block length not positive or past 32 bits");
  output_.set_time_range(*block_range_);
  VIMO_RETURN_IF_ERROR(output_.set_current_block_size(static_cast<uint32_t>(length)));

  // The block's metadata.
  if (updates_ == nullptr || !state->builder) return VIMO_FAIL(VIMO_RC_ERROR, "no updates or metadata builder");
  // The view below holds bare pointers into `flat_`, so it must not change until the builder is
  // done with the block.
  flat_.clear();
  for (uint64_t i = 0; i < updates_->size(); ++i) flat_.push_back((*updates_)[i]);
  const ::vimo::vpm::v1::model::UpdatesView view{flat_.data(), flat_.data() + flat_.size(), true};
  const MapTables tables(maps_);
  const ::vimo::vpm::v1::model::BlockRange range{block_range_->start, block_range_->stop};
  // This time the lists target the block's own output, and the target is again cleared on both
  // success and failure.
  state->lists.set_target(&output_.manager());
  vimo_ReturnCode_t rc = state->builder->apply_block(output_.config, view, range, subblocks_, tables);
  if (rc == VIMO_RC_OK) rc = state->builder->finish_block(output_.config, range, first_block_);
  state->lists.set_target(nullptr);
  if (rc != VIMO_RC_OK) {
    failure_ = state->builder->failure();
    return VIMO_FAIL(VIMO_RC_ERROR, "metadata builder refused the block's updates");
  }
  // Cleared only after the builder succeeded, so a refused first block leaves the next one still
  // marked as first.
  first_block_ = false;

  VIMO_RETURN_IF_ERROR(add_extensions_());

  // Truncation of a block with less valid input.
  if (valid_range_->start != block_range_->start) return VIMO_FAIL(VIMO_RC_ERROR, "valid range starts after the block");
  // Both ranges start together, so missing input is always at the end: 600 valid samples in a
  // block of 1024 write 600. A full block leaves the field as the base has it.
  const int64_t valid = valid_range_->stop - valid_range_->start;
  if (valid > 0 && valid < length) {
    output_.config.header.truncated_block_size.valid = 1;
    output_.config.header.truncated_block_size.value = static_cast<uint16_t>(valid);
  }

  // Main and supplemental blocks.
  auto& abr = state->abr;
  if (abr.set) {
    output_.config.header.is_supplemental_abr_block = abr.countdown != 0 ? 1 : 0;
    // With a period of 4 the countdown runs 0, 3, 2, 1, 0: one main block, three supplemental
    // ones, then a main block again. Periods of 0 and 1 make every block a main block.
    abr.countdown = abr.countdown == 0 ? (abr.period > 0 ? abr.period - 1 : 0) : abr.countdown - 1;
  }

  if (state->sequence.is_valid()) {
    output_.config.header.stream_switch.valid = 1;
    // The value is written before the sequence advances, so the first block carries the starting
    // x.
    output_.config.header.stream_switch.value = state->sequence.x;
    (void)state->sequence.next();
  }

  // The VimoCodec unit metadata of the block: a step that does not apply
  // leaves the rest undone without failing the block.
  if (codec_metadata_ != nullptr) (void)apply_codec_metadata(*codec_metadata_, output_);
  return VIMO_RC_OK;
}

}  // namespace vimo::v3denc::v1::task::zu
