#pragma once
// The one entry of the track's "stsd": the audio sample entry "v3ds" with an
// optional "srat" (for timescales that do not fit 16 bits) and the codec
// configuration box "vzud".

#include "comp/zu/mp4/writer/binary.h"
#include "comp/zu/mp4/writer/track_state.h"

namespace vimo::zu::mp4::writer {

struct SampleEntrySlot {
  BoxSlot entry;  // "v3ds"
  uint32_t entry_version = 0;
  BoxSlot srat{false};  // present only for timescales of 65536 and more
  BoxSlot vzud;
};

// The channel count of the default programme: the union of the channel
// layouts of the channel beds it references, counted once per channel.
uint32_t default_program_channel_count(const vimo_zu_synchro_Block_t& block);

// Sets the entry version and "srat" from the timescale, lays out "srat" and
// returns the entry's field bytes (28, plus the "srat" total).
uint64_t layout_sample_entry(Layout& layout, const TrackState& track, SampleEntrySlot& slot);

// The 28 bytes of fields, then "srat" when present.
[[nodiscard]] bool write_sample_entry(ByteSpan& span, const TrackState& track, const SampleEntrySlot& slot);

}  // namespace vimo::zu::mp4::writer
