/*
 * Writes the pieces that validation messages insert into a diagnostic stream. Each inserter
 * appends its text and hands the same stream back, so the pieces chain.
 */
#include "comp/vpm/validation/message_parts.h"

#include "core/audio/channel_names.h"

namespace vimo::vpm::v1::validation {

const char* channel_short_label(int32_t id) {
  return vimo::channel::short_name(static_cast<vimo_channel_Id_t>(id), nullptr);
}

diagnostic::MessageStream& operator<<(diagnostic::MessageStream& out, ChannelLabel label) {
  if (const char* text = channel_short_label(label.id)) return out << text;
  return out << label.id;
}

diagnostic::MessageStream& operator<<(diagnostic::MessageStream& out, VariantSuffix suffix) {
  // An absent number adds nothing; variant 1 adds "(1)".
  if (suffix.variant_id.valid != 0) out << "(" << suffix.variant_id.value << ")";
  return out;
}

diagnostic::MessageStream& operator<<(diagnostic::MessageStream& out, LanguageCode code) {
  // The array has no room for a terminator, so the length is given.
  return out << std::string_view(code.code, 3);
}

diagnostic::MessageStream& operator<<(diagnostic::MessageStream& out, IdList list) {
  bool first = true;
  for (uint32_t id : list.ids) {
    if (!first) out << ", ";
    out << id;
    first = false;
  }
  return out;
}

}  // namespace vimo::vpm::v1::validation
