#pragma once
// Test helper: what a user block tells a player, as one text: the header
// fields, every element's names, the programmes' loudness to the bit and
// the extensions. Two blocks of one text tell a player the same.

#include <cstdint>
#include <cstring>
#include <string>

#include "comp/base/zu/user_types.h"

namespace vimo::zu::user::testing {

inline std::string block_text(const Block& b) {
  std::string out = std::to_string(b.sample_rate) + "/" + std::to_string(b.block_size) + "/" +
                    std::to_string(b.default_program_idx) + ";";
  const auto names = [&out](const vimo::Vector<Name>& list) {
    for (const Name& name : list)
      out += std::string(name.lang, 3) + ":" + (name.value != nullptr ? name.value : "<null>") + ",";
    out += ";";
  };
  for (const Program& p : b.programs) {
    out += "P" + std::to_string(p.profile);
    names(p.names);
    if (!p.loudness.has_value()) continue;
    out += "L" + std::to_string(p.loudness.value.standard);
    for (const auto* set : {&p.loudness.value.programme_data_set, &p.loudness.value.album_data_set,
                            &p.loudness.value.primary_downmix_data_set, &p.loudness.value.secondary_downmix_data_set}) {
      out += set->has_value() ? "[" : "-";
      if (!set->has_value()) continue;
      for (const auto& level : set->value.levels) {
        uint32_t bits = 0;
        std::memcpy(&bits, &level.value, sizeof bits);
        out += level.has_value() ? std::to_string(bits) + " " : "_ ";
      }
      out += "]";
    }
  }
  for (const Bed& bed : b.beds) names(bed.names);
  for (const ObjectGroup& g : b.object_groups) names(g.names);
  for (const SwitchGroup& g : b.switch_groups) names(g.names);
  for (const Extension& e : b.extensions) {
    out += "E" + std::to_string(e.tag);
    if (e.tag == VIMO_ZU_USER_EXTENSION_VimoEncoderVersion)
      out += ":" + std::to_string(e.vimo_encoder_version.git_hash);
  }
  return out;
}

}  // namespace vimo::zu::user::testing
