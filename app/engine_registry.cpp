// The engine tables this program links, in the registry's list order (the
// head first). The registry's library only carries an empty default; this
// definition replaces it because the executable always links this file.

#include <array>
#include <span>

#include "comp/api/registry.h"
#include "comp/vpm/blocker/blocker_api.h"
#include "comp/vpm/reader/reader_api.h"

namespace vimo::api {

std::span<const Getter> linked_getters() {
  static constexpr std::array<Getter, 2> kGetters{
      &header_of<&vimo_vpm_v1_api_Blocker_get>,
      &header_of<&vimo_vpm_v1_api_Reader_get>,
  };
  return kGetters;
}

}  // namespace vimo::api
