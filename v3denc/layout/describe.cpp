/*
 * Turns a channel mask into text, trying a name for the whole layout first and listing channel
 * labels only when that lookup gives null.
 */
#include "v3denc/layout/describe.h"

#include "comp/zu/mp4/speaker_layout_name.h"
#include "core/audio/channel_names.h"

namespace vimo::zu::layout {

std::string describe(uint32_t mask, std::string separator) {
  if (const char* name = vimo::speaker_layout_name(mask, nullptr)) return name;
  std::string text;
  bool first = true;
  for (uint32_t id = 0; id <= 30; ++id) {
    if ((mask & (1u << id)) == 0) continue;
    if (!first) text += separator;
    text += vimo::channel::short_name(static_cast<vimo_channel_Id_t>(id), "");
    // Cleared once a label was added, so a flag still set means no bit counted.
    first = false;
  }
  return first ? std::string("<none>") : text;
}

}  // namespace vimo::zu::layout
