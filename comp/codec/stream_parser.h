#pragma once
// Reads one data channel's unit piece by piece as the stream decoder receives
// it: a bit reader that can stop at the end of a piece inside a field and
// resume with the next, a per-channel parser that walks the unit's fields as
// a resumable state machine, and the incremental CRC. The parser accepts
// exactly the units that `parse_unit` accepts, so the stream decoder and the
// unit decoder agree on every unit.

#include <cstdint>

#include "comp/codec/api/stream_decoder_api.h"
#include "comp/codec/unit_format.h"

namespace vimo::vc {

class BitFieldReader {
 public:
  // Zeroes the reader.
  void clear() { *this = BitFieldReader(); }
  // Data bits per sample; the next bit taken is bit e - 1 of the sample.
  void set_limit(uint32_t e) {
    e_ = e;
    bit_position_ = e;
  }
  // Binds the next piece; the consumed count, an unfinished field and the bit
  // position carry over.
  void bind(const int32_t* samples, uint32_t count) {
    samples_ = samples;
    count_ = count;
    index_ = 0;
  }
  // The next n (1 to 32) bits, most significant first. When the piece ends
  // first, what was read is kept as an unfinished field, `complete()` turns
  // false and the next call with the same n, after binding the next piece,
  // continues the field.
  uint32_t read(uint32_t n);
  // `read`, then sign and magnitude below 32 bits.
  int32_t read_signed(uint32_t n) { return codec::v3::sign_magnitude(read(n), n); }

  bool complete() const { return complete_ != 0; }
  uint32_t consumed() const { return consumed_; }
  // Stream bits delivered in complete fields, from bit 48 of the unit on.
  uint64_t bits_read() const { return bits_read_; }

 private:
  const int32_t* samples_ = nullptr;
  uint32_t count_ = 0;
  uint32_t index_ = 0;
  uint32_t consumed_ = 0;
  uint32_t partial_bits_ = 0;
  uint32_t partial_value_ = 0;
  uint32_t complete_ = 0;
  uint32_t bit_position_ = 0;
  uint32_t e_ = 0;
  uint64_t bits_read_ = 48;
};

}  // namespace vimo::vc

namespace vimo::codec::v3::stream::decoder {

// Room for every bit a unit can hold after its header (1024 samples with 14
// data bits: 14273 bits), so that a section never limits what `parse_unit`
// would read.
inline constexpr uint32_t kSectionWords = (unit_capacity_bits(14, 1024) - 160 + 31) / 32;

// What one data channel's unit holds for the reconstruction.
struct ChannelUnit {
  uint32_t attenuation[3] = {};  // Attenuate code of slots 0 to 2 (0: none)
  int32_t parameters[5] = {};    // group parameters in wire order
  uint32_t K = 0;                // codebook capacity
  uint32_t value_bits = 0;       // w
  uint32_t limit = 0;            // LimitSimple code (0: none)
  uint32_t limit_seen = 0;
  uint16_t crc = 0;
  uint32_t N = 0;
  uint32_t e = 0;
  uint32_t flag_0 = 0, flag_2 = 0, native_content = 0;
  uint32_t d = 0;  // audio bits
  uint16_t version = 0;
  uint32_t header[3] = {};  // stream bits 64 to 95, 96 to 127, 128 to 159
  uint32_t original_layout = 0;
  uint32_t subblocks_left = 0;
  uint32_t pending_channel = 0;
  uint32_t c = 0;
  int32_t slots[3] = {31, 31, 31};
  vimo_codec_decoder_v3_stream_decoder_Gain_t downmix[9] = {};  // by carrier channel id
  uint32_t codebook[kSectionWords] = {};
  uint32_t indices[kSectionWords] = {};
  uint64_t codebook_bits = 0;
  uint64_t index_bits = 0;
  // The indices decoded from the index words once the unit is complete (the
  // unit is only accepted when every index lies in the codebook).
  uint16_t index_values[1024] = {};
  uint32_t in_use = 0;
  // Set when the last instruction list says something no decoder can use (an
  // unknown layout code, an Attenuate or LimitSimple out of range, a second
  // LimitSimple, downmix gains without a known original layout); the unit is
  // well-formed but is not decoded.
  uint32_t unusable = 0;

  bool adaptive_rice() const { return (header[0] >> 30) & 1u; }
  uint32_t index_coding() const { return (header[0] >> 28) & 3u; }
  uint32_t rice_parameter() const { return (header[0] >> 24) & 0xFu; }
  uint32_t size_code() const { return (header[0] >> 16) & 0xFFu; }
  uint32_t subblocks() const { return (header[0] >> 8) & 0xFFu; }
};

class UnitParser {
 public:
  // Starts a unit from stream bits 0 to 47 (its first 16 samples); false when
  // they describe no unit of `length` samples.
  bool init(ChannelUnit* unit, const int32_t* first16, uint32_t length);
  // Parses the next piece of the unit (count samples), adds it to the CRC and,
  // once the unit's last sample is in, checks the CRC and that the unit was
  // read whole. False: the unit is broken (and stays broken).
  bool step(ChannelUnit* unit, const int32_t* samples, uint32_t count);
  // The last sample is in and the unit checked out.
  bool done() const { return state_ == kDone && crc_.samples == n_; }

 private:
  enum State : uint32_t {
    kBroken = 0,
    kStart = 1,
    kVersion = 3,
    kHeader = 4,
    kHeaderCheck = 5,
    kParameters = 6,
    kSubBlockType = 7,
    kOpcode = 8,
    kAttenuateChannel = 9,
    kAttenuateCode = 10,
    kLimit = 11,
    kDownmix = 12,
    kSkip8 = 13,
    kSkip16 = 14,
    kSkip24 = 15,
    kSkip32 = 16,
    kLayout = 17,
    kSections = 20,
    kCodebook = 21,
    kIndices = 22,
    kDone = 23,
  };

  // What a phase did with the bits it was given: wait for more, move on to
  // the next state, or find the unit broken.
  enum class Step : uint8_t { kMore, kOn, kBroken };

  // Reads as far as the bits given go, phase by phase; false: broken.
  bool parse(ChannelUnit* unit);
  Step parse_header(ChannelUnit* unit);
  Step parse_instructions(ChannelUnit* unit);
  Step parse_sections(ChannelUnit* unit);
  bool check_header(ChannelUnit* unit);
  static bool decode_indices(ChannelUnit* unit);

  uint32_t i_ = 0;
  uint32_t limit_ = 0;
  uint32_t state_ = kBroken;
  uint32_t n_ = 0;
  UnitCrc crc_;
  vc::BitFieldReader reader_;
};

}  // namespace vimo::codec::v3::stream::decoder
