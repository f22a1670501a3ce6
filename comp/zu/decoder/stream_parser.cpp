/*
 * Turns a byte stream into decoded units, handed to a callback. feed() passes bytes to the frame
 * parser, which calls back for a payload buffer, then when the packet is complete or something
 * went wrong. A configuration opens or extends the pending unit, audio packets attach to its
 * latest configuration, and a sync packet marks it complete. Delivery happens at the end of
 * feed(), before the next configuration or on lost sync. An error is delivered through the same
 * callback and discards the pending unit. initialize() must run before feed(), as it installs the
 * callbacks.
 */
#include "comp/zu/decoder/stream_parser.h"

#include <cstring>

#include "core/std/debug_check.h"

namespace vimo::zu::decoder {

namespace {

constexpr uint32_t kConfigPacket = 1;
constexpr uint32_t kAudioPacket = 2;
constexpr uint32_t kSyncPacket = 3;

}  // namespace

// Returns 0 if continuity broke at any configuration, otherwise the outcome of the last one: 1 for
// continuous, 2 for undecided. A unit without configurations gives 2.
uint32_t ContinuityTracker::check(const DecodedUnit& unit) {
  uint32_t status = 2;
  bool broken = false;
  for (const auto& config : unit.configs) {
    const auto& switch_value = config.entry.config.header.stream_switch;
    uint32_t entry = 2;
    if (active_) {
      if (switch_value.has_value()) {
        const uint32_t reply = sequence_.observe(switch_value.value);
        if (reply == SequenceTracker::kContinuous) {
          entry = 1;
        } else if (grace_ > 0) {
          --grace_;
          entry = 1;
        } else {
          entry = reply == SequenceTracker::kJumped ? 0 : 2;
        }
      } else {
        // A stream that stops carrying switch values ends the tracking; the next value starts a
        // new sequence.
        active_ = false;
        entry = 0;
      }
    } else if (switch_value.has_value()) {
      sequence_ = SequenceTracker{};
      active_ = true;
      sequence_.observe(switch_value.value);
      // The first value has nothing to continue from, so it is reported as a break.
      entry = 0;
    }
    if (previous_) {
      // No offset means no ratio of lengths or of rates, and so no
      // compatibility either.
      const auto offset = previous_->offset(unit.info);
      if (!offset) {
        active_ = false;
        entry = 0;
      } else if (offset && *offset != 0 && active_) {
        // Units of different length advance the sequence by different steps, so it has to be moved
        // to the new grid before the next value is observed. If that cannot be done, tracking
        // starts afresh.
        if (sequence_.regrid(*offset)) {
          if (entry == 1) grace_ = 2;
        } else {
          active_ = false;
          entry = 0;
        }
      }
    }
    // Set inside the loop, so later configurations compare the unit with itself and a length
    // change against the preceding unit is applied once.
    previous_ = unit.info;
    broken = broken || entry == 0;
    status = entry;
  }
  return broken ? 0 : status;
}

vimo_ReturnCode_t StreamParser::initialize(uint32_t supported_profile, ResultCallback on_result, bool single_unit) {
  config_parser_.reset(supported_profile);
  sync_packet_.reset();
  single_unit_ = single_unit;
  on_result_ = std::move(on_result);
  // The three callbacks keep a raw pointer to this parser, which therefore has to stay at the same
  // address while they are in use.
  frame_parser_.request_buffer = [this](uint32_t kind, uint64_t size) { return allocate_payload(kind, size); };
  frame_parser_.packet_complete = [this](uint32_t, uint32_t, uint32_t) { on_packet(); };
  frame_parser_.report = [this](uint32_t code) { on_report(code); };
  return VIMO_RC_OK;
}

vimo_ReturnCode_t StreamParser::feed(const uint8_t* data, uint64_t size) {
  if (!ready_) return VIMO_RC_OUT_OF_MEMORY;
  InputSpan in{data, data + size, data != nullptr};
  // An empty feed skips the frame parser but still reaches the delivery check below.
  if (size > 0 && frame_parser_.feed(in) != 0) return VIMO_FAIL(VIMO_RC_ERROR, "frame parser refused the bytes");
  // A unit without a sync packet normally waits for the next configuration. If it lasts as long as
  // the previous unit and already has as many audio packets, it is taken as finished and goes out
  // now. A packet still being received holds delivery back.
  if (!held_.held && pending_) {
    const bool same_as_before =
        previous_known_ && previous_info_.compatible(pending_->info) && audio_count_ == previous_count_;
    if (complete_ || same_as_before || single_unit_) VIMO_RETURN_IF_ERROR(deliver_unit());
  }
  if (single_unit_ && held_.held) {
    // A packet cut off at the end of a buffer that should hold whole units.
    release_held();
    return VIMO_FAIL(VIMO_RC_ERROR, "packet cut off at the end of a single-unit buffer");
  }
  return VIMO_RC_OK;
}

// Gives the frame parser room for one payload and remembers it in held_ until on_packet() takes
// it. A configuration gets its own manager from the pool; audio and sync payloads use the pending
// unit's manager.
ByteSpan StreamParser::allocate_payload(uint32_t kind, uint64_t size) {
  memory::Manager manager;
  vimo_ReturnCode_t refusal = VIMO_RC_OK;
  if (kind == kConfigPacket) {
    manager = pool_.acquire();
  } else if (single_unit_ && !pending_) {
    refusal = VIMO_ZU_V1_DECODER_RC_CODEC_TYPE_INVALID;
  } else if (kind == kAudioPacket || kind == kSyncPacket) {
    if (pending_) manager = pending_->manager;
    if (!manager) refusal = VIMO_FAIL(VIMO_RC_ERROR, "audio or sync packet without a configuration before it");
  } else {
    return ByteSpan{};  // a kind this parser does not read: dropped
  }
  uint8_t* data = nullptr;
  if (refusal == VIMO_RC_OK) {
    data = manager ? static_cast<uint8_t*>(manager.allocate(size + bitstream::Reader::kZeroTail, 1)) : nullptr;
    if (data == nullptr) refusal = VIMO_FAIL(VIMO_RC_ERROR, "packet payload not allocated");
  }
  if (refusal != VIMO_RC_OK) {
    report_error(refusal);
    return ByteSpan{};
  }
  // The zeroed tail lets the bit reader look past the end of the payload without leaving the
  // allocation.
  std::memset(data + size, 0, bitstream::Reader::kZeroTail);
  held_ = HeldPayload{std::move(manager), kind, {data, size, size + bitstream::Reader::kZeroTail}, true};
  return ByteSpan{data, data + size, true};
}

void StreamParser::on_packet() {
  // The payload leaves held_ before it is handled, because a handler may call deliver_unit(),
  // which releases whatever is held.
  HeldPayload payload = std::move(held_);
  held_ = HeldPayload{};
  vimo_ReturnCode_t rc = VIMO_RC_OK;
  if (!payload.held) {
    rc = VIMO_FAIL(VIMO_RC_ERROR, "packet ended without its payload held");
  } else {
    switch (payload.kind) {
      case kConfigPacket:
        rc = on_config(std::move(payload));
        break;
      case kAudioPacket:
        rc = on_audio(std::move(payload));
        break;
      case kSyncPacket:
        rc = on_sync(std::move(payload));
        break;
      default:
        rc = VIMO_FAIL(VIMO_RC_ERROR, "held payload of a packet kind the parser does not read");
        break;
    }
  }
  if (rc != VIMO_RC_OK) report_error(rc);
}

void StreamParser::on_report(uint32_t code) {
  // After lost sync nothing more can be matched to the pending unit, so it is delivered with what
  // it has collected.
  if (code == FrameParser::kReportLostSync) {
    if (pending_) {
      const vimo_ReturnCode_t rc = deliver_unit();
      if (rc != VIMO_RC_OK) report_error(rc);
    }
    return;
  }
  // Sync packets that fail their check are dropped without a report.
  if (held_.held && (held_.kind == kConfigPacket || held_.kind == kAudioPacket))
    report_error(VIMO_ZU_V1_DECODER_RC_SYNC_DECODING_FAILED);
  release_held();
}

vimo_ReturnCode_t StreamParser::on_config(HeldPayload payload) {
  // A sync packet has closed this unit, so even a continuing configuration starts a new one.
  if (complete_ && pending_) VIMO_RETURN_IF_ERROR(deliver_unit());
  UnitConfig config{ConfigEntry{}, vimo::vector::Dynamic<AudioRecord>(payload.manager), payload.manager};
  // Set before parsing so that a failed parse is still reported along with a version.
  has_version_ = true;
  version_ = Version{};
  const vimo_ReturnCode_t rc = config_parser_.parse(config.entry, payload.span, payload.manager, version_);
  if (rc != VIMO_RC_OK) return rc;
  // A supplemental block joins the pending unit, while any other configuration delivers it first.
  // In single-unit mode all configurations join.
  const bool continuing = config.entry.config.header.is_supplemental_abr_block != 0;
  if (!single_unit_ && !continuing) {
    if (pending_) VIMO_RETURN_IF_ERROR(deliver_unit());
    if (pending_) return VIMO_FAIL(VIMO_RC_ERROR, "pending unit not delivered before the next configuration");
  }
  if (!pending_) {
    pending_.emplace();
    // The first configuration's manager serves the whole unit; later ones keep their own for their
    // entry and audio list.
    pending_->manager = payload.manager;
    pending_->configs = vimo::vector::Dynamic<UnitConfig>(payload.manager);
    pending_->info = StreamInfo{};
  }
  // Configurations of different id, rate or custom size cannot share a unit. The error returned
  // here makes on_packet() report it and drop the pending unit.
  if (!pending_->info.merge(StreamInfo::from_config(config.entry.config.header)))
    return VIMO_ZU_V1_DECODER_RC_BUFFER_INVALID;
  if (!pending_->configs.push_back(std::move(config)))
    return VIMO_FAIL(VIMO_RC_ERROR, "unit configuration list not grown");
  return VIMO_RC_OK;
}

vimo_ReturnCode_t StreamParser::on_audio(HeldPayload payload) {
  if (!pending_ || pending_->configs.size() == 0) return VIMO_ZU_V1_DECODER_RC_CODEC_TYPE_INVALID;
  // Audio is parsed against the latest configuration, so packet order decides where a record
  // belongs.
  UnitConfig& last = pending_->configs[pending_->configs.size() - 1];
  AudioRecord record;
  VIMO_RETURN_IF_ERROR(AudioPacket::parse(record, payload.span, last.entry, payload.manager));
  if (!last.audio.push_back(std::move(record))) return VIMO_FAIL(VIMO_RC_ERROR, "audio packet list not grown");
  ++audio_count_;
  return VIMO_RC_OK;
}

vimo_ReturnCode_t StreamParser::on_sync(HeldPayload payload) {
  if (!pending_) return VIMO_ZU_V1_DECODER_RC_CODEC_TYPE_INVALID;
  // The sync packet closes the unit; a selection it completes goes with it.
  // An unreadable selection leaves the unit without one.
  bool finished = false;
  (void)sync_packet_.parse(payload.span, finished);
  if (finished && sync_packet_.payload() != nullptr) {
    pending_->has_selection = true;
    pending_->selection = *sync_packet_.payload();
  }
  // Only marks the unit; it goes out at the end of feed() or when the next configuration arrives.
  complete_ = true;
  return VIMO_RC_OK;
}

// Hands the version over once: it is cleared here, so a later result has none until another
// configuration arrives.
ParsedUnit StreamParser::take_result() {
  ParsedUnit result;
  result.version = version_;
  result.has_version = has_version_;
  version_ = Version{};
  has_version_ = false;
  return result;
}

void StreamParser::clear_pending() {
  pending_.reset();
  audio_count_ = 0;
  complete_ = false;
}

// The length and audio count are saved before clearing, since feed() compares the next unit with
// them. Continuity is checked while the unit is still in place. The callback runs last, when the
// pending state is already empty.
vimo_ReturnCode_t StreamParser::deliver_unit() {
  release_held();
  if (!pending_) return VIMO_RC_OK;
  previous_info_ = pending_->info;
  previous_known_ = true;
  previous_count_ = audio_count_;
  ParsedUnit result = take_result();
  pending_->continuity_status = continuity_.check(*pending_);
  result.unit = std::move(pending_);
  clear_pending();
  if (on_result_) on_result_(std::move(result));
  return VIMO_RC_OK;
}

// The result carries the error and no unit. The length and count of the last delivered unit are
// kept for comparison.
void StreamParser::report_error(vimo_ReturnCode_t code) {
  if (code == VIMO_RC_OK) return;
  ParsedUnit result = take_result();
  result.error = code;
  clear_pending();
  if (on_result_) on_result_(std::move(result));
}

// Describes a track supplied from outside the stream. For PCM, the channel pointers lead into the
// caller's data without a copy, so that data must outlive the asset. On failure only the id has
// been set.
vimo_ReturnCode_t StreamParser::external_track(TrackAsset& out, const ExternalTrackDescription& d,
                                               const bitstream::Span* data) {
  out = TrackAsset{};
  out.id = d.track_id;
  if (d.codec_kind != ExternalTrackDescription::kCodecKind)
    return VIMO_FAIL(VIMO_RC_ERROR, "external track codec kind unknown");
  switch (d.track_kind) {
    case ExternalTrackDescription::kReference:
      if (d.embedded == nullptr || data == nullptr)
        return VIMO_FAIL(VIMO_RC_ERROR, "reference track without its embedded elements or payload");
      out.kind = TrackAsset::kEmbedded;
      out.elements = d.embedded;
      out.payload = *data;
      return VIMO_RC_OK;
    case ExternalTrackDescription::kPcm: {
      if (d.pcm == nullptr) return VIMO_FAIL(VIMO_RC_ERROR, "external PCM track without its PCM description");
      const PcmTrackDescription& p = *d.pcm;
      if (p.sample_type > 1) return VIMO_ZU_V1_DECODER_EXTERNAL_TRACK_PCM_RC_UNSUPPORTED_SAMPLE_TYPE;
      // Both sample types take 4 bytes per sample. A stride of 0 means the channels follow each
      // other without gaps.
      const uint64_t length = uint64_t{4} * p.block_length;
      const uint64_t stride = p.stride != 0 ? p.stride : length;
      if (p.channel_count != 0) {
        // Computed without overflow: stride * (c - 1) + length <= size.
        const uint64_t size = data != nullptr ? data->size : 0;
        const uint64_t c = p.channel_count - 1;
        // Testing size < length first keeps the subtraction from wrapping, and c > 0 keeps the
        // division from zero. Two channels of 1024 samples need 4096 + 4096 bytes: with 8191,
        // (8191 - 4096) / 1 = 4095 is below the stride and the track is refused.
        if ((data == nullptr || data->data == nullptr) || size < length || (c > 0 && stride > (size - length) / c))
          return VIMO_ZU_V1_DECODER_EXTERNAL_TRACK_PCM_RC_TRACK_DATA_INSUFFICIENT;
      }
      // The sample type, 0 or 1 at this point, serves directly as the asset's kind.
      out.kind = p.sample_type;
      out.samples_per_channel = p.block_length;
      out.sample_rate = p.sample_rate;
      out.bit_depth = p.bit_depth;
      out.channel_count = p.channel_count;
      out.channels.resize(p.channel_count);
      // Without channels the size check is skipped and data may be null, but then this loop does
      // not run.
      for (uint64_t i = 0; i < p.channel_count; ++i) out.channels[i] = data->data + i * stride;
      out.auxiliary = p.auxiliary;
      out.lossless = p.lossless != 0 ? 1 : 0;
      return VIMO_RC_OK;
    }
    default:
      return VIMO_ZU_V1_DECODER_EXTERNAL_TRACK_RC_UNKNOWN_CODEC;
  }
}

}  // namespace vimo::zu::decoder
