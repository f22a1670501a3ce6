/*
 * Runs a visitor over a plan by double dispatch; an empty chain succeeds without any visit.
 */
#include "comp/zu/decoder/render/description.h"

namespace vimo::zu::decoder::v1::render::description {

vimo_ReturnCode_t Chain::accept(Visitor& visitor) const {
  for (const auto& d : entries_) VIMO_RETURN_IF_ERROR(d->accept(visitor));
  return VIMO_RC_OK;
}

}  // namespace vimo::zu::decoder::v1::render::description
