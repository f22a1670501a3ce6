#pragma once
// Decoding one unit block: extraction reads the unit of every carrier
// channel, checks that the units agree, collects their metadata into one
// metadata unit block and hands on the carrier audio without its data bits;
// restoration rebuilds every channel of the original layout from that audio
// and the block's groups, once or in consecutive pieces of the block.

#include <cstdint>
#include <optional>
#include <vector>

#include "comp/codec/api/codec_types.h"
#include "comp/codec/carrier_groups.h"
#include "comp/codec/group_restore.h"
#include "comp/codec/unit_format.h"
#include "core/std/return_code.h"

namespace vimo::codec::v3::unit::decoder {

using MetadataUnitBlock = vimo_codec_v3_MetadataUnitBlock_t;

// Extraction stage. The arrays it hangs into a block (codebooks, indices,
// carrier instructions) live in the stage and stay valid until its next
// extraction; the secondary downmix gains of one block stay in force for the
// following blocks that send none.
class Extractor {
 public:
  Extractor();

  // `block` must come zeroed. The carrier layout defaults to the carrier
  // frames' layout. With `shift` the stripped audio is the carrier value
  // shifted down by its data bits, else the carrier value with them cleared.
  vimo_ReturnCode_t extract_unit(MetadataUnitBlock* block, vimo_Frames_void_t* output,
                                 const vimo_Frames_const_int32_t& carrier, std::optional<uint32_t> carrier_layout,
                                 bool shift);

 private:
  vimo_ReturnCode_t apply(MetadataUnitBlock* b, vimo_codec_v3_metadata_Group_t& group, uint32_t carrier_layout,
                          uint32_t channel, bool first_channel);

  UnitRecord record_;
  std::vector<int32_t> codebooks_[8];
  std::vector<int32_t> indices_[8];
  std::vector<vimo_codec_v3_metadata_CarrierDazaInstruction_t> instructions_;
  bool has_gains_ = false;
  vimo_codec_v3_SecondaryGains_t gains_{};
  bool limit_seen_ = false;
};

class Restorer {
 public:
  vimo_ReturnCode_t init(uint32_t carrier_layout, uint64_t block_size, bool shift);
  // One piece of the block (its frame count F); the pieces of a block add
  // up to its size.
  vimo_ReturnCode_t restore_channels(vimo_Frames_void_t* output, uint32_t output_layout,
                                     const vimo_Frames_void_t& carrier, const MetadataUnitBlock& block);
  uint64_t position() const { return position_; }

 private:
  vimo_ReturnCode_t restore_group(vimo_Frames_void_t* output, const vimo_Frames_void_t& carrier,
                                  const MetadataUnitBlock& block, const vimo_codec_v3_metadata_Group_t& group,
                                  uint32_t F, uint32_t* produced);

  uint32_t carrier_layout_ = 0;
  int32_t deltas_[2048] = {};
  int32_t samples_[1024] = {};
  bool shift_input_ = false;
  struct Slot {
    stream::decoder::GroupRestorer restorer;
    bool in_use = false;
  } slots_[9];
  uint64_t block_size_ = 0;
  uint64_t position_ = 0;
};

// A code sum beyond the gain table is not a unit: true when every entry's
// attenuation plus the group's limit stays within it.
bool gain_codes_fit(const vimo_codec_v3_metadata_Group_t& group);

// The unit decoder behind the UnitDecoder interface: one unit block per
// call, carrier in, original layout out.
struct Parameters {
  uint32_t carrier_layout;
  uint32_t block_size;
  uint32_t sample_rate;
};

class Decoder {
 public:
  explicit Decoder(const Parameters& parameters);
  bool constructed() const { return constructed_; }
  vimo_ReturnCode_t decode(const vimo_Frames_const_int32_t* carrier, vimo_Frames_void_t* output,
                           uint32_t* original_layout);

 private:
  Parameters parameters_;
  bool constructed_ = false;
  std::vector<int32_t> work_[9];
  vimo_Frames_void_t work_frames_{};
  Extractor extractor_;
  Restorer restorer_;
  MetadataUnitBlock block_{};
};

}  // namespace vimo::codec::v3::unit::decoder
