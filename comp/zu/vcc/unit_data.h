#pragma once
// The two forms of one VimoCodec unit's side information: the codec's
// metadata unit block (what its unit encoder writes, its extractor reads out
// of carrier PCM and its restorer and carrier composer consume) and the vcc
// payload that a Zu stream carries. Conversions both ways, the neutral unit
// of a layout, and the lookup of the programme made of one bed alone.

#include <cstdint>
#include <optional>
#include <vector>

#include "comp/base/zu/schema_types.h"
#include "comp/codec/api/codec_types.h"
#include "comp/zu/vcc/payload.h"
#include "core/std/memory_handle.h"
#include "core/std/memory_pool.h"

namespace vimo::zu::decoder::vcc {

// What the decoder's vcc processor knows about one vcc element.
struct Parameters {
  uint64_t stream_begin = 0;  // the carrier channels' streams, half open
  uint64_t stream_end = 0;
  uint32_t bed_idx = 0;
  uint32_t original_variant_ix = 0;
  uint32_t carrier_variant_ix = 0;
  uint32_t rate_divisor = 1;  // samples per unit = block size / rate_divisor
};

}  // namespace vimo::zu::decoder::vcc

namespace vimo::zu::vcc {

using UnitData = vimo_codec_v3_MetadataUnitBlock_t;

// The unit format version a unit-data record must carry to be converted.
inline constexpr uint8_t kFormatMajor = 1;
inline constexpr uint8_t kFormatMinor = 10;

// The first programme that references exactly this bed and nothing else (no
// object groups, no switch groups).
std::optional<uint32_t> find_program_of_bed(const vimo_zu_schema_Config_t& config, uint64_t bed);

namespace payload {

// The unit that says nothing: per carrier channel of the layout's carrier
// (ascending id) one group naming the first original channel of that
// channel's group. Empty for a layout without a carrier, a block size the
// codec does not take, or a group table that refuses a channel.
std::optional<UnitData> init(uint32_t original_layout, uint32_t block_size);

// Unit data into a payload; the arrays are copied, so the payload does not
// depend on the unit's memory. The carrier instructions become entries, and
// so do the room type, the loudness values and the encoder's version and
// build identifier (after them, on the first carrier channel). False for a
// format other than 1.0 to 1.10, more than 8 groups, a group of more than
// three channels or a loudness value the codec cannot code.
[[nodiscard]] bool copy(Encoder& out, const UnitData& unit);

// A payload into unit data for the bed and variants of `parameters`: the
// groups in ascending carrier-channel order, the configuration's facts of the
// bed (secondary gains, native content, extension) filled in, the entries
// of the unit's own facts back in their fields. The arrays of `out` point
// into `payload` and into `instructions` (which receives the other entries),
// both of which must outlive it. False when the bed or a variant is missing,
// the rate divisor does not divide the block size, the payload's channel
// count is not the carrier's, or an entry of a fact is malformed or
// contradicts an earlier one.
using Instructions = std::vector<vimo_codec_v3_metadata_CarrierDazaInstruction_t>;
[[nodiscard]] bool to_unit_data(UnitData& out, Instructions& instructions, const Encoder& payload,
                                const decoder::vcc::Parameters& parameters, const vimo_zu_schema_Config_t& config);

// One unit-data record with the memory of its arrays. Every compose or reset
// lets the previous record's arrays go with their block manager and draws a
// fresh one from the holder's own pool, so a record lives until the
// holder's next compose or reset, and after the first units composing no
// longer goes to the heap.
class Composer {
 public:
  // `fill`(record, manager) -> bool writes the zeroed record, allocating its
  // arrays through the manager. A failed fill (or no manager to hand it)
  // leaves an all-zero record without arrays and gives false.
  template <typename Fill>
  [[nodiscard]] bool compose(Fill&& fill) {
    unit_ = {};
    pool_.assign_from(manager_);
    if (manager_ && fill(unit_, manager_)) return true;
    reset();
    return false;
  }
  // An all-zero record on a fresh block manager.
  void reset();

  const UnitData& unit() const { return unit_; }

 private:
  UnitData unit_{};
  memory::Manager manager_;
  memory::manager::pool::Pool pool_;
};

}  // namespace payload
}  // namespace vimo::zu::vcc
