/*
 * Groups points of one or two dimensions into at most K entries, keeping sums so that the cost of
 * a join follows from a few numbers. After configure, learn feeds the points one by one to insert,
 * and merge_once can then shrink the result by one entry per call. The first len_ records are the
 * live ones; order_ ranks them by size, and linked lists hold the points of each. A record caches
 * its cheapest merge among lower-numbered records, so a partner's index is always below its own.
 */
#include <limits>
#include <utility>
#include <vector>

#include "comp/codec/vq_learner.h"

namespace vimo::vq::multi {

// The older one-pass variant: per point it either adds the point to its
// cheapest entry or merges the cheapest pair of entries to free one for it;
// entries stay compact, with a second array ordering them by size.
template <int D>
class GVMOldFast final : public Learner {
 public:
  // Clearing core_ makes the readers report nothing and merge_once fail until learn has run.
  bool configure(const Request& r) override {
    eager_ = r.gvm_update_after_insert;
    core_ = false;
    return true;
  }

  bool learn(uint64_t K) override {
    K_ = K;
    records_.assign(K, Record{});
    order_.resize(K);
    where_.resize(K);
    for (uint64_t i = 0; i < K; ++i) {
      records_[i].slot = static_cast<int64_t>(i);
      records_[i].dirty = true;
      order_[i] = i;
      where_[i] = i;
    }
    head_.assign(K, -1);
    tail_.assign(K, -1);
    next_.assign(point_count(), -1);
    len_ = 0;
    core_ = true;
    const auto& p = points();
    for (uint64_t i = 0; i < point_count(); ++i) {
      if (!insert(&p[i * D], i)) return false;
    }
    return true;
  }

  bool merge_once() override {
    if (!core_ || len_ < 2) return false;
    const uint64_t q = best_merge();
    const auto r = static_cast<uint64_t>(records_[q].partner);
    absorb_record(q, r);
    move_up(r);
    clear_sums(q);
    const uint64_t last = len_ - 1;
    // The emptied record has n = 0 and sinks to the last position, which --len_ then cuts off.
    // move_down only looks within len_, so it has to run first.
    if (q == last) {
      move_down(q);
      --len_;
      refresh_after_change(r);
      splice(q, r);
      return true;
    }
    move_down(q);
    const int64_t slot = records_[q].slot;
    // Record last fills the gap so that indices stay compact: with len_ = 5 and q = 2, record 4
    // becomes record 2. Its cached partner may not lie below 2, so search_partner has to choose
    // again.
    records_[q] = records_[last];
    records_[q].slot = slot;
    move_up(q);
    clear_sums(last);
    move_down(last);
    search_partner(q);
    --len_;
    refresh_after_merge(r, q);
    // The points of q must move to r before the list of last overwrites the head and tail of q.
    splice(q, r);
    head_[q] = head_[last];
    tail_[q] = tail_[last];
    head_[last] = tail_[last] = -1;
    return true;
  }

  double distortion() const override {
    double d = 0.0;
    for (uint64_t i = 0; core_ && i < len_; ++i) d += records_[i].SSE;
    return d;
  }
  uint64_t center_count() const override { return core_ ? len_ : 0; }
  bool center_counts(std::vector<uint64_t>* out) override {
    if (!core_) return false;
    out->clear();
    for (uint64_t i = 0; i < len_; ++i) out->push_back(static_cast<uint64_t>(records_[order_[i]].n));
    return true;
  }
  bool center(double* out, uint64_t rank) override {
    if (!core_ || rank >= len_) return false;
    const Record& c = records_[order_[rank]];
    for (int d = 0; d < D; ++d) out[d] = c.n == 0 ? 0.0 : c.S[d] / c.n;
    return true;
  }
  // Labels are ranks, matching center and center_counts, and a later merge_once can change them.
  // Fails if some point is in no list.
  bool assignments(std::vector<uint64_t>* out) override {
    if (!core_ || next_.size() != point_count()) return false;
    out->assign(point_count(), ~uint64_t{0});
    for (uint64_t rank = 0; rank < len_; ++rank) {
      for (int64_t p = head_[order_[rank]]; p >= 0; p = next_[static_cast<uint64_t>(p)]) {
        (*out)[static_cast<uint64_t>(p)] = rank;
      }
    }
    for (uint64_t v : *out) {
      if (v == ~uint64_t{0}) return false;
    }
    return true;
  }

 private:
  // S is the sum of the points, Q the sum of their squared lengths, and SSE = Q - |S|^2 / n. For
  // the points 1 and 3: S = 4, Q = 10, SSE = 10 - 16 / 2 = 2. partner and cost are a cache, good
  // only while neither this record nor its partner is dirty.
  struct Record {
    double S[D] = {};
    double Q = 0.0;
    int32_t n = 0;
    double SSE = 0.0;
    int64_t partner = -1;
    double cost = 0.0;
    bool dirty = true;
    int64_t slot = 0;
  };

  static double square(const double* v) {
    double q = 0.0;
    for (int d = 0; d < D; ++d) q += v[d] * v[d];
    return q;
  }
  // The rise in SSE if x joined c: with c holding just the point 1, x = 3 costs 10 - 16 / 2 = 2. A
  // point equal to the centre costs 0 apart from rounding.
  double add_cost(const double* x, const Record& c) const {
    double s[D];
    for (int d = 0; d < D; ++d) s[d] = c.S[d] + x[d];
    return c.Q + square(x) - square(s) / (c.n + 1) - c.SSE;
  }
  double merge_cost(const Record& a, const Record& b) const {
    double s[D];
    for (int d = 0; d < D; ++d) s[d] = a.S[d] + b.S[d];
    return a.Q + b.Q - square(s) / (a.n + b.n) - a.SSE - b.SSE;
  }
  // Leaves partner and cost as they were, so the caller must either set them or pass dirty = true
  // to force a search.
  void fresh(uint64_t i, const double* x, bool dirty) {
    Record& r = records_[i];
    for (int d = 0; d < D; ++d) r.S[d] = x[d];
    r.Q = square(x);
    r.n = 1;
    r.SSE = 0.0;
    r.dirty = dirty;
  }
  void add_point(uint64_t i, const double* x) {
    Record& r = records_[i];
    for (int d = 0; d < D; ++d) r.S[d] += x[d];
    r.Q += square(x);
    r.n += 1;
    r.dirty = true;
    r.SSE = r.Q - square(r.S) / r.n;
  }
  void absorb_record(uint64_t q, uint64_t r) {
    Record& a = records_[r];
    const Record& b = records_[q];
    for (int d = 0; d < D; ++d) a.S[d] += b.S[d];
    a.Q += b.Q;
    a.n += b.n;
    a.dirty = true;
    a.SSE = a.n == 0 ? 0.0 : a.Q - square(a.S) / a.n;
  }
  void clear_sums(uint64_t i) {
    Record& r = records_[i];
    for (double& s : r.S) s = 0.0;
    r.Q = r.SSE = 0.0;
    r.n = 0;
  }
  void append(uint64_t record, uint64_t p) {
    next_[p] = -1;
    if (head_[record] < 0) {
      head_[record] = static_cast<int64_t>(p);
    } else {
      next_[static_cast<uint64_t>(tail_[record])] = static_cast<int64_t>(p);
    }
    tail_[record] = static_cast<int64_t>(p);
  }
  // Joins the lists in constant time through the tail and leaves the source empty, ready for a new
  // point or another list.
  void splice(uint64_t from, uint64_t to) {
    if (head_[from] < 0) return;
    if (head_[to] < 0) {
      head_[to] = head_[from];
    } else {
      next_[static_cast<uint64_t>(tail_[to])] = head_[from];
    }
    tail_[to] = tail_[from];
    head_[from] = tail_[from] = -1;
  }
  void swap_positions(uint64_t a, uint64_t b) {
    std::swap(order_[a], order_[b]);
    where_[order_[a]] = a;
    where_[order_[b]] = b;
  }
  // Call after n has grown. Records of equal size are not passed, so ties keep their order.
  void move_up(uint64_t record) {
    uint64_t pos = where_[record];
    while (pos > 0 && records_[order_[pos - 1]].n < records_[record].n) {
      swap_positions(pos - 1, pos);
      --pos;
    }
  }
  void move_down(uint64_t record) {
    uint64_t pos = where_[record];
    while (pos + 1 < len_ && records_[order_[pos + 1]].n > records_[record].n) {
      swap_positions(pos, pos + 1);
      ++pos;
    }
  }
  // Looking only at lower indices considers each pair once. Record 0 has nothing below it and
  // keeps partner -1, which is why the merge scans skip it.
  void search_partner(uint64_t c) {
    Record& r = records_[c];
    r.partner = -1;
    r.cost = std::numeric_limits<double>::infinity();
    for (uint64_t j = 0; j < c; ++j) {
      const double v = merge_cost(records_[j], r);
      if (v < r.cost) {
        r.cost = v;
        r.partner = static_cast<int64_t>(j);
      }
    }
  }
  bool needs_search(uint64_t c) const {
    const Record& r = records_[c];
    return r.dirty || r.partner < 0 || records_[static_cast<uint64_t>(r.partner)].dirty;
  }
  // Needs i > o. If o is already the partner, the cost follows it even when it rises; otherwise o
  // takes over only when cheaper.
  void eager_rule(uint64_t i, uint64_t o) {
    Record& r = records_[i];
    const double v = merge_cost(r, records_[o]);
    if (r.partner == static_cast<int64_t>(o)) {
      r.cost = v;
    } else if (v < r.cost) {
      r.partner = static_cast<int64_t>(o);
      r.cost = v;
    }
  }
  void clear_dirty() {
    for (uint64_t i = 0; i < len_; ++i) records_[i].dirty = false;
  }
  // Eager mode offers o to each higher record and leaves it dirty, so that o and records paired
  // with it search again before their cost is used. The other mode keeps all partners, recomputes
  // just the costs that involve o and leaves nothing dirty.
  void refresh_after_change(uint64_t o) {
    if (eager_) {
      for (uint64_t i = o + 1; i < len_; ++i) eager_rule(i, o);
      clear_dirty();
      records_[o].dirty = true;
      return;
    }
    Record& r = records_[o];
    if (r.partner >= 0) r.cost = merge_cost(r, records_[static_cast<uint64_t>(r.partner)]);
    for (uint64_t i = o + 1; i < len_; ++i) {
      if (records_[i].partner == static_cast<int64_t>(o)) records_[i].cost = merge_cost(records_[i], r);
    }
    clear_dirty();
  }
  void refresh_after_merge(uint64_t r, uint64_t q) {
    for (uint64_t i = r + 1; i < len_; ++i) {
      eager_rule(i, r);
      // Records between r and q cannot have q as a partner, since its index is higher than theirs.
      if (i > q) eager_rule(i, q);
    }
    clear_dirty();
    records_[r].dirty = true;
    records_[q].dirty = true;
  }
  // Needs at least two live records, because record 1 is the starting candidate and must have a
  // valid cost before the comparisons.
  uint64_t best_merge() {
    if (needs_search(1)) search_partner(1);
    uint64_t best = 1;
    for (uint64_t pos = 0; pos < len_; ++pos) {
      const uint64_t c = order_[pos];
      if (c == 0) continue;
      if (needs_search(c)) search_partner(c);
      if (records_[c].cost < records_[best].cost) best = c;
    }
    return best;
  }

  bool insert(const double* x, uint64_t p) {
    if (len_ == 0) {
      if (K_ == 0) return false;
      const uint64_t first = order_[0];
      fresh(first, x, false);
      len_ = 1;
      append(first, p);
      return true;
    }
    if (len_ == 1) {
      const uint64_t c = order_[0];
      // A second entry opens unless the point adds no cost to the first or K allows just one.
      if (add_cost(x, records_[c]) != 0.0 && K_ != 1) {
        fresh(1, x, false);
        records_[1].partner = static_cast<int64_t>(c);
        records_[1].cost = merge_cost(records_[1], records_[c]);
        records_[c].dirty = false;
        len_ = 2;
        append(1, p);
      } else {
        add_point(c, x);
        append(c, p);
      }
      return true;
    }
    if (add_cost(x, records_[0]) == 0.0) {
      add_point(0, x);
      move_up(0);
      refresh_after_change(0);
      append(0, p);
      return true;
    }
    if (needs_search(1)) search_partner(1);
    uint64_t merge = 1;
    uint64_t add = 0;
    double add_best = add_cost(x, records_[0]);
    for (uint64_t pos = 0; pos < len_; ++pos) {
      const uint64_t c = order_[pos];
      const double v = add_cost(x, records_[c]);
      if (v == 0.0) {
        add_point(c, x);
        move_up(c);
        refresh_after_change(c);
        append(c, p);
        return true;
      }
      if (v < add_best) {
        add_best = v;
        add = c;
      }
      if (c != 0) {
        if (needs_search(c)) search_partner(c);
        if (records_[c].cost < records_[merge].cost) merge = c;
      }
    }
    if (len_ < K_) {
      const uint64_t c = len_;
      fresh(c, x, false);
      // No search is needed: merging a single point into a record costs the same as adding it, and
      // the loop has just found the cheapest. With n = 1 the new record also belongs at the end of
      // the order.
      records_[c].partner = static_cast<int64_t>(add);
      records_[c].cost = add_best;
      if (where_[c] != len_) swap_positions(where_[c], len_);
      ++len_;
      append(c, p);
      return true;
    }
    // All K entries are in use. With K = 2 and points 0, 1, 10, merging 0 and 1 costs 0.5 and
    // adding 10 to 1 costs 40.5, so record 0 takes both and record 1 restarts with 10. A tie goes
    // to adding.
    if (records_[merge].cost < add_best) {
      const uint64_t q = merge;
      const auto r = static_cast<uint64_t>(records_[q].partner);
      absorb_record(q, r);
      move_up(r);
      fresh(q, x, true);
      move_down(q);
      refresh_after_merge(r, q);
      // Splice first, or the new point would move to r together with the old ones.
      splice(q, r);
      append(q, p);
      return true;
    }
    add_point(add, x);
    move_up(add);
    refresh_after_change(add);
    append(add, p);
    return true;
  }

  bool eager_ = true;
  bool core_ = false;
  uint64_t K_ = 0;
  uint64_t len_ = 0;
  std::vector<Record> records_;
  std::vector<uint64_t> order_;
  std::vector<uint64_t> where_;
  std::vector<int64_t> head_, tail_, next_;
};

std::unique_ptr<Learner> make_gvm_old_fast(uint64_t dims) {
  // D is fixed at compile time, so other dimensions give a null pointer that the caller has to
  // check.
  if (dims == 1) return std::make_unique<GVMOldFast<1>>();
  if (dims == 2) return std::make_unique<GVMOldFast<2>>();
  return nullptr;
}

}  // namespace vimo::vq::multi
