#pragma once
// The parts of one name's text: a limited number of bytes per block,
// starting over once the whole text has gone out, so that a decoder that
// joins later still receives every name.

#include <cstdint>
#include <string>

#include "comp/base/zu/schema_types.h"
#include "core/std/memory_handle.h"

namespace vimo::zu::encoder::planner {

struct TextPart {
  vimo_zu_schema_Txt_t txt{};
  bool valid = false;
};

class TextSource {
 public:
  // A changed text restarts at its beginning; the same text keeps its
  // position. False for a null text.
  bool set_text(const char* text);
  // The next at most `limit` bytes, allocated through `manager` (the caller
  // owns them). Invalid for a zero limit with a non-empty text, or when the
  // bytes cannot be allocated.
  TextPart next_part(uint64_t limit, const memory::Manager& manager);
  // The last part has been handed out.
  bool at_end() const { return position_ == text_.size(); }

  const std::string& text() const { return text_; }
  uint64_t position() const { return position_; }

 private:
  std::string text_;
  uint64_t position_ = 0;
};

}  // namespace vimo::zu::encoder::planner
