/*
 * Parses a unit whose samples arrive in pieces, so a field may be cut at any bit. UnitParser::init
 * reads the unit's start from its first 16 samples; step must then receive all N samples in order,
 * those 16 included, because they also hold field bits above their three header bits. Each step
 * binds its piece to the BitFieldReader, and parse runs state after state until the bits run out
 * or the unit proves broken. The state, the counter i_ and the reader's unfinished field carry the
 * position over to the next piece. The ChannelUnit's contents are provisional until done() is
 * true.
 */
#include "comp/codec/stream_parser.h"

#include "comp/codec/carrier_groups.h"
#include "comp/codec/layouts.h"

namespace vimo::vc {

uint32_t BitFieldReader::read(uint32_t n) {
  // A resumed field asks only for what is missing: with n = 16 and 5 bits kept, need is 11. A
  // smaller n than before could wrap here.
  uint32_t need = n - partial_bits_;
  uint64_t value = partial_value_;
  while (need > 0 && index_ < count_) {
    // Low bits that belong to no field: three in each of the first 16 samples, then one in every
    // 16th sample. With e = 10, samples 0 to 15 give 7 bits each, sample 16 gives 9 and sample 17
    // gives 10.
    const uint32_t reserved = consumed_ < 16 ? 3u : (consumed_ % 16 == 0 ? 1u : 0u);
    const uint32_t available = bit_position_ > reserved ? bit_position_ - reserved : 0;
    const uint32_t take = available < need ? available : need;
    if (take > 0) {
      const uint64_t x = static_cast<uint32_t>(samples_[index_]);
      value = (value << take) | ((x >> (bit_position_ - take)) & ((uint64_t{1} << take) - 1));
      bit_position_ -= take;
      need -= take;
    }
    // The reader moves on as soon as a sample is used up, even when the field is complete, so the
    // next field starts on a fresh sample. A sample with no data bits above its reserved ones is
    // passed over here too.
    if (bit_position_ <= reserved) {
      ++consumed_;
      ++index_;
      bit_position_ = e_;
    }
  }
  // The value returned from this branch is only the front part of the field, so callers must look
  // at complete() before using it. bits_read_ grows only once the whole field is in.
  if (need > 0) {
    partial_bits_ = n - need;
    partial_value_ = static_cast<uint32_t>(value);
    complete_ = 0;
    return static_cast<uint32_t>(value);
  }
  partial_bits_ = 0;
  partial_value_ = 0;
  complete_ = 1;
  bits_read_ += n;
  return static_cast<uint32_t>(value);
}

}  // namespace vimo::vc

namespace vimo::codec::v3::stream::decoder {
namespace {

// Code 0 gives 0.0, code 1 gives -0.75, and each further code lowers the gain by 1.5, down to
// -21.75 for code 15.
float downmix_gain_of_code(uint32_t code) { return code == 0 ? 0.0f : -(0.75f + 1.5f * static_cast<float>(code - 1)); }

// A later instruction list replaces an earlier one, as in `parse_unit`.
void clear_instruction_effects(ChannelUnit* u) {
  for (uint32_t& a : u->attenuation) a = 0;
  u->limit = 0;
  // Without this reset a LimitSimple in the new list would count as a second one and mark the
  // unit.
  u->limit_seen = 0;
  u->original_layout = 0;
  for (auto& g : u->downmix) g = {};
  u->unusable = 0;
}

// Eight 4-bit codes for the carrier's L C R Ls Rs (Lb Rb) LFE.
bool apply_downmix_gains(ChannelUnit* u, uint32_t word) {
  uint32_t carrier = 0;
  // The layout must come earlier in the same list, since each new list sets it back to 0.
  if (u->original_layout == 0 || !carrier_layout_of(&carrier, u->original_layout)) return false;
  // Both masks have bits 7 and 8 set, the channel ids that kOrder8 has in addition to kOrder6.
  const bool backs = carrier == 439 || carrier == 447;
  static constexpr uint32_t kOrder6[] = {0, 2, 1, 4, 5, 3};
  static constexpr uint32_t kOrder8[] = {0, 2, 1, 4, 5, 7, 8, 3};
  const uint32_t* order = backs ? kOrder8 : kOrder6;
  for (uint32_t code = 0; code < (backs ? 8u : 6u); ++code) {
    // The first code sits in the lowest four bits. A word ending in 0x21 gives channel 0 code 1,
    // which is -0.75, and channel 2 code 2, which is -2.25. With six codes the top eight bits are
    // ignored.
    u->downmix[order[code]] = {1, downmix_gain_of_code((word >> (4 * code)) & 0xF)};
  }
  return true;
}

}  // namespace

bool UnitParser::init(ChannelUnit* unit, const int32_t* first16, uint32_t length) {
  *this = UnitParser();
  UnitStart start;
  // The parser has just been reset to kBroken, so after a refusal here every step fails. The unit
  // is overwritten only once its start has been accepted.
  if (unit == nullptr || !read_unit_start(&start, first16) || start.N != length || start.N < 16) return false;
  *unit = ChannelUnit();
  unit->in_use = 1;
  unit->crc = start.crc;
  unit->N = start.N;
  unit->e = start.e;
  unit->flag_0 = start.flag_0;
  unit->flag_2 = start.flag_2;
  unit->native_content = start.native_content;
  unit->d = 24 - start.e;
  n_ = start.N;
  reader_.set_limit(start.e);
  state_ = kStart;
  return true;
}

bool UnitParser::check_header(ChannelUnit* u) {
  u->c = 0;
  for (uint32_t i = 0; i < 4; ++i) {
    // One byte per slot, from the top: 0 to 30 is a channel, 255 an empty slot, kept as 31. For
    // 0x0001FFFF the slots become 0, 1 and 31, and c becomes 2.
    const uint32_t v = (u->header[1] >> (24 - 8 * i)) & 0xFFu;
    if (v > 30 && v != 255) return false;
    if (i < 3) u->slots[i] = v == 255 ? 31 : static_cast<int32_t>(v);
    if (v <= 30) ++u->c;
  }
  if (u->c == 4) return false;
  u->K = size_of_code(u->size_code());
  // Only stored here; kSections checks the range, and only for units that have a codebook.
  u->value_bits = u->header[0] & 0xFFu;
  return true;
}

bool UnitParser::decode_indices(ChannelUnit* u) {
  WordBitReader bits(u->indices, u->index_bits);
  const bool adaptive = u->adaptive_rice();
  uint32_t k = u->rice_parameter();
  for (uint32_t i = 0; i < u->N; ++i) {
    // In adaptive mode the header's parameter is replaced before the first index and again after
    // every 32, by 3 bits from the section itself. 512 indices thus carry 16 parameters.
    if (adaptive && i % 32 == 0 && !bits.read(3, &k)) return false;
    uint64_t index = 0;
    if (!read_rice(bits, k, &index) || index >= u->K) return false;
    u->index_values[i] = static_cast<uint16_t>(index);
  }
  return true;
}

// The version, the three header words (checked: the slots, how many of them
// and the codebook size) and the parameters of the group.
UnitParser::Step UnitParser::parse_header(ChannelUnit* u) {
  vc::BitFieldReader& r = reader_;
  switch (state_) {
    case kVersion: {
      const uint32_t v = r.read(16);
      // On kMore neither state_ nor i_ changes, so the next piece enters the same case and repeats
      // the read with the same width, as the reader requires. The other phases rely on this too.
      if (!r.complete()) return Step::kMore;
      u->version = static_cast<uint16_t>(v);
      i_ = 0;
      limit_ = 3;
      state_ = kHeader;
      break;
    }
    case kHeader: {
      const uint32_t v = r.read(32);
      if (!r.complete()) return Step::kMore;
      u->header[i_++] = v;
      if (i_ == limit_) state_ = kHeaderCheck;
      break;
    }
    case kHeaderCheck:
      if (!check_header(u)) return Step::kBroken;
      i_ = 0;
      // The number of 32-bit parameters. When it is 0, kParameters moves on without reading.
      limit_ = u->c == 2 ? 2 : (u->c == 3 ? 5 : 0);
      state_ = kParameters;
      break;
    case kParameters: {
      if (i_ < limit_) {
        const uint32_t v = r.read(32);
        if (!r.complete()) return Step::kMore;
        u->parameters[i_++] = static_cast<int32_t>(v);
        break;
      }
      u->subblocks_left = u->subblocks();
      state_ = u->subblocks_left == 0 ? kSections : kSubBlockType;
      break;
    }
    default:
      return Step::kBroken;
  }
  return Step::kOn;
}

// The sub-blocks of instruction lists: each opcode and its payload, kept in
// the unit or skipped; an unusable value marks the unit, it does not break it.
UnitParser::Step UnitParser::parse_instructions(ChannelUnit* u) {
  vc::BitFieldReader& r = reader_;
  switch (state_) {
    case kSubBlockType: {
      const uint32_t v = r.read(8);
      if (!r.complete()) return Step::kMore;
      // Only instruction lists are defined.
      if (v != 1) return Step::kBroken;
      clear_instruction_effects(u);
      state_ = kOpcode;
      break;
    }
    case kOpcode: {
      const uint32_t op = r.read(8);
      if (!r.complete()) return Step::kMore;
      const int bits = payload_bits_of_opcode(op);
      // A negative size means an unknown opcode. Without its payload size the next opcode could
      // not be found, so the unit is broken and not merely unusable.
      if (bits < 0) return Step::kBroken;
      if (op == kOpStop) {
        // The count cannot wrap, because kSubBlockType is entered only while it is above 0.
        state_ = --u->subblocks_left == 0 ? kSections : kSubBlockType;
      } else if (op == kOpChannelInputConf) {
        state_ = kLayout;
      } else if (op == kOpAttenuate) {
        state_ = kAttenuateChannel;
      } else if (op == kOpLimitSimple) {
        state_ = kLimit;
      } else if (op == kOpSecondaryDownmixGains) {
        state_ = kDownmix;
      } else {
        // Opcodes without an effect here are skipped by payload size; the last branch treats every
        // size other than 8, 16 and 24 as 32 bits.
        state_ = bits == 8 ? kSkip8 : bits == 16 ? kSkip16 : bits == 24 ? kSkip24 : kSkip32;
      }
      break;
    }
    case kAttenuateChannel: {
      const uint32_t v = r.read(8);
      if (!r.complete()) return Step::kMore;
      // Kept in the unit because the piece may end before the code arrives.
      u->pending_channel = v;
      state_ = kAttenuateCode;
      break;
    }
    case kAttenuateCode: {
      const uint32_t v = r.read(8);
      if (!r.complete()) return Step::kMore;
      const auto a = attenuate_of(Instruction{kOpAttenuate, u->pending_channel, true, v, true});
      if (!a) {
        u->unusable = 1;
      } else {
        // A channel found in none of the first c slots changes nothing and does not mark the unit.
        for (uint32_t i = 0; i < u->c; ++i) {
          if (static_cast<uint32_t>(u->slots[i]) == a->channel) {
            u->attenuation[i] = a->code;
            break;
          }
        }
      }
      state_ = kOpcode;
      break;
    }
    case kLimit: {
      const uint32_t v = r.read(8);
      if (!r.complete()) return Step::kMore;
      const auto code = limit_of(Instruction{kOpLimitSimple, v, true, 0, false});
      // A second limit marks the unit and leaves the first code in place.
      if (!code || u->limit_seen) {
        u->unusable = 1;
      } else {
        u->limit_seen = 1;
        u->limit = *code;
      }
      state_ = kOpcode;
      break;
    }
    case kDownmix: {
      const uint32_t v = r.read(32);
      if (!r.complete()) return Step::kMore;
      if (!apply_downmix_gains(u, v)) u->unusable = 1;
      state_ = kOpcode;
      break;
    }
    // The width comes from the state values, which must stay consecutive: kSkip24 is 15, so 8 *
    // (15 - 13 + 1) = 24 bits are dropped.
    case kSkip8:
    case kSkip16:
    case kSkip24:
    case kSkip32: {
      (void)r.read(8 * (state_ - kSkip8 + 1));
      if (!r.complete()) return Step::kMore;
      state_ = kOpcode;
      break;
    }
    case kLayout: {
      const uint32_t v = r.read(8);
      if (!r.complete()) return Step::kMore;
      uint32_t mask = 0;
      if (!layout::mask_of_layout_code(v, &mask, true)) {
        u->unusable = 1;
      } else {
        u->original_layout = mask;
      }
      state_ = kOpcode;
      break;
    }
    default:
      return Step::kBroken;
  }
  return Step::kOn;
}

// The codebook and the index sections, sized by the header, then the indices
// decoded from their words.
UnitParser::Step UnitParser::parse_sections(ChannelUnit* u) {
  vc::BitFieldReader& r = reader_;
  switch (state_) {
    case kSections: {
      // Fewer than two channels need no codebook and no indices. The remaining samples still go
      // through the bit check and the CRC in step.
      if (u->c < 2) {
        state_ = kDone;
        break;
      }
      const uint32_t w = u->value_bits;
      // Components wider than a 32-bit word have no value a decoder could use.
      if (w < 2 || w > 32) return Step::kBroken;
      // An entry holds one value for two channels and two values for three: K = 256, w = 12 and c
      // = 3 make 6144 bits, or 192 words.
      const uint64_t bits = uint64_t{u->K} * w * (u->c == 3 ? 2 : 1);
      // The reader's count starts at 48, so both numbers are measured from the beginning of the
      // unit.
      const uint64_t remaining = unit_capacity_bits(u->e, u->N) - r.bits_read();
      if (bits > remaining || bits > 32ull * kSectionWords) return Step::kBroken;
      if (u->index_coding() != 0 || (!u->adaptive_rice() && u->rice_parameter() == 0)) return Step::kBroken;
      i_ = 0;
      limit_ = static_cast<uint32_t>(bits);
      state_ = kCodebook;
      break;
    }
    case kCodebook:
    case kIndices: {
      uint32_t* words = state_ == kCodebook ? u->codebook : u->indices;
      while (i_ < limit_) {
        const uint32_t take = limit_ - i_ < 32 ? limit_ - i_ : 32;
        const uint32_t v = r.read(take);
        if (!r.complete()) return Step::kMore;
        // Words are filled from the top bit, so a short last word is shifted up: 40 bits make one
        // full word and 8 bits moved left by 24.
        words[i_ / 32] = take == 32 ? v : v << (32 - take);
        i_ += take;
      }
      if (state_ == kCodebook) {
        u->codebook_bits = limit_;
        // The index section runs to the end of the unit.
        const uint64_t rest = unit_capacity_bits(u->e, u->N) - r.bits_read();
        if (rest > 32ull * kSectionWords) return Step::kBroken;
        i_ = 0;
        limit_ = static_cast<uint32_t>(rest);
        state_ = kIndices;
      } else {
        u->index_bits = limit_;
        if (!decode_indices(u)) return Step::kBroken;
        state_ = kDone;
      }
      break;
    }
    default:
      return Step::kBroken;
  }
  return Step::kOn;
}

bool UnitParser::parse(ChannelUnit* u) {
  for (;;) {
    Step step = Step::kBroken;
    // The dispatch depends on the numeric order of the states, so a new state must lie inside the
    // range of its phase.
    if (state_ >= kVersion && state_ <= kParameters) {
      step = parse_header(u);
    } else if (state_ >= kSubBlockType && state_ <= kLayout) {
      step = parse_instructions(u);
    } else if (state_ >= kSections && state_ <= kIndices) {
      step = parse_sections(u);
    } else {
      // A finished unit takes further pieces without reading them; any other state that reaches
      // this line is a failure.
      return state_ == kDone;
    }
    if (step != Step::kOn) return step == Step::kMore;
  }
}

bool UnitParser::step(ChannelUnit* u, const int32_t* samples, uint32_t count) {
  // Refuses a piece that would run past the end of the unit, counting the samples already taken.
  if (state_ == kBroken || u == nullptr || count > n_ - crc_.samples) {
    state_ = kBroken;
    return false;
  }
  if (state_ == kStart) state_ = kVersion;
  // Bit 0 of every 16th sample after the header is 0 inside a unit.
  const uint32_t first = crc_.samples;
  // j is a position in the unit, rounded up to a multiple of 16 and at least 16. With first = 20
  // and count = 30 it takes 32 and 48, which are samples[12] and samples[28].
  for (uint32_t j = first < 16 ? 16 : (first + 15) / 16 * 16; j < first + count; j += 16) {
    if (samples[j - first] & 1) {
      state_ = kBroken;
      return false;
    }
  }
  reader_.bind(samples, count);
  if (!parse(u)) {
    state_ = kBroken;
    return false;
  }
  crc_.update(samples, count);
  // parse only asks for more when bits run out, so a unit whose fields need more than its N
  // samples is caught here, at the last sample.
  if (crc_.samples == n_ && (state_ != kDone || crc_.result() != u->crc)) {
    state_ = kBroken;
    return false;
  }
  return true;
}

}  // namespace vimo::codec::v3::stream::decoder
