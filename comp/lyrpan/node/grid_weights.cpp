// Interpolation weights of grid positions without a speaker: a pair along
// the first and last column and row, a best-fitting quadrilateral of present
// nodes inside the grid.

#include <algorithm>
#include <cmath>
#include <numbers>

#include "comp/lyrpan/node/speaker_nodes.h"

namespace vimo::lyrpan {
namespace {

float offset(int32_t a, int32_t b) noexcept { return static_cast<float>(a - b) / 32768.0F; }

}  // namespace

// The two distances share a quarter turn in proportion to their size, and each weight is the
// squared cosine of its share. The weights therefore sum to 1 and the nearer end gets the larger
// one: distances 0.5 and 1.5 give angles pi/8 and 3pi/8, hence about 0.854 and 0.146. Signs are
// dropped, so callers may subtract either way round.
PairWeights pair_weights(float a, float b) noexcept {
  const float abs_a = std::fabs(a);
  const float abs_b = std::fabs(b);
  // Two ends on the point itself would divide by zero below, so they share equally.
  if (abs_a + abs_b == 0) return {0.5F, 0.5F};
  if (abs_a == 0) return {1.0F, 0.0F};
  if (abs_b == 0) return {0.0F, 1.0F};
  const double e = (std::numbers::pi / 2) / (static_cast<double>(abs_a) + abs_b);
  const float c0 = std::cos(static_cast<float>(abs_a * e));
  const float c1 = std::cos(static_cast<float>(abs_b * e));
  return {c0 * c0, c1 * c1};
}

// Squared distance in Q15, without a root, y counted twice and z four times: a step of 0.5 costs
// 8192 along x, 16384 along y and 32768 along z.
int32_t node_distance(const SpeakerNode& a, const SpeakerNode& b) noexcept {
  const float dx = offset(a.x, b.x);
  const float dy = offset(a.y, b.y);
  const float dz = offset(a.z, b.z);
  const float sum = dx * dx + 2 * dy * dy + 4 * dz * dz;
  return static_cast<int32_t>(std::floor(static_cast<double>(sum) * 32768.0 + 0.5));
}

bool is_grid_corner(const LayerGrid& grid, uint64_t row, uint64_t column) noexcept {
  return (row == 0 || row + 1 == grid.rows) && (column == 0 || column + 1 == grid.columns);
}

// The list is keyed by cell number within the grid, not by speaker. For a hole in the first or
// last column the end rows are corners: both searches stop short of them and take them unchecked
// when nothing nearer is present, so the corners must be filled beforehand.
bool link_column(IndexedGains& list, const LayerGrid& grid, uint64_t row, uint64_t column) noexcept {
  uint64_t before = 0;
  for (uint64_t r = row; r-- > 1;) {
    if (grid.at(r, column).present != 0) {
      before = r;
      break;
    }
  }
  uint64_t after = grid.rows - 1;
  for (uint64_t r = row + 1; r + 1 < grid.rows; ++r) {
    if (grid.at(r, column).present != 0) {
      after = r;
      break;
    }
  }
  const SpeakerNode& p = grid.at(row, column);
  const PairWeights w = pair_weights(offset(p.y, grid.at(before, column).y), offset(p.y, grid.at(after, column).y));
  return list.add(grid.number(before, column), w.w0) && list.add(grid.number(after, column), w.w1);
}

// As link_column, but along x. Both nodes lie in the hole's own row, which build later takes as
// the sign to leave the hole empty.
bool link_row(IndexedGains& list, const LayerGrid& grid, uint64_t row, uint64_t column) noexcept {
  uint64_t left = 0;
  for (uint64_t c = column; c-- > 1;) {
    if (grid.at(row, c).present != 0) {
      left = c;
      break;
    }
  }
  uint64_t right = grid.columns - 1;
  for (uint64_t c = column + 1; c + 1 < grid.columns; ++c) {
    if (grid.at(row, c).present != 0) {
      right = c;
      break;
    }
  }
  const SpeakerNode& p = grid.at(row, column);
  const PairWeights w = pair_weights(offset(p.x, grid.at(row, left).x), offset(p.x, grid.at(row, right).x));
  return list.add(grid.number(row, left), w.w0) && list.add(grid.number(row, right), w.w1);
}

// Upper bounds are excluded and the position itself is skipped. Equal distances go to the smaller
// y offset, then to the first met: 0.75 along x costs 18432, as does 0.25 along x with 0.5 along
// y, and the former wins. If nothing is present, out stays untouched.
bool nearest_present_node(const LayerGrid& grid, GridPos position, uint64_t r0, uint64_t r1, uint64_t c0, uint64_t c1,
                          GridPos* out) noexcept {
  const SpeakerNode& p = grid.at(position.row, position.column);
  bool found = false;
  int32_t best = 0;
  int64_t best_dy = 0;
  for (uint64_t r = r0; r < r1; ++r) {
    for (uint64_t c = c0; c < c1; ++c) {
      if ((r == position.row && c == position.column) || grid.at(r, c).present == 0) continue;
      const SpeakerNode& n = grid.at(r, c);
      const int32_t d = node_distance(p, n);
      const int64_t dy = std::llabs(static_cast<int64_t>(n.y) - p.y);
      if (!found || d < best || (d == best && dy < best_dy)) {
        found = true;
        best = d;
        best_dy = dy;
        *out = GridPos{c, r};
      }
    }
  }
  return found;
}

// The score is the mean over distinct nodes, so a doubled corner counts once: two nodes at 8192
// and 16384, each used twice, score 12288. A tie keeps the earlier offer, so the order of offers
// in link_interior matters.
void QuadChoice::offer(const LayerGrid& grid, GridPos position, const Quad& candidate) noexcept {
  uint64_t numbers[4];
  for (int i = 0; i < 4; ++i) numbers[i] = grid.number(candidate.q[i].row, candidate.q[i].column);
  std::sort(numbers, numbers + 4);
  const uint64_t distinct = static_cast<uint64_t>(std::unique(numbers, numbers + 4) - numbers);
  const SpeakerNode& p = grid.at(position.row, position.column);
  int64_t sum = 0;
  for (uint64_t i = 0; i < distinct; ++i) sum += node_distance(p, grid.first[numbers[i]]);
  const int32_t mean = static_cast<int32_t>(sum * 32768 / static_cast<int64_t>(distinct * 32768));
  if (!has_value || mean < score) {
    quad = candidate;
    score = mean;
    has_value = true;
  }
}

// p0 and p2 form one side, p1 and p3 the other. A node in the hole's row serves as both corners of
// its side, with p2 and p3 preferred over p0 and p1.
Quad arrange_quad_by_row(GridPos h, GridPos p0, GridPos p1, GridPos p2, GridPos p3) noexcept {
  GridPos g = p2;
  GridPos c = p0;
  if (p2.row == h.row) {
    g = c = p2;
  } else if (p0.row == h.row) {
    g = c = p0;
  }
  GridPos b = p3;
  GridPos a = p1;
  if (p3.row == h.row) {
    b = a = p3;
  } else if (p1.row == h.row) {
    b = a = p1;
  }
  bool has_t = false;
  bool has_o = false;
  uint64_t t = 0;
  uint64_t o = 0;
  for (const GridPos& q : {g, b}) {
    if (q.column == h.column) {
      has_t = true;
      t = q.row;
    }
  }
  for (const GridPos& q : {c, a}) {
    if (q.column == h.column) {
      has_o = true;
      o = q.row;
    }
  }
  // When the edges 0-1 and 2-3 both have a node in the hole's column, the quad shrinks to those
  // two nodes.
  if (has_t && has_o) {
    a = c = GridPos{h.column, o};
    b = g = GridPos{h.column, t};
  }
  // If just one edge touches the column, its node also takes the edge's other corner, unless that
  // corner lies in the hole's row.
  if (g.column == h.column && b.row != h.row) b = g;
  if (b.column == h.column && g.row != h.row) g = b;
  if (c.column == h.column && a.row != h.row) a = c;
  if (a.column == h.column && c.row != h.row) c = a;
  return Quad{{c, a, g, b}};
}

// The same with rows and columns exchanged.
Quad arrange_quad_by_column(GridPos h, GridPos p0, GridPos p1, GridPos p2, GridPos p3) noexcept {
  // GridPos lists column before row, so this exchanges them; applying it again to the result
  // undoes it.
  auto t = [](GridPos p) { return GridPos{p.row, p.column}; };
  const Quad q = arrange_quad_by_row(t(h), t(p0), t(p1), t(p2), t(p3));
  return Quad{{t(q.q[0]), t(q.q[1]), t(q.q[2]), t(q.q[3])}};
}

// Four pairings, 2 with 3 and 0 with 1 along x, 2 with 0 and 3 with 1 along y, each share out 1.
// Every corner is in two of them, and the division by 4 brings the total to 1. A node used for
// several corners collects their shares, since add merges equal cell numbers.
bool add_quad(IndexedGains& list, const LayerGrid& grid, int32_t x, int32_t y, const Quad& quad) noexcept {
  const SpeakerNode& n0 = grid.at(quad.q[0].row, quad.q[0].column);
  const SpeakerNode& n1 = grid.at(quad.q[1].row, quad.q[1].column);
  const SpeakerNode& n2 = grid.at(quad.q[2].row, quad.q[2].column);
  const SpeakerNode& n3 = grid.at(quad.q[3].row, quad.q[3].column);
  const PairWeights a = pair_weights(offset(x, n2.x), offset(x, n3.x));
  const PairWeights b = pair_weights(offset(x, n0.x), offset(x, n1.x));
  const PairWeights c = pair_weights(offset(y, n2.y), offset(y, n0.y));
  const PairWeights d = pair_weights(offset(y, n3.y), offset(y, n1.y));
  auto number = [&](int i) { return grid.number(quad.q[i].row, quad.q[i].column); };
  return list.add(number(2), (c.w0 + a.w0) / 4) && list.add(number(0), (c.w1 + b.w0) / 4) &&
         list.add(number(3), (d.w0 + a.w1) / 4) && list.add(number(1), (d.w1 + b.w1) / 4);
}

bool link_interior(IndexedGains& list, const LayerGrid& grid, uint64_t row, uint64_t column) noexcept {
  const GridPos h{column, row};
  const uint64_t rows = grid.rows;
  const uint64_t columns = grid.columns;
  GridPos q1;
  GridPos q2;
  GridPos q3;
  GridPos q4;
  // The four windows all include the hole's row and column, so one node can serve two quadrants.
  // An empty quadrant fails the hole, and with it build.
  if (!nearest_present_node(grid, h, row, rows, 0, column + 1, &q1) ||
      !nearest_present_node(grid, h, 0, row + 1, 0, column + 1, &q2) ||
      !nearest_present_node(grid, h, row, rows, column, columns, &q3) ||
      !nearest_present_node(grid, h, 0, row + 1, column, columns, &q4)) {
    return false;
  }
  QuadChoice choice;
  choice.offer(grid, h, arrange_quad_by_row(h, q2, q4, q1, q3));
  choice.offer(grid, h, arrange_quad_by_column(h, q2, q1, q4, q3));
  // The next four candidates each replace two corners with the nearest present node straight along
  // the hole's column or row, and are tried only if neither of those corners is on that line
  // already.
  if (q1.column != column && q3.column != column) {
    for (uint64_t r = row + 1; r < rows; ++r) {
      if (grid.at(r, column).present != 0) {
        const GridPos d{column, r};
        choice.offer(grid, h, arrange_quad_by_column(h, q2, d, q4, d));
        break;
      }
    }
  }
  if (q2.column != column && q4.column != column) {
    for (uint64_t r = row; r-- > 0;) {
      if (grid.at(r, column).present != 0) {
        const GridPos u{column, r};
        choice.offer(grid, h, arrange_quad_by_column(h, u, q1, u, q3));
        break;
      }
    }
  }
  if (q1.row != row && q2.row != row) {
    for (uint64_t c = column; c-- > 0;) {
      if (grid.at(row, c).present != 0) {
        const GridPos l{c, row};
        choice.offer(grid, h, arrange_quad_by_row(h, l, q4, l, q3));
        break;
      }
    }
  }
  if (q3.row != row && q4.row != row) {
    for (uint64_t c = column + 1; c < columns; ++c) {
      if (grid.at(row, c).present != 0) {
        const GridPos r{c, row};
        choice.offer(grid, h, arrange_quad_by_row(h, q2, r, q1, r));
        break;
      }
    }
  }
  const SpeakerNode& p = grid.at(row, column);
  const Quad& b = choice.quad;
  if (!add_quad(list, grid, p.x, p.y, b)) return false;

  const GridPos b0 = b.q[0];
  const GridPos b1 = b.q[1];
  const GridPos b2 = b.q[2];
  const GridPos b3 = b.q[3];
  bool coincide = false;
  Quad m{};
  auto rule = [&](bool holds, GridPos m0, GridPos m1, GridPos m2, GridPos m3) {
    if (holds) {
      coincide = true;
      m = Quad{{m0, m1, m2, m3}};
    }
  };
  // If one node of a pair is in the hole's row and the other in its column, a second quad is added
  // with one of them doubled. In the x pairs (0-1, 2-3) the column node displaces the row node; in
  // the y pairs (0-2, 1-3) the row node displaces the column node. When several rules hold, the
  // last one sets m.
  rule(b0.row == row && b1.column == column, b1, b1, b2, b3);
  rule(b2.row == row && b0.column == column, b2, b1, b2, b3);
  rule(b1.row == row && b0.column == column, b0, b0, b2, b3);
  rule(b3.row == row && b1.column == column, b0, b3, b2, b3);
  rule(b2.row == row && b3.column == column, b0, b1, b3, b3);
  rule(b0.row == row && b2.column == column, b0, b1, b0, b3);
  rule(b3.row == row && b2.column == column, b0, b1, b2, b2);
  rule(b1.row == row && b3.column == column, b0, b1, b2, b1);
  if (coincide && !add_quad(list, grid, p.x, p.y, m)) return false;

  // One quad sums to about 1 and two to about 2, so the division averages them. The negated test
  // also refuses NaN.
  double sum = 0;
  for (const GainPair& pair : list) sum += pair.gain;
  if (!(sum > 0)) return false;
  for (GainPair& pair : list.pairs) pair.gain = static_cast<float>(pair.gain / sum);
  return true;
}

// A corner gives false, which build reports as failure, so fill_corner has to run first.
bool link_hole(IndexedGains& list, const LayerGrid& grid, uint64_t row, uint64_t column) noexcept {
  list.clear();
  if (is_grid_corner(grid, row, column)) return false;
  if (column == 0 || column + 1 == grid.columns) return link_column(list, grid, row, column);
  if (row != 0 && row + 1 != grid.rows) return link_interior(list, grid, row, column);
  return link_row(list, grid, row, column);
}

}  // namespace vimo::lyrpan
