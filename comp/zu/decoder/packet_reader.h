#pragma once
// The units of a packet: the audio stream groups that follow a configuration
// (or start an audio packet), each a PDU header whose payload is skipped and
// whose bit position is recorded for the PDU processors, and the readers of
// configuration and audio packets around them.

#include <cstdint>
#include <optional>
#include <vector>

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
  // The memory of the configuration's records: the packet's own, or that of
  // an earlier packet whose configuration bits were the same.
  memory::Manager records;
  // Entries of one id (never 0) share their records: their configuration
  // bits were the same but for the stream-switch value. 0: the records are
  // the packet's own and shared with no other entry.
  uint64_t config_id = 0;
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
    last_ = Last{};
  }
  // 0; 85 when the packet cannot be read; 69 for a major version other than
  // 1; 112 for a profile above the supported one; 1 when an interpolated
  // object value has no explicit end. `version` is filled as soon as the
  // pair is read. Interpolated object values are filled in.
  //
  // A stream repeats its configuration in every packet, most often changing
  // only the stream-switch value: a packet whose configuration bits equal
  // those of the last one read (compared bit for bit, the switch value
  // aside) takes that one's records and id with its own switch value, and
  // only its units are read. A configuration with object groups is always
  // read afresh, since its interpolated values depend on the ones before.
  vimo_ReturnCode_t parse(ConfigEntry& entry, const bitstream::Span& payload, const memory::Manager& manager,
                          Version& version);

 private:
  // The last configuration read afresh that later packets may share.
  struct Last {
    std::vector<uint8_t> bytes;  // its bits, those past the end of the last byte cleared
    // Per byte of `bytes`, the bits a repeat must match: all of them but the
    // switch value's and those past the end.
    std::vector<uint8_t> compared;
    uint64_t bits = 0;
    std::optional<uint64_t> switch_at;
    vimo_zu_schema_Config_t config{};
    ReadContext context;
    ElementStreamCounts stream_counts;
    memory::Manager records;
    uint64_t id = 0;
  };
  // Whether the payload starts with the last configuration's bits (the
  // switch value aside).
  bool repeats_last(const bitstream::Span& payload) const;

  uint32_t supported_profile_ = 0;
  ObjectStates object_states_;
  Last last_;
};

struct AudioPacket {
  // 0; 85 when the packet cannot be read; 69 for another major version than
  // the configuration's; 112 for a profile above the configuration's.
  static vimo_ReturnCode_t parse(AudioRecord& out, const bitstream::Span& payload, const ConfigEntry& entry,
                                 const memory::Manager& manager);
};

}  // namespace vimo::zu::decoder
