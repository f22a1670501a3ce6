/*
 * Exercises the node geometry from its smallest helpers up to whole builds. Numeric cases pin the
 * rounding, pair weights, distance and gain lists, then the matrices and the solver. Hand-made
 * grids feed the interpolation functions directly, without a build. The last group loads speaker
 * positions, builds under 16 zone values and inspects the resulting nodes and grids. Lists and
 * matrices here need a memory manager before they can grow, so tests that call them directly set
 * one first; in full builds load_positions hands it to the geometry.
 */
#include "comp/lyrpan/node/speaker_nodes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <numbers>
#include <vector>

#include "comp/lyrpan/node/matrix.h"

namespace comp_lyrpan_node_speaker_nodes_test {

using namespace vimo::lyrpan;
using vimo::memory::Manager;
constexpr int32_t kOne = 0x8000;

TEST(SpeakerNodes, PairWeights) {
  // The weight follows a squared cosine over the relative offset: 0.25 against 0.75 is a quarter
  // of the way, so cos²(π/8) = 0.854 for the nearer point and 0.146 for the other. Offset signs do
  // not matter, and two zero offsets give equal halves instead of a division by zero.
  const double c8 = std::cos(std::numbers::pi / 8);
  struct Case {
    float a, b, w0, w1;
  };
  const Case cases[] = {{0, 0, 0.5F, 0.5F},
                        {0.5F, 0.5F, 0.5F, 0.5F},
                        {0, 1, 1, 0},
                        {1, 0, 0, 1},
                        {0.25F, 0.75F, static_cast<float>(c8 * c8), static_cast<float>(1 - c8 * c8)},
                        {-0.25F, 0.75F, static_cast<float>(c8 * c8), static_cast<float>(1 - c8 * c8)}};
  for (const Case& c : cases) {
    const PairWeights w = pair_weights(c.a, c.b);
    EXPECT_NEAR(w.w0, c.w0, 1e-6) << c.a << " " << c.b;
    EXPECT_NEAR(w.w1, c.w1, 1e-6) << c.a << " " << c.b;
  }
  EXPECT_NEAR(pair_weights(0.25F, 0.75F).w0, 0.854F, 1e-3);
}

TEST(SpeakerNodes, Q15Rounding) {
  struct Case {
    float v;
    int32_t q;
  };
  // Ties round upwards, not away from zero: 1/65536 scales to 0.5 and becomes 1, while -1/65536
  // scales to -0.5 and becomes 0.
  const Case cases[] = {{0, 0},
                        {1, 32768},
                        {-1, -32768},
                        {0.5F, 16384},
                        {1.0F / 65536, 1},
                        {-1.0F / 65536, 0},
                        {2.0F / 3, 21845},
                        {-0.5F, -16384},
                        {1.0F / 3, 10923}};
  for (const Case& c : cases) EXPECT_EQ(to_q15(c.v), c.q) << c.v;
}

TEST(SpeakerNodes, IndexedGainsAddsUpAndKeepsOrder) {
  IndexedGains g;
  g.pairs.set_manager(Manager::heap());
  ASSERT_TRUE(g.add(5, 0.25F));
  ASSERT_TRUE(g.add(2, 0.5F));
  // Index 5 is already listed, so its gain grows to 0.5 in place and the list stays at two pairs.
  // Quarters and halves are exact in float, which allows the exact comparison below.
  ASSERT_TRUE(g.add(5, 0.25F));
  ASSERT_EQ(g.size(), 2U);
  EXPECT_EQ(g[0].speaker, 5U);
  EXPECT_EQ(g[0].gain, 0.5F);
  IndexedGains none;  // no allocator
  EXPECT_FALSE(none.add(1, 1));
  EXPECT_EQ(none.size(), 0U);
}

TEST(SpeakerNodes, DistanceWeighsDepthTwiceAndHeightFourTimes) {
  SpeakerNode a;
  SpeakerNode bx;
  bx.x = kOne / 2;
  // Half a unit squared is 0.25: 8192 in Q15 along x, twice that along y and four times along z.
  // The z case uses a negative offset to show that the sign drops out.
  EXPECT_EQ(node_distance(a, bx), 8192);
  SpeakerNode by;
  by.y = kOne / 2;
  EXPECT_EQ(node_distance(a, by), 16384);
  SpeakerNode bz;
  bz.z = -kOne / 2;
  EXPECT_EQ(node_distance(a, bz), 32768);
}

// A borrowed heap manager that counts live blocks.
struct LiveCount {
  int live = 0;
  vimo_memory_Manager_ record{};
  LiveCount() {
    // The record stores the address of this object, so a LiveCount must stay where it was
    // constructed while a manager borrows it.
    record.user = this;
    record.allocate_aligned = [](void* user, uint32_t size, uint32_t) -> void* {
      ++static_cast<LiveCount*>(user)->live;
      return std::malloc(size);
    };
    record.deallocate = [](void* user, void* p) {
      // Releasing null must not lower the count, since no block was ever counted for it.
      if (p == nullptr) return;
      --static_cast<LiveCount*>(user)->live;
      std::free(p);
    };
  }
};

TEST(SpeakerNodes, ClearingKeepsStorageAndDestroyingReturnsEverything) {
  LiveCount heap;
  {
    // The inner scope destroys the nodes and the moved node before the final count is read, while
    // the borrowed record outlives them all.
    const Manager m = Manager::borrow(&heap.record);
    SpeakerNodes nodes;
    nodes.set_manager(m);
    for (uint64_t i = 0; i < 3; ++i) {
      ASSERT_TRUE(nodes.emplace_back());
      // Each node's pair list needs its own manager; the one given to the node list covers only
      // the nodes themselves.
      nodes[i].gains.pairs.set_manager(m);
      ASSERT_TRUE(nodes[i].gains.add(i, 1.0F));
    }
    const uint64_t capacity = nodes.capacity();
    nodes.clear_nodes();
    EXPECT_EQ(nodes.size(), 0U);
    EXPECT_EQ(nodes.capacity(), capacity);
    ASSERT_TRUE(nodes.emplace_back());
    // Clearing destroyed the old node, so the one in the reused slot starts with an unmanaged pair
    // list again.
    nodes[0].gains.pairs.set_manager(m);
    ASSERT_TRUE(nodes[0].gains.add(7, 1.0F));
    // A moved node takes its pair list along; the source is left empty.
    SpeakerNode moved(std::move(nodes[0]));
    EXPECT_EQ(moved.gains.size(), 1U);
    EXPECT_TRUE(nodes[0].gains.empty());
  }
  EXPECT_EQ(heap.live, 0);
}

TEST(Matrices, ResizeAssignAndRowAddress) {
  vimo::vector::Matrix<float> m;
  m.storage.set_manager(Manager::heap());
  ASSERT_TRUE(m.resize(3, 3));
  // Filling with 7 first makes the zero check meaningful: shrinking to 2 x 2 reuses storage that
  // held other values, and resize has to zero it.
  for (float& v : m.storage) v = 7;
  ASSERT_TRUE(m.resize(2, 2));
  ASSERT_EQ(m.storage.size(), 4U);
  for (float v : m.storage) EXPECT_EQ(v, 0.0F);
  ASSERT_TRUE(m.resize(0, 5));
  EXPECT_EQ(m.storage.size(), 0U);

  vimo::vector::Dynamic<float> a(Manager::heap());
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(a.push_back(2.0F));
  ASSERT_TRUE(vimo::vector::assign(a, 3, 1.0F));
  ASSERT_EQ(a.size(), 3U);
  for (float v : a) EXPECT_EQ(v, 1.0F);

  vimo::FloatBlock block;
  block.columns = 4;
  EXPECT_EQ(block.row_address(2), nullptr);  // no storage: no address to hand out
  block.storage.set_manager(Manager::heap());
  ASSERT_TRUE(block.resize(3, 4));
  // Row 2 of a block with 4 columns starts 2 x 4 = 8 elements in.
  EXPECT_EQ(block.row_address(2), block.storage.data() + 8);

  vimo::vector::Matrix<float> no_manager;
  EXPECT_FALSE(no_manager.resize(2, 2));
}

TEST(Solver, PermutesAndSolves) {
  SolverWork work;
  Manager m = Manager::heap();
  for (auto* x : {&work.rhs, &work.forward, &work.lu}) x->storage.set_manager(m);
  work.permutation.set_manager(m);
  vimo::vector::Matrix<float> a;
  vimo::vector::Matrix<float> b;
  vimo::vector::Matrix<float> x;
  for (auto* mat : {&a, &b, &x}) mat->storage.set_manager(m);
  // Resize leaves zeros, so setting the two off-diagonal elements gives a matrix that exchanges
  // two rows. Its first pivot is 0, which forces one row swap, and its inverse is the matrix
  // itself.
  ASSERT_TRUE(a.resize(2, 2));
  a.at(0, 1) = 1;
  a.at(1, 0) = 1;
  ASSERT_TRUE(b.resize(2, 2));
  b.at(0, 0) = 1;
  b.at(1, 1) = 1;
  ASSERT_EQ(solve_linear_system(work, a, b, x), 0);
  EXPECT_EQ(work.swaps, 1U);
  EXPECT_FLOAT_EQ(x.at(0, 1), 1);
  EXPECT_FLOAT_EQ(x.at(1, 0), 1);
  EXPECT_FLOAT_EQ(x.at(0, 0), 0);
  // Two equal rows: singular.
  a.at(0, 0) = 1;
  a.at(0, 1) = 2;
  a.at(1, 0) = 1;
  a.at(1, 1) = 2;
  // Eliminating the second row leaves 2 - 1 x 2 = 0 as its pivot, below the 1e-6 limit, so the
  // decomposition gives up.
  EXPECT_EQ(solve_linear_system(work, a, b, x), 1);
  vimo::vector::Matrix<float> not_square;
  not_square.storage.set_manager(m);
  ASSERT_TRUE(not_square.resize(2, 3));
  EXPECT_EQ(solve_linear_system(work, not_square, b, x), 1);
}

// A grid of nodes over x and y values (Q15) with the given present flags.
struct TestGrid {
  // The grid points into this vector, so the nodes must not be resized or outlived by the grid.
  // Rows are stored one after another, in the order LayerGrid::at expects.
  std::vector<SpeakerNode> nodes;
  LayerGrid grid;
  TestGrid(const std::vector<int32_t>& xs, const std::vector<int32_t>& ys, const std::vector<int>& present)
      : nodes(xs.size() * ys.size()) {
    for (size_t r = 0; r < ys.size(); ++r) {
      for (size_t c = 0; c < xs.size(); ++c) {
        SpeakerNode& n = nodes[r * xs.size() + c];
        n.x = xs[c];
        n.y = ys[r];
        n.present = static_cast<uint8_t>(present[r * xs.size() + c]);
      }
    }
    grid = LayerGrid{nodes.data(), xs.size(), ys.size()};
  }
};

TEST(GridWeights, ColumnCase) {
  // Column 0, rows at y -1, -0.5, 0, 0.25, 1: the position at y = 0 with
  // its nearest present nodes 0.5 behind and 0.25 in front.
  TestGrid t({-kOne, kOne}, {-kOne, -kOne / 2, 0, kOne / 4, kOne}, {1, 1, 1, 1, 0, 1, 1, 1, 1, 1});
  IndexedGains list;
  list.pairs.set_manager(Manager::heap());
  ASSERT_TRUE(link_hole(list, t.grid, 2, 0));
  ASSERT_EQ(list.size(), 2U);
  // In these lists the speaker field holds a node number within the grid, not a speaker index: row
  // 1, column 0 of two columns is node 2.
  EXPECT_EQ(list[0].speaker, t.grid.number(1, 0));
  // The far neighbour at 0.5 and the near one at 0.25 span 0.75, so the far one gets cos²(60°) =
  // 0.25 and the near one 0.75.
  EXPECT_NEAR(list[0].gain, 0.25F, 1e-6);
  EXPECT_EQ(list[1].speaker, t.grid.number(3, 0));
  EXPECT_NEAR(list[1].gain, 0.75F, 1e-6);
  // Nothing present between: row 0 and the last row are used.
  TestGrid empty({-kOne, kOne}, {-kOne, 0, kOne / 2, kOne}, {0, 1, 0, 1, 0, 1, 0, 1});
  // The list still holds the previous result here; link_hole starts it afresh, so callers can
  // reuse one list.
  ASSERT_TRUE(link_hole(list, empty.grid, 1, 0));
  EXPECT_EQ(list[0].speaker, empty.grid.number(0, 0));
  EXPECT_EQ(list[1].speaker, empty.grid.number(3, 0));
  // Corners are refused.
  EXPECT_FALSE(link_hole(list, t.grid, 0, 0));
  EXPECT_FALSE(link_hole(list, t.grid, 4, 1));
}

TEST(GridWeights, CentreHoleOfAThreeByThreeGrid) {
  TestGrid t({-kOne, 0, kOne}, {-kOne, 0, kOne}, {1, 1, 1, 1, 0, 1, 1, 1, 1});
  IndexedGains list;
  list.pairs.set_manager(Manager::heap());
  GridPos q;
  ASSERT_TRUE(nearest_present_node(t.grid, GridPos{1, 1}, 1, 3, 0, 2, &q));
  // GridPos is written column first, while at() and number() take the row first. The searched rows
  // 1 to 2 and columns 0 to 1 offer the left node at 32768 and the back-to-front neighbour at
  // 65536, so the left one wins.
  EXPECT_EQ(q, (GridPos{0, 1}));
  EXPECT_EQ(node_distance(t.grid.at(1, 1), t.grid.at(1, 0)), 32768);
  EXPECT_EQ(node_distance(t.grid.at(1, 1), t.grid.at(2, 1)), 65536);
  ASSERT_TRUE(link_hole(list, t.grid, 1, 1));
  // Pairs naming the same node are merged, so the hole ends up with just its left and right
  // neighbours at one half each.
  ASSERT_EQ(list.size(), 2U);
  EXPECT_EQ(list[0].speaker, t.grid.number(1, 0));
  EXPECT_NEAR(list[0].gain, 0.5F, 1e-6);
  EXPECT_EQ(list[1].speaker, t.grid.number(1, 2));
  EXPECT_NEAR(list[1].gain, 0.5F, 1e-6);
}

TEST(GridWeights, QuadrilateralChoiceAndWeights) {
  TestGrid t({-kOne, 0, kOne}, {-kOne, 0, kOne}, {1, 1, 1, 1, 0, 1, 1, 1, 1});
  const GridPos h{1, 1};
  QuadChoice choice;
  const Quad first{{{0, 1}, {2, 1}, {0, 1}, {2, 1}}};
  const Quad same_score{{{1, 0}, {1, 0}, {1, 0}, {1, 0}}};  // front/back centre score higher
  const Quad equal{{{2, 1}, {0, 1}, {2, 1}, {0, 1}}};
  choice.offer(t.grid, h, first);
  choice.offer(t.grid, h, same_score);
  choice.offer(t.grid, h, equal);
  // Each corner of the first candidate lies 32768 from the hole and the score is that same number,
  // not the sum of the four. The last candidate ties with it and does not replace it, so the order
  // of offers decides between equals.
  EXPECT_EQ(choice.score, 32768);
  EXPECT_EQ(choice.quad.q[0], (GridPos{0, 1}));
  // All four corners on one node: weight 1.
  IndexedGains list;
  list.pairs.set_manager(Manager::heap());
  // All four corners name one node, so their weights add up in a single pair of 1, although the
  // position (0, 0) is a full unit away from that node in x and y.
  ASSERT_TRUE(add_quad(list, t.grid, 0, 0, Quad{{{0, 0}, {0, 0}, {0, 0}, {0, 0}}}));
  ASSERT_EQ(list.size(), 1U);
  EXPECT_NEAR(list[0].gain, 1.0F, 1e-6);
}

// Geometry over a list of (x, y, z) speakers in units of 1.0.
struct Geometry {
  NodeGeometry g;
  explicit Geometry(const std::vector<std::array<float, 3>>& speakers, const float* zones = nullptr) {
    std::vector<NodePosition> p;
    for (const auto& s : speakers) p.push_back({to_q15(s[0]), to_q15(s[1]), to_q15(s[2])});
    // The option value 0x0101 switches on both corner interpolation and layer links. Loading has
    // to come before build, which works from the loaded records.
    EXPECT_EQ(SpeakerNodes::load_positions(g, p.data(), p.data() + p.size(), 0x0101, Manager::heap()), 0);
    const float ones[16] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
    rc = SpeakerNodes::build(g, zones != nullptr ? zones : ones);
  }
  const SpeakerNode* node_of(uint64_t speaker) const {
    for (const SpeakerNode& n : g.nodes) {
      if (n.has_speaker_index != 0 && n.speaker_index == speaker) return &n;
    }
    // Null means that no node carries this speaker, as happens to one of two speakers sharing a
    // position.
    return nullptr;
  }
  float gain(const SpeakerNode* n, uint64_t speaker) const {
    for (const GainPair& p : n->gains) {
      if (p.speaker == speaker) return p.gain;
    }
    // A missing pair reads as -1, which keeps it apart from a pair that is present with gain 0.
    return -1;
  }
  int32_t rc = -1;
};

TEST(GeometryBuild, SimpleLayouts) {
  Geometry none({});
  EXPECT_EQ(none.rc, 0);
  EXPECT_EQ(none.g.nodes.size(), 0U);
  EXPECT_EQ(none.g.grids.size(), 0U);

  Geometry front({{-1, 1, 0}, {0, 1, 0}, {1, 1, 0}});
  ASSERT_EQ(front.rc, 0);
  ASSERT_EQ(front.g.grids.size(), 1U);
  EXPECT_EQ(front.g.grids[0].rows, 1U);
  EXPECT_EQ(front.g.grids[0].columns, 3U);

  Geometry twice({{-1, 1, 0}, {1, 1, 0}, {1, 1, 0}});
  ASSERT_EQ(twice.rc, 0);
  EXPECT_EQ(twice.g.nodes.size(), 2U);
  int nodes_with_index_1_or_2 = 0;
  for (const SpeakerNode& n : twice.g.nodes) nodes_with_index_1_or_2 += n.speaker_index >= 1 ? 1 : 0;
  // Two speakers at one position share a node; the test leaves open which of the two indices it
  // keeps.
  EXPECT_EQ(nodes_with_index_1_or_2, 1);
}

TEST(GeometryBuild, TopLayerGetsVirtualFrontAndBackRows) {
  Geometry g({{-1, 1, 0}, {1, 1, 0}, {-1, -1, 0}, {1, -1, 0}, {-1, 0, 1}, {1, 0, 1}});
  ASSERT_EQ(g.rc, 0);
  ASSERT_EQ(g.g.grids.size(), 2U);
  // Grids run from the lowest layer up, so index 1 is the upper one. Its speakers sit only at y =
  // 0, and the rows at y = -1 and y = 1 are added from the layer below, making three rows with the
  // front last.
  const LayerGrid& top = g.g.grids[1];
  EXPECT_EQ(top.rows, 3U);
  EXPECT_EQ(top.columns, 2U);
  // The top's front-left node copies the ear-level front left.
  const SpeakerNode& front_left = top.at(2, 0);
  EXPECT_EQ(front_left.present, 1);
  EXPECT_EQ(front_left.has_speaker_index, 0);
  ASSERT_EQ(front_left.gains.size(), 1U);
  EXPECT_EQ(front_left.gains[0].speaker, 0U);
  EXPECT_FLOAT_EQ(front_left.gains[0].gain, 1.0F);
}

TEST(GeometryBuild, ClassificationOfZones) {
  struct Case {
    std::array<float, 3> position;
    std::vector<std::pair<int, float>> zones;
    float removal;
  };
  // Removal is 1 minus the zone value: 0.25 gives 0.75, and 0 with 1 averages to 0.5. Values above
  // 1 count as 1, so two zones of 2 remove nothing instead of giving a negative amount.
  const Case cases[] = {
      {{0, -1, 0}, {{5, 0}, {6, 1}}, 0.5F}, {{0, -1, 0}, {{5, 2}, {6, 2}}, 0},
      {{-1, 1, 0}, {{0, 0}, {3, 0}}, 0},  // a corner of the room: no zone
      {{0, 0, 1}, {{14, 0}, {15, 0}}, 1},   {{-1, 0, 1}, {{10, 0.25F}}, 0.75F},
      {{0.5F, 0, 0}, {{2, 0}}, 0},  // ear level, not on a wall
  };
  for (const Case& c : cases) {
    float zones[16] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
    for (const auto& [k, v] : c.zones) zones[k] = v;
    NodeGeometry g;
    const NodePosition p{to_q15(c.position[0]), to_q15(c.position[1]), to_q15(c.position[2])};
    ASSERT_EQ(SpeakerNodes::load_positions(g, &p, &p + 1, 0x0101, Manager::heap()), 0);
    ASSERT_EQ(SpeakerNodes::build(g, zones), 0);
    EXPECT_NEAR(g.nodes[0].removal, c.removal, 1e-6) << c.position[0] << " " << c.position[1];
  }
}

TEST(ZoneRemoval, CentreSpeakerHandsItsShareToItsNeighbours) {
  const std::vector<std::array<float, 3>> layer = {{-1, 1, 0}, {0, 1, 0}, {1, 1, 0}, {-1, -1, 0}, {1, -1, 0}};
  struct Case {
    float zone;
    float left, centre, right;
  };
  // Zone 1 governs the front centre. At 0.5 it keeps half and each side gets 0.5 x 0.5 = 0.25. At
  // 1 nothing is redistributed, so no side pair exists and the lookup returns -1.
  for (const Case& c : {Case{0, 0.5F, 0, 0.5F}, Case{0.5F, 0.25F, 0.5F, 0.25F}, Case{1, -1, 1, -1}}) {
    float zones[16] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
    zones[1] = c.zone;
    Geometry g(layer, zones);
    ASSERT_EQ(g.rc, 0) << c.zone;
    const SpeakerNode* centre = g.node_of(1);
    ASSERT_NE(centre, nullptr);
    EXPECT_NEAR(g.gain(centre, 0), c.left, 1e-5) << c.zone;
    EXPECT_NEAR(g.gain(centre, 1), c.centre, 1e-5) << c.zone;
    EXPECT_NEAR(g.gain(centre, 2), c.right, 1e-5) << c.zone;
    if (c.zone == 0) {
      const SpeakerNode* left = g.node_of(0);
      EXPECT_NEAR(g.gain(left, 0), 1.0F, 1e-6);
      // The left speaker's rebuilt list names every speaker taking part, so the others appear with
      // gain 0, not as missing pairs.
      EXPECT_NEAR(g.gain(left, 1), 0.0F, 1e-6);
      EXPECT_NEAR(g.gain(left, 2), 0.0F, 1e-6);
    }
  }
}

TEST(GeometryBuild, HoleInTheFirstRowStaysEmpty) {
  // Back row has a hole at x = 0 between two speakers.
  Geometry g({{-1, 1, 0}, {0, 1, 0}, {1, 1, 0}, {-1, -1, 0}, {1, -1, 0}});
  ASSERT_EQ(g.rc, 0);
  const LayerGrid& grid = g.g.grids[0];
  ASSERT_EQ(grid.rows, 2U);
  EXPECT_EQ(grid.at(0, 1).present, 0);
  EXPECT_TRUE(grid.at(0, 1).gains.empty());
}

TEST(GeometryBuild, PartlyRemovedSpeakerOnAGridCornerFailsTheBuild) {
  // Back-centre speakers only at the corners of the grid's last row: x = 0
  // and x = 1 columns make (0, -1) a corner.
  float zones[16] = {1, 1, 1, 1, 1, 0.5F, 0.5F, 1, 1, 1, 1, 1, 1, 1, 1, 1};
  // Zones 5 and 6 at 0.5 half remove the speaker at (0, -1), which lands in row 0, column 0.
  // link_hole refuses corners, remove_zones passes the failure on, and the build returns 1.
  Geometry g({{0, -1, 0}, {1, -1, 0}, {0, 1, 0}, {1, 1, 0}}, zones);
  EXPECT_EQ(g.rc, 1);
}

}  // namespace comp_lyrpan_node_speaker_nodes_test
