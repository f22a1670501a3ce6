/*
 * Runs mono input through two panner editions that turn settings into gains and ramp between gain
 * sets. Setters in PannerSettings only store values and raise dirty; refresh_ recomputes the gains
 * when they are next needed, in get_gains or process. The v1 panner pans over a copy of the
 * layout. The v2 panner adds virtual ceiling speakers while it is constructed, pans over real and
 * virtual ones together and then hands the virtual gains on to real speakers. That relies on real
 * speakers coming first in the table.
 */
#include "comp/lyrpan/room_centric_panner.h"
#include "core/std/debug_check.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <numbers>

namespace vimo::lyrpan {
namespace {

// A NaN on either side counts as a change.
bool differs(float a, float b) noexcept { return !(a == b); }

}  // namespace

// Plain spherical conversion, without the stretching to the cube that PositionTransformation does.
// Azimuth grows to the left: 90 degrees at elevation 0 and distance 1 gives x = -1.
void spherical_to_room(float azimuth, float elevation, float distance, float* x, float* y, float* z) noexcept {
  constexpr float kDegree = 2.0F * std::numbers::pi_v<float> / 360.0F;
  const float a = azimuth * kDegree;
  const float e = elevation * kDegree;
  *x = -distance * std::sin(a) * std::cos(e);
  *y = distance * std::cos(a) * std::cos(e);
  *z = distance * std::sin(e);
}

namespace {

// Sample j of [from, to) gets the gain start + (j - from + 1) x step,
// written out rather than accumulated so that nothing drifts. The input
// weighted by the ramp position is formed once per chunk and shared by all
// outputs, which leaves each output a multiply-add like a constant gain.
void mix_ramps(uint32_t outputs_count, const float* starts, const float* steps, uint64_t from, uint64_t to,
               const float* input, float** outputs) noexcept {
  constexpr uint64_t kChunk = 256;
  float ramped[kChunk];
  for (uint64_t begin = from; begin < to; begin += kChunk) {
    const uint32_t count = static_cast<uint32_t>(std::min(to - begin, kChunk));
    const float* in = input + begin;
    // Sample positions count from 1 at from, so the first sample already has one step applied.
    // Chunks keep the scratch array small, and base carries the position across them.
    const float base = static_cast<float>(begin - from + 1);
    for (uint32_t k = 0; k < count; ++k) ramped[k] = (base + static_cast<float>(k)) * in[k];
    for (uint32_t i = 0; i < outputs_count; ++i) {
      float* o = outputs[i] + begin;
      const float start = starts[i];
      const float step = steps[i];
      // Adds to what the output already holds. The input is read again for each output, so an
      // output must not overlap it.
      for (uint32_t k = 0; k < count; ++k) o[k] += start * in[k] + step * ramped[k];
    }
  }
}

}  // namespace

// Plays the first delay samples of a block on the ramp that the block before left unfinished.
// current is only read here, so moving it past these samples is up to the caller.
void ramp_finish(const float* current, const float* step, uint32_t outputs_count, uint64_t delay, const float* input,
                 float** outputs) noexcept {
  mix_ramps(outputs_count, current, step, 0, delay, input, outputs);
}

// Starts a ramp spread over n samples, of which n - delay fit in this block; needs n > 0 and n >=
// delay. With n = 4, delay = 1, current 0 and target 1, the step is 0.25, samples 1 to 3 get 0.25,
// 0.5 and 0.75, and current ends at 0.75. ramp_finish plays the last step in the next block.
void ramp_start(float* current, const float* target, float* step, uint32_t outputs_count, uint64_t delay, uint64_t n,
                const float* input, float** outputs) noexcept {
  const float frames = static_cast<float>(n);
  for (uint32_t i = 0; i < outputs_count; ++i) step[i] = (target[i] - current[i]) / frames;
  mix_ramps(outputs_count, current, step, delay, n, input, outputs);
  for (uint32_t i = 0; i < outputs_count; ++i) current[i] += static_cast<float>(n - delay) * step[i];
}

// The result borrows the speaker table and the trims, so both must outlive it. v2 and partial keep
// their default of false; the v2 panner sets them afterwards.
GainInputs PannerSettings::inputs(const vimo_lyrpan_v1_Speaker_t* speakers, uint32_t count) const noexcept {
  GainInputs in;
  in.speakers = speakers;
  in.count = count;
  in.x = x;
  in.y = y;
  in.z = z;
  in.focus_x = focus_x;
  in.focus_y = focus_y;
  in.focus_z = focus_z;
  in.trims = trims;
  in.snap = snap;
  in.neighbour_normalisation = neighbour_normalisation;
  return in;
}

// Like the other setters, skips unchanged values, so repeating a setting costs no new gain
// computation.
vimo_ReturnCode_t PannerSettings::set_gain(float g) noexcept {
  if (differs(master_gain, g)) {
    master_gain = g;
    dirty = true;
  }
  return VIMO_RC_OK;
}

vimo_ReturnCode_t PannerSettings::set_position(float px, float py, float pz) noexcept {
  if (differs(x, px) || differs(y, py) || differs(z, pz)) {
    x = px;
    y = py;
    z = pz;
    dirty = true;
  }
  return VIMO_RC_OK;
}

vimo_ReturnCode_t PannerSettings::set_spread(float sx, float sy, float sz) noexcept {
  // A spread above 1 (or NaN) would make the focus negative and the pair
  // law take the root of it: refused.
  if (!(sx <= 1) || !(sy <= 1) || !(sz <= 1)) return VIMO_FAIL(VIMO_RC_ERROR, "a spread above 1 or NaN");
  // Stored as focus, one minus the spread, computed in double and rounded once. The checks come
  // first, so a refused call changes none of the three values.
  const float fx = static_cast<float>(1.0 - static_cast<double>(sx));
  const float fy = static_cast<float>(1.0 - static_cast<double>(sy));
  const float fz = static_cast<float>(1.0 - static_cast<double>(sz));
  if (differs(focus_x, fx) || differs(focus_y, fy) || differs(focus_z, fz)) {
    focus_x = fx;
    focus_y = fy;
    focus_z = fz;
    dirty = true;
  }
  return VIMO_RC_OK;
}

// Works on whichever flag the caller passes by reference. Nonzero values all mean true, so going
// from 1 to 2 is no change.
vimo_ReturnCode_t PannerSettings::set_flag(bool& field, int32_t flag) noexcept {
  const bool value = flag != 0;
  if (field != value) {
    field = value;
    dirty = true;
  }
  return VIMO_RC_OK;
}

vimo_ReturnCode_t PannerSettings::set_group_trim(int32_t group, float trim) noexcept {
  if (group < 0 || group > 15) return VIMO_FAIL(VIMO_RC_ERROR, "a group outside 0 to 15");
  if (differs(trims[group], trim)) {
    trims[group] = trim;
    dirty = true;
  }
  return VIMO_RC_OK;
}

namespace v1 {

// Must hold before a Panner is constructed, since the constructors follow p.layout without a
// check. An empty layout may have a null speaker pointer.
bool Panner::accepts(const vimo_lyrpan_v1_RoomCentricPanner_Parameters_t* p) noexcept {
  return p != nullptr && p->layout != nullptr && p->layout->count <= kMaxSpeakers &&
         (p->layout->count == 0 || p->layout->speakers != nullptr);
}

// The speakers are copied, so the layout need not live on after construction.
Panner::Panner(const vimo_lyrpan_v1_RoomCentricPanner_Parameters_t& p) noexcept : ramp_delay_(p.ramp_delay) {
  count_ = p.layout->count;
  for (uint32_t i = 0; i < count_; ++i) speakers_[i] = p.layout->speakers[i];
}

// dirty is cleared only after the gains are stored, so gains_ matches the settings whenever dirty
// is false.
void Panner::refresh_() noexcept {
  if (!settings_.dirty) return;
  const GainInputs in = settings_.inputs(speakers_, count_);
  compute_gains(in, settings_.master_gain, gains_);
  settings_.dirty = false;
}

void Panner::get_gains(float* out) noexcept {
  refresh_();
  for (uint32_t i = 0; i < count_; ++i) out[i] = gains_[i];
}

vimo_ReturnCode_t Panner::process(uint64_t n, const float* input, float** outputs) noexcept {
  // This comes before the empty-block test, so an empty block succeeds only when the ramp delay is
  // 0.
  if (n < ramp_delay_) return VIMO_FAIL(VIMO_RC_ERROR, "fewer frames than the ramp delay");
  // An empty block has nothing to ramp over: the state stays as it is.
  if (n == 0) return VIMO_RC_OK;
  if (input == nullptr || (count_ > 0 && outputs == nullptr)) return VIMO_RC_NULLPTR;
  // Output pointers are checked before gains or ramp are touched, so a refused call leaves the
  // panner's state as it was.
  for (uint32_t i = 0; i < count_; ++i) {
    if (outputs[i] == nullptr) return VIMO_RC_NULLPTR;
  }
  refresh_();
  run_ramp(ramp_, count_, ramp_delay_, n, input, outputs, gains_);
  return VIMO_RC_OK;
}

}  // namespace v1

namespace v2 {
namespace {

bool same_position(const vimo_lyrpan_v1_Speaker_t& a, float x, float y, float z) noexcept {
  return a.x == x && a.y == y && a.z == z;
}

}  // namespace

// Copies the real speakers, then derives virtual ones from the interior ceiling speakers in five
// passes. n stays at the real count while count_ grows, so later passes never take a virtual
// speaker as a source.
Panner::Panner(const vimo_lyrpan_v1_RoomCentricPanner_Parameters_t& p) noexcept : ramp_delay_(p.ramp_delay) {
  const vimo_lyrpan_v1_SpeakerLayout_t& layout = *p.layout;
  const uint32_t considered = layout.count < kTableSize ? layout.count : kTableSize;
  for (uint32_t i = 0; i < considered && count_ < kTableSize; ++i) {
    // Ids from kVirtualId up are reserved for the speakers made here, so layout entries that use
    // them are left out.
    if (layout.speakers[i].id < kVirtualId) table_[count_++] = layout.speakers[i];
  }
  real_count_ = count_;
  const uint32_t n = count_;

  // Interior ceiling speakers, in layout order.
  uint32_t ceiling[kTableSize];
  uint32_t c_count = 0;
  for (uint32_t i = 0; i < n; ++i) {
    const vimo_lyrpan_v1_Speaker_t& s = table_[i];
    if (s.z == 1 && s.x > -1 && s.x < 1 && s.y > -1 && s.y < 1) ceiling[c_count++] = i;
  }
  if (c_count == 0) return;
  // front becomes the smallest positive depth and back the negative one closest to 0. If a side
  // has no row, its start value of 1 or -1 stays; interior speakers never have that depth, so pass
  // 1 then finds no pair.
  float front = 1;
  float back = -1;
  bool has_front = false;
  bool has_back = false;
  for (uint32_t k = 0; k < c_count; ++k) {
    const float y = table_[ceiling[k]].y;
    if (y > 0 && (!has_front || y < front)) {
      front = y;
      has_front = true;
    }
    if (y < 0 && (!has_back || y > back)) {
      back = y;
      has_back = true;
    }
  }
  auto occupied = [&](float x, float y, float z) {
    for (uint32_t i = 0; i < n; ++i) {
      if (same_position(table_[i], x, y, z)) return true;
    }
    return false;
  };
  auto candidate = [](const vimo_lyrpan_v1_Speaker_t& from, float x, float y, float z) {
    return vimo_lyrpan_v1_Speaker_t{kVirtualId, x, y, z, from.zone_mask, from.gain};
  };
  // Skips positions already held by a real speaker, compared exactly. After the first failure ok_
  // stays false and further requests are ignored. kind picks the neighbour search: 0 between rows,
  // 1 towards the front, 2 towards the back.
  auto place = [&](const vimo_lyrpan_v1_Speaker_t& v, int kind, int32_t l) {
    if (!ok_ || occupied(v.x, v.y, v.z)) return;
    bool added = false;
    if (kind == 0) added = add_virtual_between_rows(v);
    if (kind == 1) added = add_virtual_front(v, l);
    if (kind == 2) added = add_virtual_back(v, l);
    // Speakers that do not fit would leave holes the others rely on.
    if (!added) ok_ = false;
  };

  // Pass 1: between the innermost rows, at the depth of a side speaker.
  for (uint32_t k = 0; k < c_count; ++k) {
    const vimo_lyrpan_v1_Speaker_t& pp = table_[ceiling[k]];
    if (pp.y != front) continue;
    const vimo_lyrpan_v1_Speaker_t* q = nullptr;
    for (uint32_t m = 0; m < c_count && q == nullptr; ++m) {
      const vimo_lyrpan_v1_Speaker_t& cand = table_[ceiling[m]];
      if (cand.x == pp.x && cand.y == back) q = &cand;
    }
    if (q == nullptr) continue;
    // With ceiling speakers at (-0.5, 0.5) and (-0.5, -0.5) and a side speaker at (-1, 0), all at
    // z = 1, the virtual one goes to (-0.5, 0). Only the first matching side speaker is used.
    for (uint32_t i = 0; i < n; ++i) {
      const vimo_lyrpan_v1_Speaker_t& s = table_[i];
      if (s.z == pp.z && std::fabs(s.x) == 1 && q->y < s.y && s.y < pp.y) {
        place(candidate(pp, pp.x, s.y, pp.z), 0, -1);
        break;
      }
    }
  }
  // Pass 2: the side walls.
  for (uint32_t k = 0; k < c_count; ++k) {
    const vimo_lyrpan_v1_Speaker_t pp = table_[ceiling[k]];
    // Extends a ceiling speaker to the wall on its own side at the same depth. One at x = 0 gets
    // both walls.
    if (pp.x <= 0) place(candidate(pp, -1, pp.y, pp.z), 0, -1);
    if (pp.x >= 0) place(candidate(pp, 1, pp.y, pp.z), 0, -1);
  }
  // Pass 3: front and back of a side-line speaker.
  const float third = 1.0F / 3.0F;
  for (uint32_t k = 0; k < c_count; ++k) {
    const vimo_lyrpan_v1_Speaker_t pp = table_[ceiling[k]];
    if (pp.y != 0 || pp.x == 0) continue;
    // The speaker itself is passed as l, so redistribute_ can return part of the power to it.
    place(candidate(pp, pp.x, third, pp.z), 1, static_cast<int32_t>(ceiling[k]));
    place(candidate(pp, pp.x, -third, pp.z), 2, static_cast<int32_t>(ceiling[k]));
  }
  // Passes 4 and 5: towards the front and the back, at the depth of a
  // speaker farther out on the same side.
  for (int pass = 4; pass <= 5; ++pass) {
    for (uint32_t k = 0; k < c_count; ++k) {
      const vimo_lyrpan_v1_Speaker_t pp = table_[ceiling[k]];
      if (pp.x == 0 || (pass == 4 ? !(pp.y > 0) : !(pp.y < 0))) continue;
      for (uint32_t i = 0; i < n; ++i) {
        const vimo_lyrpan_v1_Speaker_t& s = table_[i];
        // Strict limits keep out speakers on the front or back wall and those at the same depth as
        // pp.
        const bool depth = pass == 4 ? (pp.y < s.y && s.y < 1) : (-1 < s.y && s.y < pp.y);
        const bool outside = pp.x < 0 ? s.x < pp.x : s.x > pp.x;
        if (s.z == 1 && depth && outside) {
          place(candidate(pp, pp.x, s.y, pp.z), pass == 4 ? 1 : 2, static_cast<int32_t>(ceiling[k]));
          break;
        }
      }
    }
  }
}

// A full table fails without changing anything. A negative a or b means no neighbour, and the
// other fields of the entry come from v.
bool Panner::append_(const vimo_lyrpan_v1_Speaker_t& v, int32_t a, int32_t b) noexcept {
  if (count_ >= kTableSize) return false;
  vimo_lyrpan_v1_Speaker_t entry = v;
  entry.zone_mask = v.zone_mask + (a >= 0 ? table_[a].zone_mask : 0U) + (b >= 0 ? table_[b].zone_mask : 0U);
  table_[count_++] = entry;
  return true;
}

// Looks in the same layer and at the same x for the closest real speaker in front (a) and behind
// (b). Speakers at the depth of v itself count as neither.
bool Panner::add_virtual_between_rows(const vimo_lyrpan_v1_Speaker_t& v) noexcept {
  int32_t a = -1;
  int32_t b = -1;
  for (uint32_t i = 0; i < real_count_; ++i) {
    const vimo_lyrpan_v1_Speaker_t& s = table_[i];
    if (s.z != v.z || s.x != v.x) continue;
    if (s.y > v.y && (a < 0 || s.y < table_[a].y)) a = static_cast<int32_t>(i);
    if (s.y < v.y && (b < 0 || s.y > table_[b].y)) b = static_cast<int32_t>(i);
  }
  // Appending comes before the fallbacks below, so a neighbour found only through them adds
  // nothing to the zone mask.
  if (!append_(v, a, b)) return false;
  const int32_t index = static_cast<int32_t>(count_ - 1);
  // Without a neighbour on one side the power goes to the one on the other
  // side; without either, to the nearest real speaker of the layer, so that
  // nothing panned to a virtual speaker is lost.
  if (a < 0) a = b;
  if (b < 0) b = a;
  if (a < 0) {
    double best = 0;
    for (uint32_t i = 0; i < real_count_; ++i) {
      const vimo_lyrpan_v1_Speaker_t& s = table_[i];
      if (s.z != v.z) continue;
      const double d = std::hypot(static_cast<double>(s.x) - v.x, static_cast<double>(s.y) - v.y);
      if (a < 0 || d < best) {
        best = d;
        a = static_cast<int32_t>(i);
      }
    }
    b = a;
  }
  if (a >= 0) map_[index] = VirtualSpeaker{a, b, -1};
  ++virtual_count_;
  return true;
}

// Finds the real speakers that bracket v in x among those beyond it in depth. The nearest depth
// wins, and at equal depth the nearest x. One speaker exactly at v.x can serve as both a and b.
bool Panner::add_virtual_bracket_(const vimo_lyrpan_v1_Speaker_t& v, int32_t l, bool front) noexcept {
  int32_t a = -1;
  int32_t b = -1;
  auto beyond = [&](float y) { return front ? y > v.y : y < v.y; };
  auto nearer = [&](float y, float best) { return front ? y < best : y > best; };
  for (uint32_t i = 0; i < real_count_; ++i) {
    const vimo_lyrpan_v1_Speaker_t& s = table_[i];
    if (s.z != v.z || !beyond(s.y)) continue;
    if (s.x <= v.x) {
      if (a < 0 || nearer(s.y, table_[a].y) || (s.y == table_[a].y && s.x > table_[a].x)) a = static_cast<int32_t>(i);
    }
    if (s.x >= v.x) {
      if (b < 0 || nearer(s.y, table_[b].y) || (s.y == table_[b].y && s.x < table_[b].x)) b = static_cast<int32_t>(i);
    }
  }
  if (!append_(v, a, b)) return false;
  const int32_t index = static_cast<int32_t>(count_ - 1);
  // A missing neighbour is stored as the entry's own index, so redistribute_ can still look it up
  // in table_.
  map_[index] = VirtualSpeaker{a < 0 ? index : a, b < 0 ? index : b, l};
  ++virtual_count_;
  return true;
}

bool Panner::add_virtual_front(const vimo_lyrpan_v1_Speaker_t& v, int32_t l) noexcept {
  return add_virtual_bracket_(v, l, true);
}

bool Panner::add_virtual_back(const vimo_lyrpan_v1_Speaker_t& v, int32_t l) noexcept {
  return add_virtual_bracket_(v, l, false);
}

// Passes the gain of each virtual speaker on to the speakers in its map entry, following the
// source point. As the constructor fills map_, the targets are real speakers or the entry itself,
// so no entry alters the gain another one reads.
void Panner::redistribute_(float px, float py) noexcept {
  constexpr double kHalfPi = std::numbers::pi / 2;
  // Adds as power: 0.6 already there plus an amplitude of 0.8 gives 1.0. The sign of the amplitude
  // has no effect.
  auto add_power = [&](int32_t i, double amplitude) {
    gains_[i] = static_cast<float>(std::sqrt(static_cast<double>(gains_[i]) * gains_[i] + amplitude * amplitude));
  };
  for (const auto& [index, vs] : map_) {
    const double o = gains_[index];
    const vimo_lyrpan_v1_Speaker_t& sa = table_[vs.a];
    const vimo_lyrpan_v1_Speaker_t& sb = table_[vs.b];
    const bool has_l = vs.l >= 0 && static_cast<uint32_t>(vs.l) < count_;
    if (!has_l) {
      if (sa.y == sb.y) {
        // One neighbour (or two at one depth): the power is shared out.
        if (vs.a == vs.b) {
          add_power(vs.a, o);
        } else {
          add_power(vs.a, o * std::sqrt(0.5));
          add_power(vs.b, o * std::sqrt(0.5));
        }
        continue;
      }
      // Pans between the two depths with constant power. With a at 0.5, b at -0.5 and the point at
      // 0.25 the angle is 67.5 degrees, so a gets 0.924 of the gain and b 0.383. Equal depths were
      // handled above, so the divisor is not 0.
      const double a = (static_cast<double>(py) - sb.y) * kHalfPi / (static_cast<double>(sa.y) - sb.y);
      add_power(vs.a, o * std::sin(a));
      add_power(vs.b, o * std::cos(a));
      continue;
    }
    const vimo_lyrpan_v1_Speaker_t& sl = table_[vs.l];
    // The angle is 0 at the depth of l and 90 degrees at that of a. With l at 0, a at 1 and the
    // point at 1/3 it is 30 degrees: half the amplitude goes to the pair and 0.866 to l. Equal
    // depths leave all of it with l.
    const double a =
        sa.y == sl.y ? 0.0 : (static_cast<double>(py) - sl.y) * kHalfPi / (static_cast<double>(sa.y) - sl.y);
    double s = o * std::sin(a);
    const double c = o * std::cos(a);
    const double xl = sl.x;
    const double x = px;
    const double span = static_cast<double>(sa.x) - sb.x;
    // Position across the pair: 0 at b and 90 degrees at a. If both have the same x, 45 degrees
    // splits the power evenly.
    auto angle_b = [&](double from) { return span == 0 ? kHalfPi / 2 : (from - sb.x) * kHalfPi / span; };
    bool pair_gets = true;
    double b = angle_b(xl);
    // The point lies further inward than l. Once it has crossed the centre line the pair gets
    // nothing; up to there, the pair follows the point's own x instead of that of l. The next
    // branch mirrors this for the right side.
    if (xl < 0 && x > xl) {
      if (x > 0) {
        pair_gets = false;
      } else {
        // The root equals 1 / cos of an angle that grows from 0 at l towards 45 degrees at the
        // centre line. With l at -0.5 and the point at -0.25 it is 22.5 degrees, a factor of
        // 1.082. Exactly on the centre line it is not applied.
        if (x < 0) s *= std::sqrt(std::pow(std::tan((x - xl) * kHalfPi / (-2 * xl)), 2) + 1);
        b = angle_b(x);
      }
    } else if (xl > 0 && x < xl) {
      if (x < 0) {
        pair_gets = false;
      } else {
        if (x > 0) s *= std::sqrt(std::pow(std::tan((xl - x) * kHalfPi / (2 * xl)), 2) + 1);
        b = angle_b(x);
      }
    }
    if (pair_gets) {
      add_power(vs.a, s * std::sin(b));
      add_power(vs.b, s * std::cos(b));
    }
    add_power(vs.l, c);
  }
}

// Pans over the whole table, then redistributes, then applies the master gain. Redistribution has
// to come first because the master gain reaches only the first output_count() entries, and the
// shares must be on the same scale as the gains they join.
void Panner::refresh_() noexcept {
  if (!settings_.dirty) return;
  GainInputs in = settings_.inputs(table_, count_);
  in.v2 = true;
  in.partial = settings_.partial;
  for (uint32_t i = 0; i < count_; ++i) weights_[i] = trimmed_weight(table_[i], settings_.trims);
  normalised_gains(in, gains_);
  if (virtual_count_ > 0) {
    float px = 0;
    float py = 0;
    float pz = 0;
    // Asks again for the source point, so that with snapping on the virtual gains follow the
    // snapped position the panning used.
    source_point(in, &px, &py, &pz);
    redistribute_(px, py);
  }
  for (uint32_t i = 0; i < output_count(); ++i) gains_[i] *= settings_.master_gain;
  settings_.dirty = false;
}

// Returns the internal array, not a copy, so its contents change with the next refresh. Entries
// from output_count() on do not carry the master gain.
const float* Panner::table_gains() noexcept {
  refresh_();
  return gains_;
}

void Panner::get_gains(float* out) noexcept {
  refresh_();
  for (uint32_t i = 0; i < output_count(); ++i) out[i] = gains_[i];
}

// Makes the same checks in the same order as the v1 panner, but only output_count() outputs are
// needed, not one per table entry.
vimo_ReturnCode_t Panner::process(uint64_t n, const float* input, float** outputs) noexcept {
  if (n < ramp_delay_) return VIMO_FAIL(VIMO_RC_ERROR, "fewer frames than the ramp delay");
  if (n == 0) return VIMO_RC_OK;
  const uint32_t outs = output_count();
  if (input == nullptr || (outs > 0 && outputs == nullptr)) return VIMO_RC_NULLPTR;
  for (uint32_t i = 0; i < outs; ++i) {
    if (outputs[i] == nullptr) return VIMO_RC_NULLPTR;
  }
  refresh_();
  run_ramp(ramp_, outs, ramp_delay_, n, input, outputs, gains_);
  return VIMO_RC_OK;
}

// Empties the map and the counts together, since map_ holds indices into the table. The settings
// and ok_ stay as they are.
void Panner::clear() noexcept {
  map_.clear();
  count_ = 0;
  real_count_ = 0;
  virtual_count_ = 0;
}

}  // namespace v2
}  // namespace vimo::lyrpan
