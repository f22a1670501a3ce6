#pragma once

// What every task configuration record builds on: the stream lists and the
// map from a task type's index (its alternative of task::Spec) to its record.
// The records live in the spec_*.h headers by family, so a task unit includes
// only its own family's record and dependencies, never the whole variant.

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace vimo::v3denc::v1::task {

using StreamIxs = std::vector<uint64_t>;
using IxPairs = std::vector<std::pair<uint64_t, uint64_t>>;

// The configuration record of task type I: specialised beside each record,
// checked against task::Spec's alternatives in spec.h.
template <size_t I>
struct SpecAt;

template <size_t I>
using SpecAlternative = typename SpecAt<I>::type;

namespace spec {

// Records that hold a stream list and nothing else share this shape.
struct StreamList {
  StreamIxs stream_ixs;
};

struct RateBlockStreams {
  uint64_t sample_rate = 0;
  uint64_t block_size = 0;
  StreamIxs stream_ixs;
};

struct RateBlockResolution {
  uint64_t sample_rate = 0;
  uint64_t block_size = 0;
  int64_t resolution = 0;
};

struct RateBlockResolutionStreams {
  uint64_t sample_rate = 0;
  uint64_t block_size = 0;
  int64_t resolution = 0;
  StreamIxs stream_ixs;
};

}  // namespace spec
}  // namespace vimo::v3denc::v1::task
