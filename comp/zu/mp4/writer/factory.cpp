/*
 * Maps an output mode to a newly made writer that the caller owns and must still initialize; an
 * unknown mode gives null, so the result has to be tested first.
 */
#include "comp/zu/mp4/writer/factory.h"

#include "comp/zu/mp4/writer/fragmented.h"
#include "comp/zu/mp4/writer/single.h"

namespace vimo::zu::mp4::writer {

std::unique_ptr<Interface> make_writer(uint32_t output_mode) {
  switch (output_mode) {
    case kDefault:
      return std::make_unique<Default>();
    case kNoFastStart:
      return std::make_unique<NoFastStart>();
    case kFastStart:
      return std::make_unique<FastStart>();
    case kFragmented:
      return std::make_unique<Fragmented>();
    default:
      return nullptr;
  }
}

}  // namespace vimo::zu::mp4::writer
