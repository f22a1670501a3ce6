// The zone removal: the signal of speakers the zone values take out of use
// goes to their neighbours as if they were holes, while each partly kept
// speaker keeps exactly its kept share, solved as a linear system with a
// short Newton iteration on per-speaker factors.

#include <cmath>

#include "comp/lyrpan/node/speaker_nodes.h"

namespace vimo::lyrpan {
namespace {

using vector::Matrix;

// Finds the position of a speaker in the member list. Virtual members are stored with speaker 0
// and has = 0, so without the flag test a search for speaker 0 could stop at one of them.
bool find_member(const ZoneWork& z, uint64_t speaker, uint64_t* out) noexcept {
  for (uint64_t k = 0; k < z.member_index.size(); ++k) {
    if (z.member_index[k].has != 0 && z.member_index[k].speaker == speaker) {
      *out = k;
      return true;
    }
  }
  return false;
}

// True when one of the node's pairs names a speaker of another layer.
bool links_other_layer(const NodeGeometry& g, const SpeakerNode& node) noexcept {
  for (const GainPair& p : node.gains) {
    if (p.speaker < g.records.size() && g.records[p.speaker].z != node.z) return true;
  }
  return false;
}

}  // namespace

// Leaves the upper factor on and above the diagonal and the multipliers of the lower one beneath
// it, whose diagonal of ones is implied. The permutation must already hold 0 to n - 1, as only
// swaps are applied to it here.
bool lu_decompose(SolverWork& work) noexcept {
  const uint64_t n = work.n;
  Matrix<float>& lu = work.lu;
  for (uint64_t i = 0; i < n; ++i) {
    uint64_t p = i;
    float largest = std::fabs(lu.at(i, i));
    for (uint64_t k = i + 1; k < n; ++k) {
      if (std::fabs(lu.at(k, i)) > largest) {
        largest = std::fabs(lu.at(k, i));
        p = k;
      }
    }
    // Written as a negated comparison so that a NaN pivot counts as singular too.
    if (!(largest > 1e-6F)) return false;
    if (p != i) {
      // The swap covers the whole row, including multipliers already stored left of column i, so
      // that they stay with their row.
      for (uint64_t l = 0; l < n; ++l) std::swap(lu.at(i, l), lu.at(p, l));
      std::swap(work.permutation[i], work.permutation[p]);
      ++work.swaps;
    }
    for (uint64_t k = i + 1; k < n; ++k) {
      lu.at(k, i) /= lu.at(i, i);
      for (uint64_t l = i + 1; l < n; ++l) lu.at(k, l) -= lu.at(k, i) * lu.at(i, l);
    }
  }
  return true;
}

int32_t solve_linear_system(SolverWork& work, const Matrix<float>& a, const Matrix<float>& b,
                            Matrix<float>& x) noexcept {
  if (a.rows != a.columns) return 1;
  const uint64_t n = a.rows;
  work.n = n;
  if (!work.lu.resize(n, n)) return 1;
  for (uint64_t i = 0; i < n * n; ++i) work.lu.storage[i] = a.storage[i];
  if (!vector::resize_zeroed(work.permutation, n)) return 1;
  for (uint64_t i = 0; i < n; ++i) work.permutation[i] = i;
  work.swaps = 0;
  if (!lu_decompose(work)) return 1;
  if (b.rows != n) return 1;
  const uint64_t f = b.columns;
  // x is resized, and thereby zeroed, before b is read, so the two must be different matrices.
  if (!work.rhs.resize(n, f) || !work.forward.resize(n, f) || !x.resize(n, f)) return 1;
  for (uint64_t k = 0; k < n; ++k) {
    for (uint64_t w = 0; w < f; ++w) work.rhs.at(k, w) = b.at(work.permutation[k], w);
  }
  // Forward substitution needs no division because the lower factor has ones on its diagonal.
  for (uint64_t k = 0; k < n; ++k) {
    for (uint64_t w = 0; w < f; ++w) {
      float s = work.rhs.at(k, w);
      for (uint64_t j = 0; j < k; ++j) s -= work.lu.at(k, j) * work.forward.at(j, w);
      work.forward.at(k, w) = s;
    }
  }
  for (uint64_t k = n; k-- > 0;) {
    for (uint64_t w = 0; w < f; ++w) {
      float s = work.forward.at(k, w);
      for (uint64_t j = k + 1; j < n; ++j) s -= work.lu.at(k, j) * x.at(j, w);
      x.at(k, w) = s / work.lu.at(k, k);
    }
  }
  return 0;
}

// Treats each removed speaker as a hole, collects who would fill it in matrix a, solves for the
// final shares and rewrites the speakers' gain lists. A false return can leave some lists already
// rewritten.
bool SpeakerNodes::remove_zones(NodeGeometry& g, const LayerGrid& grid) noexcept {
  ZoneWork& z = g.zone;
  g.scratch.clear();
  const uint64_t cells = grid.rows * grid.columns;
  bool any_removed = false;
  for (uint64_t i = 0; i < cells; ++i) {
    any_removed = any_removed || (grid.first[i].has_speaker_index != 0 && grid.first[i].removal != 0);
  }
  if (!any_removed) return true;

  // Members: the speakers of the grid and the virtual nodes that link to
  // other layers.
  while (!z.members.empty()) z.members.pop_back();
  while (!z.member_index.empty()) z.member_index.pop_back();
  for (uint64_t i = 0; i < cells; ++i) {
    SpeakerNode& node = grid.first[i];
    if (node.has_speaker_index != 0) {
      if (!z.members.push_back(i) || !z.member_index.push_back({node.speaker_index, 1})) return false;
    } else if (links_other_layer(g, node)) {
      node.removal = 0;
      if (!z.members.push_back(i) || !z.member_index.push_back({0, 0})) return false;
    }
  }
  const uint64_t m_count = z.members.size();
  auto member_of_node = [&](uint64_t number, uint64_t* out) {
    for (uint64_t k = 0; k < m_count; ++k) {
      if (z.members[k] == number) {
        *out = k;
        return true;
      }
    }
    return false;
  };

  // Element (r, k) is the part of member k's signal that member r takes over. Gains are only read
  // while it is filled, so every hole sees the lists as they were before the removal.
  if (!z.a.resize(m_count, m_count)) return false;
  for (uint64_t row = 0; row < grid.rows; ++row) {
    for (uint64_t column = 0; column < grid.columns; ++column) {
      const uint64_t number = grid.number(row, column);
      SpeakerNode& node = grid.first[number];
      uint64_t o = 0;
      if (node.removal == 0 || !member_of_node(number, &o)) continue;
      if (node.has_speaker_index == 0 || !find_member(z, node.speaker_index, &o)) return false;
      if (!link_hole(g.scratch, grid, row, column)) return false;
      for (const GainPair& hole_pair : g.scratch) {
        const SpeakerNode& e = grid.first[hole_pair.speaker];
        const float w = hole_pair.gain;
        // Such a virtual node receives its share as a member of its own, because its pairs name
        // speakers of other layers, which are not in this grid's member list.
        if (e.has_speaker_index == 0 && links_other_layer(g, e)) {
          uint64_t member = 0;
          if (!member_of_node(hole_pair.speaker, &member)) return false;
          z.a.at(member, o) += w;
          continue;
        }
        for (const GainPair& p : e.gains) {
          // A neighbour may itself be fed by the removed speaker; that part is left out and the
          // scaling below makes up for it. Remaining parts of 0.5 and 0.25 become 2/3 and 1/3.
          if (p.speaker == node.speaker_index) continue;
          uint64_t member = 0;
          if (!find_member(z, p.speaker, &member)) return false;
          z.a.at(member, o) += p.gain * w;
        }
      }
    }
  }
  // Columns sum to 1; a speaker nothing can take over stays in use.
  for (uint64_t k = 0; k < m_count; ++k) {
    double sum = 0;
    for (uint64_t r = 0; r < m_count; ++r) sum += z.a.at(r, k);
    if (sum > 0) {
      for (uint64_t r = 0; r < m_count; ++r) z.a.at(r, k) = static_cast<float>(z.a.at(r, k) / sum);
    } else {
      grid.first[z.members[k]].removal = 0;
    }
  }

  while (!z.active.empty()) z.active.pop_back();
  for (uint64_t k = 0; k < m_count; ++k) {
    // Only members that give up or receive signal enter the system; the rest keep their gain lists
    // unchanged.
    bool row_used = grid.first[z.members[k]].removal != 0;
    for (uint64_t c = 0; c < m_count && !row_used; ++c) row_used = z.a.at(k, c) != 0;
    if (row_used && !z.active.push_back(k)) return false;
  }
  const uint64_t m = z.active.size();
  if (m == 0) return true;
  if (!z.b.resize(m, m)) return false;
  for (uint64_t i = 0; i < m; ++i) {
    for (uint64_t j = 0; j < m; ++j) z.b.at(i, j) = z.a.at(z.active[i], z.active[j]);
  }
  if (!vector::assign(z.g, m, 1.0F) || !vector::resize_zeroed(z.keep, m)) return false;
  while (!z.kept.empty()) z.kept.pop_back();
  for (uint64_t i = 0; i < m; ++i) {
    z.keep[i] = 1.0F - grid.first[z.members[z.active[i]]].removal;
    // Fully removed speakers have nothing to hold constant, so they get no unknown in the
    // iteration and their factor stays 1.
    if (z.keep[i] > 0 && !z.kept.push_back(static_cast<uint32_t>(i))) return false;
  }
  const uint64_t c = z.kept.size();
  if (!z.c.resize(c, c)) return false;
  for (uint64_t k = 0; k < c; ++k) {
    for (uint64_t l = 0; l < c; ++l) z.c.at(k, l) = (k == l ? 1.0F : 0.0F) - z.b.at(z.kept[l], z.kept[k]);
  }
  if (!z.identity.resize(m, m) || !z.t.resize(c, c) || !z.j.resize(c, c) || !z.h.resize(m, m) || !z.f.resize(m, m) ||
      !z.r.resize(c, 1) || !z.d.resize(c, 1)) {
    return false;
  }
  for (uint64_t i = 0; i < m; ++i) z.identity.at(i, i) = 1;

  // Looks for factors g that bring the diagonal of f to 1 for every kept speaker, since its own
  // gain is that diagonal times keep. With no kept speakers the residual is 0 and the loop ends at
  // once, but only after f, needed below, has been solved.
  for (int iteration = 0; iteration < 10; ++iteration) {
    for (uint64_t i = 0; i < m; ++i) {
      for (uint64_t j = 0; j < m; ++j) {
        // For a centre keeping 0.5 with b = 0.5 towards each side and g = 1, this gives -(1 - 0.5)
        // x 0.5 = -0.25. The inverse then holds 0.25 for each side and 1 for the centre.
        const float off = -(z.g[j] - z.keep[j]) * z.b.at(i, j);
        z.h.at(i, j) = i == j ? z.g[j] + off : off;
      }
    }
    if (solve_linear_system(z.solver, z.h, z.identity, z.f) != 0) return false;
    double residual = 0;
    for (uint64_t k = 0; k < c; ++k) {
      const uint32_t kk = z.kept[k];
      z.r.at(k, 0) = (z.f.at(kk, kk) - 1.0F) * z.keep[kk];
      residual += static_cast<double>(z.r.at(k, 0)) * z.r.at(k, 0);
    }
    if (residual < 1e-6) break;
    // Column j of z.j holds how the residuals react to factor j, derived from the change of an
    // inverse, -f x dh x f, using the entries of the kept speakers.
    for (uint64_t j = 0; j < c; ++j) {
      for (uint64_t k = 0; k < c; ++k) {
        for (uint64_t l = 0; l < c; ++l) z.t.at(k, l) = z.f.at(z.kept[j], z.kept[l]) * z.c.at(j, k);
      }
      for (uint64_t k = 0; k < c; ++k) {
        float sum = 0;
        for (uint64_t l = 0; l < c; ++l) sum += z.f.at(z.kept[k], z.kept[l]) * z.t.at(l, k);
        z.j.at(k, j) = -z.keep[z.kept[k]] * sum;
      }
    }
    if (solve_linear_system(z.solver, z.j, z.r, z.d) != 0) return false;
    for (uint64_t j = 0; j < c; ++j) z.g[z.kept[j]] -= z.d.at(j, 0);
  }

  if (!z.w.resize(m, m)) return false;
  for (uint64_t i = 0; i < m; ++i) {
    // Scaling row i by its kept share turns the example's centre column 0.25, 1, 0.25 into gains
    // 0.25, 0.5, 0.25, and silences fully removed speakers.
    for (uint64_t j = 0; j < m; ++j) z.w.at(i, j) = z.f.at(i, j) * z.keep[i];
  }
  for (uint64_t j = 0; j < m; ++j) {
    SpeakerNode& node = grid.first[z.members[z.active[j]]];
    // Virtual nodes keep their lists, which are still being read below while the speakers' lists
    // are rewritten.
    if (node.has_speaker_index == 0) continue;
    node.gains.clear();
    for (uint64_t i = 0; i < m; ++i) {
      const SpeakerNode& r = grid.first[z.members[z.active[i]]];
      const float w = z.w.at(i, j);
      if (r.has_speaker_index != 0) {
        if (!node.gains.add(r.speaker_index, w)) return false;
        continue;
      }
      for (const GainPair& p : r.gains) {
        if (p.speaker < g.records.size() && g.records[p.speaker].z == node.z) {
          if (!node.gains.add(p.speaker, w * p.gain)) return false;
        } else if (!g.deferred.push_back({&node, p.speaker, w * p.gain})) {
          return false;
        }
      }
    }
  }
  return true;
}

}  // namespace vimo::lyrpan
