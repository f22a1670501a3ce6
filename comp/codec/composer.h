#pragma once
// The carrier composer: turns one unit's audio part and metadata unit block
// into finished carrier samples. Every carrier channel gets its unit; the
// unit-level instructions go wherever there is room, largest first, and
// what finds none waits for a later unit.

#include <cstdint>
#include <functional>
#include <vector>

#include "comp/codec/api/codec_types.h"
#include "comp/codec/carrier_unit.h"
#include "core/std/return_code.h"
#include "core/std/types.h"

namespace vimo::codec::v3::unit::encoder {

// Opcodes the unit format defines at all.
bool is_known_opcode(int32_t opcode);

class Composer {
 public:
  struct Pending {
    Instruction instruction;
    uint64_t bits = 0;
  };

  // Runs body(0) .. body(count - 1) once each, in any order and on any
  // threads, and returns when all have run.
  using ForEach = std::function<void(uint64_t count, const std::function<void(uint64_t)>& body)>;

  vimo_ReturnCode_t init(uint32_t carrier_layout);
  // `shift`: the audio is right-aligned (else in place). The carrier
  // channels' units are embedded independently, through `for_each` when one
  // is given.
  vimo_ReturnCode_t compose(vimo_Frames_void_t* carrier, const vimo_Frames_void_t& audio,
                            const vimo_codec_v3_MetadataUnitBlock_t& block, bool shift, const ForEach& for_each = {});

  const std::vector<Pending>& pending() const { return pending_; }
  const std::vector<CarrierUnit>& units() const { return units_; }

 private:
  vimo_ReturnCode_t distribute_instructions(const vimo_codec_v3_MetadataUnitBlock_t& block);
  vimo_ReturnCode_t place_identity(const vimo_codec_v3_MetadataUnitBlock_t& block);
  // The first unit with room for `bits`, or null.
  CarrierUnit* unit_with_room(uint64_t bits);

  uint32_t carrier_layout_ = 0;
  std::vector<Pending> pending_;
  std::vector<CarrierUnit> units_;
  struct Slot {
    uint64_t unit = 0;
    bool active = false;
  } slots_[9];
};

}  // namespace vimo::codec::v3::unit::encoder
