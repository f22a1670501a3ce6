#pragma once
// One candidate of the unit encoder: a carrier channel's group of original
// channels tried with one LSB count. The stages that fill it (silence
// detection, rescaling with the group limiter and dither, deltas, carrier
// values and the decoder-side quality score), the search filter the scores
// feed, and the group payload of a winner.

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "comp/codec/api/codec_types.h"
#include "comp/codec/carrier_groups.h"
#include "core/std/memory_manager.h"
#include "core/std/return_code.h"

namespace vimo::codec::v3::unit::encoder {
class DitherCache;
}  // namespace vimo::codec::v3::unit::encoder

namespace vimo::codec::v3::encode {

struct ChannelSamples {
  std::vector<int32_t> samples;
  int32_t channel = 31;
};

// The side-information instructions due in a unit, attached to the groups
// of the carrier channel that carries them.
struct InstructionItems {
  std::optional<uint32_t> secondary_gains;
  std::optional<uint32_t> loudness;
  std::optional<uint32_t> build_identifier;
  std::optional<VersionBytes> encoder_version;
  std::optional<int32_t> room_type;
  std::optional<PresetStrength> preset_strength;
  // Bits they cost: an 8-bit opcode and the payload each.
  int32_t bits() const;
};

struct CarrierInstruction {
  int32_t opcode = 0;
  int32_t data = 0;
};

// Width of the payload a carrier instruction may carry; -1 for an opcode a
// carrier instruction never carries.
int dummy_payload_bits(int32_t opcode);

struct Group {
  uint32_t original_layout = 0;
  uint32_t carrier_layout = 0;
  int64_t begin_sample = 0;
  int64_t end_sample = 0;
  int32_t lsb_count = 0;
  int32_t predicted_lsb_count = 10;
  bool dither = true;
  int32_t clusters_max = 1;
  int32_t clusters_initial_1d = 1;
  int32_t clusters_initial_2d = 1;
  int32_t clusters_min = 1;
  // The header fields of the channel's unit that the search and the
  // clusterer set.
  uint8_t flag_2 = 0;
  uint8_t adaptive_rice = 0;
  uint8_t index_coding = 0;
  uint8_t rice_parameter = 0;
  uint8_t codebook_value_bits = 0;
  int32_t sync_bits = 32;
  int32_t header_bits = 128;
  int32_t side_bits = 0;
  int32_t metadata_bits = 0;
  int32_t codebook_bits = 0;
  int32_t index_bits = 0;
  int32_t reserved_bits = 0;
  std::vector<ChannelSamples> inputs;
  std::map<int32_t, uint8_t> gain_codes;
  InstructionItems items;
  std::vector<CarrierInstruction> instructions;
  std::vector<ChannelSamples> active;
  std::vector<int32_t> silence;
  int32_t silence_channel = 31;
  int32_t attenuation_code = 0;
  std::vector<ChannelSamples> quantised;
  std::vector<int32_t> deltas;
  std::vector<uint64_t> indices;
  std::vector<int32_t> codebook_1d;
  std::vector<std::pair<int32_t, int32_t>> codebook_2d;
  bool fits = false;
  double score = 0.0;
  bool scored = false;
  std::vector<int32_t> side_values;
  std::vector<int32_t> carrier;
  bool overflow = false;
  int32_t key = 0;

  int64_t length() const { return end_sample - begin_sample; }
  // Appends a copy of one input with its primary gain code (0 when the
  // encoder has none for the channel); false for an empty span.
  bool add_input(const int32_t* samples, uint64_t count, int32_t channel,
                 const std::map<int32_t, uint8_t>& encoder_gain_codes);
};

// The search filter: per carrier channel up to three (LSB count, quality)
// samples bracketing the best quality seen, which lets the search skip
// counts outside the bracket.
class Filter {
 public:
  struct Sample {
    int32_t a;
    float quality;
  };
  void clear();
  bool add(int32_t key, int32_t a, float quality);
  bool skip(int32_t key, int32_t a);
  std::vector<Sample> samples_of(int32_t key);

 private:
  std::mutex mutex_;
  std::vector<std::optional<std::vector<Sample>>> slots_;
};

// 8304720: the largest channel-sum peak that needs no attenuation.
int32_t group_sum_limit();
// trunc(2^39 / g) for the gain of an attenuation code.
int64_t attenuation_multiplier(int32_t code);

bool DetectSilence(Group& group);
bool Rescale(Group& group, unit::encoder::DitherCache* dither_cache);
bool ComputeDeltas(Group& group);
bool Mixer(Group& group);
bool ComputeQuality(Filter* filter, Group& group);
// What a decoder restores of every input of a scored candidate, at the
// 24-bit scale (inputs that are not active stay zero).
bool decode_group(const Group& group, std::map<int32_t, std::vector<int32_t>>* decoded);

// The channel entries and payload of a winner with two or three active
// channels, arrays from `manager`: 0, or 1 when the winner and the entry do
// not agree.
vimo_ReturnCode_t make_payload(vimo_codec_v3_metadata_Group_t* entry, const Group& group,
                               const std::map<int32_t, uint8_t>& gain_codes, vimo_memory_Manager_* manager);

}  // namespace vimo::codec::v3::encode
