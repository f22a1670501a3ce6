/*
 * Turns speaker positions into one rectangular grid of nodes per distinct z, where each node lists
 * speakers and the gains it feeds them. load_positions must come first: it binds the working
 * storage and keeps positions and options. build then sorts and merges the speakers, optionally
 * completes missing outer rows, lays out the grids and fills corners, then the remaining holes,
 * from their neighbours. The grids point straight into the node array, so it must not grow once
 * build has set those pointers.
 */
#include "comp/lyrpan/node/speaker_nodes.h"

#include <algorithm>
#include <cmath>

namespace vimo::lyrpan {
namespace {

// Layer, then row, then column: build cuts layers out of runs of equal z and add_pairs walks a
// layer in this order, so both depend on it.
bool node_less(const SpeakerNode& a, const SpeakerNode& b) noexcept {
  if (a.z != b.z) return a.z < b.z;
  if (a.y != b.y) return a.y < b.y;
  return a.x < b.x;
}

// Sorts nodes by z, y, x by exchanging contents (the nodes do not move).
void sort_nodes(SpeakerNode* first, uint64_t count) noexcept {
  // Insertion sort; the strict comparison keeps coinciding nodes in their given order, so the
  // lowest speaker index survives the merging in build.
  for (uint64_t i = 1; i < count; ++i) {
    for (uint64_t j = i; j > 0 && node_less(first[j], first[j - 1]); --j) first[j].swap_contents(first[j - 1]);
  }
}

// Adds to what the list already holds, so a caller who wants to replace it must clear it first.
bool add_scaled(IndexedGains& to, const IndexedGains& from, float weight) noexcept {
  for (const GainPair& p : from) {
    if (!to.add(p.speaker, p.gain * weight)) return false;
  }
  return true;
}

// Fills an empty corner from its row neighbour and, with corner
// interpolation, from its column neighbour too.
bool fill_corner(const LayerGrid& grid, uint64_t row, uint64_t column, bool interpolate) noexcept {
  SpeakerNode& corner = grid.at(row, column);
  if (!corner.gains.empty()) return true;
  const SpeakerNode* row_neighbour = nullptr;
  // Walks away from the corner, so the first node with gains is the nearest. It can reach the
  // opposite corner, which an earlier call may have filled.
  for (uint64_t k = 1; k < grid.columns && row_neighbour == nullptr; ++k) {
    const uint64_t c = column == 0 ? k : grid.columns - 1 - k;
    if (!grid.at(row, c).gains.empty()) row_neighbour = &grid.at(row, c);
  }
  if (row_neighbour == nullptr) return false;
  if (!interpolate) {
    corner.has_speaker_index = 0;
    if (!add_scaled(corner.gains, row_neighbour->gains, 1.0F)) return false;
    corner.present = 1;
    return true;
  }
  const SpeakerNode* column_neighbour = nullptr;
  for (uint64_t k = 1; k < grid.rows && column_neighbour == nullptr; ++k) {
    const uint64_t r = row == 0 ? k : grid.rows - 1 - k;
    if (!grid.at(r, column).gains.empty()) column_neighbour = &grid.at(r, column);
  }
  if (column_neighbour == nullptr) return false;
  // The nearer neighbour dominates: 1.0 away along x and 2.0 along y give weights 0.75 and 0.25.
  const PairWeights w = pair_weights(static_cast<float>(row_neighbour->x - corner.x) / 32768.0F,
                                     static_cast<float>(column_neighbour->y - corner.y) / 32768.0F);
  corner.has_speaker_index = 0;
  if (!add_scaled(corner.gains, row_neighbour->gains, w.w0) ||
      !add_scaled(corner.gains, column_neighbour->gains, w.w1)) {
    return false;
  }
  corner.present = 1;
  return true;
}

const SpeakerNode* node_of_speaker(const SpeakerNodes& nodes, uint64_t speaker) noexcept {
  for (const SpeakerNode& n : nodes) {
    if (n.has_speaker_index != 0 && n.speaker_index == speaker) return &n;
  }
  return nullptr;
}

}  // namespace

// Rounds to nearest with halves going up: 1.0 gives 32768 and -0.25 gives -8192. There is no
// clamp, so the scaled value must fit int32_t.
int32_t to_q15(float v) noexcept { return static_cast<int32_t>(std::floor(static_cast<double>(v) * 32768.0 + 0.5)); }

// Keeps each key once, so shares for the same target sum up. The key is a speaker index in a
// node's list but a grid cell number in the list link_hole fills.
bool IndexedGains::add(uint64_t speaker, float gain) noexcept {
  for (GainPair& p : pairs) {
    if (p.speaker == speaker) {
      p.gain += gain;
      return true;
    }
  }
  return pairs.push_back(GainPair{speaker, gain});
}

void SpeakerNode::move_construct(SpeakerNode& other) noexcept {
  present = other.present;
  speaker_index = other.speaker_index;
  has_speaker_index = other.has_speaker_index;
  removal = other.removal;
  x = other.x;
  y = other.y;
  z = other.z;
  memory::swap_managed_handles(gains.pairs, other.gains.pairs);
}

// Nodes keep their addresses and only the contents travel. A field added to SpeakerNode must be
// swapped here too, or sorting would leave it with the wrong speaker.
void SpeakerNode::swap_contents(SpeakerNode& other) noexcept {
  std::swap(present, other.present);
  std::swap(speaker_index, other.speaker_index);
  std::swap(has_speaker_index, other.has_speaker_index);
  std::swap(removal, other.removal);
  std::swap(x, other.x);
  std::swap(y, other.y);
  std::swap(z, other.z);
  memory::swap_managed_handles(gains.pairs, other.gains.pairs);
}

// Prepares storage and input only; the nodes appear when build runs.
int32_t SpeakerNodes::load_positions(NodeGeometry& g, const NodePosition* begin, const NodePosition* end,
                                     uint16_t options, const memory::Manager& manager) noexcept {
  g.nodes.set_manager(manager);
  g.grids.set_manager(manager);
  if (g.pool.reset(manager, 0, 0)) return 1;
  g.records.set_manager(manager);
  const uint64_t count = static_cast<uint64_t>(end - begin);
  if (!g.records.reserve(count)) return 1;
  for (const NodePosition* p = begin; p != end; ++p) {
    if (!g.records.push_back(*p)) return 1;
  }
  g.node_pointers.set_manager(manager);
  g.scratch.clear();
  g.scratch.pairs.set_manager(manager);
  g.deferred.set_manager(manager);
  ZoneWork& z = g.zone;
  z.members.set_manager(manager);
  z.member_index.set_manager(manager);
  z.active.set_manager(manager);
  z.kept.set_manager(manager);
  z.g.set_manager(manager);
  z.keep.set_manager(manager);
  for (vector::Matrix<float>* m : {&z.a, &z.b, &z.c, &z.identity, &z.t, &z.h, &z.f, &z.j, &z.r, &z.d, &z.w}) {
    m->rows = 0;
    m->columns = 0;
    m->storage.set_manager(manager);
  }
  z.solver.n = 0;
  for (vector::Matrix<float>* m : {&z.solver.rhs, &z.solver.forward, &z.solver.lu}) {
    m->rows = 0;
    m->columns = 0;
    m->storage.set_manager(manager);
  }
  z.solver.permutation.set_manager(manager);
  // The low byte turns on corner interpolation, the high byte the completion of missing outer
  // rows; 0x0101 selects both.
  g.options[0] = static_cast<uint8_t>(options & 0xFF);
  g.options[1] = static_cast<uint8_t>(options >> 8);
  return 0;
}

// Removal is one minus the mean of the zone values whose regions hold the speaker. Regions exist
// only at z of exactly 0 or kOne; speakers at other heights, or on the cube's corners, match none
// and stay at 0.
int32_t SpeakerNodes::classify_on_cube(NodeGeometry& g, const float* zones) noexcept {
  constexpr int32_t kOne = kQ15One;
  for (SpeakerNode& n : g.nodes) {
    if (n.has_speaker_index == 0) continue;
    n.removal = 0;
    uint32_t set = 0;
    const bool inner_y = n.y >= -(kOne - 1) && n.y <= kOne - 1;
    const bool left_inner = n.x >= -(kOne - 1) && n.x <= -1;
    const bool right_inner = n.x >= 1 && n.x <= kOne - 1;
    // x = 0 falls in both halves, so where these are used a centre speaker averages two zones:
    // values 1 and 0 give removal 0.5.
    const bool left_or_centre = n.x >= -(kOne - 1) && n.x <= 0;
    const bool right_or_centre = n.x >= 0 && n.x <= kOne - 1;
    if (n.z == 0) {
      if (n.y == kOne) set |= (left_inner ? 1U : 0) | (n.x == 0 ? 2U : 0) | (right_inner ? 4U : 0);
      if (inner_y) set |= (n.x == -kOne ? 8U : 0) | (n.x == kOne ? 16U : 0);
      if (n.y == -kOne) set |= (left_or_centre ? 32U : 0) | (right_or_centre ? 64U : 0);
    } else if (n.z == kOne) {
      if (n.y == kOne) set |= (left_inner ? 0x80U : 0) | (n.x == 0 ? 0x100U : 0) | (right_inner ? 0x200U : 0);
      if (inner_y) {
        set |= (n.x == -kOne ? 0x400U : 0) | (n.x == kOne ? 0x800U : 0);
        set |= (left_or_centre ? 0x4000U : 0) | (right_or_centre ? 0x8000U : 0);
      }
      if (n.y == -kOne) set |= (left_or_centre ? 0x1000U : 0) | (right_or_centre ? 0x2000U : 0);
    }
    int k = 0;
    float sum = 0;
    for (int bit = 0; bit < 16; ++bit) {
      if ((set >> bit) & 1U) {
        sum += zones[bit];
        ++k;
      }
    }
    // Without a matching zone the mean would be 0 / 0. The clamp keeps removal within 0 to 1 for
    // zone values outside that range.
    if (k > 0) n.removal = 1.0F - std::clamp(sum / static_cast<float>(k), 0.0F, 1.0F);
  }
  return 0;
}

// Gives the layer at z a row at y that it lacks, built from the nearest layer on either side that
// has one. Both spans must be in node_less order without duplicates. If neither side has such a
// row, nothing is added and the call succeeds.
bool SpeakerNodes::link_layers(NodeGeometry& g, vector::Dynamic<SpeakerNode>& out, memory::Span<SpeakerNode> before,
                               memory::Span<SpeakerNode> after, int32_t y, int32_t z) noexcept {
  vector::Dynamic<SpeakerNode*>& found = g.node_pointers;
  while (!found.empty()) found.pop_back();
  // The row y = Y of the nearest layer below (scanning backwards) ...
  const uint64_t nb = before.size();
  // k stops at the last node of the row and m walks back over the rest, so x falls here; the sort
  // by x below restores the order.
  for (uint64_t k = nb; k-- > 0;) {
    if (before[k].y != y) continue;
    for (uint64_t m = k + 1; m-- > 0 && before[m].y == y && before[m].z == before[k].z;) {
      if (!found.push_back(&before[m])) return false;
    }
    break;
  }
  // ... and of the nearest layer above.
  const uint64_t na = after.size();
  for (uint64_t k = 0; k < na; ++k) {
    if (after[k].y != y) continue;
    for (uint64_t m = k; m < na && after[m].y == y && after[m].z == after[k].z; ++m) {
      if (!found.push_back(&after[m])) return false;
    }
    break;
  }
  std::stable_sort(found.begin(), found.end(), [](const SpeakerNode* a, const SpeakerNode* b) { return a->x < b->x; });
  uint64_t i = 0;
  while (i < found.size()) {
    uint64_t e = i + 1;
    while (e < found.size() && found[e]->x == found[i]->x) ++e;
    // Each side has at most one node per x, so a valid group holds one or two.
    if (e - i > 2) return false;
    SpeakerNode node;
    node.gains.pairs.set_manager(g.block_manager);
    node.present = 1;
    node.x = found[i]->x;
    node.y = y;
    node.z = z;
    // A column found on one side only is copied whole. With both sides the nearer layer dominates,
    // and a z halfway between them gives 0.5 each.
    if (e - i == 1) {
      if (!add_scaled(node.gains, found[i]->gains, 1.0F)) return false;
    } else {
      const PairWeights w = pair_weights(static_cast<float>(found[i]->z - z) / 32768.0F,
                                         static_cast<float>(found[i + 1]->z - z) / 32768.0F);
      if (!add_scaled(node.gains, found[i]->gains, w.w0) || !add_scaled(node.gains, found[i + 1]->gains, w.w1)) {
        return false;
      }
    }
    if (!out.push_back(std::move(node))) return false;
    i = e;
  }
  return true;
}

// Columns are the layer's distinct x values and rows its distinct y values, both ascending.
// Speakers at (-1, -1), (1, -1) and (0, 1) give 3 columns by 2 rows, three cells of them holes.
// The contents are swapped out of layer, so it is used up afterwards.
bool SpeakerNodes::add_pairs(NodeGeometry& g, memory::Span<SpeakerNode> layer) noexcept {
  const uint64_t n = layer.size();
  if (n == 0) return true;
  vector::Dynamic<int32_t> xs(g.block_manager);
  vector::Dynamic<int32_t> ys(g.block_manager);
  for (uint64_t i = 0; i < n; ++i) {
    if (!xs.push_back(layer[i].x) || !ys.push_back(layer[i].y)) return false;
  }
  std::sort(xs.begin(), xs.end());
  std::sort(ys.begin(), ys.end());
  const uint64_t columns = static_cast<uint64_t>(std::unique(xs.begin(), xs.end()) - xs.begin());
  const uint64_t rows = static_cast<uint64_t>(std::unique(ys.begin(), ys.end()) - ys.begin());
  SpeakerNodes& nodes = g.nodes;
  const uint64_t first = nodes.size();
  if (!nodes.reserve(first + rows * columns)) return false;
  for (uint64_t i = 0; i < rows * columns; ++i) {
    if (!nodes.emplace_back()) return false;
  }
  if (!g.grids.push_back(LayerGrid{nodes.data() + first, columns, rows})) return false;
  const int32_t z = layer[0].z;
  uint64_t k = 0;
  for (uint64_t r = 0; r < rows; ++r) {
    for (uint64_t c = 0; c < columns; ++c) {
      SpeakerNode& cell = nodes[first + r * columns + c];
      cell.gains.pairs.set_manager(g.block_manager);
      cell.x = xs[c];
      cell.y = ys[r];
      cell.z = z;
      // Because layer is sorted, one index k keeps pace with the cells. A hole gets just its
      // position, which the interpolation distances need; a node left over at the end means
      // failure.
      if (k < n && layer[k].y == ys[r] && layer[k].x == xs[c]) {
        cell.swap_contents(layer[k]);
        ++k;
      }
    }
  }
  return k == n;
}

int32_t SpeakerNodes::build(NodeGeometry& g, const float* zones) noexcept {
  g.nodes.clear_nodes();
  while (!g.grids.empty()) g.grids.pop_back();
  if (g.records.empty()) return 0;
  g.pool.assign_from(g.block_manager);
  if (!g.block_manager) return 1;

  vector::Dynamic<SpeakerNode> work(g.block_manager);
  const uint64_t count = g.records.size();
  if (!work.reserve(count)) return 1;
  for (uint64_t i = 0; i < count; ++i) {
    SpeakerNode node;
    node.gains.pairs.set_manager(g.block_manager);
    node.present = 1;
    node.speaker_index = i;
    node.has_speaker_index = 1;
    node.x = g.records[i].x;
    node.y = g.records[i].y;
    node.z = g.records[i].z;
    if (!node.gains.add(i, 1.0F) || !work.push_back(std::move(node))) return 1;
  }
  sort_nodes(work.data(), work.size());
  // Coinciding speakers keep one node.
  {
    // Sorting made coinciding nodes adjacent, so comparing with the last kept one is enough.
    // Duplicates end up in the tail, which is popped.
    uint64_t kept = 0;
    for (uint64_t i = 0; i < work.size(); ++i) {
      if (kept > 0 && work[i].x == work[kept - 1].x && work[i].y == work[kept - 1].y && work[i].z == work[kept - 1].z) {
        continue;
      }
      if (kept != i) work[kept].swap_contents(work[i]);
      ++kept;
    }
    while (work.size() > kept) work.pop_back();
  }

  // Gives each layer the outermost y rows of the whole set. If z = 0 spans y from -1 to 1 and z =
  // 1 has only y = 0, the upper layer gains rows at -1 and 1 from the lower.
  if (g.options[1] != 0) {
    int32_t ymin = work[0].y;
    int32_t ymax = work[0].y;
    for (const SpeakerNode& n : work) {
      ymin = std::min(ymin, n.y);
      ymax = std::max(ymax, n.y);
    }
    // Collected apart because below and above point into work, which must not move or gain virtual
    // nodes while layers are being linked.
    vector::Dynamic<SpeakerNode> links(g.block_manager);
    uint64_t begin = 0;
    while (begin < work.size()) {
      uint64_t end = begin + 1;
      while (end < work.size() && work[end].z == work[begin].z) ++end;
      const memory::Span<SpeakerNode> below(work.data(), begin);
      const memory::Span<SpeakerNode> above(work.data() + end, work.size() - end);
      if (work[begin].y != ymin && !link_layers(g, links, below, above, ymin, work[begin].z)) return 1;
      if (work[end - 1].y != ymax && !link_layers(g, links, below, above, ymax, work[begin].z)) return 1;
      begin = end;
    }
    if (!links.empty()) {
      if (!work.reserve(work.size() + links.size())) return 1;
      for (SpeakerNode& n : links) {
        if (!work.push_back(std::move(n))) return 1;
      }
      sort_nodes(work.data(), work.size());
    }
  }

  {
    uint64_t begin = 0;
    while (begin < work.size()) {
      uint64_t end = begin + 1;
      while (end < work.size() && work[end].z == work[begin].z) ++end;
      if (!add_pairs(g, memory::Span<SpeakerNode>(work.data() + begin, end - begin))) return 1;
      begin = end;
    }
    // Appending may have moved the node storage.
    uint64_t offset = 0;
    for (LayerGrid& grid : g.grids) {
      grid.first = g.nodes.data() + offset;
      offset += grid.rows * grid.columns;
      if (grid.rows * grid.columns > 0 && grid.first == nullptr) return 1;
    }
  }

  classify_on_cube(g, zones);

  while (!g.deferred.empty()) g.deferred.pop_back();
  const bool interpolate = g.options[0] != 0;
  for (const LayerGrid& grid : g.grids) {
    if (grid.columns < 2 || grid.rows < 2) continue;
    const uint64_t lr = grid.rows - 1;
    const uint64_t lc = grid.columns - 1;
    // Corners come before holes, since link_row and link_column fall back on them unchecked.
    if (!fill_corner(grid, 0, 0, interpolate) || !fill_corner(grid, 0, lc, interpolate) ||
        !fill_corner(grid, lr, 0, interpolate) || !fill_corner(grid, lr, lc, interpolate)) {
      return 1;
    }
    if (!remove_zones(g, grid)) return 1;
  }

  // This waits until the loop over the grids is done. Entries apply in order, so a later one sees
  // gains an earlier one added to its source.
  for (const DeferredGain& d : g.deferred) {
    if (d.target == nullptr) return 1;
    const SpeakerNode* source = node_of_speaker(g.nodes, d.speaker);
    if (source == nullptr || !add_scaled(d.target->gains, source->gains, d.weight)) return 1;
  }

  // Virtual nodes pass on what the zone removal made of their speakers.
  IndexedGains copy;
  // The list is rewritten while its old pairs are read, hence the copy. A virtual node with
  // speaker 3 at 0.5, where that speaker's node now lists 3 at 0.6 and 4 at 0.4, ends with 0.3 and
  // 0.2.
  copy.pairs.set_manager(g.block_manager);
  for (SpeakerNode& n : g.nodes) {
    if (n.present == 0 || n.has_speaker_index != 0) continue;
    copy.clear();
    for (const GainPair& p : n.gains) {
      if (!copy.pairs.push_back(p)) return 1;
    }
    n.gains.clear();
    for (const GainPair& p : copy) {
      const SpeakerNode* source = node_of_speaker(g.nodes, p.speaker);
      if (source == nullptr || !add_scaled(n.gains, source->gains, p.gain)) return 1;
    }
  }

  for (const LayerGrid& grid : g.grids) {
    // A single row or column has no holes, as each of its coordinates came from a node in it.
    if (grid.columns < 2 || grid.rows < 2) continue;
    for (uint64_t r = 0; r < grid.rows; ++r) {
      for (uint64_t c = 0; c < grid.columns; ++c) {
        SpeakerNode& hole = grid.at(r, c);
        // Speaker nodes are passed over even when not present. A filled hole keeps present at 0,
        // so the searches in link_hole do not choose it as a source for another.
        if (hole.present != 0 || hole.has_speaker_index != 0) continue;
        if (!link_hole(g.scratch, grid, r, c)) return 1;
        bool off_row = false;
        for (const GainPair& w : g.scratch) {
          const SpeakerNode& from = grid.first[w.speaker];
          // One source in another row is enough to keep the gains; a hole fed only from its left
          // and right is cleared below.
          off_row = off_row || from.y != hole.y;
          if (!add_scaled(hole.gains, from.gains, w.gain)) return 1;
        }
        // Along its own row the panner interpolates between the nodes that
        // have pairs: such a hole stays empty.
        if (!off_row) hole.gains.clear();
      }
    }
  }
  return 0;
}

}  // namespace vimo::lyrpan
