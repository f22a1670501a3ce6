#pragma once
// The state shared by the writers of one configuration serialisation (and of
// the access unit around it): the header being written, the index widths
// derived from its counts, the coding decisions of the configuration, the
// element being written and the map from audio stream identifiers to the
// indices written in the stream.

#include <cstdint>
#include <optional>

#include "comp/base/zu/schema_types.h"
#include "comp/zu/schema/bit_writer.h"
#include "comp/zu/schema/coding_state.h"
#include "core/std/inplace_function.h"

namespace vimo::zu::schema {

struct SizeContext {
  using StreamIndexMap = vimo::InplaceFunction<uint32_t(uint64_t)>;

  const vimo_zu_schema_ConfigHeader_t* header = nullptr;
  // The channel whose downmix is being written.
  const vimo_zu_schema_Channel_t* current_channel = nullptr;
  // Variants of the channel bed being written, while its channels are.
  std::optional<uint32_t> bed_variant_count;
  // Empty: every stream index fails to write.
  StreamIndexMap stream_index_map;
  const ConfigCodingState* coding_state = nullptr;
  const ObjectGroupCoding* current_group_coding = nullptr;
  const ObjectCoding* current_object_coding = nullptr;
  FieldSpec bed_count_bw;
  FieldSpec object_group_count_bw;
  FieldSpec switch_group_count_bw;
  FieldSpec bed_idx_bw;
  FieldSpec object_group_idx_bw;
  FieldSpec switch_group_idx_bw;
  FieldSpec program_idx_bw;
  // First stream position of the next audio stream group of an access unit.
  uint64_t stream_position = 0;
  const vimo_zu_schema_Config_t* config = nullptr;
  // Channel order of a carrier-channel plan.
  vimo::StaticVector<uint32_t, 8> carrier_channels{};
  std::optional<uint8_t> value_width;
  uint32_t resample_factor = 0;

  // A context whose stream index map answers the low 32 bits of the
  // identifier.
  static SizeContext with_identity_map();

  // Sets the seven widths from the header's counts; without a header every
  // width is 0.
  void update_widths();
};

}  // namespace vimo::zu::schema
