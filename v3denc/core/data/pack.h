#pragma once
// What an encode back-end receives for one time range of prepared input, and
// what it hands back as output.

#include <functional>

#include "comp/base/time/range.h"
#include "core/std/return_code.h"
#include "v3denc/core/audio/block.h"
#include "v3denc/core/data/grid_block.h"
#include "v3denc/core/vpm/update_queue.h"
#include "v3denc/core/zu/blob.h"

namespace vimo::v3denc::v1::data {

using UpdateBlock = vpm::UpdateBlock;

// The back-end sets the wanted flags and, per wanted block, its streams (in
// the encode's own numbering) and its rate; the filler moves the blocks to
// `range` and fills them. Blocks ÷2 and ÷4 run at half and a quarter of the
// encode's rate.
struct Pack {
  template <typename B>
  struct Wanted {
    bool wanted = false;
    B block;
  };

  time::Range range{};
  Wanted<audio::BlockFloat> floats[3];
  Wanted<audio::BlockInt> ints[3];
  Wanted<GridBlock> lfe;
  Wanted<UpdateBlock> updates;
};

// Fills the back-end's pack for the range it asked for.
using PackFiller = std::function<vimo_ReturnCode_t(Pack&)>;

// One finished piece of output: an encoded blob and/or a block of audio.
struct OutputPack {
  bool has_blob = false;
  zu::Blob blob;
  bool has_audio = false;
  audio::BlockFloat audio;

  void clear() { has_blob = has_audio = false; }
};

}  // namespace vimo::v3denc::v1::data
