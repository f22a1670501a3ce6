/*
 * Turns a block-size id into its enumerator name through a table indexed by the id, so entry i has
 * to stay the name of id i.
 */
#include "comp/base/zu/block_size_id_name.h"

#include <array>

namespace vimo::zu::user {

const char* block_size_id_name(uint32_t id, const char* fallback) {
  static constexpr std::array<const char*, 24> kNames = {
      "BS_256",     "BS_400",  "BS_400_402", "BS_480",  "BS_500",  "BS_512",  "BS_768",  "BS_800",
      "BS_800_802", "BS_960",  "BS_1000",    "BS_1001", "BS_1024", "BS_1536", "BS_1600", "BS_1600_1602",
      "BS_1920",    "BS_2000", "BS_2002",    "BS_2048", "BS_3072", "BS_3840", "BS_4096", "Reserved"};
  if (id < kNames.size()) return kNames[id];
  // 31 lies past the end of the table; 24 to 30 get the fallback.
  if (id == 31) return "Custom";
  return fallback;
}

}  // namespace vimo::zu::user
