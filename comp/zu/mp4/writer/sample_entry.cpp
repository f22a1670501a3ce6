/*
 * Lays out and writes the fixed fields and the "srat" box of the track's sample entry.
 * layout_sample_entry must run first: it stores the entry version and the presence of "srat" in
 * the slot, and write_sample_entry emits the bytes counted there.
 */
#include "comp/zu/mp4/writer/sample_entry.h"

#include "comp/base/channel_mask.h"
#include "comp/zu/mp4/writer/box_tree.h"

namespace vimo::zu::mp4::writer {

uint32_t default_program_channel_count(const vimo_zu_synchro_Block_t& block) {
  if (block.default_program_idx >= block.programs.count) return 0;
  const vimo_zu_synchro_Program_t& program = block.programs.data[block.default_program_idx];
  uint32_t mask = 0;
  for (uint64_t i = 0; i < program.beds.count; ++i) {
    const uint32_t ref = program.beds.data[i].ref_idx;
    // A reference past the end of the bed list is skipped, and beds without a channel
    // configuration leave the mask alone.
    if (ref >= block.beds.count) continue;
    const vimo_zu_user_Bed_t& bed = block.beds.data[ref];
    if (bed.config.tag == VIMO_ZU_USER_BED_CONFIG_Channels) mask |= bed.config.channels.primary_layout;
  }
  return static_cast<uint32_t>(channel_mask_count(mask));
}

uint64_t layout_sample_entry(Layout& layout, const TrackState& track, SampleEntrySlot& slot) {
  const bool wide = track.timescale() >= 65536;
  slot.entry_version = wide ? 1 : 0;
  slot.srat.present = wide;
  layout.cursor += 28;
  return 28 + lay_out_box(layout, slot.srat, fourcc("srat"), true, [] { return uint64_t{4}; });
}

bool write_sample_entry(ByteSpan& span, const TrackState& track, const SampleEntrySlot& slot) {
  const uint32_t t = track.timescale();
  // The last field is the rate in 16.16 fixed point: 48000 is stored as 0xBB800000. From 65536 on
  // it holds 1.0 and "srat" carries the real value.
  const bool ok = write_zeros(span, 6) && put16(span, 1) && put16(span, slot.entry_version) && write_zeros(span, 6) &&
                  put16(span, default_program_channel_count(track.vzud_box.block)) &&
                  put16(span, track.vzud_box.block.bit_depth) && put16(span, 0) && put16(span, 0) &&
                  put32(span, t >= 65536 ? 0x00010000u : uint64_t{t} << 16);
  return ok && write_box(span, slot.srat, fourcc("srat"), true, [&] { return put32(span, t); });
}

}  // namespace vimo::zu::mp4::writer
