/*
 * Turns the encodes of a configured block into a list of encode plans, in two stages. The
 * sample-rate check works on the config in place and writes the resolved rate, and in one mode the
 * block size, back into the Zu encodes. The run stage then gathers encodes by ID into one map per
 * kind and appends a plan for each to the result. It rejects a Zu encode that still lacks a rate
 * or block size, so the check has to come first when the config leaves the rate out. Zu encodes
 * are also compared with each other, because they share one reference grid and one stream-switch
 * list.
 */
#include "v3denc/encoder/init.h"

#include <algorithm>

#include "comp/base/zu/block_size.h"
#include "comp/codec/layouts.h"
#include "comp/zu/schema/managed_config.h"
#include "comp/zu/stream_switch_sequence.h"
#include "v3denc/core/profile/profile_dir.h"
#include "v3denc/encode/zu/concurrent_configure.h"
#include "v3denc/encode/zu/encode_group.h"

namespace vimo::v3denc::v1::encoder {

namespace {

constexpr auto kError = vimo_v3denc_v1_parameter_MessageType_Error;

void send_rate_error(const msg::Sender& sender, uint64_t input_rate, uint32_t id, uint64_t rate) {
  sender.send(kError, std::nullopt, VIMO_V3DENC_V1_RC_INVALID_SAMPLE_RATE,
              "Sample rate of an encode should either be equal to the sample rate of the input audio or 1/2nd or "
              "1/4th the sample rate of the input audio (input audio sample rate = ",
              input_rate, "; encode (ID = ", id, ") sample rate = ", rate, ")");
}

// I, I/2 or I/4.
bool is_input_fraction(uint64_t input_rate, uint64_t rate) {
  // The zero test has to come first, as the modulus would otherwise divide by zero. With an input
  // of 48000, a rate of 24000 gives ratio 2 and passes, while 16000 divides evenly but gives ratio
  // 3 and fails.
  if (rate == 0 || input_rate % rate != 0) return false;
  const uint64_t ratio = input_rate / rate;
  return ratio == 1 || ratio == 2 || ratio == 4;
}

bool is_lossy_block_size(uint64_t rate, uint64_t block, bool alternating) {
  return encode::zu::is_valid_block_size(rate, block, alternating);
}

// Explicit data wins over the random setting, and only that case writes to data. Generation is the
// default: it is switched off only by a random setting that is present and zero, not by one that
// is absent.
uint8_t stream_switch_mode(const vimo_vpm_v1_ZuV1Encode_t& encode, StreamSwitchData& data) {
  const auto& setting = encode.stream_switch;
  if (setting.data.has_value()) {
    data = {setting.data.value.a, setting.data.value.b, setting.data.value.n};
    return Init::kExplicit;
  }
  if (setting.random.has_value() && setting.random.value == 0) return Init::kDisabled;
  return Init::kGenerated;
}

}  // namespace

// Stops at the first encode that fails, so Zu encodes earlier in the list may already have been
// rewritten when an error comes back. An encode with any tag not handled here is an error.
vimo_ReturnCode_t Init::check_sample_rates_(const msg::Sender& sender, uint64_t input_rate, vimo_vpm_v1_Block_t& block,
                                            uint32_t zu_encoder) {
  for (auto& encode : block.config.encodes) {
    auto& parameters = encode.parameters;
    switch (parameters.tag) {
      case VIMO_VPM_V1_ENCODE_PARAMETERS_VIMO_CODEC_V3:
      case VIMO_VPM_V1_ENCODE_PARAMETERS_VIMO_HEADPHONES_V2: {
        const auto& rate = parameters.tag == VIMO_VPM_V1_ENCODE_PARAMETERS_VIMO_CODEC_V3 ? parameters.vcv3.sample_rate
                                                                                         : parameters.vhpv2.sample_rate;
        // A missing rate is accepted here and left unset; the plan builders later fall back to the
        // input rate.
        if (rate.has_value() && !is_input_fraction(input_rate, rate.value)) {
          send_rate_error(sender, input_rate, encode.id, rate.value);
          return VIMO_V3DENC_V1_RC_INVALID_SAMPLE_RATE;
        }
        break;
      }
      case VIMO_VPM_V1_ENCODE_PARAMETERS_VIMO_ZU_V1: {
        auto& zu = parameters.vzuv1;
        // With a non-zero encoder choice no resampling is allowed: a given rate must equal the
        // input rate, and a missing one is filled in with it. Only choice 0 goes through the full
        // derivation of rate and block size.
        if (zu_encoder != 0) {
          if (zu.sample_rate.has_value() && zu.sample_rate.value != input_rate) return VIMO_RC_ERROR;
          zu.sample_rate = {1, static_cast<uint32_t>(input_rate)};
        } else {
          VIMO_RETURN_IF_ERROR(check_zu_sample_rate_(sender, encode.id, zu, input_rate, block.config));
        }
        break;
      }
      default:
        return VIMO_RC_ERROR;
    }
  }
  return VIMO_RC_OK;
}

// Settles the rate first, then the block size at that rate, then tests that block size against
// each group's coding type. The encode is written only after every test has passed, so a rejected
// encode keeps its original values.
vimo_ReturnCode_t Init::check_zu_sample_rate_(const msg::Sender& sender, uint32_t id, vimo_vpm_v1_ZuV1Encode_t& encode,
                                              uint64_t input_rate, const vimo_vpm_v1_Config_t& config) {
  const bool rate_set = encode.sample_rate.has_value();
  const uint64_t set_rate = encode.sample_rate.value;
  if (rate_set && !is_input_fraction(input_rate, set_rate)) {
    send_rate_error(sender, input_rate, id, set_rate);
    return VIMO_V3DENC_V1_RC_INVALID_SAMPLE_RATE;
  }
  if (encode.encode_groups.empty()) return VIMO_RC_ERROR;

  // The smallest divisor among the groups wins, because the group that needs the highest rate
  // limits how far the whole encode can be downsampled. For input 48000 and divisors 4 and 2, g is
  // 2 and the rate becomes 24000.
  uint64_t g = 4;
  for (const auto& group : encode.encode_groups)
    g = std::min(g, vpm::coding_rate_divisor(group.waveform_coding_type, input_rate));
  if (input_rate % g != 0) return VIMO_V3DENC_V1_RC_INVALID_SAMPLE_RATE;
  uint64_t rate = input_rate / g;
  if (rate_set) {
    // The derived rate is a ceiling for a rate set by the user. With a ceiling of 24000, a set
    // rate of 48000 is refused, while 12000 is accepted and replaces it.
    if (set_rate > rate) {
      sender.send(kError, std::nullopt, VIMO_V3DENC_V1_RC_INVALID_SAMPLE_RATE,
                  "The sample rate specified for VimoZu encode with ID ", id, " is set to ", set_rate,
                  ", but needs to be <= ", rate, "Hz.");
      return VIMO_V3DENC_V1_RC_INVALID_SAMPLE_RATE;
    }
    rate = set_rate;
  }

  // A group that codes with VimoCodec from a bed that is already VimoCodec coded must stay at the
  // input rate, so this test needs the final rate. One such reference is enough to bind the group.
  for (const auto& group : encode.encode_groups) {
    bool coded_input = false;
    for (const auto& reference : group.references)
      if (vpm::is_vc_coded_bed_reference(reference, config)) {
        coded_input = true;
        break;
      }
    if (coded_input && group.waveform_coding_type == VIMO_VPM_V1_ZU_V1_WAVEFORM_CODING_TYPE_VIMO_CODEC &&
        rate != input_rate) {
      sender.send(kError, std::nullopt, VIMO_V3DENC_V1_RC_INVALID_SAMPLE_RATE,
                  "In the case of VimoCodec Encoded input and waveform_coding_type VimoCodec, the sample rate of an "
                  "VimoZu encode should be equal to the sample rate of the VimoCodec encoded input audio. VimoZu "
                  "encode sample rate: ",
                  rate, "Hz, VC encoded input bed sample rate: ", input_rate, "Hz.");
      return VIMO_V3DENC_V1_RC_INVALID_SAMPLE_RATE;
    }
  }

  if (!encode.block_size.has_value()) return VIMO_RC_ERROR;
  const uint64_t block = encode.block_size.value;
  const bool alternating = encode.is_block_size_alternating != 0;
  // Completes the "a" that ends the preceding message text, giving "an alternating block size" or
  // "a block size".
  const char* article = alternating ? "n alternating " : " ";
  uint64_t coded_block = block;
  // Without a set rate, the block size counts samples at the input rate and has to shrink with the
  // rate to keep its duration: 2048 samples at 48000 become 1024 at 24000. With a set rate, it is
  // taken as already counted at that rate and stays unchanged.
  if (!rate_set) {
    const uint64_t factor = input_rate / rate;
    if (alternating && factor != 1) {
      sender.send(kError, std::nullopt, VIMO_V3DENC_V1_RC_INVALID_BLOCK_SIZE, "VimoZu encode with ID ", id,
                  " needs to do internal resampling, which is not allowed for an alternating block size.");
      return VIMO_V3DENC_V1_RC_INVALID_BLOCK_SIZE;
    }
    if (block % factor != 0) {
      sender.send(kError, std::nullopt, VIMO_V3DENC_V1_RC_INVALID_BLOCK_SIZE, "VimoZu encode with ID ", id,
                  " needs to do internal resampling with a factor ", factor, ". A block size of ", block,
                  " is not divisible by this factor.");
      return VIMO_V3DENC_V1_RC_INVALID_BLOCK_SIZE;
    }
    coded_block = block / factor;
    // The range test comes before the cast, which would otherwise cut a large value down to 32
    // bits and could make it look like a valid size.
    if (coded_block > UINT32_MAX ||
        ::vimo::zu::schema::block_size_to_id(static_cast<uint32_t>(coded_block), alternating) ==
            ::vimo::zu::schema::kNoBlockSizeId) {
      sender.send(kError, std::nullopt, VIMO_V3DENC_V1_RC_INVALID_BLOCK_SIZE, "VimoZu encode with ID ", id,
                  " will encode at sample rate ", rate, "Hz and a", article, "block size of ", coded_block,
                  " samples. This is not a valid block size.");
      return VIMO_V3DENC_V1_RC_INVALID_BLOCK_SIZE;
    }
  }

  // Both coding types are tested against the coded block size, not the configured one, since that
  // is what the encoder will process after any resampling.
  for (const auto& group : encode.encode_groups) {
    if (group.waveform_coding_type == VIMO_VPM_V1_ZU_V1_WAVEFORM_CODING_TYPE_LOSSY &&
        !is_lossy_block_size(rate, coded_block, alternating)) {
      sender.send(kError, std::nullopt, VIMO_V3DENC_V1_RC_INVALID_BLOCK_SIZE, "VimoZu encode with ID ", id,
                  " will encode at sample rate ", rate, " and a", article, "block size of ", coded_block,
                  " samples, and includes lossy encoding. This block size is not supported by lossy encoding at this "
                  "sample rate.");
      return VIMO_V3DENC_V1_RC_INVALID_BLOCK_SIZE;
    }
    if (group.waveform_coding_type == VIMO_VPM_V1_ZU_V1_WAVEFORM_CODING_TYPE_VIMO_CODEC) {
      if (alternating) {
        sender.send(kError, std::nullopt, VIMO_V3DENC_V1_RC_INVALID_BLOCK_SIZE, "VimoZu encode with ID ", id,
                    " will do an VimoCodec encode. Alternating block sizes are not supported.");
        return VIMO_V3DENC_V1_RC_INVALID_BLOCK_SIZE;
      }
      if (coded_block > UINT32_MAX || !::vimo::codec::v3::is_supported_block_size(static_cast<uint32_t>(coded_block))) {
        sender.send(kError, std::nullopt, VIMO_V3DENC_V1_RC_INVALID_BLOCK_SIZE, "VimoZu encode with ID ", id,
                    " will do an VimoCodec encode. A block size of ", coded_block, " samples is not supported.");
        return VIMO_V3DENC_V1_RC_INVALID_BLOCK_SIZE;
      }
    }
  }

  // Both values are written together because the block size is only meaningful at its rate. As the
  // rate is now set, a further pass over the same encode does not divide the block size again.
  encode.block_size = {1, static_cast<uint32_t>(coded_block)};
  encode.sample_rate = {1, static_cast<uint32_t>(rate)};
  return VIMO_RC_OK;
}

Init::Init(Result& result, vpm::BlockView view, uint64_t sample_rate, uint64_t bit_depth, const Options& options)
    : sender_(result.sender),
      result_(result),
      view_(view),
      sample_rate_(sample_rate),
      bit_depth_(bit_depth),
      options_(options) {}

// Each call works on a fresh Init, so the encode maps start out empty and nothing is carried over
// from an earlier run.
vimo_ReturnCode_t Init::run(Result& result, vpm::BlockView view, uint64_t sample_rate, uint64_t bit_depth,
                            const Options& options) {
  Init init(result, view, sample_rate, bit_depth, options);
  return init.run_();
}

// The null test on the config guards the later steps, which dereference it without asking again.
// Collection must come before the builders, as they only walk the maps it fills. Plans end up in
// the order test, Zu, codec, headphones.
vimo_ReturnCode_t Init::run_() {
  reset_result_();
  if (view_.config() == nullptr) return VIMO_RC_ERROR;
  VIMO_RETURN_IF_ERROR(collect_encodes_from_vpm_());
  VIMO_RETURN_IF_ERROR(build_test_plans_());
  VIMO_RETURN_IF_ERROR(build_zu_plans_());
  VIMO_RETURN_IF_ERROR(build_vc_plans_());
  return build_hp_plans_();
}

// Drops only the plans. The sender and the stream-switch source in the same result are inputs to
// this run and have to stay.
void Init::reset_result_() { result_.plans.clear(); }

// In test mode a single entry under ID 0 is stored and the config's encodes are not collected, so
// the other builders find empty maps and add nothing. Otherwise the maps refer to encodes inside
// the config, which must stay alive and in place while plans are built.
vimo_ReturnCode_t Init::collect_encodes_from_vpm_() {
  if (options_.test) {
    tests_[0] = *options_.test;
    return VIMO_RC_OK;
  }
  const auto& config = *view_.config();
  auto collect = [](auto& map) {
    // The callback reports false when the ID is already in the map, so a duplicate does not
    // silently replace or hide an encode.
    return [&map](const auto& found) { return map.emplace(*found.id, found.encode).second; };
  };
  if (!vpm::for_each_zu_v1_encode(config, {}, collect(zu_)) ||
      !vpm::for_each_vimo_codec_v3_encode(config, {}, collect(vc_)) ||
      !vpm::for_each_vimo_headphones_v2_encode(config, {}, collect(hp_)))
    return VIMO_RC_ERROR;
  if (hp_.size() > 1) return VIMO_V3DENC_V1_RC_ONLY_ONE_VIMO_HP_RENDER_SUPPORTED;
  return VIMO_RC_OK;
}

// Sets the fields common to every kind of plan. The caller still has to choose the kind and
// whether the plan delivers data or audio.
encode::Plan Init::new_plan_(uint64_t id, const time::BlockGridConfig& grid) const {
  encode::Plan plan;
  plan.id = id;
  plan.grid = time::BlockGrid(sender_, grid);
  plan.bit_depth = bit_depth_;
  plan.dot_plan = options_.dot_plan;
  plan.real_time = options_.real_time;
  return plan;
}

vimo_ReturnCode_t Init::build_test_plans_() {
  for (const auto& [id, settings] : tests_) {
    encode::Plan plan = new_plan_(id, {256, sample_rate_, false, 0});
    plan.kind = settings;
    plan.delivers_data = true;
    result_.plans.push_back(std::move(plan));
  }
  return VIMO_RC_OK;
}

// Checks that all Zu encodes can switch between each other and gathers their shared timing. Every
// block duration must be a whole multiple of the shortest and fit a whole number of times into the
// longest. Comparing with these two extremes is enough as they move: a new shortest that divides
// the old one also divides everything that was a multiple of it.
vimo_ReturnCode_t Init::check_block_sizes_(ZuTiming& timing) {
  bool first = true;
  for (const auto& [id, encode] : zu_) {
    if (!encode->sample_rate.has_value() || !encode->block_size.has_value()) return VIMO_RC_ERROR;
    // An empty block would make every duration comparison meaningless.
    if (encode->sample_rate.value == 0 || encode->block_size.value == 0) return VIMO_V3DENC_V1_RC_INVALID_BLOCK_SIZE;
    const time::Duration d{encode->block_size.value, encode->sample_rate.value};
    const bool alternating = encode->is_block_size_alternating != 0;
    StreamSwitchData data;
    const uint8_t mode = stream_switch_mode(*encode, data);
    // The first encode sets the baseline for all fields, so the later comparisons never read an
    // unset duration.
    if (first) {
      first = false;
      timing.highest_rate = d.sample_rate;
      timing.shortest = timing.longest = d;
      timing.alternating = alternating;
      timing.mode = mode;
      timing.data = data;
      continue;
    }
    // One stream-switch list serves all Zu encodes, so they must agree on the mode, and on the
    // data too when it is explicit. In the other modes data keeps its default and is not compared.
    if (mode != timing.mode || (mode == kExplicit && data != timing.data)) return VIMO_RC_ERROR;
    if (alternating != timing.alternating) return VIMO_V3DENC_V1_RC_INCOMPATIBLE_IS_ALTERNATING;
    // Alternating encodes must match exactly in rate and duration, so the extremes and the highest
    // rate cannot change and the multiple tests below are not needed.
    if (alternating) {
      if (d.sample_rate != timing.highest_rate || !time::is_same_length(d, timing.shortest) ||
          !time::is_same_length(d, timing.longest))
        return VIMO_V3DENC_V1_RC_INCOMPATIBLE_IS_ALTERNATING;
      continue;
    }
    timing.highest_rate = std::max(timing.highest_rate, d.sample_rate);
    // Holds the duration that clashes with the current one, for the message. At 48000, after 1024
    // and 6144, a block of 4096 is a multiple of 1024 but does not divide 6144, so the longest is
    // reported. An extreme is replaced only when no clash was found.
    std::optional<time::Duration> other;
    if (time::is_shorter(d, timing.shortest)) {
      if (!time::is_whole_multiple(timing.shortest, d)) other = timing.shortest;
      if (!other) timing.shortest = d;
    } else if (time::is_shorter(timing.longest, d)) {
      if (!time::is_whole_multiple(d, timing.longest)) other = timing.longest;
      if (!other) timing.longest = d;
    } else if (!time::is_whole_multiple(d, timing.shortest)) {
      other = timing.shortest;
    } else if (!time::is_whole_multiple(timing.longest, d)) {
      other = timing.longest;
    }
    if (other) {
      sender_.send(kError, std::nullopt, VIMO_V3DENC_V1_RC_INCOMPATIBLE_ABR_BLOCK_SIZES, "Encode id: ", uint64_t{id},
                   " has a block_size/sample_rate that is not compatible with another encode's block_size/sample "
                   "rate, current: ",
                   d, ", other: ", *other);
      return VIMO_V3DENC_V1_RC_INCOMPATIBLE_ABR_BLOCK_SIZES;
    }
  }
  return VIMO_RC_OK;
}

// Entry k serves blocks 2^k times the shortest; only the entries a lookup
// can reach are made (floor(log2 count) + 1), each the previous one's
// two-steps-at-once sequence.
vimo_ReturnCode_t Init::stream_switch_list_(const ZuTiming& timing, uint64_t count,
                                            std::vector<StreamSwitchData>& list) {
  // Counts the powers of two up to count: for count 4 the loop stops at 3 entries, serving blocks
  // of 1, 2 and 4 times the shortest. The cap of 63 keeps the shift within the width of the type.
  uint64_t entries = 1;
  while ((uint64_t{1} << entries) <= count && entries < 63) ++entries;

  // Builds the whole list from one seed or leaves it empty. The refused flag tells the two
  // failures apart: it stays false when the seed itself is rejected, and turns true when a later
  // squaring step fails.
  auto build = [&](const StreamSwitchData& seed, bool& refused) {
    list.clear();
    refused = false;
    ::vimo::zu::StreamSwitchSequence sequence;
    if (!sequence.init(seed.a, seed.b, seed.n)) return false;
    list.push_back({sequence.a, sequence.b, sequence.x});
    while (list.size() < entries) {
      if (!sequence.squared(false)) {
        refused = true;
        list.clear();
        return false;
      }
      list.push_back({sequence.a, sequence.b, sequence.x});
    }
    return true;
  };

  bool refused = false;
  // Explicit data gets a single attempt, since another draw would not be what the config asked
  // for. Disabled mode succeeds with an empty list, which later leaves every plan without
  // stream-switch data.
  if (timing.mode == kExplicit) return build(timing.data, refused) ? VIMO_RC_OK : VIMO_RC_ERROR;
  if (timing.mode == kDisabled) return VIMO_RC_OK;
  if (!result_.stream_switch_source) return VIMO_RC_ERROR;
  // Only a refused squaring step is worth another draw; a seed that fails to initialise ends the
  // search at once. The limit on draws keeps a source that never yields a usable seed from looping
  // forever.
  for (int draw = 0; draw < kMaxStreamSwitchDraws; ++draw) {
    if (build(result_.stream_switch_source(), refused)) return VIMO_RC_OK;
    if (!refused) return VIMO_RC_ERROR;
  }
  sender_.send(kError, std::nullopt, VIMO_RC_ERROR, "No usable stream-switch data was found in ",
               uint64_t{kMaxStreamSwitchDraws}, " draws.");
  return VIMO_RC_ERROR;
}

// Returns nothing when profiling is off or the folder is not accepted. The latter only sends a
// warning, so the encode itself still goes ahead.
std::optional<std::string> Init::profile_dir_of_(uint32_t id, const vimo_vpm_v1_ZuV1Encode_t& encode) const {
  if (!encode.internal_parameters.has_value() || encode.internal_parameters.value.profile == 0) return std::nullopt;
  const char* requested = encode.internal_parameters.value.profile_dir;
  // A null pointer is mapped to an empty string first, because a std::string must not be
  // constructed from null.
  const std::string text = requested != nullptr ? requested : "";
  auto resolved = profile::resolve_profile_dir(options_.profiling_dir, text);
  if (!resolved)
    sender_.send(vimo_v3denc_v1_parameter_MessageType_Warning, std::nullopt, std::nullopt,
                 "Profiling of VimoZu encode with ID ", uint64_t{id},
                 " stays off: its profile_dir must be a relative path without \"..\" inside the profiling folder.");
  return resolved;
}

vimo_ReturnCode_t Init::build_zu_plans_() {
  if (zu_.empty()) return VIMO_RC_OK;
  ZuTiming timing;
  VIMO_RETURN_IF_ERROR(check_block_sizes_(timing));

  // Expresses the longest block in samples at the highest rate, so all encodes share one reference
  // grid. If the longest is 2048 samples at 24000 and the highest rate is 48000, the reference
  // size is 4096.
  const uint64_t reference_size = timing.longest.sample_count * timing.highest_rate / timing.longest.sample_rate;
  const time::BlockGridConfig reference{reference_size, timing.highest_rate, timing.alternating, 0};
  // The longest duration divided by the shortest, multiplied out so that only one integer division
  // is needed. For 1024 and 4096 samples, both at 48000, it is 4.
  const uint64_t count = (timing.shortest.sample_rate * timing.longest.sample_count) /
                         (timing.shortest.sample_count * timing.longest.sample_rate);

  std::vector<StreamSwitchData> list;
  VIMO_RETURN_IF_ERROR(stream_switch_list_(timing, count, list));

  const auto& config = *view_.config();
  for (const auto& [id, encode] : zu_) {
    if (!encode->sample_rate.has_value() || !encode->block_size.has_value()) return VIMO_RC_ERROR;
    std::optional<StreamSwitchData> stream_switch;
    uint64_t block = encode->block_size.value;
    uint64_t rate = encode->sample_rate.value;
    // Halves the block duration until it equals the shortest; the number of halvings is the list
    // index. With a shortest of 1024 and a block of 4096 at the same rate, the match comes at k =
    // 2. An odd sample count cannot be halved exactly, so the rate is doubled instead. A duration
    // that is not a power of two times the shortest finds no match and leaves the value empty.
    for (size_t k = 0; k < list.size(); ++k) {
      // Compares the two durations by cross multiplication, which avoids the rounding of an
      // integer division.
      if (block * timing.shortest.sample_rate == rate * timing.shortest.sample_count) {
        stream_switch = list[k];
        break;
      }
      if (block % 2 == 0)
        block /= 2;
      else
        rate *= 2;
    }

    encode::Plan plan =
        new_plan_(id, {encode->block_size.value, encode->sample_rate.value, encode->is_block_size_alternating != 0, 0});
    plan.delivers_data = true;
    plan.reference_grid = time::BlockGrid(sender_, reference);
    plan.profile_dir = profile_dir_of_(id, *encode);
    plan.stream_switch = stream_switch;

    if (options_.zu_encoder == nullptr) return VIMO_RC_ERROR;
    // The choice must agree with the one given to the sample-rate check, where 0 also selects the
    // path that may resample. The payload is moved into the plan before the helpers run, since
    // they work on the plan as a whole.
    if (*options_.zu_encoder == 0) {
      encode::Plan::ZuConcurrent payload;
      payload.sender = sender_;
      payload.view = view_;
      payload.config = std::make_shared<::vimo::zu::schema::ManagedConfig>();
      plan.kind = std::move(payload);
      VIMO_RETURN_IF_ERROR(encode::zu::configure_concurrent(plan, config, id, sender_));
    } else if (*options_.zu_encoder == 1) {
      encode::Plan::ZuWhole payload;
      if (!payload.block.assign(*view_.block)) return VIMO_RC_ERROR;
      plan.kind = std::move(payload);
      std::vector<uint64_t> sources;
      for (const auto& source : config.sources) sources.push_back(source.id);
      VIMO_RETURN_IF_ERROR(encode::zu::add_element_id_entry(plan, sources));
      encode::zu::request_source_input(plan, config);
    } else {
      return VIMO_RC_ERROR;
    }
    result_.plans.push_back(std::move(plan));
  }
  return VIMO_RC_OK;
}

vimo_ReturnCode_t Init::build_vc_plans_() {
  const auto& config = *view_.config();
  for (const auto& [id, encode] : vc_) {
    if (!encode->block_size.has_value()) return VIMO_RC_ERROR;
    // Falls back to the input rate, because the earlier check leaves a missing codec rate unset.
    const uint64_t rate = encode->sample_rate.has_value() ? encode->sample_rate.value : sample_rate_;
    encode::Plan plan = new_plan_(id, {encode->block_size.value, rate, false, 0});
    plan.kind = encode::Plan::VimoCodec{view_};
    plan.delivers_audio = true;
    VIMO_RETURN_IF_ERROR(plan.add_sources_entry(config));
    // The back-end reads each source's written channel under its own index.
    encode::zu::request_source_input(plan, config);
    result_.plans.push_back(std::move(plan));
  }
  return VIMO_RC_OK;
}

// The block is 256 samples at the input rate and is scaled down with the rate to keep its
// duration. For input 48000 and a rate of 24000 the factor is 2, giving 128 samples. Collection
// has already limited the map to one entry.
vimo_ReturnCode_t Init::build_hp_plans_() {
  const auto& config = *view_.config();
  for (const auto& [id, encode] : hp_) {
    uint64_t factor = 1;
    if (encode->sample_rate.has_value()) {
      if (encode->sample_rate.value == 0 || sample_rate_ % encode->sample_rate.value != 0) return VIMO_RC_ERROR;
      factor = sample_rate_ / encode->sample_rate.value;
    }
    // An input rate of zero yields factor 0, which must be caught before it is used as a divisor.
    // The second test keeps the block size a whole number of samples.
    if (factor == 0 || 256 % factor != 0) return VIMO_RC_ERROR;
    const uint64_t rate = encode->sample_rate.has_value() ? encode->sample_rate.value : sample_rate_;
    encode::Plan plan = new_plan_(id, {256 / factor, rate, false, 0});
    encode::Plan::Headphones payload;
    if (!payload.block.assign(*view_.block)) return VIMO_RC_ERROR;
    plan.kind = std::move(payload);
    plan.delivers_audio = true;
    // The helper reports problems in two ways: an error code is passed straight on, while this
    // flag marks a render that names something unusable, which also gets a message with the ID.
    bool failed = false;
    VIMO_RETURN_IF_ERROR(encode::zu::add_carrier_group_entry(plan, config, id, failed));
    if (failed) {
      sender_.send(kError, std::nullopt, VIMO_RC_ERROR, "The headphone render with ID ", uint64_t{id},
                   " names a programme, bed or source that cannot be rendered.");
      return VIMO_RC_ERROR;
    }
    result_.plans.push_back(std::move(plan));
  }
  return VIMO_RC_OK;
}

}  // namespace vimo::v3denc::v1::encoder
