/*
 * Fits a codebook and Rice-coded indices for a group's deltas into the bits of its carrier
 * channel. make_cluster_deltas picks and configures the strategy; cluster() then reads the deltas
 * and fixed costs that earlier steps left in the Group and writes codebook, indices, Rice
 * parameter and bit counts back into it. GVM tries different center counts on a learner until the
 * cost comes close to the capacity, while Quantization coarsens a uniform grid until the cost
 * meets the budget. Both use the same costing helpers, so their figures can be compared.
 */
#include "comp/codec/delta_clustering.h"

#include <algorithm>
#include <bit>
#include <cstdlib>

#include "comp/codec/unit_format.h"

namespace vimo::codec::v3::encode {

// One bit is taken off for each full 16 samples after the first: F = 160 and a = 4 give 640 - 159
// / 16 = 631. The max keeps F = 0 from wrapping the unsigned subtraction.
uint32_t group_capacity_bits(uint64_t F, uint32_t a) {
  return static_cast<uint32_t>(F * a - (std::max<uint64_t>(F, 1) - 1) / 16);
}

RiceChoice choose_rice(const std::vector<uint64_t>& counts) {
  RiceChoice best{1, ~uint64_t{0}};
  for (uint8_t k = 1; k <= 7; ++k) {
    uint64_t bits = 0;
    // Rank r costs k remainder bits, a stop bit and r >> k unary bits, so the counts should come
    // most frequent first. Counts {10, 1, 1} cost 20 + 2 + 3 = 25 bits at k = 1 and 36 at k = 2,
    // so 1 wins.
    for (uint64_t r = 0; r < counts.size(); ++r) bits += counts[r] * (k + 1 + (r >> k));
    if (bits < best.bits) best = {k, bits};
  }
  return best;
}

// A magnitude of 5 takes 3 bits plus the sign, so 4; an all-zero codebook still gets 1 + 1 = 2.
uint8_t codebook_value_width(int64_t M) {
  const auto width = static_cast<uint8_t>(std::bit_width(static_cast<uint64_t>(M)));
  return static_cast<uint8_t>(std::max<uint8_t>(width, 1) + 1);
}

// The over test has to come first, since the unsigned difference below would wrap. With F = 160 a
// spare of 16 bits is still tight and 17 is roomy.
Verdict capacity_verdict(uint32_t capacity, uint32_t cost, uint64_t F) {
  if (cost > capacity) return Verdict::kOver;
  return static_cast<double>(capacity - cost) > 0.1 * static_cast<double>(F) ? Verdict::kRoomy : Verdict::kTight;
}

namespace {

// The part of the cost that clustering cannot change. DetectSilence sets the side bits and Rescale
// the metadata bits, so both have to run before a group is clustered.
uint32_t other_costs(const Group& g) {
  return static_cast<uint32_t>(g.sync_bits) + static_cast<uint32_t>(g.header_bits) +
         static_cast<uint32_t>(g.side_bits) + static_cast<uint32_t>(g.metadata_bits) +
         static_cast<uint32_t>(g.reserved_bits);
}

}  // namespace

namespace cluster_deltas {

// Starts from a fresh Request, so an option that is not set falls back to the default and not to
// the value of an earlier call. An algo outside 0 to 2 is refused after the other options have
// been taken.
bool GVM::configure(const Clustering& o) {
  request_ = vimo::vq::multi::Request{};
  if (o.force_origin_center.has_value()) request_.force_origin_center = o.force_origin_center.value != 0;
  if (o.randomize_deltas.has_value()) request_.randomize_deltas = o.randomize_deltas.value != 0;
  if (o.seed.has_value()) {
    request_.seed = o.seed.value;
    request_.has_seed = true;
  }
  if (o.allow_merge.has_value()) request_.allow_merge = o.allow_merge.value != 0;
  if (o.gvm_update_after_insert.has_value()) request_.gvm_update_after_insert = o.gvm_update_after_insert.value != 0;
  if (o.gvm_update_after_merge.has_value()) request_.gvm_update_after_merge = o.gvm_update_after_merge.value != 0;
  if (o.gvm_use_sorted_centers.has_value()) request_.gvm_use_sorted_centers = o.gvm_use_sorted_centers.value != 0;
  if (!o.algo.has_value()) return true;
  const int32_t algo = o.algo.value;
  if (algo < 0 || algo > 2) return false;
  request_.algo = algo;
  return true;
}

// Copies the learner's current clustering into the group and costs it, overwriting the result of
// the call before. The codebook of the other width is cleared because make_payload refuses a group
// that has both.
GVM::Step GVM::evaluate_(vimo::vq::multi::Learner& learner, Group& g, uint64_t dims) {
  std::vector<uint64_t> counts;
  if (!learner.ranked_counts(&counts)) return Step::kFailed;
  if (!learner.input_assignments(&g.indices)) return Step::kFailed;
  int64_t M = 0;
  uint64_t n = 0;
  if (dims == 1) {
    g.codebook_2d.clear();
    if (!learner.centers_1d(&g.codebook_1d)) return Step::kFailed;
    for (int32_t v : g.codebook_1d) M = std::max<int64_t>(M, std::llabs(v));
    n = g.codebook_1d.size();
  } else if (dims == 2) {
    g.codebook_1d.clear();
    if (!learner.centers_2d(&g.codebook_2d)) return Step::kFailed;
    for (const auto& [x, y] : g.codebook_2d) M = std::max<int64_t>({M, std::llabs(x), std::llabs(y)});
    n = g.codebook_2d.size();
  } else {
    return Step::kFailed;
  }
  // The codebook is charged at the size its size code maps to, not at its n entries; a pair costs
  // two values of the same width.
  const uint32_t P = size_of_code(size_code_of(static_cast<uint32_t>(n)));
  g.codebook_value_bits = codebook_value_width(M);
  g.codebook_bits = static_cast<int32_t>(P * g.codebook_value_bits * (dims == 2 ? 2 : 1));
  const RiceChoice rice = choose_rice(counts);
  g.rice_parameter = rice.k;
  g.index_bits = static_cast<int32_t>(rice.bits);
  g.adaptive_rice = 0;
  g.index_coding = 0;
  const auto F = static_cast<uint64_t>(g.length());
  const uint32_t V = group_capacity_bits(F, static_cast<uint32_t>(g.lsb_count));
  const uint32_t C = other_costs(g) + static_cast<uint32_t>(g.codebook_bits) + static_cast<uint32_t>(g.index_bits);
  switch (capacity_verdict(V, C, F)) {
    case Verdict::kOver:
      return Step::kOver;
    case Verdict::kTight:
      return Step::kTight;
    default:
      return Step::kRoomy;
  }
}

// Returns 0 even when nothing fits: g.fits is then false and the group holds the last clustering
// tried.
int32_t GVM::cluster(Group& g) {
  const int64_t F = g.length();
  if (F <= 0) return 1;
  // ComputeDeltas leaves F values for two channels and 2 * F for three, which gives 1 or 2. A
  // single channel has no deltas, gives 0 and fails here.
  const uint64_t dims = g.deltas.size() / static_cast<uint64_t>(F);
  if (dims != 1 && dims != 2) return 1;
  vimo::vq::multi::Request request = request_;
  request.dims = dims;
  auto learner = vimo::vq::multi::create(vimo::vq::multi::thread_learner_cache(), request);
  if (!learner || !learner->request().has_value()) return 1;
  const bool loaded = dims == 1 ? learner->set_points_1d(g.deltas.data(), g.deltas.size())
                                : learner->set_points_2d(g.deltas.data(), g.deltas.size());
  if (!loaded || !learner->ready()) return 1;
  const auto max = static_cast<uint32_t>(g.clusters_max);
  const auto min = static_cast<uint32_t>(g.clusters_min);
  uint32_t i = std::min(max, static_cast<uint32_t>(dims == 1 ? g.clusters_initial_1d : g.clusters_initial_2d));
  if (!learner->set_center_count(i)) return 1;
  Step verdict;
  // Climbs in steps of 30 while there is plenty of room: from 40 with a maximum of 90 it tries 40,
  // 70 and 90. It stops at the first count that is tight or over.
  for (;;) {
    verdict = evaluate_(*learner, g, dims);
    if (verdict == Step::kFailed) return 1;
    if (verdict != Step::kRoomy || i == max) break;
    i = std::min(max, i + 30);
    if (!learner->set_center_count(i)) return 1;
  }
  // A step of 30 can overshoot, so this walks back one center at a time to the first count that
  // fits, for example 69, 68 and so on after 70, but not below clusters_min.
  while (verdict == Step::kOver && i > min) {
    --i;
    if (!learner->set_center_count(i)) return 1;
    verdict = evaluate_(*learner, g, dims);
    if (verdict == Step::kFailed) return 1;
  }
  g.fits = verdict != Step::kOver;
  return 0;
}

// heads_ is indexed by how many deltas a bin holds, which runs from 0 to F, hence the extra entry.
void ScalarQuantizer::reserve(uint64_t F) {
  counts.reserve(F);
  codebook.reserve(F);
  indices.reserve(F);
  heads_.reserve(F + 1);
}

bool ScalarQuantizer::quantize(const std::vector<int32_t>& deltas, uint32_t s) {
  shift = s;
  const uint64_t offset = uint64_t{100} << s;
  const uint64_t rounding = offset + ((uint64_t{1} << s) / 2);
  // Bin 100 holds zero. For s = 2, v = 7 gives (402 + 7) >> 2 = 102, which stands for (102 << 2) -
  // 400 = 8. A value below the grid wraps to a huge unsigned number, so bin 201 collects the
  // outliers of both sides.
  auto bin_of = [&](int32_t v) {
    const uint64_t b = (rounding + static_cast<uint64_t>(static_cast<int64_t>(v))) >> s;
    return b > 201 ? uint64_t{201} : b;
  };
  std::fill(std::begin(histogram_), std::end(histogram_), 0);
  for (int32_t v : deltas) ++histogram_[bin_of(v)];
  // A counting sort: heads_[c] starts a list, chained through links_, of the bins that hold c
  // deltas. Bin 201 is left out, as its values get entries of their own.
  heads_.assign(deltas.size() + 1, -1);
  for (uint64_t b = 0; b <= 200; ++b) {
    const uint64_t c = histogram_[b];
    links_[b] = heads_[c];
    heads_[c] = static_cast<int64_t>(b);
  }
  counts.clear();
  codebook.clear();
  indices.clear();
  std::fill(std::begin(entry_of_bin_), std::end(entry_of_bin_), -1);
  uint64_t A = 0;
  for (uint64_t c : histogram_) A = std::max(A, c);
  // The most used bins come first and so get the shortest Rice codes. Stopping at 1 keeps empty
  // bins out of the codebook.
  for (uint64_t c = std::min<uint64_t>(A, deltas.size()); c >= 1; --c) {
    for (int64_t b = heads_[c]; b >= 0; b = links_[b]) {
      entry_of_bin_[b] = static_cast<int64_t>(codebook.size());
      counts.push_back(c);
      codebook.push_back(static_cast<int32_t>(static_cast<uint32_t>(b << s) - static_cast<uint32_t>(offset)));
    }
  }
  for (int32_t v : deltas) {
    const uint64_t b = bin_of(v);
    if (b < 201) {
      indices.push_back(static_cast<uint64_t>(entry_of_bin_[b]));
    } else {
      // An outlier keeps its exact value in a new entry, even if an equal one came before. Its
      // count of 1 at the end keeps the counts in falling order.
      indices.push_back(codebook.size());
      codebook.push_back(v);
      counts.push_back(1);
    }
  }
  const auto n = static_cast<uint32_t>(codebook.size());
  const uint32_t P = size_of_code(size_code_of(n));
  int64_t M = 0;
  for (int32_t v : codebook) M = std::max<int64_t>(M, std::llabs(v));
  value_width = codebook_value_width(M);
  codebook_bits = uint64_t{P} * value_width;
  const RiceChoice rice = choose_rice(counts);
  rice_parameter = rice.k;
  index_bits = rice.bits;
  return index_bits + codebook_bits <= budget;
}

bool Quantization::configure(const Clustering& o) {
  return !o.algo.has_value() || o.algo.value == VIMO_CODEC_ENCODER_V3_CLUSTER_ALGO_QUANTIZATION;
}

int32_t Quantization::cluster(Group& g) {
  const int64_t F = g.length();
  if (F <= 0) return 1;
  const uint64_t d = g.deltas.size() / static_cast<uint64_t>(F);
  if (d == 2) return 3;
  if (d != 1) return 1;
  // Reuses its buffers for later groups on the same thread, which is why the results are copied
  // out below and not moved.
  thread_local ScalarQuantizer q;
  q.reserve(static_cast<uint64_t>(F));
  g.codebook_bits = 0;
  g.index_bits = 0;
  const uint32_t V = group_capacity_bits(static_cast<uint64_t>(F), static_cast<uint32_t>(g.lsb_count));
  q.budget = static_cast<uint32_t>(V - other_costs(g));
  bool found = false;
  // The finest grid that fits wins: shift 0 keeps the deltas exact, and each further shift doubles
  // the step.
  for (uint32_t s = 0; s < 32 && !found; ++s) found = q.quantize(g.deltas, s);
  if (!found) return 2;
  g.codebook_value_bits = q.value_width;
  g.rice_parameter = q.rice_parameter;
  g.index_bits = static_cast<int32_t>(q.index_bits);
  g.codebook_bits = static_cast<int32_t>(q.codebook_bits);
  g.indices = q.indices;
  g.codebook_1d = q.codebook;
  g.codebook_2d.clear();
  g.adaptive_rice = 0;
  g.index_coding = 0;
  g.fits = true;
  const uint32_t total = other_costs(g) + static_cast<uint32_t>(g.codebook_bits) + static_cast<uint32_t>(g.index_bits);
  return total > V ? 1 : 0;
}

}  // namespace cluster_deltas

// An algo that is not set leads to GVM. Null means that the chosen strategy refused the options.
std::unique_ptr<ClusterDeltas> make_cluster_deltas(const Clustering& options) {
  std::unique_ptr<ClusterDeltas> c;
  if (options.algo.has_value() && options.algo.value == VIMO_CODEC_ENCODER_V3_CLUSTER_ALGO_QUANTIZATION) {
    c = std::make_unique<cluster_deltas::Quantization>();
  } else {
    c = std::make_unique<cluster_deltas::GVM>();
  }
  if (!c->configure(options)) return nullptr;
  return c;
}

}  // namespace vimo::codec::v3::encode
