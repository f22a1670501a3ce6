#pragma once
// Turns a candidate group's deltas into a codebook and per-sample indices,
// chooses the Rice parameter, costs both and decides whether the group still
// fits its carrier channel: by a vector-quantiser learner with a codebook
// size search (GVM strategy) or by power-of-two scalar quantisation
// (Quantization strategy, one-value deltas only).

#include <cstdint>
#include <memory>
#include <vector>

#include "comp/codec/encode_group.h"
#include "comp/codec/vq_learner.h"
#include "comp/vpm/encode.h"

namespace vimo::codec::v3::encode {

using Clustering = vimo_codec_encoder_v3_unit_encoder_parameter_Clustering_t;

// Capacity of a carrier channel of F samples with a data bits each.
uint32_t group_capacity_bits(uint64_t F, uint32_t a);
// Rice parameter 1 to 7 with the fewest bits for the ranked counts (the
// smaller one on ties) and those bits.
struct RiceChoice {
  uint8_t k = 1;
  uint64_t bits = 0;
};
RiceChoice choose_rice(const std::vector<uint64_t>& ranked_counts);
// Sign-and-magnitude width of the largest absolute codebook value.
uint8_t codebook_value_width(int64_t largest_magnitude);

enum class Verdict { kOver, kTight, kRoomy };
// Over when the cost exceeds the capacity, roomy when the spare is more than
// a tenth of a bit per sample, else tight.
Verdict capacity_verdict(uint32_t capacity, uint32_t cost, uint64_t F);

class ClusterDeltas {
 public:
  virtual ~ClusterDeltas() = default;
  virtual bool configure(const Clustering& options) = 0;
  // 0 done (`fits` tells), 1 failure, 2 no step fits, 3 paired deltas
  // refused (Quantization).
  virtual int32_t cluster(Group& group) = 0;

  std::shared_ptr<Filter> filter;
};

namespace cluster_deltas {

class GVM final : public ClusterDeltas {
 public:
  bool configure(const Clustering& options) override;
  int32_t cluster(Group& group) override;
  const vimo::vq::multi::Request& request() const { return request_; }

 private:
  enum class Step { kFailed, kOver, kTight, kRoomy };
  Step evaluate_(vimo::vq::multi::Learner& learner, Group& group, uint64_t dims);
  vimo::vq::multi::Request request_{};
};

class ScalarQuantizer {
 public:
  void reserve(uint64_t frames);
  bool quantize(const std::vector<int32_t>& deltas, uint32_t shift);

  uint64_t budget = 0;
  std::vector<uint64_t> counts;
  std::vector<int32_t> codebook;
  std::vector<uint64_t> indices;
  uint32_t shift = 0;
  uint8_t value_width = 0;
  uint64_t codebook_bits = 0;
  uint8_t rice_parameter = 0;
  uint64_t index_bits = 0;

 private:
  uint64_t histogram_[202] = {};
  std::vector<int64_t> heads_;
  int64_t links_[201] = {};
  int64_t entry_of_bin_[201] = {};
};

class Quantization final : public ClusterDeltas {
 public:
  bool configure(const Clustering& options) override;
  int32_t cluster(Group& group) override;
};

}  // namespace cluster_deltas

std::unique_ptr<ClusterDeltas> make_cluster_deltas(const Clustering& options);

}  // namespace vimo::codec::v3::encode
