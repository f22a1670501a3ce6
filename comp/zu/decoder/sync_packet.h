#pragma once
// Sync packets close an access unit and may carry the listener's selection
// (program, switch-group choices, bed and object-group gains and positions),
// which can be cut into fragments over several sync packets.

#include <cstdint>
#include <optional>
#include <vector>

#include "comp/base/zu/schema_types.h"
#include "comp/zu/bitstream/reader.h"
#include "comp/zu/decoder/pdu/coupling.h"
#include "comp/zu/schema/bit_writer.h"
#include "core/std/return_code.h"

namespace vimo::zu::decoder {

struct SwitchGroupChoice {
  uint64_t switch_group = 0;
  uint64_t element = 0;
};

struct BedSetting {
  uint64_t index = 0;
  std::optional<pdu::DbGain> gain;
};

struct ObjectGroupSetting {
  uint64_t index = 0;
  std::optional<pdu::DbGain> gain;
  std::optional<vimo_zu_schema_Position_t> position;
};

struct UserSelection {
  std::optional<uint64_t> program;
  std::vector<SwitchGroupChoice> switch_choices;
  std::vector<BedSetting> beds;
  std::vector<ObjectGroupSetting> object_groups;
};

// Reads one selection from its reassembled bits; false when it is cut short
// or a count cannot fit the bits left.
[[nodiscard]] bool read_user_selection(bitstream::Reader& r, UserSelection& out);

class SyncPacket {
 public:
  // Empties the reassembly buffer and forgets the last selection.
  void reset();
  // Takes one fragment: bit 0 of the first byte marks a first fragment, bit 1
  // a last one, the bits after them are the fragment. `finished` is set when
  // a last fragment completed a readable selection. 1 when the payload has
  // no zero tail or the buffer cannot grow; else 0 (an unreadable selection
  // keeps the previous one).
  vimo_ReturnCode_t parse(const bitstream::Span& payload, bool& finished);
  // The last finished selection, or null.
  const UserSelection* payload() const { return selection_ ? &*selection_ : nullptr; }

 private:
  schema::BitWriter buffer_;
  bool collecting_ = false;
  std::optional<UserSelection> selection_;
};

}  // namespace vimo::zu::decoder
