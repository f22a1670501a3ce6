#pragma once
// Vector quantiser learners behind the delta clusterer: a learner takes one-
// or two-dimensional points, builds a codebook of a requested size by
// Ward-cost merging in one pass, shrinks it one merge at a time, and reports
// entries, counts and assignments in rank order (most used entry first).
// Learners live in a per-thread cache and are reused from group to group.

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <utility>
#include <vector>

namespace vimo::vq::multi {

struct Request {
  int32_t algo = 0;  // 0 GVM, 1 GVMOldRef, 2 GVMOldFast
  uint64_t dims = 0;
  bool force_origin_center = false;
  bool randomize_deltas = false;
  uint32_t seed = 0;
  bool has_seed = false;
  bool allow_merge = true;
  bool gvm_update_after_insert = true;
  bool gvm_update_after_merge = true;
  bool gvm_use_sorted_centers = false;
};

// A permutation of n positions with its inverse.
class Permutation {
 public:
  void reset(uint64_t n);
  // i = 0 .. n-1: r = (two 32-bit draws, the first the low half) mod (n - i),
  // swap the targets at i and i + r.
  void shuffle(std::mt19937& generator);
  void invert();
  uint64_t size() const { return targets_.size(); }
  uint64_t operator[](uint64_t i) const { return targets_[i]; }

 private:
  std::vector<uint64_t> targets_;
};

class Learner {
 public:
  virtual ~Learner() = default;
  virtual bool configure(const Request& request) = 0;
  virtual bool learn(uint64_t capacity) = 0;
  virtual bool merge_once() { return false; }
  virtual double distortion() const = 0;
  virtual uint64_t center_count() const = 0;
  virtual bool center_counts(std::vector<uint64_t>* out) = 0;
  virtual bool center(double* out, uint64_t rank) = 0;
  virtual bool assignments(std::vector<uint64_t>* out) = 0;

  bool seed(const Request& request);
  bool set_points_1d(const int32_t* values, uint64_t count);
  bool set_points_2d(const int32_t* values, uint64_t count);
  bool set_center_count(uint64_t capacity);
  bool ranked_counts(std::vector<uint64_t>* out);
  bool input_assignments(std::vector<uint64_t>* out);
  bool centers_1d(std::vector<int32_t>* out);
  bool centers_2d(std::vector<std::pair<int32_t, int32_t>>* out);
  std::optional<Request> request() const;
  bool ready() const { return configured_ && n_ > 0; }

 protected:
  // Points in presentation order, D doubles each.
  const std::vector<double>& points() const { return points_; }
  uint64_t point_count() const { return n_; }

 private:
  bool load(const int32_t* values, uint64_t count, uint64_t dims);

  Request request_{};
  bool configured_ = false;
  std::vector<double> points_;
  uint64_t n_ = 0;
  std::optional<std::mt19937> generator_;
  Permutation order_;
  Permutation inverse_;
};

template <int D>
class GVM;
template <int D>
class GVMOldFast;

// One learner per (dims, algo) and thread.
using LearnerCache = std::map<std::pair<uint64_t, int32_t>, std::shared_ptr<Learner>>;
LearnerCache& thread_learner_cache();

// A prepared learner of the calling thread's cache, or null (GVMOldRef, bad
// dims, or a failed preparation).
std::shared_ptr<Learner> create(LearnerCache& cache, const Request& request);

std::unique_ptr<Learner> make_gvm(uint64_t dims);
std::unique_ptr<Learner> make_gvm_old_fast(uint64_t dims);

}  // namespace vimo::vq::multi
