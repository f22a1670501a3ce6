/*
 * Builds the table of return code texts at compile time from the shared list and looks codes up in
 * it, so a lookup needs no set-up, lock or allocation.
 */
#include "core/std/return_code.h"

#include <array>

namespace vimo {
namespace {

// A single named array, so that gaps and out-of-range codes yield the same pointer.
constexpr const char kUnknown[] = "Unknown return code";

// One slot per value 0..441; unassigned values keep the unknown text.
constexpr std::array<const char*, kLastReturnCode + 1> make_texts() {
  std::array<const char*, kLastReturnCode + 1> texts{};
  // Has to run before the rows are written: it would overwrite them afterwards, and without it the
  // gaps would stay null.
  for (auto& t : texts) t = kUnknown;
// The adjacent literals merge into one, so row 8 gives "VIMO_RC_OUT_OF_MEMORY: Out of memory". A
// row above kLastReturnCode would index past the array, which constant evaluation rejects at
// compile time.
#define VIMO_RETURN_CODE_TEXT(value, name, message) texts[value] = #name ": " message;
  VIMO_RETURN_CODE_LIST(VIMO_RETURN_CODE_TEXT)
#undef VIMO_RETURN_CODE_TEXT
  return texts;
}

constexpr std::array<const char*, kLastReturnCode + 1> kTexts = make_texts();

}  // namespace

const char* return_code_text(uint32_t code) noexcept {
  // The table has 442 slots, so 441 is the last valid index. A code of -1 arrives as 4294967295
  // and stops here.
  if (code > kLastReturnCode) return kUnknown;
  return kTexts[code];
}

}  // namespace vimo
