/*
 * Cuts a text into allocated pieces of bounded size, moving a position on by each piece and
 * wrapping it to zero at the end.
 */
#include "comp/zu/encoder/planner/text_source.h"

#include <algorithm>
#include <cstring>

namespace vimo::zu::encoder::planner {

bool TextSource::set_text(const char* text) {
  if (text == nullptr) return false;
  if (text_ != text) {
    text_ = text;
    position_ = 0;
  }
  return true;
}

TextPart TextSource::next_part(uint64_t limit, const memory::Manager& manager) {
  TextPart out;
  const uint64_t length = text_.size();
  if (limit == 0 && length != 0) return out;
  if (position_ > length) return out;
  // Everything went out: send it again from the start.
  if (position_ == length) position_ = 0;
  const uint64_t m = std::min(limit, length - position_);
  char* bytes = nullptr;
  if (m > 0) {
    bytes = static_cast<char*>(manager.allocate(m, 1));
    // The position has not advanced yet, so the next call tries the same bytes again.
    if (bytes == nullptr) return out;
    std::memcpy(bytes, text_.data() + position_, m);
  }
  out.txt.is_first_part = position_ == 0 ? 1 : 0;
  // With 10 bytes and a limit of 4, the third part has 8 + 2 == 10.
  out.txt.is_last_part = position_ + m == length ? 1 : 0;
  out.txt.part = {m, bytes};
  position_ += m;
  out.valid = true;
  return out;
}

}  // namespace vimo::zu::encoder::planner
