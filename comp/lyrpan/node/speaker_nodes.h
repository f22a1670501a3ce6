#pragma once
// The speaker-node geometry of the node-based panners: the speakers of a
// layout become one rectangular grid of nodes per height layer; each node
// carries {speaker index, gain} pairs (a real speaker feeds itself, a
// virtual node mixes real speakers). Zone values take speakers (partly) out
// of use and their share goes to their neighbours. Positions are Q15 fixed
// point (0x8000 = 1.0).

#include <cstdint>

#include "comp/lyrpan/node/matrix.h"
#include "core/std/dynamic_vector.h"
#include "core/std/memory_handle.h"
#include "core/std/memory_pool.h"
#include "core/std/span.h"

namespace vimo::lyrpan {

inline constexpr int32_t kQ15One = 0x8000;

// floor(v x 32768 + 0.5) on doubles.
int32_t to_q15(float v) noexcept;

struct NodePosition {
  int32_t x = 0;
  int32_t y = 0;
  int32_t z = 0;
};

struct GainPair {
  uint64_t speaker = 0;
  float gain = 0;
};

// {speaker index, gain} pairs in the order of first addition.
class IndexedGains {
 public:
  // Adds to the pair of that index or appends one; false (list unchanged)
  // when the list cannot grow.
  [[nodiscard]] bool add(uint64_t speaker, float gain) noexcept;
  void clear() noexcept {
    while (!pairs.empty()) pairs.pop_back();
  }
  uint64_t size() const noexcept { return pairs.size(); }
  bool empty() const noexcept { return pairs.empty(); }
  const GainPair& operator[](uint64_t i) const noexcept { return pairs[i]; }
  const GainPair* begin() const noexcept { return pairs.begin(); }
  const GainPair* end() const noexcept { return pairs.end(); }

  vector::Dynamic<GainPair> pairs;
};

struct SpeakerNode {
  uint8_t present = 0;
  uint64_t speaker_index = 0;
  uint8_t has_speaker_index = 0;
  float removal = 0;
  int32_t x = 0;
  int32_t y = 0;
  int32_t z = 0;
  IndexedGains gains;

  SpeakerNode() noexcept = default;
  // Copies the plain fields and takes the source's gain list whole.
  SpeakerNode(SpeakerNode&& other) noexcept { move_construct(other); }
  SpeakerNode& operator=(SpeakerNode&&) = delete;
  void move_construct(SpeakerNode& other) noexcept;
  // Exchanges everything with another node, the gain lists whole.
  void swap_contents(SpeakerNode& other) noexcept;
};

// Element names of the spans the panner steps over.
using Node80 = SpeakerNode;
using Node32 = NodePosition;

struct LayerGrid {
  SpeakerNode* first = nullptr;
  uint64_t columns = 0;
  uint64_t rows = 0;

  SpeakerNode& at(uint64_t row, uint64_t column) const noexcept { return first[row * columns + column]; }
  uint64_t number(uint64_t row, uint64_t column) const noexcept { return row * columns + column; }
};

struct DeferredGain {
  SpeakerNode* target = nullptr;
  uint64_t speaker = 0;
  float weight = 0;
};

struct OptionalIndex {
  uint64_t speaker = 0;
  uint8_t has = 0;
};

// Workspace of the dense solver.
struct SolverWork {
  uint64_t n = 0;
  vector::Matrix<float> rhs;
  vector::Matrix<float> forward;
  vector::Matrix<float> lu;
  vector::Dynamic<uint64_t> permutation;
  uint64_t swaps = 0;
};

// Work storage of the zone removal, reused between builds.
struct ZoneWork {
  vector::Dynamic<uint64_t> members;
  vector::Dynamic<OptionalIndex> member_index;
  vector::Dynamic<uint64_t> active;
  vector::Matrix<float> a, b, c, identity, t, h, f, j, r, d, w;
  SolverWork solver;
  vector::Dynamic<float> g;
  vector::Dynamic<float> keep;
  vector::Dynamic<uint32_t> kept;
};

struct NodeGeometry;

// The node list of a geometry and the operations that build it.
class SpeakerNodes : public vector::Dynamic<SpeakerNode> {
 public:
  // Empties the list (nodes destroyed, storage kept).
  void clear_nodes() noexcept {
    while (!empty()) pop_back();
  }

  // Rebinds every list of the geometry to `manager`, copies the records and
  // stores the options (low byte corner interpolation, high byte layer
  // links). 0, or 1 when copying or the pool fails.
  static int32_t load_positions(NodeGeometry& g, const NodePosition* begin, const NodePosition* end, uint16_t options,
                                const memory::Manager& manager) noexcept;
  // Rebuilds nodes and grids from the loaded records under 16 zone values.
  static int32_t build(NodeGeometry& g, const float* zones) noexcept;
  // Removal amounts from the zone values; always 0.
  static int32_t classify_on_cube(NodeGeometry& g, const float* zones) noexcept;
  // Appends the virtual nodes of a missing row y = Y at height Z.
  static bool link_layers(NodeGeometry& g, vector::Dynamic<SpeakerNode>& out, memory::Span<SpeakerNode> before,
                          memory::Span<SpeakerNode> after, int32_t y, int32_t z) noexcept;
  // Appends one layer's grid (nodes sorted by y, then x).
  static bool add_pairs(NodeGeometry& g, memory::Span<SpeakerNode> layer) noexcept;
  // Redistributes the removed speakers of one grid.
  static bool remove_zones(NodeGeometry& g, const LayerGrid& grid) noexcept;
};

struct NodeGeometry {
  uint8_t options[2] = {1, 1};  // corner interpolation, layer links
  SpeakerNodes nodes;
  vector::Dynamic<NodePosition> records;
  vector::Dynamic<LayerGrid> grids;
  memory::manager::pool::Pool pool;
  memory::Manager block_manager;
  vector::Dynamic<SpeakerNode*> node_pointers;
  IndexedGains scratch;
  vector::Dynamic<DeferredGain> deferred;
  ZoneWork zone;
};

// Weights of two points at offsets a and b (units of 1.0): the nearer gets
// more, both sum to 1.
struct PairWeights {
  float w0;
  float w1;
};
PairWeights pair_weights(float a, float b) noexcept;

// floor((dx^2 + 2 dy^2 + 4 dz^2) x 32768 + 0.5) of the offsets.
int32_t node_distance(const SpeakerNode& a, const SpeakerNode& b) noexcept;

// A grid position as (column, row).
struct GridPos {
  uint64_t column = 0;
  uint64_t row = 0;
  bool operator==(const GridPos&) const = default;
};

struct Quad {
  GridPos q[4];
};

struct QuadChoice {
  Quad quad{};
  int32_t score = 0;
  bool has_value = false;

  void offer(const LayerGrid& grid, GridPos position, const Quad& candidate) noexcept;
};

bool is_grid_corner(const LayerGrid& grid, uint64_t row, uint64_t column) noexcept;
Quad arrange_quad_by_row(GridPos h, GridPos p0, GridPos p1, GridPos p2, GridPos p3) noexcept;
Quad arrange_quad_by_column(GridPos h, GridPos p0, GridPos p1, GridPos p2, GridPos p3) noexcept;
// The nearest present node of rows [r0, r1) and columns [c0, c1), the
// position itself left out; has_value false when there is none.
bool nearest_present_node(const LayerGrid& grid, GridPos position, uint64_t r0, uint64_t r1, uint64_t c0, uint64_t c1,
                          GridPos* out) noexcept;

// Interpolation lists of a grid position (node number, weight) in `list`.
bool link_hole(IndexedGains& list, const LayerGrid& grid, uint64_t row, uint64_t column) noexcept;
bool link_column(IndexedGains& list, const LayerGrid& grid, uint64_t row, uint64_t column) noexcept;
bool link_row(IndexedGains& list, const LayerGrid& grid, uint64_t row, uint64_t column) noexcept;
bool link_interior(IndexedGains& list, const LayerGrid& grid, uint64_t row, uint64_t column) noexcept;
bool add_quad(IndexedGains& list, const LayerGrid& grid, int32_t x, int32_t y, const Quad& quad) noexcept;

// Solves A X = B (A n x n, B n x f). 0, or 1 when singular or out of memory.
int32_t solve_linear_system(SolverWork& work, const vector::Matrix<float>& a, const vector::Matrix<float>& b,
                            vector::Matrix<float>& x) noexcept;
// In-place LU with partial pivoting of work.lu; false when singular.
bool lu_decompose(SolverWork& work) noexcept;

}  // namespace vimo::lyrpan
