/*
 * Turns a list of integer points into a small ranked codebook and maps each input point to its
 * entry. create reuses or makes a cached learner and seeds it; then points are loaded,
 * set_center_count trains or shrinks the codebook, and the readers report it. That order matters,
 * since seeding drops both points and codebook and the readers refuse to work until points are
 * loaded. Learner owns the points and their presentation order, while GVM sees them only in that
 * order and keeps the clusters.
 */
#include "comp/codec/vq_learner.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>

namespace vimo::vq::multi {

void Permutation::reset(uint64_t n) {
  targets_.resize(n);
  for (uint64_t i = 0; i < n; ++i) targets_[i] = i;
}

// Separate statements fix which draw is the low half. C++ leaves the order of two calls inside one
// expression open, and a fixed seed could then give different permutations.
void Permutation::shuffle(std::mt19937& generator) {
  const uint64_t n = targets_.size();
  for (uint64_t i = 0; i < n; ++i) {
    const uint64_t low = generator();
    const uint64_t high = generator();
    const uint64_t r = (low | (high << 32)) % (n - i);
    std::swap(targets_[i], targets_[i + r]);
  }
}

void Permutation::invert() {
  std::vector<uint64_t> inverse(targets_.size());
  for (uint64_t i = 0; i < targets_.size(); ++i) inverse[targets_[i]] = i;
  targets_ = std::move(inverse);
}

bool Learner::seed(const Request& request) {
  configured_ = false;
  n_ = 0;
  points_.clear();
  if (request.dims == 0) return false;
  // Built once per learner and then kept, so a reused learner goes on with the same random
  // sequence and the seed of a later request has no effect on it.
  if (!generator_) {
    const auto clock = static_cast<uint32_t>(std::chrono::steady_clock::now().time_since_epoch().count());
    generator_.emplace(request.has_seed ? request.seed : clock);
  }
  if (!configure(request)) return false;
  // configure must have dropped the previous codebook; otherwise set_center_count could take old
  // entries for a codebook of the new points.
  if (center_count() != 0) return false;
  request_ = request;
  configured_ = true;
  return true;
}

bool Learner::load(const int32_t* values, uint64_t count, uint64_t dims) {
  if (!configured_ || !generator_) return false;
  n_ = 0;
  if (request_.dims != dims || values == nullptr) return false;
  if (count % dims != 0) return false;
  const uint64_t n = count / dims;
  std::vector<double> given(values, values + count);
  order_.reset(n);
  if (request_.randomize_deltas) order_.shuffle(*generator_);
  inverse_ = order_;
  inverse_.invert();
  points_.assign(count, 0.0);
  for (uint64_t y = 0; y < n; ++y) {
    // Input point y goes to position order_[y], and input_assignments reads back through the same
    // index. With order {2, 0, 1}, inputs a, b, c are presented as b, c, a.
    for (uint64_t d = 0; d < dims; ++d) points_[order_[y] * dims + d] = given[y * dims + d];
  }
  n_ = n;
  return true;
}

bool Learner::set_points_1d(const int32_t* values, uint64_t count) { return load(values, count, 1); }
bool Learner::set_points_2d(const int32_t* values, uint64_t count) { return load(values, count, 2); }

bool Learner::set_center_count(uint64_t k) {
  if (!ready()) return false;
  // With merging allowed, a codebook that is large enough is shrunk, not retrained. Going from 8
  // entries to 5 takes three merges and no pass over the points; going back up to 6 trains from
  // the start.
  if (!request_.allow_merge || center_count() < k) {
    if (!learn(k)) return false;
  }
  if (!request_.allow_merge) return true;
  while (center_count() > k) {
    if (!merge_once()) return false;
  }
  return true;
}

bool Learner::ranked_counts(std::vector<uint64_t>* out) { return ready() && center_counts(out); }

bool Learner::input_assignments(std::vector<uint64_t>* out) {
  if (!ready() || out == nullptr) return false;
  std::vector<uint64_t> presented;
  if (!assignments(&presented)) return false;
  if (presented.size() != n_ || inverse_.size() != n_) return false;
  out->resize(n_);
  for (uint64_t y = 0; y < n_; ++y) (*out)[y] = presented[order_[y]];
  return true;
}

bool Learner::centers_1d(std::vector<int32_t>* out) {
  if (!ready() || request_.dims != 1 || out == nullptr) return false;
  out->clear();
  const uint64_t c = center_count();
  for (uint64_t r = 0; r < c; ++r) {
    double v[2] = {};
    if (!center(v, r)) return false;
    out->push_back(static_cast<int32_t>(v[0]));
  }
  if (request_.force_origin_center) {
    if (out->empty()) return false;
    size_t best = 0;
    for (size_t i = 1; i < out->size(); ++i) {
      // Widening first lets the absolute value of the lowest int32 fit. The strict comparison
      // leaves ties with the better rank: {5, -2, 2} becomes {5, 0, 2}. Only the reported list
      // changes, not the learner's own centre.
      if (std::llabs(int64_t{(*out)[i]}) < std::llabs(int64_t{(*out)[best]})) best = i;
    }
    (*out)[best] = 0;
  }
  return true;
}

bool Learner::centers_2d(std::vector<std::pair<int32_t, int32_t>>* out) {
  if (!ready() || request_.dims != 2 || out == nullptr) return false;
  out->clear();
  const uint64_t c = center_count();
  for (uint64_t r = 0; r < c; ++r) {
    double v[2] = {};
    if (!center(v, r)) return false;
    out->emplace_back(static_cast<int32_t>(v[0]), static_cast<int32_t>(v[1]));
  }
  if (request_.force_origin_center) {
    if (out->empty()) return false;
    auto square = [](const std::pair<int32_t, int32_t>& p) {
      return int64_t{p.first} * p.first + int64_t{p.second} * p.second;
    };
    size_t best = 0;
    for (size_t i = 1; i < out->size(); ++i) {
      if (square((*out)[i]) < square((*out)[best])) best = i;
    }
    (*out)[best] = {0, 0};
  }
  return true;
}

std::optional<Request> Learner::request() const {
  if (!configured_) return std::nullopt;
  return request_;
}

LearnerCache& thread_learner_cache() {
  thread_local LearnerCache cache;
  return cache;
}

std::shared_ptr<Learner> create(LearnerCache& cache, const Request& request) {
  auto& entry = cache[{request.dims, request.algo}];
  // A use count above 1 means someone still holds this learner, and seeding it would wipe the
  // points and codebook they are using. The cache lets go of it and makes a new one.
  if (entry && entry.use_count() > 1) entry.reset();
  if (!entry) {
    std::unique_ptr<Learner> made;
    if (request.algo == 0) made = make_gvm(request.dims);
    if (request.algo == 2) made = make_gvm_old_fast(request.dims);
    if (!made) return nullptr;
    entry = std::shared_ptr<Learner>(std::move(made));
  }
  if (!entry->seed(request)) {
    entry.reset();
    return nullptr;
  }
  return entry;
}

// ---- GVM: one-pass Ward merging with cached nearest partners ----

template <int D>
class GVM final : public Learner {
 public:
  bool configure(const Request& r) override {
    K_ = 0;
    after_insert_ = r.gvm_update_after_insert;
    after_merge_ = r.gvm_update_after_merge;
    sorted_ = r.gvm_use_sorted_centers;
    valid_ = false;
    return true;
  }

  bool learn(uint64_t K) override {
    K_ = K;
    if (K == 0) {
      valid_ = false;
      return false;
    }
    valid_ = true;
    reset();
    const auto& p = points();
    for (uint64_t i = 0; i < point_count(); ++i) {
      if (!insert(&p[i * D])) return false;
    }
    return true;
  }

  // Finds the cheapest cached pair, folds its higher slot b into the lower slot p, then repairs
  // the cache. Slot b stays behind as a hole: live_ drops but L_ does not, so loops over slots
  // must allow for n == 0.
  bool merge_once() override {
    if (!valid_ || live_ < 2) return false;
    int64_t b = -1;
    double best = std::numeric_limits<double>::infinity();
    for (uint64_t i = 1; i < L_; ++i) {
      if (nearest_[i].partner >= 0 && nearest_[i].cost < best) {
        best = nearest_[i].cost;
        b = static_cast<int64_t>(i);
      }
    }
    if (b < 0) return false;
    const auto ub = static_cast<uint64_t>(b);
    const auto p = static_cast<uint64_t>(nearest_[ub].partner);
    absorb(ub, p);
    // Keys must match the merged state before any partner search walks them: p moves to its new
    // mean and the emptied slot leaves the list.
    if (sorted_) {
      update_key(p, key_of(p));
      remove_key(ub);
    }
    nearest_[ub] = {-1, std::numeric_limits<double>::infinity()};
    if (after_insert_) find_partner(p);
    for (uint64_t i = ub + 1; i < L_; ++i) {
      if (nearest_[i].partner == b) find_partner(i);
    }
    if (after_insert_) refresh_above(p);
    --live_;
    stale_ = true;
    return true;
  }

  // The squared error inside an entry is its sum of squares minus E. Points 1 and 5 give 26 - 18 =
  // 8, which is 2 squared twice.
  double distortion() const override {
    double d = 0.0;
    for (uint64_t i = 0; i < L_; ++i) {
      if (slots_[i].n > 0) d += sumsq_[i] - slots_[i].E;
    }
    return d;
  }

  uint64_t center_count() const override { return valid_ ? live_ : 0; }

  bool center_counts(std::vector<uint64_t>* out) override {
    out->clear();
    if (!valid_) return true;
    rank();
    for (uint64_t r = 0; r < live_; ++r) out->push_back(slots_[rank_[r]].n);
    return true;
  }

  bool center(double* out, uint64_t r) override {
    if (!valid_ || r >= live_) return false;
    rank();
    const Slot& s = slots_[rank_[r]];
    for (int d = 0; d < D; ++d) out[d] = s.n == 0 ? 0.0 : s.S[d] * recip_[s.n];
    return true;
  }

  bool assignments(std::vector<uint64_t>* out) override {
    if (!valid_) return false;
    rank();
    out->assign(N_, ~uint64_t{0});
    for (uint64_t r = 0; r < live_; ++r) {
      for (int64_t node = head_[rank_[r]]; node >= 0; node = next_[static_cast<uint64_t>(node)]) {
        (*out)[static_cast<uint64_t>(node)] = r;
      }
    }
    return true;
  }

 private:
  // One cluster: n points, their coordinate sum S, and E, the squared length of S divided by n.
  // These are enough to price a merge without visiting the points again.
  struct Slot {
    uint64_t n = 0;
    double S[D] = {};
    double E = 0.0;
  };
  struct Nearest {
    int64_t partner = -1;
    double cost = 0.0;
  };
  struct Key {
    double key;
    uint64_t slot;
  };

  void reset() {
    // One slot more than K_: once the codebook is full, slot K_ holds the arriving point while the
    // cheapest merge is chosen.
    slots_.assign(K_ + 1, Slot{});
    sumsq_.assign(K_ + 1, 0.0);
    nearest_.assign(K_ + 1, Nearest{});
    head_.assign(K_ + 1, -1);
    tail_.assign(K_ + 1, -1);
    next_.assign(point_count(), -1);
    keys_.clear();
    position_.assign(K_ + 1, -1);
    stale_ = true;
    N_ = L_ = live_ = 0;
    if (recip_.empty()) recip_.push_back(1.0);
  }

  // Rise in total squared error if the two entries merge. For points 0 and 4, E is 0 and 16 and
  // the joint sum gives 16 / 2 = 8, so the cost is 0 + 16 - 8 = 8.
  double cost(uint64_t i, uint64_t j) const {
    const Slot& a = slots_[i];
    const Slot& b = slots_[j];
    double q = 0.0;
    for (int d = 0; d < D; ++d) q += (a.S[d] + b.S[d]) * (a.S[d] + b.S[d]);
    return a.E + b.E - q * recip_[a.n + b.n];
  }

  double key_of(uint64_t i) const { return slots_[i].n == 0 ? 0.0 : slots_[i].S[0] * recip_[slots_[i].n]; }

  // Folds slot a into p and empties a. Linking p's tail to a's head joins the point lists in
  // constant time: 0, 2 and 1, 3 become 0, 2, 1, 3. Slot a is cleared last because it is read
  // until then.
  void absorb(uint64_t a, uint64_t p) {
    Slot& sp = slots_[p];
    Slot& sa = slots_[a];
    sp.n += sa.n;
    double q = 0.0;
    for (int d = 0; d < D; ++d) {
      sp.S[d] += sa.S[d];
      q += sp.S[d] * sp.S[d];
    }
    sumsq_[p] += sumsq_[a];
    if (head_[a] >= 0) {
      if (head_[p] < 0) {
        head_[p] = head_[a];
      } else {
        next_[static_cast<uint64_t>(tail_[p])] = head_[a];
      }
      tail_[p] = tail_[a];
    }
    sp.E = q * recip_[sp.n];
    sa = Slot{};
    sumsq_[a] = 0.0;
    head_[a] = tail_[a] = -1;
  }

  // Looks at lower slots only, so each pair is held once, by its higher slot. Slot 0 can start the
  // search without a check for n: a merge empties the higher slot of its pair, so slot 0 is never
  // emptied.
  void full_scan(uint64_t i) {
    if (i == 0) return;
    Nearest best{0, cost(0, i)};
    for (uint64_t j = 1; j < i; ++j) {
      if (slots_[j].n == 0) continue;
      const double c = cost(j, i);
      if (c < best.cost) best = {static_cast<int64_t>(j), c};
    }
    nearest_[i] = best;
  }

  void find_partner(uint64_t i) {
    if (!sorted_) {
      full_scan(i);
      return;
    }
    // With sorted centres only slot 0 and the two neighbours in key order are tried, so the result
    // need not be the cheapest partner. Neighbours with a higher index are passed over, as they
    // hold that pair themselves.
    if (i == 0 || keys_.size() < 2) return;
    Nearest best{0, cost(0, i)};
    const int64_t pos = position_[i];
    if (pos >= 0) {
      const auto up = static_cast<uint64_t>(pos);
      if (up > 0) {
        const uint64_t j = keys_[up - 1].slot;
        if (j < i && cost(j, i) < best.cost) best = {static_cast<int64_t>(j), cost(j, i)};
      }
      if (up + 1 < keys_.size()) {
        const uint64_t j = keys_[up + 1].slot;
        if (j < i && cost(j, i) < best.cost) best = {static_cast<int64_t>(j), cost(j, i)};
      }
    }
    nearest_[i] = best;
  }

  void refresh_above(uint64_t a) {
    for (uint64_t i = a + 1; i < L_; ++i) {
      if (slots_[i].n == 0) continue;
      // Only a has changed, so a slot paired elsewhere needs one comparison. For a slot paired
      // with a the cached cost is out of date and may have risen, so every lower slot has to
      // compete again.
      if (nearest_[i].partner != static_cast<int64_t>(a)) {
        const double c = cost(a, i);
        if (c < nearest_[i].cost) nearest_[i] = {static_cast<int64_t>(a), c};
      } else {
        full_scan(i);
      }
    }
  }

  void renumber(uint64_t from) {
    for (uint64_t i = from; i < keys_.size(); ++i) position_[keys_[i].slot] = static_cast<int64_t>(i);
  }

  uint64_t lower(double key) const {
    return static_cast<uint64_t>(
        std::lower_bound(keys_.begin(), keys_.end(), key, [](const Key& e, double k) { return e.key < k; }) -
        keys_.begin());
  }

  void remove_key(uint64_t slot) {
    const int64_t pos = position_[slot];
    if (pos < 0) return;
    keys_.erase(keys_.begin() + pos);
    position_[slot] = -1;
    renumber(static_cast<uint64_t>(pos));
  }

  void place_key(uint64_t slot, double key) {
    remove_key(slot);
    const uint64_t at = lower(key);
    keys_.insert(keys_.begin() + static_cast<int64_t>(at), Key{key, slot});
    renumber(at);
  }

  void update_key(uint64_t slot, double key) {
    const int64_t pos = position_[slot];
    if (pos < 0) {
      place_key(slot, key);
      return;
    }
    auto i = static_cast<uint64_t>(pos);
    const double old = keys_[i].key;
    keys_[i].key = key;
    if (key < old) {
      while (i > 0 && keys_[i - 1].key > key) {
        std::swap(keys_[i - 1], keys_[i]);
        --i;
      }
    } else {
      while (i + 1 < keys_.size() && keys_[i + 1].key <= key) {
        std::swap(keys_[i + 1], keys_[i]);
        ++i;
      }
    }
    renumber(0);
  }

  bool insert(const double* x) {
    while (recip_.size() <= N_ + 1) recip_.push_back(1.0 / static_cast<double>(recip_.size()));
    if (!valid_) return false;
    double q = 0.0;
    for (int d = 0; d < D; ++d) q += x[d] * x[d];
    Slot& s = slots_[L_];
    s.n = 1;
    for (int d = 0; d < D; ++d) s.S[d] = x[d];
    s.E = q;
    sumsq_[L_] = q;
    head_[L_] = tail_[L_] = static_cast<int64_t>(N_);
    next_[N_] = -1;
    if (L_ < K_) {
      if (sorted_) place_key(L_, x[0]);
      find_partner(L_);
      ++L_;
      ++live_;
    } else {
      // The codebook is full, so one pair among the K entries and the new point must merge. Take K
      // = 2 and entries 0 and 10, which cost 50 to merge. A new point 11 costs 0.5 with 10 and
      // joins slot 1. A new point 100 costs at least 4050, so 0 and 10 merge in slot 0 and 100
      // takes slot 1.
      const uint64_t K = K_;
      int64_t b = -1, p = -1;
      double best = std::numeric_limits<double>::infinity();
      if (!sorted_) {
        full_scan(K);
        for (uint64_t i = 1; i <= K; ++i) {
          if (nearest_[i].partner >= 0 && (b < 0 || nearest_[i].cost < best)) {
            best = nearest_[i].cost;
            b = static_cast<int64_t>(i);
          }
        }
        if (b >= 0) p = nearest_[static_cast<uint64_t>(b)].partner;
      } else {
        for (uint64_t i = 1; i < K; ++i) {
          if (nearest_[i].partner >= 0 && (b < 0 || nearest_[i].cost < best)) {
            best = nearest_[i].cost;
            b = static_cast<int64_t>(i);
          }
        }
        if (b >= 0) p = nearest_[static_cast<uint64_t>(b)].partner;
        const uint64_t pos = lower(x[0]);
        uint64_t candidates[2];
        int count = 0;
        if (pos > 0) candidates[count++] = keys_[pos - 1].slot;
        if (pos < keys_.size()) candidates[count++] = keys_[pos].slot;
        for (int c = 0; c < count; ++c) {
          const double v = cost(K, candidates[c]);
          if (b < 0 || v < best) {
            best = v;
            b = static_cast<int64_t>(K);
            p = static_cast<int64_t>(candidates[c]);
          }
        }
      }
      if (b < 0 || p < 0) return false;
      const auto ub = static_cast<uint64_t>(b);
      const auto up = static_cast<uint64_t>(p);
      if (ub == K) {
        absorb(K, up);
        if (sorted_) update_key(up, key_of(up));
        if (after_insert_) {
          find_partner(up);
          refresh_above(up);
        }
      } else {
        absorb(ub, up);
        if (sorted_) {
          update_key(up, key_of(up));
          place_key(ub, x[0]);
        }
        if (after_merge_) find_partner(up);
        slots_[ub] = slots_[K];
        sumsq_[ub] = sumsq_[K];
        head_[ub] = head_[K];
        tail_[ub] = tail_[K];
        slots_[K] = Slot{};
        sumsq_[K] = 0.0;
        head_[K] = tail_[K] = -1;
        // Must follow the move from slot K: ub now holds another cluster, so its own partner and
        // the pairs that pointed at it are worked out again.
        find_partner(ub);
        refresh_above(ub);
        if (after_merge_) refresh_above(up);
      }
    }
    ++N_;
    stale_ = true;
    return true;
  }

  void rank() {
    if (!stale_) return;
    rank_.resize(L_);
    for (uint64_t i = 0; i < L_; ++i) rank_[i] = i;
    // Stable, so entries with equal counts keep slot order and ranks are repeatable. Holes have n
    // == 0 and sort behind the live slots, which is why readers can stop at live_.
    std::stable_sort(rank_.begin(), rank_.end(), [this](uint64_t a, uint64_t b) { return slots_[a].n > slots_[b].n; });
    stale_ = false;
  }

  uint64_t K_ = 0;
  bool after_insert_ = true;
  bool after_merge_ = true;
  bool sorted_ = false;
  bool valid_ = false;
  std::vector<Slot> slots_;
  std::vector<double> sumsq_;
  std::vector<Nearest> nearest_;
  std::vector<int64_t> head_, tail_, next_;
  std::vector<Key> keys_;
  std::vector<int64_t> position_;
  std::vector<uint64_t> rank_;
  bool stale_ = true;
  // recip_[n] is 1 / n for n from 1. insert first extends it to N_ + 1, the largest count a merge
  // can then reach.
  std::vector<double> recip_;
  // Points inserted, slots in use, and slots not empty. L_ and live_ are equal until merge_once
  // leaves a hole.
  uint64_t N_ = 0, L_ = 0, live_ = 0;
};

std::unique_ptr<Learner> make_gvm(uint64_t dims) {
  if (dims == 1) return std::make_unique<GVM<1>>();
  if (dims == 2) return std::make_unique<GVM<2>>();
  return nullptr;
}

}  // namespace vimo::vq::multi
