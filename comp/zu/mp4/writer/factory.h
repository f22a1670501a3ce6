#pragma once
// The writer of an output mode.

#include <cstdint>
#include <memory>

#include "comp/zu/mp4/writer/interface.h"

namespace vimo::zu::mp4::writer {

// A new, not yet initialized writer for modes 0 to 3; null for any other.
std::unique_ptr<Interface> make_writer(uint32_t output_mode);

}  // namespace vimo::zu::mp4::writer
