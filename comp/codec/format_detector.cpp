/*
 * Cuts a PCM stream, fed in 32-sample blocks, into consecutive segments whose state is 1 for codec
 * and 0 for anything else. Each block goes through the sync detector, whose events reach
 * handle_event to open and close units; report ends the pending segment there, and a catch-up loop
 * in process ends segments while no unit is running. With CRC checking, each channel's samples are
 * accumulated across blocks and compared when the unit completes. With analysis, rings of recent
 * samples let a finished unit be parsed for layout, roles and gains. position_ is the index of the
 * block's first sample and advances only after the block's events and analysis.
 */
#include "comp/codec/format_detector.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "comp/codec/carrier_groups.h"
#include "comp/codec/layouts.h"
#include "core/std/arena.h"
#include "core/std/debug_check.h"

namespace vimo::codec::v3::format {

// One channel's CRC check across blocks: the expected word and length noted at the unit's start,
// the running CRC, and the previous block's last 16 samples for a unit that turns out to have
// begun there.
struct Detector::CrcState {
  uint16_t crc_word = 0;
  uint32_t length = 0;
  UnitCrc accumulator;
  int32_t tail[16] = {};
};

// Holds the latest 2048 samples of channels 0 to 8 in rings indexed by sample count modulo 2048,
// because a unit is parsed only after its last sample has arrived. The layouts and roles persist
// from unit to unit; the gains do not.
struct Detector::Analyser {
  static constexpr uint32_t kHistory = 2048;
  int32_t history[9][kHistory];
  bool active[9] = {};
  uint64_t stored = 0;
  Metadata report{};
  Segment segment{};
  bool pending = false;
  uint32_t carrier_layout = 0;
  void* user = nullptr;
  vimo_codec_decoder_v3_format_detector_MetadataCallback_t callback = nullptr;
  int32_t unit[kHistory];
  UnitRecord record;

  Analyser() {
    // 31 means no role, since channel ids stop at 30.
    for (uint32_t& r : report.roles) r = 31;
    // Room for the largest unit, so that parsing never allocates.
    record.instructions.reserve(unit_capacity_bits(14, 1024) / 8 + 1);
    record.parameters.reserve(5);
    record.codebook2.reserve(size_of_code(255));
    record.codebook3.reserve(size_of_code(255));
    record.indices.reserve(1024);
  }
};

namespace {

constexpr uint64_t kPublishedFixedSize = 752;

// For 8 channels this gives 752 + 4 * 8 + 4 = 788 bytes, or 752 + 84 * 8 + 8 = 1432 with CRC
// states.
uint64_t published_size(const Parameters& p) {
  // The channel list alone, or the list with the CRC states.
  uint64_t size =
      kPublishedFixedSize + (p.check_crc ? 84ull * p.max_channel_count + 8 : 4ull * p.max_channel_count + 4);
  if (p.analyse_metadata) size += 74712;
  return size;
}

uint32_t bit_count(uint32_t mask) { return static_cast<uint32_t>(__builtin_popcount(mask)); }

}  // namespace

// Must count the same pieces, with the same alignments and in the same order, as create allocates.
// With analysis the real need is the larger: the rings and the unit buffer alone take 73728 + 8192
// = 81920 bytes.
uint64_t Detector::instance_size(const Parameters& p) {
  // Real needs: the object, the lists and the analyser with its parse
  // record (whose storage lives on the heap, reserved at construction).
  memory::SizeCounter counter;
  counter.add(alignof(std::max_align_t), sizeof(Detector));
  counter.add(4, 4ull * std::max<uint32_t>(p.max_channel_count, 1));
  if (p.check_crc) counter.add(alignof(CrcState), sizeof(CrcState) * std::max<uint32_t>(p.max_channel_count, 1));
  if (p.analyse_metadata) counter.add(alignof(Analyser), sizeof(Analyser));
  return std::max(published_size(p), counter.bytes);
}

Detector* Detector::create(void* memory, uint64_t bytes, const Parameters& p) {
  if (memory == nullptr || bytes < instance_size(p)) return nullptr;
  memory::Arena arena(memory, bytes);
  void* object = arena.allocate(alignof(std::max_align_t), sizeof(Detector));
  void* channels = arena.allocate(4, 4ull * std::max<uint32_t>(p.max_channel_count, 1));
  void* crc = p.check_crc
                  ? arena.allocate(alignof(CrcState), sizeof(CrcState) * std::max<uint32_t>(p.max_channel_count, 1))
                  : nullptr;
  void* analyser = p.analyse_metadata ? arena.allocate(alignof(Analyser), sizeof(Analyser)) : nullptr;
  if (object == nullptr || channels == nullptr || (p.check_crc && crc == nullptr) ||
      (p.analyse_metadata && analyser == nullptr)) {
    return nullptr;
  }
  Detector* d = new (object) Detector(p);
  d->channels_ = static_cast<uint32_t*>(channels);
  if (crc != nullptr) {
    d->crc_ = static_cast<CrcState*>(crc);
    for (uint32_t i = 0; i < std::max<uint32_t>(p.max_channel_count, 1); ++i) new (&d->crc_[i]) CrcState();
  }
  if (analyser != nullptr) d->analyser_ = new (analyser) Analyser();
  return d;
}

Detector::Detector(const Parameters& p) : parameters_(p) {
  // A zero interval would keep the catch-up loop in process from ever ending, because report
  // ignores an empty segment and the start would not move.
  if (parameters_.segment_length == 0) parameters_.segment_length = 32;
  // A count of 0 gives a maximum of 1, so a single contrary segment switches the state; a count of
  // 2 needs three in a row.
  confirmation_max_ = parameters_.confirmation_count + 1;
  report_interval_ = parameters_.segment_length;
  position_ = parameters_.start_position;
  pending_ = Segment{parameters_.start_position, 0, 0, confirmation_max_};
  sync_.reset();
  // The sync detector keeps this pointer, so the object must stay where it was built.
  sync_.set_callback(&Detector::on_event, this);
}

// The analyser was built in caller memory, so its destructor is run by hand to release the
// record's heap storage; the memory block itself stays with the caller.
Detector::~Detector() {
  if (analyser_ != nullptr) analyser_->~Analyser();
}

void Detector::set_segment_callback(void* user, vimo_codec_decoder_v3_format_detector_SegmentCallback_t f) {
  segment_user_ = user;
  segment_callback_ = f;
}

void Detector::set_unit_event_callback(void* user, vimo_codec_decoder_v3_format_detector_UnitEventCallback_t f) {
  event_user_ = user;
  event_callback_ = f;
}

void Detector::set_metadata_callback(void* user, vimo_codec_decoder_v3_format_detector_MetadataCallback_t f) {
  if (analyser_ == nullptr) return;
  analyser_->user = user;
  analyser_->callback = f;
}

// A block refused by the checks changes nothing: position, layout and a running unit stay as they
// were. An analysis error is returned after the position has advanced, and the catch-up reports
// wait for the next accepted block.
vimo_ReturnCode_t Detector::process(const vimo_Frames_const_int32_t& f, uint32_t layout) {
  if (f.frame_size != VIMO_CODEC_V3_FORMAT_DETECTOR_BLOCK_SIZE)
    return VIMO_CODEC_V3_FORMAT_DETECTOR_RC_UNEXPECTED_BLOCK_SIZE;
  if (f.bit_depth != 24) return VIMO_CODEC_V3_RC_INVALID_BIT_DEPTH;
  if (f.sample_rate != parameters_.sample_rate) return VIMO_CODEC_V3_RC_INVALID_SAMPLE_RATE;
  if (is_supported_sample_rate(parameters_.sample_rate)) {
    layout &= 0x7FFFFFFFu;
    if (layout != layout_) {
      if (bit_count(layout) > parameters_.max_channel_count) return VIMO_CODEC_V3_FORMAT_DETECTOR_RC_TOO_MANY_CHANNELS;
      channel_count_ = 0;
      for (uint32_t id = 0; id < 31; ++id) {
        if (layout & (1u << id)) channels_[channel_count_++] = id;
      }
      layout_ = layout;
      // A unit cut by a layout change is dropped without a report; its samples stay in the pending
      // segment.
      in_unit_ = false;
      sync_.set_layout(layout);
      if (crc_ != nullptr) {
        // Entry k may now belong to another channel, so the old samples must not enter its CRC.
        for (uint32_t k = 0; k < channel_count_; ++k) std::fill(std::begin(crc_[k].tail), std::end(crc_[k].tail), 0);
      }
    }
    // Absent buffers of the layout read as silence.
    static const int32_t kSilence[VIMO_CODEC_V3_FORMAT_DETECTOR_BLOCK_SIZE] = {};
    const int32_t* const* channels = f.channels;
    // Only the pointer table is copied, and only when a listed buffer is missing; the caller's
    // table is left alone.
    const int32_t* patched[31];
    for (uint32_t k = 0; k < channel_count_; ++k) {
      if (f.channels[channels_[k]] != nullptr) continue;
      std::copy(std::begin(f.channels), std::end(f.channels), patched);
      for (uint32_t j = 0; j < channel_count_; ++j) {
        if (patched[channels_[j]] == nullptr) patched[channels_[j]] = kSilence;
      }
      channels = patched;
      break;
    }
    // Set before the sync detector runs, because handle_event reads the block when a unit
    // completes inside it.
    block_channels_ = channels;
    sync_.process(channels);
    if (crc_ != nullptr && (in_unit_ || sync_.run() > 0)) {
      // A unit that starts in the next block before its first sample has its
      // preamble in this block's set bit-0 run: only then is the tail needed.
      for (uint32_t k = 0; k < channel_count_; ++k) {
        CrcState& s = crc_[k];
        const int32_t* x = channels[channels_[k]];
        if (in_unit_) {
          // An offset of -3 takes the last 3 saved samples, tail[13] to tail[15], and then the
          // whole block. An offset of 13 skips the tail and takes samples 13 to 31.
          if (crc_start_offset_ < 0)
            s.accumulator.update(s.tail + (crc_start_offset_ + 16), static_cast<uint32_t>(-crc_start_offset_));
          const int32_t from = std::max(crc_start_offset_, 0);
          s.accumulator.update(x + from, 32 - from);
        }
        std::copy(x + 16, x + 32, s.tail);
      }
      // From the second block on, the unit covers the block from sample 0.
      if (in_unit_) crc_start_offset_ = 0;
    }
    vimo_ReturnCode_t rc = VIMO_RC_OK;
    if (analyser_ != nullptr) rc = analyse_block(layout);
    // The table may be the local one above, so the pointer must not outlive this call.
    block_channels_ = nullptr;
    position_ += VIMO_CODEC_V3_FORMAT_DETECTOR_BLOCK_SIZE;
    if (rc != VIMO_RC_OK) return rc;
  } else {
    position_ += VIMO_CODEC_V3_FORMAT_DETECTOR_BLOCK_SIZE;
  }
  // Reports trail the position by 16 samples because a unit may still be found to start that far
  // back. A segment ending at 1024 is therefore reported at position 1056, not 1024. The test
  // against 16 keeps the unsigned subtraction from wrapping.
  while (!in_unit_ && position_ >= 16 && pending_.start + report_interval_ <= position_ - 16) {
    report(pending_.start + report_interval_, 0);
  }
  return VIMO_RC_OK;
}

void Detector::on_event(void* self, int32_t kind, int32_t offset, uint32_t length) {
  static_cast<Detector*>(self)->handle_event(kind, offset, length);
}

void Detector::handle_event(int32_t kind, int32_t offset, uint32_t length) {
  // Offsets count from the current block and can be negative; sign extension makes the unsigned
  // sum come out right, so position 64 with offset -3 gives 61.
  const uint64_t at = position_ + static_cast<uint64_t>(static_cast<int64_t>(offset));
  if (event_callback_ != nullptr) {
    const UnitEvent event{at, offset, static_cast<uint32_t>(kind), length};
    event_callback_(event_user_, &event, offset, length);
  }
  if (kind == kUnitStart) {
    // Closes the stretch before the unit. Between adjoining units that stretch is empty and report
    // returns at once.
    report(at, 0);
    in_unit_ = true;
    if (crc_ != nullptr) {
      for (uint32_t k = 0; k < channel_count_; ++k) {
        const ChannelHeader* h = sync_.channel_header(channels_[k]);
        crc_[k].crc_word = h != nullptr ? h->crc : 0;
        crc_[k].length = length;
        crc_[k].accumulator = UnitCrc{};
      }
      crc_start_offset_ = offset;
    }
  } else if (kind == kUnitComplete) {
    // Without CRC checking, completion alone counts as codec.
    uint32_t observed = 1;
    if (crc_ != nullptr && block_channels_ != nullptr) {
      for (uint32_t k = 0; k < channel_count_; ++k) {
        CrcState& s = crc_[k];
        // Adds the unit's samples in this block up to its end; earlier blocks were added in
        // process. One channel with a wrong length or CRC turns the whole unit into a contrary
        // observation.
        s.accumulator.update(block_channels_[channels_[k]], static_cast<uint32_t>(offset));
        if (s.accumulator.samples != s.length || s.accumulator.result() != s.crc_word) observed = 0;
      }
    }
    in_unit_ = false;
    // Set before the call, since report may put the default interval back.
    report_interval_ = length;
    report(at, observed);
  } else {
    // The unit is abandoned without a report, and its samples are later covered by ordinary
    // segments observed as 0.
    in_unit_ = false;
  }
}

// Ends the pending segment at `end` and applies the hysteresis: agreement raises the confidence up
// to the maximum, disagreement lowers it, and at 1 the state switches with full confidence. With a
// maximum of 3, state 0 at confidence 3 met by three codec units reports (0, 2), (0, 1), (1, 3).
void Detector::report(uint64_t end, uint32_t observed) {
  if (end <= pending_.start) return;
  pending_.length = static_cast<uint32_t>(std::min<uint64_t>(end - pending_.start, 0xFFFFFFFFu));
  if (observed == pending_.state) {
    pending_.confidence = std::min(pending_.confidence + 1, confirmation_max_);
  } else if (pending_.confidence > 1) {
    --pending_.confidence;
  } else {
    pending_.state = observed;
    pending_.confidence = confirmation_max_;
  }
  // The unit length remains the interval only while codec is confirmed with confidence to spare.
  if (pending_.state == 0 || pending_.confidence == 1) report_interval_ = parameters_.segment_length;
  if (segment_callback_ != nullptr) segment_callback_(segment_user_, &pending_);
  if (analyser_ != nullptr) {
    analyser_->segment = pending_;
    analyser_->pending = true;
  }
  // Advances by the reported length, so whatever the 32-bit clamp cut off stays pending.
  pending_.start += pending_.length;
  pending_.length = 0;
}

vimo_ReturnCode_t Detector::analyse_block(uint32_t layout) {
  Analyser& a = *analyser_;
  if (layout >> 9) return VIMO_FAIL(VIMO_RC_ERROR, "a layout with channels above 8");
  const bool first = a.stored == 0;
  for (uint32_t id = 0; id < 9; ++id) {
    if (!(layout & (1u << id))) continue;
    // The first block fixes the set of channels; one that appears later has no history to parse
    // and is refused.
    if (first) {
      a.active[id] = true;
      std::fill(std::begin(a.history[id]), std::end(a.history[id]), 0);
    } else if (!a.active[id]) {
      return VIMO_FAIL(VIMO_RC_ERROR, "a channel absent from the first block");
    }
    for (uint32_t j = 0; j < 32; ++j) a.history[id][(a.stored + j) % Analyser::kHistory] = block_channels_[id][j];
  }
  a.stored += 32;
  if (a.pending && a.segment.state == 1) {
    VIMO_RETURN_IF_ERROR(analyse_segment());
    a.pending = false;
  }
  return VIMO_RC_OK;
}

vimo_ReturnCode_t Detector::analyse_segment() {
  Analyser& a = *analyser_;
  // The rings count from zero, while segment positions count from the start position.
  const uint64_t start = a.segment.start - parameters_.start_position;
  const uint64_t end = start + a.segment.length;
  // The segment must end within the newest block: with 1024 samples stored, an end of 1005 passes,
  // while 992 or 1025 does not. Its length is bounded by the size of a.unit.
  if (end > a.stored || end + 32 <= a.stored || a.segment.length > Analyser::kHistory)
    return VIMO_FAIL(VIMO_RC_ERROR, "a unit's segment lies outside the stored history");
  Metadata& m = a.report;
  for (uint32_t id = 0; id < 9; ++id) {
    if (!a.active[id]) continue;
    for (uint32_t j = 0; j < a.segment.length; ++j) a.unit[j] = a.history[id][(start + j) % Analyser::kHistory];
    a.record.clear();
    if (!parse_unit(&a.record, std::span<const int32_t>(a.unit, a.segment.length)))
      return VIMO_FAIL(VIMO_RC_ERROR, "a carrier unit could not be parsed");
    for (const Instruction& ins : a.record.instructions) {
      if (ins.opcode == kOpChannelInputConf) {
        uint32_t original = 0;
        if (!layout::mask_of_layout_code(ins.data, &original, false))
          return VIMO_FAIL(VIMO_RC_ERROR, "an unknown input layout code");
        // Zero means no layout is known yet. The first one found holds for the whole stream, and a
        // different one later is an error.
        if (a.carrier_layout == 0) {
          uint32_t carrier = 0;
          if (!carrier_layout_of(&carrier, original))
            return VIMO_FAIL(VIMO_RC_ERROR, "no carrier layout for the input layout");
          m.original_layout = original;
          a.carrier_layout = carrier;
        } else if (original != m.original_layout) {
          return VIMO_FAIL(VIMO_RC_ERROR, "the input layout changed within the stream");
        }
      } else if (ins.opcode == kOpAttenuate) {
        const uint32_t c = ins.extra;
        if (ins.data >= 31 || (c > 240 && c != 255))
          return VIMO_FAIL(VIMO_RC_ERROR, "an attenuation of an unknown channel or code");
        vimo_codec_decoder_v3_format_detector_Gain_t gain{};
        if (c == 255) {
          gain = {1, -INFINITY};
        } else {
          // The result is minus c / 10 dB: code 30 gives -3 dB and the highest, 240, gives -24 dB.
          const double factor = std::pow(10.0, c / 200.0);
          gain.value_in_dB = static_cast<float>(-std::max(20.0 * std::log10(factor), -144.0));
        }
        m.primary_gains[ins.data] = {1, gain};
      } else if (ins.opcode == kOpSecondaryDownmixGains) {
        // The carrier layout selects the channels, so the input layout must have come earlier in
        // this unit, in a lower channel or in a previous unit.
        if (a.carrier_layout == 0) return VIMO_FAIL(VIMO_RC_ERROR, "secondary downmix gains before the input layout");
        auto gains = secondary_gains_of(ins, a.carrier_layout);
        if (!gains) return VIMO_FAIL(VIMO_RC_ERROR, "secondary downmix gains that do not fit the layout");
        for (uint32_t ch = 0; ch < 31; ++ch) {
          if (a.carrier_layout & (1u << ch)) {
            const vimo_codec_v3_metadata_Gain_t& g = gains->gains[ch];
            m.secondary_gains[ch] = {1, {static_cast<uint32_t>(g.minus_infinity), g.value_in_dB}};
          }
        }
      }
    }
    if (a.carrier_layout == 0) return VIMO_FAIL(VIMO_RC_ERROR, "no input layout in the unit");
    // The highest slot naming a channel of the original layout wins; if none does, the earlier
    // role stays.
    for (int slot = 3; slot >= 0; --slot) {
      const int32_t ch = a.record.slots[slot];
      if (ch < 31 && (m.original_layout & (1u << ch))) {
        m.roles[id] = static_cast<uint32_t>(ch);
        break;
      }
    }
  }
  // The receiver must copy what it needs during the call, as the gains are cleared right after it
  // so that they do not carry over into the next unit.
  if (a.callback != nullptr) a.callback(a.user, &m);
  for (auto& g : m.primary_gains) g = {};
  for (auto& g : m.secondary_gains) g = {};
  return VIMO_RC_OK;
}

}  // namespace vimo::codec::v3::format
