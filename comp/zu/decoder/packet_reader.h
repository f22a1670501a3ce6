#pragma once
// The units of a packet: the audio stream groups that follow a configuration
// (or start an audio packet), each a PDU header whose payload is skipped and
// whose bit position is recorded for the PDU processors, and the readers of
// configuration and audio packets around them.

#include <cstdint>
#include <optional>

#include "comp/base/zu/schema_types.h"
#include "comp/zu/bitstream/reader.h"
#include "comp/zu/decoder/config_reader.h"
#include "comp/zu/decoder/object_state.h"
#include "comp/zu/schema/pdu_types.h"
#include "core/std/memory_handle.h"
#include "core/std/return_code.h"

namespace vimo::zu::decoder {

struct Unit {
  uint32_t type = 0;  // 0 awc, 1 pwc, 2 lfe, 3 pcc, 4 poc, 5 vcc, 6 sasc, 7 external track
  vimo_zu_schema_pdu_Header_t header{};
  uint64_t payload_bits = 0;
  uint32_t present = 0;
  // Bit position of the payload from the start of the packet data.
  uint64_t payload_position = 0;
};

struct UnitList {
  uint64_t count = 0;
  Unit* units = nullptr;
};

struct Version {
  uint16_t major = 0;
  uint32_t profile = 0;
};

// The version pair at the start of a configuration or audio packet.
std::optional<Version> read_version(const bitstream::Span& payload);

// One unit against the configuration; ctx.next_stream counts the streams.
[[nodiscard]] bool read_unit(bitstream::Reader& reader, const vimo_zu_schema_Config_t& config, ReadContext& ctx,
                             const memory::Manager& manager, Unit& unit);
// A Rice-coded unit count (parameter audio_stream_idx_bw) and the units. The
// count is checked against the bits left before anything is allocated.
[[nodiscard]] bool read_unit_list(bitstream::Reader& reader, const vimo_zu_schema_Config_t& config, ReadContext& ctx,
                                  const memory::Manager& manager, UnitList& list);

// A configuration packet as read: the configuration, its units and the
// packet bytes the unit positions point into.
struct ConfigEntry {
  vimo_zu_schema_Config_t config{};
  UnitList units;
  bitstream::Span payload;
};

// The units of one audio packet.
struct AudioRecord {
  uint64_t index = 0;
  uint64_t first_stream = 0;
  UnitList units;
  bitstream::Span payload;
};

class ConfigParser {
 public:
  void reset(uint32_t supported_profile) {
    supported_profile_ = supported_profile;
    object_states_.reset();
  }
  // 0; 85 when the packet cannot be read; 69 for a major version other than
  // 1; 112 for a profile above the supported one; 1 when an interpolated
  // object value has no explicit end. `version` is filled as soon as the
  // pair is read. Interpolated object values are filled in.
  vimo_ReturnCode_t parse(ConfigEntry& entry, const bitstream::Span& payload, const memory::Manager& manager,
                          Version& version);

  const ObjectStates& object_states() const { return object_states_; }

 private:
  uint32_t supported_profile_ = 0;
  ObjectStates object_states_;
};

struct AudioPacket {
  // 0; 85 when the packet cannot be read; 69 for another major version than
  // the configuration's; 112 for a profile above the configuration's.
  static vimo_ReturnCode_t parse(AudioRecord& out, const bitstream::Span& payload, const ConfigEntry& entry,
                                 const memory::Manager& manager);
};

}  // namespace vimo::zu::decoder
