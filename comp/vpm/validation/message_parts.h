#pragma once
// Pieces that validation messages insert: channel labels, optional variant
// numbers, language codes and id lists.

#include <cmath>
#include <cstdint>
#include <optional>
#include <set>

#include "comp/vpm/diagnostics.h"
#include "comp/vpm/gain.h"
#include "core/std/records.h"

namespace vimo::vpm::v1::validation {

// An error message of the context's element (code 0: the text says it all).
inline diagnostic::ErrorStream error(const Context& context) { return diagnostic::ErrorStream(context, 0); }

// A gain of 0 dB that is not muted.
inline bool is_zero_db(const vimo_Gain_t& gain) { return gain.is_mute == 0 && std::fabs(gain.value_in_dB) < 0.00001f; }

inline bool in_range(float value, float min, float max) { return min <= value && value <= max; }

// A channel id as its short label ("L", "R", ... "M"), or its decimal number
// when it has none.
struct ChannelLabel {
  int32_t id;
};

// A channel's optional variant number: "(" + number + ")", or nothing.
struct VariantSuffix {
  const vimo::Optional<uint32_t>& variant_id;
};

// The three characters of a language code.
struct LanguageCode {
  const char (&code)[3];
};

// Ids ascending, joined with ", ".
struct IdList {
  const std::set<uint32_t>& ids;
};

diagnostic::MessageStream& operator<<(diagnostic::MessageStream& out, ChannelLabel label);
diagnostic::MessageStream& operator<<(diagnostic::MessageStream& out, VariantSuffix suffix);
diagnostic::MessageStream& operator<<(diagnostic::MessageStream& out, LanguageCode code);
diagnostic::MessageStream& operator<<(diagnostic::MessageStream& out, IdList list);

// Short label of a channel id 0 to 30; null for any other value.
const char* channel_short_label(int32_t id);

// The text of an enumeration or tag, or the empty text for an unlisted value.
inline const char* or_empty(const char* text) { return text != nullptr ? text : ""; }

}  // namespace vimo::vpm::v1::validation
