#include "comp/vpm/reader/value_names.h"

namespace vimo::vpm::v1::reader::xml {

std::optional<int32_t> find_value_name(std::span<const char* const> table, std::string_view text) {
  for (size_t i = 0; i < table.size(); ++i)
    if (std::string_view(table[i]) == text) return static_cast<int32_t>(i);
  return std::nullopt;
}

}  // namespace vimo::vpm::v1::reader::xml
