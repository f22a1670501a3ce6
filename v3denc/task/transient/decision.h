#pragma once
// The combined transient decision of a block: one float per sample of its
// range, 1.0 where any analysed stream has an attack, else 0.0.

#include <algorithm>
#include <cstdint>
#include <vector>

#include "comp/base/time/range.h"

namespace vimo::v3denc::v1::transient {

struct Decision {
  time::Range range{};
  std::vector<float> flags;

  // Moves the decision to r: flags of the part both ranges share keep their
  // positions in time, every other flag becomes 0. A range of another rate
  // keeps nothing.
  void set_range(const time::Range& r) {
    const uint64_t n = r.stop > r.start ? static_cast<uint64_t>(r.length()) : 0;
    if (r.sample_rate != range.sample_rate || r.start >= range.stop || range.start >= r.stop || flags.empty()) {
      flags.assign(n, 0.0F);
      range = r;
      return;
    }
    const int64_t shift = r.start - range.start;
    if (shift > 0) {
      flags.erase(flags.begin(), flags.begin() + std::min<int64_t>(shift, static_cast<int64_t>(flags.size())));
    } else if (shift < 0) {
      flags.insert(flags.begin(), static_cast<uint64_t>(-shift), 0.0F);
    }
    flags.resize(n, 0.0F);
    range = r;
  }

  // Moves to r for a writer of every flag before anything reads them: the
  // flags are only sized to the range, unspecified until written.
  void set_range_for_overwrite(const time::Range& r) {
    flags.resize(r.stop > r.start ? static_cast<uint64_t>(r.length()) : 0);
    range = r;
  }
};

}  // namespace vimo::v3denc::v1::transient
