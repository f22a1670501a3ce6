#pragma once
// Helpers of the two passes over a box tree: a box laid out records its start
// under its type, lays out its content (own bytes plus children, which
// advance the cursor) and fixes its total; the write pass writes the header
// of the laid-out total and then the content.

#include "comp/zu/mp4/writer/binary.h"

namespace vimo::zu::mp4::writer {

// `content` returns the payload bytes (own fields plus the children's totals).
template <typename Content>
uint64_t lay_out_box(Layout& layout, BoxSlot& slot, FourCC type, bool full, Content&& content) {
  if (!slot.present) return 0;
  const uint64_t start = layout.cursor;
  layout.offsets[type] = start;
  layout.cursor = start + (full ? 12 : 8);
  const uint64_t payload = content();
  slot.size = box_size(payload, full);
  layout.cursor = start + slot.size;
  return slot.size;
}

// `content` writes the payload and returns whether it succeeded.
template <typename Content>
[[nodiscard]] bool write_box(ByteSpan& span, const BoxSlot& slot, FourCC type, bool full, Content&& content) {
  if (!slot.present) return true;
  return write_slot_header(span, slot, type, full) && content();
}

}  // namespace vimo::zu::mp4::writer
