#pragma once
// The bit-rate figures of the encoder's Zu streams: what each stream was
// configured for and what it has delivered so far, and the figures common to
// all of them, which a stream description announces as its largest stream.

#include <cstdint>
#include <map>
#include <optional>

#include "comp/base/time/range.h"
#include "v3denc/runner/block_grid.h"

namespace vimo::v3denc::v1::encoder {

class StreamRegistry {
 public:
  struct Figures {
    uint32_t target = 0;
    uint32_t average = 0;
    uint32_t peak = 0;
  };
  struct Common {
    uint32_t sample_rate = 0;
    uint32_t block_size = 0;
    uint32_t block_size_id = 0;
    uint32_t highest_target = 0;
    uint32_t unused = 0;  // announced as the largest stream's average
    uint32_t highest_peak = 0;
  };

  // Enters (or restarts) the stream of `id`. The first stream fixes the
  // common rate, block size and block-size id; a later one must match them.
  [[nodiscard]] bool register_stream(uint64_t id, const time::BlockGrid& grid, uint32_t target);
  // Counts `bytes` delivered for `range`. False for an unknown id, an empty
  // range or one without a rate, and while nothing common is set.
  [[nodiscard]] bool record_blob(uint64_t id, uint64_t bytes, const time::Range& range);
  [[nodiscard]] std::optional<Figures> figures(uint64_t id) const;
  [[nodiscard]] std::optional<Common> common() const;
  bool contains(uint64_t id) const { return entries_.count(id) != 0; }
  void clear();

 private:
  struct Entry {
    uint64_t bytes = 0;
    double seconds = 0;
    Figures figures;
  };
  std::map<uint64_t, Entry> entries_;
  Common common_;
  bool common_set_ = false;
};

}  // namespace vimo::v3denc::v1::encoder
