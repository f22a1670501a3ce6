/*
 * Empties a block's result so that both shapes read zero.
 */
#include "comp/zu/pcc/settings.h"

namespace vimo::zu::pcc {

void Result::clear() {
  gain_indices.clear();
  flags.clear();
  gain_shape = {};
  flag_shape = {};
  has_coherence = false;
}

}  // namespace vimo::zu::pcc
