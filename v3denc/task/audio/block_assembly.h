#pragma once

#include <cstdint>
#include <vector>

#include "core/std/return_code.h"
#include "v3denc/core/audio/block.h"

namespace vimo::v3denc::v1::audio {

// Fills the output's range from the inputs that together cover it, each
// piece from the first input (in list order) holding its start. With mode 1
// an output reaching before the inputs' earliest start (which must not lie
// after 0) is zero up to there. 1 when a part is covered by no input (a null
// entry ends the search), else the code of a failed copy, else 0.
template <class T>
vimo_ReturnCode_t assemble(Block<T>& output, const std::vector<const Block<T>*>& inputs, int mode);

extern template vimo_ReturnCode_t assemble<float>(Block<float>&, const std::vector<const Block<float>*>&, int);
extern template vimo_ReturnCode_t assemble<int32_t>(Block<int32_t>&, const std::vector<const Block<int32_t>*>&, int);
extern template vimo_ReturnCode_t assemble<int64_t>(Block<int64_t>&, const std::vector<const Block<int64_t>*>&, int);

}  // namespace vimo::v3denc::v1::audio
