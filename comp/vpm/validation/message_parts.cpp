#include "comp/vpm/validation/message_parts.h"

#include <array>
#include <string_view>

namespace vimo::vpm::v1::validation {
namespace {

constexpr std::array<const char*, 31> kShortLabels{
    "L",   "R",   "C",   "LFE", "Ls",  "Rs",   "Cs", "Lb", "Rb",  "HL",  "HR",
    "HC",  "T",   "HLs", "HRs", "HCs", "HLb",  "HRb", "LC", "RC", "LFE2", "BL",
    "BR",  "BC",  "BLs", "BRs", "Lw",  "Rw",   "TL", "TR", "M"};

}  // namespace

const char* channel_short_label(int32_t id) {
  if (id < 0 || id >= static_cast<int32_t>(kShortLabels.size())) return nullptr;
  return kShortLabels[static_cast<std::size_t>(id)];
}

diagnostic::MessageStream& operator<<(diagnostic::MessageStream& out, ChannelLabel label) {
  if (const char* text = channel_short_label(label.id)) return out << text;
  return out << label.id;
}

diagnostic::MessageStream& operator<<(diagnostic::MessageStream& out, VariantSuffix suffix) {
  if (suffix.variant_id.valid != 0) out << "(" << suffix.variant_id.value << ")";
  return out;
}

diagnostic::MessageStream& operator<<(diagnostic::MessageStream& out, LanguageCode code) {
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
