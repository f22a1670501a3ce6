/*
 * Turns a source position, a spread per axis, zone values and a master gain into one amplitude per
 * speaker. The setters store values and mark what is stale; get_gains() rebuilds nodes and gains
 * when needed. compute_gains() works in powers: a height pass over all nodes, a depth pass per
 * layer grid and a horizontal pass per row give shares that are multiplied per node, summed per
 * speaker and square-rooted. Panner<true> shapes an axis with axis_gains(), Panner<false> blends
 * pair_gains() with lobe_gains_(). configure() has to succeed first.
 */
#include "comp/lyrpan/node/gain_engine.h"
#include "core/std/debug_check.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <iterator>
#include <numbers>

namespace vimo::lyrpan::engine {
namespace {

constexpr double kHalfPi = std::numbers::pi / 2;
constexpr float kReferenceFloor = 1e-8F;

int32_t coordinate(const SpeakerNode& n, int axis) noexcept { return axis == 0 ? n.x : (axis == 1 ? n.y : n.z); }
// A node without gain pairs feeds no speaker, so it is left out of the range, the brackets and the
// normalisers.
bool linked(const SpeakerNode& n) noexcept { return !n.gains.empty(); }
double unit(int32_t q) noexcept { return static_cast<double>(q) / 32768.0; }

// Written so that NaN counts as different, even from itself.
bool differs(float a, float b) noexcept { return !(a == b); }

}  // namespace

// Maps focus onto a lobe exponent: 0 gives 0 (flat), 0.5 gives 1 and 0.75 gives 3. At exactly 1
// the quotient would divide by zero, so a fixed large exponent is used.
float spread_exponent(float f) noexcept {
  const float c = std::clamp(f, 0.0F, 1.0F);
  if (c == 1.0F) return 10000.0F;
  return c / (1.0F - c);
}

// Raised cosine of the angle between source and node: 1 where they meet and 0.5 to the power g a
// quarter turn apart, so g = 3 leaves 0.125 there.
float cosine_lobe(float a, float b, float g) noexcept {
  if (g == 0) return 1.0F;
  return std::pow((1.0F + std::cos(a - b)) / 2.0F, g);
}

void normalise_sum(memory::Span<float> values) noexcept {
  double sum = 0;
  for (float v : values) sum += v;
  // The negated test also catches a NaN sum and an empty span. Four values have to add up to more
  // than 4e-8; otherwise they are cleared rather than blown up by a tiny divisor.
  if (!(sum > static_cast<double>(values.size()) * 1e-8)) {
    for (float& v : values) v = 0;
    return;
  }
  const double inv = 1.0 / sum;
  for (float& v : values) v = static_cast<float>(v * inv);
}

// Runs after the nodes are built, because their count sets the sizes. The bracket lists are
// reserved for the worst case, in which every node ties for nearest.
template <bool kReference>
bool Panner<kReference>::size_work_() noexcept {
  const uint64_t nodes = geometry_.nodes.size();
  for (vector::Dynamic<float>* a : {&gx_, &gy_, &gz_, &lx_, &ly_, &lz_, &product_, &angles_}) {
    if (!vector::resize_zeroed(*a, nodes)) return false;
  }
  return vector::resize_zeroed(out_, speakers_.size()) && lower_.reserve(nodes) && upper_.reserve(nodes);
}

template <bool kReference>
vimo_ReturnCode_t Panner<kReference>::configure(const EngineSpeaker* speakers, uint64_t count, uint16_t options,
                                                const memory::Manager& manager) noexcept {
  speakers_.set_manager(manager);
  indices_.set_manager(manager);
  for (vector::Dynamic<float>* a : {&gx_, &gy_, &gz_, &lx_, &ly_, &lz_, &product_, &out_, &angles_}) {
    a->set_manager(manager);
  }
  lower_.set_manager(manager);
  upper_.set_manager(manager);
  for (vector::Dynamic<double>& a : normalisers_) a.set_manager(manager);
  normalisers_valid_ = false;
  for (uint64_t i = 0; i < count; ++i) {
    // The reference variant leaves out speakers without a positive gain, and indices_ remembers
    // where the others stood: gains 1, 0, 1 keep caller indices 0 and 2, and get_gains() leaves 0
    // at index 1.
    if (kReference && !(speakers[i].gain > 0.0F)) continue;
    if (!speakers_.push_back(speakers[i]) || !indices_.push_back(i))
      return VIMO_FAIL(VIMO_RC_ERROR, "no memory for the speakers");
  }
  options_ = options;
  std::fill(zones_, zones_ + 16, 1.0F);
  master_ = 1.0F;
  snap_ = false;
  normalise_ = true;
  focus_x_ = focus_y_ = focus_z_ = 1.0F;
  x_ = y_ = z_ = 0;
  gains_dirty_ = true;
  vector::Dynamic<NodePosition> positions(manager);
  if (!positions.reserve(speakers_.size())) return VIMO_FAIL(VIMO_RC_ERROR, "no memory for the speaker positions");
  // Positions follow speakers_, not the caller's array, so they count kept speakers only, as out_
  // does.
  for (const EngineSpeaker& s : speakers_) {
    if (!positions.push_back(NodePosition{s.x, s.y, s.z}))
      return VIMO_FAIL(VIMO_RC_ERROR, "no memory for the speaker positions");
  }
  if (SpeakerNodes::load_positions(geometry_, positions.begin(), positions.end(), options, manager) != 0) {
    return VIMO_FAIL(VIMO_RC_ERROR, "the speaker positions could not be loaded");
  }
  normalisers_valid_ = false;
  if (SpeakerNodes::build(geometry_, zones_) != 0)
    return VIMO_FAIL(VIMO_RC_ERROR, "the speaker nodes could not be built");
  nodes_dirty_ = false;
  return size_work_() ? VIMO_RC_OK : VIMO_RC_ERROR;
}

template <bool kReference>
vimo_ReturnCode_t Panner<kReference>::set_position(float x, float y, float z) noexcept {
  const int32_t qx = to_q15(x);
  const int32_t qy = to_q15(y);
  const int32_t qz = to_q15(z);
  // Compared after quantising, so a move that lands on the same Q15 steps causes no recomputation.
  if (qx != x_ || qy != y_ || qz != z_) {
    x_ = qx;
    y_ = qy;
    z_ = qz;
    gains_dirty_ = true;
  }
  return VIMO_RC_OK;
}

template <bool kReference>
vimo_ReturnCode_t Panner<kReference>::set_spread(float x, float y, float z) noexcept {
  for (float s : {x, y, z}) {
    // The negation makes NaN fail too. All three values are checked before one is stored, so a
    // refused call changes nothing.
    if (!(s >= 0 && s <= 1)) return VIMO_FAIL(VIMO_RC_ERROR, "a spread outside 0 to 1");
  }
  // Kept as focus, the complement of spread: spread 0.25 becomes focus 0.75.
  const float fx = 1.0F - x;
  const float fy = 1.0F - y;
  const float fz = 1.0F - z;
  if (differs(fx, focus_x_) || differs(fy, focus_y_) || differs(fz, focus_z_)) {
    focus_x_ = fx;
    focus_y_ = fy;
    focus_z_ = fz;
    gains_dirty_ = true;
  }
  return VIMO_RC_OK;
}

template <bool kReference>
vimo_ReturnCode_t Panner<kReference>::set_gain(float value) noexcept {
  if (!(value >= 0)) return VIMO_FAIL(VIMO_RC_ERROR, "a negative or NaN gain");
  if (differs(value, master_)) {
    master_ = value;
    gains_dirty_ = true;
  }
  return VIMO_RC_OK;
}

template <bool kReference>
vimo_ReturnCode_t Panner<kReference>::set_snap_to_speaker(bool flag) noexcept {
  if (flag != snap_) {
    snap_ = flag;
    gains_dirty_ = true;
  }
  return VIMO_RC_OK;
}

template <bool kReference>
vimo_ReturnCode_t Panner<kReference>::set_normalise(bool flag) noexcept {
  if (flag != normalise_) {
    normalise_ = flag;
    gains_dirty_ = true;
  }
  return VIMO_RC_OK;
}

template <bool kReference>
vimo_ReturnCode_t Panner<kReference>::set_zone_value(int32_t index, float value) noexcept {
  if (index < 0 || index > 15 || !(value >= 0))
    return VIMO_FAIL(VIMO_RC_ERROR, "a zone index outside 0 to 15 or a negative value");
  if (differs(zones_[index], value)) {
    zones_[index] = value;
    // Zone values take effect through SpeakerNodes::build(), so the nodes are stale as well. The
    // rebuild waits for get_gains(), so several changes in a row cost one build.
    nodes_dirty_ = true;
    gains_dirty_ = true;
  }
  return VIMO_RC_OK;
}

// The bracket lists: linked nodes at the smallest distance above and below
// the source angle (a node at the source is in both). Work angles stored.
template <bool kReference>
bool Panner<kReference>::brackets_(int axis, int32_t source, double lo, double scale, memory::Span<SpeakerNode> nodes,
                                   double* best_up, double* best_down) noexcept {
  if (angles_.size() < nodes.size() && !vector::resize_zeroed(angles_, nodes.size())) return false;
  while (!lower_.empty()) lower_.pop_back();
  while (!upper_.empty()) upper_.pop_back();
  *best_up = FLT_MAX;
  *best_down = FLT_MAX;
  // lo + kHalfPi / scale is the upper end of the linked range, so the source is held inside it.
  // With lo = -1 and scale = pi/4, a source at 0 lies at pi/4, and nodes at -1 and 1 lie at 0 and
  // pi/2.
  const double s = (std::clamp(unit(source), lo, lo + kHalfPi / scale) - lo) * scale;
  for (uint64_t j = 0; j < nodes.size(); ++j) {
    const double a = (unit(coordinate(nodes[j], axis)) - lo) * scale;
    angles_[j] = static_cast<float>(a);
    if (!linked(nodes[j])) continue;
    const double d = a - s;
    const double ad = std::fabs(d);
    if (d >= 0) {
      // A closer node empties the list and then passes the equality test below, which also
      // collects further nodes with the same coordinate.
      if (ad < *best_up) {
        *best_up = ad;
        while (!upper_.empty()) upper_.pop_back();
      }
      if (ad == *best_up && !upper_.push_back(static_cast<uint32_t>(j))) return false;
    }
    if (d <= 0) {
      if (ad < *best_down) {
        *best_down = ad;
        while (!lower_.empty()) lower_.pop_back();
      }
      if (ad == *best_down && !lower_.push_back(static_cast<uint32_t>(j))) return false;
    }
  }
  return true;
}

namespace {

// Smallest and largest coordinate (units of 1.0) among linked nodes.
bool linked_range(int axis, memory::Span<SpeakerNode> nodes, double* lo, double* hi) noexcept {
  bool any = false;
  *lo = 0;
  *hi = 0;
  for (const SpeakerNode& n : nodes) {
    if (!linked(n)) continue;
    const double c = unit(coordinate(n, axis));
    if (!any || c < *lo) *lo = c;
    if (!any || c > *hi) *hi = c;
    any = true;
  }
  return any;
}

}  // namespace

template <bool kReference>
bool Panner<kReference>::axis_gains(int axis, int32_t source, float focus, memory::Span<SpeakerNode> nodes,
                                    memory::Span<float> out) noexcept {
  if (nodes.size() != out.size()) return false;
  const uint64_t n = nodes.size();
  double lo = 0;
  double hi = 0;
  // The result can be ignored: without a linked node both ends stay 0, and the flat branch below
  // hands out zeros.
  linked_range(axis, nodes, &lo, &hi);
  if (!(hi - lo > 0)) {
    for (uint64_t j = 0; j < n; ++j) out[j] = linked(nodes[j]) ? 1.0F : 0.0F;
  } else {
    const double scale = kHalfPi / (hi - lo);
    const float s = static_cast<float>((std::clamp(unit(source), lo, hi) - lo) * scale);
    const float g = spread_exponent(focus);
    double best_up = 0;
    double best_down = 0;
    if (!brackets_(axis, source, lo, scale, nodes, &best_up, &best_down)) return false;
    bool any = false;
    for (uint64_t j = 0; j < n; ++j) {
      out[j] = 0;
      if (!linked(nodes[j])) continue;
      any = true;
      // Still an amplitude; the squaring further down turns it into power, so the root of 1 -
      // removal ends up as 1 - removal.
      out[j] = cosine_lobe(s, angles_[j], g) * std::sqrt(1.0F - nodes[j].removal);
    }
    if (!any) {
      for (float& v : out) v = 0;
      return true;
    }
    // Divides each node by the lobe weight that the linked nodes gather around it, which lowers
    // nodes in crowded places against isolated ones.
    if (normalise_) {
      for (uint64_t k = 0; k < n; ++k) {
        if (!linked(nodes[k])) continue;
        double nk = 0;
        for (uint64_t l = 0; l < n; ++l) {
          if (linked(nodes[l])) {
            nk += (1.0 + std::cos(static_cast<double>(angles_[k]) - angles_[l])) / 2.0 *
                  std::sqrt(1.0 - nodes[l].removal);
          }
        }
        if (nk != 0) out[k] = static_cast<float>(out[k] / nk);
      }
    }
    for (float& v : out) v *= v;
    if (upper_.empty() || lower_.empty()) return false;
    double t = best_up;
    double u = best_down;
    double e = std::fabs(static_cast<double>(angles_[upper_[0]]) - angles_[lower_[0]]);
    // A source right on a node has that node in both lists at distance 0. Halves over a span of 1
    // give cos^2(pi/4) = 0.5 for each list, and the two additions below then give the node the
    // whole of q.
    if (e == 0) {
      e = 1;
      t = u = 0.5;
    }
    // Stretches the gap to a quarter turn, so the two squared cosines add up to 1. With the upper
    // node 60 degrees and the lower 30 degrees away, they are 0.25 and 0.75.
    const double w = kHalfPi / e;
    const double q = std::sqrt(focus);
    const double cu = std::cos(static_cast<float>(w * t));
    const double cd = std::cos(static_cast<float>(w * u));
    for (uint32_t j : upper_) out[j] = static_cast<float>(out[j] + q * cu * cu);
    for (uint32_t j : lower_) out[j] = static_cast<float>(out[j] + q * cd * cd);
  }
  double sum = 0;
  for (float v : out) sum += v;
  if (sum == 0) sum = 1;
  for (float& v : out) {
    v = static_cast<float>(v / sum);
    if (std::fabs(v) < kReferenceFloor) v = 0;
  }
  return true;
}

template <bool kReference>
bool Panner<kReference>::pair_gains(int axis, int32_t source, memory::Span<SpeakerNode> nodes,
                                    memory::Span<float> out) noexcept {
  if (nodes.size() != out.size()) return false;
  const uint64_t n = nodes.size();
  double lo = 0;
  double hi = 0;
  const bool any = linked_range(axis, nodes, &lo, &hi);
  // Leaves `out` untouched, so the caller has to clear it beforehand, as compute_gains() does. The
  // bracket branch relies on this too, since it writes the nearest nodes only.
  if (!any) return true;
  if (!(hi - lo > 0)) {
    for (uint64_t j = 0; j < n; ++j) out[j] = linked(nodes[j]) ? 1.0F : 0.0F;
  } else {
    double t = 0;
    double u = 0;
    if (!brackets_(axis, source, lo, kHalfPi / (hi - lo), nodes, &t, &u)) return false;
    if (upper_.empty() || lower_.empty()) return false;
    if (t + u == 0) t = u = 0.5;
    const double c = std::pow(std::cos(kHalfPi / (t + u) * t), 2);
    // These are assignments, unlike the additions in axis_gains(): a node in both lists ends at
    // 0.5, and normalise_sum() lifts it to 1. The same call splits a share among tied nodes.
    for (uint32_t j : upper_) out[j] = static_cast<float>(c);
    for (uint32_t j : lower_) out[j] = static_cast<float>(1.0 - c);
  }
  normalise_sum(out);
  return true;
}

namespace {

constexpr double kQuarterPi = std::numbers::pi / 4;

// Uses the fixed range -1 to 1, not the linked range that brackets_() gets: -1 maps to 0, 0 to
// pi/4 and 1 to pi/2.
double lobe_angle(const SpeakerNode& n, int axis) noexcept { return (unit(coordinate(n, axis)) + 1.0) * kQuarterPi; }

// The lobe normaliser of node k of a span: how much of the lobe the linked
// nodes of the span gather around it.
double lobe_normaliser(int axis, memory::Span<SpeakerNode> nodes, uint64_t k) noexcept {
  const double ak = lobe_angle(nodes[k], axis);
  // For two linked nodes at -1 and 1 without removal, the node itself adds 1 and the other 0.5, so
  // the result is 1.5.
  double nk = 0;
  for (uint64_t l = 0; l < nodes.size(); ++l) {
    if (!linked(nodes[l])) continue;
    nk += (1.0 + std::cos(ak - lobe_angle(nodes[l], axis))) / 2.0 * std::sqrt(1.0 - nodes[l].removal);
  }
  return nk;
}

}  // namespace

template <bool kReference>
bool Panner<kReference>::lobe_gains_(int axis, int32_t source, float focus, memory::Span<SpeakerNode> nodes,
                                     memory::Span<float> out, const double* normalisers) noexcept {
  if (nodes.size() != out.size()) return false;
  const uint64_t n = nodes.size();
  const double s = (std::clamp(unit(source), -1.0, 1.0) + 1.0) * kQuarterPi;
  // Doubling the exponent squares the lobe, so this pass works in power from the start. That is
  // also why removal enters without a root and the normaliser is squared below.
  const double e = 2.0 * spread_exponent(focus);
  LobeMemo* memo = axis >= 0 && axis < 3 ? &lobe_memo_[axis] : nullptr;
  // The memo holds for one source angle and one exponent and starts over when either changes.
  // Nodes of different rows that share a coordinate can then reuse one pow() result.
  if (memo != nullptr && !(memo->source == s && memo->exponent == e)) *memo = LobeMemo{s, e};
  const auto lobe_of = [&](const SpeakerNode& node) {
    if (e == 0) return 1.0;
    const int32_t c = coordinate(node, axis);
    if (memo != nullptr)
      for (uint32_t m = 0; m < memo->count; ++m)
        if (memo->coordinates[m] == c) return memo->lobes[m];
    const double lobe = std::pow((1.0 + std::cos(s - lobe_angle(node, axis))) / 2.0, e);
    if (memo != nullptr && memo->count < std::size(memo->lobes)) {
      memo->coordinates[memo->count] = c;
      memo->lobes[memo->count++] = lobe;
    }
    return lobe;
  };
  bool any = false;
  for (uint64_t j = 0; j < n; ++j) {
    if (!linked(nodes[j])) continue;
    any = true;
    out[j] = static_cast<float>((1.0 - nodes[j].removal) * lobe_of(nodes[j]));
  }
  if (!any) return true;
  if (normalise_) {
    for (uint64_t k = 0; k < n; ++k) {
      if (!linked(nodes[k])) continue;
      const double nk = normalisers != nullptr ? normalisers[k] : lobe_normaliser(axis, nodes, k);
      if (nk != 0) out[k] = static_cast<float>(out[k] / (nk * nk));
    }
  }
  normalise_sum(out);
  return true;
}

template <bool kReference>
bool Panner<kReference>::lobe_normalisers_() noexcept {
  // The values depend on node coordinates and removals alone, so moves and spread changes keep
  // them; configure() and a node rebuild drop them.
  if (normalisers_valid_) return true;
  const uint64_t count = geometry_.nodes.size();
  for (vector::Dynamic<double>& a : normalisers_) {
    if (a.size() < count && !vector::resize_zeroed(a, count)) return false;
  }
  SpeakerNode* first = geometry_.nodes.data();
  const auto fill = [&](int axis, uint64_t begin, uint64_t length) {
    const memory::Span<SpeakerNode> span(first + begin, length);
    for (uint64_t k = 0; k < length; ++k)
      normalisers_[axis][begin + k] = linked(span[k]) ? lobe_normaliser(axis, span, k) : 0.0;
  };
  // These spans have to match the passes in compute_gains(): all nodes for height, one grid for
  // depth, one row for x. A normaliser counts the nodes of its own span, so other spans would give
  // wrong divisors.
  fill(2, 0, count);
  for (const LayerGrid& grid : geometry_.grids) {
    const uint64_t begin = static_cast<uint64_t>(grid.first - first);
    fill(1, begin, grid.columns * grid.rows);
    for (uint64_t r = 0; r < grid.rows; ++r) fill(0, begin + r * grid.columns, grid.columns);
  }
  normalisers_valid_ = true;
  return true;
}

template <bool kReference>
vimo_ReturnCode_t Panner<kReference>::compute_gains() noexcept {
  const uint64_t count = geometry_.nodes.size();
  if (gx_.size() < count && !size_work_()) return VIMO_FAIL(VIMO_RC_ERROR, "no memory for the gain work");
  for (vector::Dynamic<float>* a : {&gx_, &gy_, &gz_, &lx_, &ly_, &lz_, &product_}) {
    // The pair and lobe passes skip unlinked nodes without writing them, so values from the last
    // run must not remain.
    for (float& v : *a) v = 0;
  }
  int32_t px = x_;
  int32_t py = y_;
  int32_t pz = z_;
  // Snapping moves the local copy, so the stored position applies again once it is turned off.
  if (snap_ && !speakers_.empty()) {
    double best = 0;
    for (uint64_t i = 0; i < speakers_.size(); ++i) {
      const double dx = unit(x_) - unit(speakers_[i].x);
      const double dy = unit(y_) - unit(speakers_[i].y);
      const double dz = unit(z_) - unit(speakers_[i].z);
      // Depth and height weigh more than x: an offset of 0.5 in height counts as much as 1.0 in x.
      // On a tie the earlier speaker stays.
      const double d = std::sqrt(dx * dx + 2 * dy * dy + 4 * dz * dz);
      if (i == 0 || d < best) {
        best = d;
        px = speakers_[i].x;
        py = speakers_[i].y;
        pz = speakers_[i].z;
      }
    }
  }
  SpeakerNode* first = geometry_.nodes.data();
  auto nodes = [&](uint64_t begin, uint64_t length) { return memory::Span<SpeakerNode>(first + begin, length); };
  auto slice = [&](vector::Dynamic<float>& a, uint64_t begin, uint64_t length) {
    return memory::Span<float>(a.data() + begin, length);
  };
  // Weights of the pair gains in the blend below: focus 1 takes the pair alone, 0 the lobe alone
  // and 0.25 half of each.
  const float rx = std::sqrt(focus_x_);
  const float ry = std::sqrt(focus_y_);
  const float rz = std::sqrt(focus_z_);
  if constexpr (!kReference) {
    if (normalise_ && !lobe_normalisers_())
      return VIMO_FAIL(VIMO_RC_ERROR, "the lobe normalisers could not be computed");
  }
  auto pass = [&](int axis, int32_t source, float focus, uint64_t begin, uint64_t length, vector::Dynamic<float>& pair,
                  vector::Dynamic<float>& lobe) {
    if constexpr (kReference) {
      (void)lobe;
      return axis_gains(axis, source, focus, nodes(begin, length), slice(pair, begin, length));
    } else {
      // Advanced by `begin`, so that entry k belongs to node k of the span.
      const double* normalisers = normalise_ ? normalisers_[axis].data() + begin : nullptr;
      return pair_gains(axis, source, nodes(begin, length), slice(pair, begin, length)) &&
             lobe_gains_(axis, source, focus, nodes(begin, length), slice(lobe, begin, length), normalisers);
    }
  };
  if (!pass(2, pz, focus_z_, 0, count, gz_, lz_)) return VIMO_FAIL(VIMO_RC_ERROR, "the vertical gain pass failed");
  for (const LayerGrid& grid : geometry_.grids) {
    const uint64_t begin = static_cast<uint64_t>(grid.first - first);
    if (!pass(1, py, focus_y_, begin, grid.columns * grid.rows, gy_, ly_))
      return VIMO_FAIL(VIMO_RC_ERROR, "the depth gain pass failed");
    for (uint64_t r = 0; r < grid.rows; ++r) {
      if (!pass(0, px, focus_x_, begin + r * grid.columns, grid.columns, gx_, lx_))
        return VIMO_FAIL(VIMO_RC_ERROR, "the horizontal gain pass failed");
    }
  }
  if constexpr (kReference) {
    double sum = 0;
    for (uint64_t i = 0; i < count; ++i) {
      product_[i] = gx_[i] * gy_[i] * gz_[i];
      sum += product_[i];
    }
    if (sum != 0) {
      const double inv = 1.0 / sum;
      for (uint64_t i = 0; i < count; ++i) product_[i] = static_cast<float>(product_[i] * inv);
    }
  } else {
    for (uint64_t i = 0; i < count; ++i) {
      product_[i] =
          ((1 - ry) * ly_[i] + ry * gy_[i]) * ((1 - rx) * lx_[i] + rx * gx_[i]) * ((1 - rz) * lz_[i] + rz * gz_[i]);
    }
    normalise_sum(slice(product_, 0, count));
  }
  for (float& v : out_) v = 0;
  for (uint64_t i = 0; i < count; ++i) {
    // A node can feed several speakers and a speaker can draw on several nodes, so powers are
    // summed here before the root is taken.
    for (const GainPair& p : first[i].gains) {
      if (p.speaker < out_.size()) out_[p.speaker] += product_[i] * p.gain;
    }
  }
  // Rounding in the zone removal can leave a speaker a tiny negative power.
  for (float& v : out_) v = std::sqrt(std::max(v, 0.0F)) * master_;
  return VIMO_RC_OK;
}

template <bool kReference>
vimo_ReturnCode_t Panner<kReference>::get_gains(float* out, uint64_t size) noexcept {
  // New nodes make the normalisers stale and can change the count that sizes the work arrays, so
  // both are dealt with before the gains are computed.
  if (nodes_dirty_) {
    normalisers_valid_ = false;
    if (SpeakerNodes::build(geometry_, zones_) != 0)
      return VIMO_FAIL(VIMO_RC_ERROR, "the speaker nodes could not be built");
    if (!size_work_()) return VIMO_FAIL(VIMO_RC_ERROR, "no memory for the gain work");
  }
  if (gains_dirty_ || nodes_dirty_) {
    VIMO_RETURN_IF_ERROR(compute_gains());
  }
  // Reached only when the rebuild and the computation succeeded; after a failure the flags stay
  // set and the next call tries again.
  nodes_dirty_ = false;
  gains_dirty_ = false;
  if (size > 0 && out == nullptr) return VIMO_RC_NULLPTR;
  for (uint64_t i = 0; i < size; ++i) out[i] = 0;
  for (uint64_t i = 0; i < out_.size(); ++i) {
    if (indices_[i] >= size) return VIMO_FAIL(VIMO_RC_ERROR, "a speaker index beyond the output");
    out[indices_[i]] = out_[i];
  }
  return VIMO_RC_OK;
}

// The member templates are defined in this source file, so these instantiations supply the code
// that other files link against.
template class Panner<true>;
template class Panner<false>;

}  // namespace vimo::lyrpan::engine
