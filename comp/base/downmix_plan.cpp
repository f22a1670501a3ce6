/*
 * Works out the ordered channel moves that fold a source layout into a target. plan_downmix
 * settles the cases that need no moves or cannot be served, and Planner does the rest on one
 * working mask that starts as the source. Its stages go from the bottom and top layers through
 * height and surrounds to the front, because a stage may move a channel into one that a later
 * stage folds further. A stage that returns false ends the run.
 */
#include "comp/base/downmix_plan.h"

#include "comp/base/layout_mask.h"

namespace vimo::layout {
namespace {

using namespace ch;

constexpr uint32_t bits(Ch a) { return 1u << a; }
constexpr uint32_t bits(Ch a, Ch b) { return (1u << a) | (1u << b); }

constexpr int32_t kCorners = 0, kTrio = 1, kFront = 2, kMid = 3;

// One planning run: the working mask and the plan it appends to.
class Planner {
 public:
  Planner(const DownmixOptions& o, DownmixPlan& plan, uint32_t source, uint32_t target)
      : o_(o), plan_(plan), w_(source), t_(target), centre_based_(!t(L, R) && t(C)) {}

  // For 5.1 to stereo, surround() moves Ls and Rs into L and R (slots 82, 83), lfe() splits LFE
  // (104, 105) and front() splits C (96, 97), leaving L and R. front() must stay last, since
  // earlier stages move channels into L, R, C or M whether or not the target has them.
  bool run() {
    const bool ok = bottom() && top() && height() && surround() && wide_and_centre_side() && lfe() && front();
    // Written on failure too, when it shows how far the steps got. It can differ from the target:
    // channels that nothing was moved into are absent.
    plan_.result_mask = w_;
    return ok;
  }

 private:
  bool w(Ch a) const { return (w_ & bits(a)) != 0; }
  bool w(Ch a, Ch b) const { return (w_ & bits(a, b)) == bits(a, b); }
  bool t(Ch a) const { return (t_ & bits(a)) != 0; }
  bool t(Ch a, Ch b) const { return (t_ & bits(a, b)) == bits(a, b); }

  // Appends the step and moves the source bit to the target; the first step
  // of a source clears it, the following ones find it cleared already.
  bool step(Ch from, Ch to, int32_t slot) {
    // A full plan is refused before anything is written, so the count and the working mask stay in
    // step.
    if (plan_.count == DownmixPlan::kCapacity) return false;
    plan_.steps[plan_.count++] = {from, to, slot};
    w_ = (w_ & ~bits(from)) | bits(to);
    return true;
  }
  bool pair(Ch a, Ch to_a, Ch b, Ch to_b, int32_t slot) { return step(a, to_a, slot) && step(b, to_b, slot + 1); }

  bool bottom() {
    if (t(BL, BR)) {
      if (w(BLs, BRs) && !t(BLs, BRs)) {
        if (!(t(Ls, Rs) ? pair(BLs, Ls, BRs, Rs, 54) : pair(BLs, BL, BRs, BR, 56))) return false;
      }
      if (w(BC) && !t(BC) && !(step(BC, BL, 59) && step(BC, BR, 60))) return false;
      return true;
    }
    if (w(BLs, BRs) && !pair(BLs, Ls, BRs, Rs, 54)) return false;
    if (w(BC) && !step(BC, C, 58)) return false;
    if (w(BL, BR) && !pair(BL, L, BR, R, 61)) return false;
    return true;
  }

  bool top() {
    if (w(TL, TR) && !t(TL, TR)) {
      if (!t(HL, HR)) {
        const int32_t mode = o_.stereo_top_to_lower;
        if (mode == kCorners && t(Ls, Rs)) {
          if (!(pair(TL, L, TR, R, 8) && pair(TL, Ls, TR, Rs, 10))) return false;
        } else if (mode == kCorners || mode == kFront) {
          if (!pair(TL, L, TR, R, 12)) return false;
        } else {
          return false;
        }
      } else {
        const int32_t mode = o_.stereo_top_to_height;
        // Mid without a T in the target is handled like corners: it splits over HL/HR and HLs/HRs,
        // or goes to HL/HR alone when the target has no HLs/HRs. Trio is refused for a stereo top.
        const bool corners_or_mid = mode == kCorners || mode == kMid;
        if (mode == kMid && t(T)) {
          if (!pair(TL, T, TR, T, 0)) return false;
        } else if (mode == kFront || (corners_or_mid && !t(HLs, HRs))) {
          if (!pair(TL, HL, TR, HR, 6)) return false;
        } else if (corners_or_mid) {
          if (!(pair(TL, HL, TR, HR, 2) && pair(TL, HLs, TR, HRs, 4))) return false;
        } else {
          return false;
        }
      }
    }
    if (!w(T) || t(T)) return true;
    if (t(TL, TR)) return step(T, TL, 14) && step(T, TR, 15);
    if (!t(HL, HR)) {
      // The mode is not consulted when the layer has no surrounds to spread T over. A C that the
      // target lacks is folded later by front().
      if (!t(Ls, Rs)) return step(T, C, 24);
      return mono_top(o_.mono_top_to_lower, C, L, R, Ls, Rs, 24);
    }
    // An HC that the target lacks is split into HL and HR at the end of height().
    if (!t(HLs, HRs)) return step(T, HC, 16);
    return mono_top(o_.mono_top_to_height, HC, HL, HR, HLs, HRs, 16);
  }

  // T into one layer: the centre (slot `base`), the trio of centre and
  // surrounds (base + 1 to 3) or the four corners (base + 4 to 7). Trio
  // falls back to the corners when the layer has no centre.
  bool mono_top(int32_t mode, Ch centre, Ch left, Ch right, Ch left_surround, Ch right_surround, int32_t base) {
    // With base 24 the corners take slots 28 to 31, with base 16 slots 20 to 23. The first step
    // clears T from the working mask, and the others are appended all the same.
    if (mode == kCorners || (mode == kTrio && !t(centre)))
      return step(T, left, base + 4) && step(T, right, base + 5) && step(T, left_surround, base + 6) &&
             step(T, right_surround, base + 7);
    if (mode == kTrio)
      return step(T, centre, base + 1) && step(T, left_surround, base + 2) && step(T, right_surround, base + 3);
    if (mode == kFront) return step(T, centre, base);
    return false;
  }

  bool height_surround_to_lower() {
    // Any value but 1 means Ls/Rs, so an unknown option does not fail here.
    return o_.height_surround_lower == 1 ? pair(HLs, Lb, HRs, Rb, 45) : pair(HLs, Ls, HRs, Rs, 43);
  }

  bool height() {
    if (!t(HL, HR)) {
      // A target with other height channels but no HL/HR is refused, even when the source has no
      // height channels.
      if ((t_ & (bits(HC) | bits(HLs, HRs) | bits(HLb, HRb) | bits(HCs))) != 0) return false;
      if (w(HLb, HRb) && !pair(HLb, Lb, HRb, Rb, 38)) return false;
      if (w(HCs) && !step(HCs, Cs, 40)) return false;
      if (w(HLs, HRs) && !height_surround_to_lower()) return false;
      if (w(HC) && !step(HC, C, 51)) return false;
      if (w(HL, HR) && !pair(HL, L, HR, R, 52)) return false;
      return true;
    }
    if (t(HLs, HRs) && !t(HCs)) {
      // HCs goes through HLb/HRb, so this line must precede the next, which folds them on into
      // HLs/HRs if the target lacks them. HCs alone then gives slots 41, 42, 36, 37.
      if (w(HCs) && !(step(HCs, HLb, 41) && step(HCs, HRb, 42))) return false;
      if (w(HLb, HRb) && !t(HLb, HRb) && !pair(HLb, HLs, HRb, HRs, 36)) return false;
    } else if (t(HLs, HRs)) {
      if (w(HLb, HRb) && !t(HLb, HRb) && !(pair(HLb, HLs, HRb, HRs, 32) && pair(HLb, HCs, HRb, HCs, 34))) return false;
    } else {
      bool within;
      // The option counts only when the target has Ls/Rs to fold down to. It is then checked
      // whatever the source holds, so a value other than 0 or 1 fails the plan.
      if (!t(Ls, Rs) || o_.height_surround_fold == 1)
        within = true;
      else if (o_.height_surround_fold == 0)
        within = false;
      else
        return false;
      if (within) {
        // The order makes a cascade: HCs into HLb/HRb, those into HLs/HRs, and those into HL/HR,
        // each line picking up what the one before has set.
        if (w(HCs) && !t(HCs) && !(step(HCs, HLb, 41) && step(HCs, HRb, 42))) return false;
        if (w(HLb, HRb) && !t(HLb, HRb) && !pair(HLb, HLs, HRb, HRs, 36)) return false;
        if (w(HLs, HRs) && !pair(HLs, HL, HRs, HR, 47)) return false;
      } else {
        if (w(HCs) && !t(HCs) && !step(HCs, Cs, 40)) return false;
        if (w(HLb, HRb) && !t(HLb, HRb) && !pair(HLb, Lb, HRb, Rb, 38)) return false;
        if (w(HLs, HRs) && !height_surround_to_lower()) return false;
      }
    }
    if (w(HC) && !t(HC) && !(step(HC, HL, 49) && step(HC, HR, 50))) return false;
    return true;
  }

  // Cs into Lb/Rb, then Lb/Rb into Ls/Rs, for targets with Ls/Rs or HL/HR
  // but without Cs.
  bool centre_side_into_back() {
    // Must come before the Lb/Rb test: for a target with Ls/Rs alone, Cs gives slots 77, 78 and
    // then 69, 70.
    if (w(Cs) && !(step(Cs, Lb, 77) && step(Cs, Rb, 78))) return false;
    if (w(Lb, Rb) && !t(Lb, Rb) && !pair(Lb, Ls, Rb, Rs, 69)) return false;
    return true;
  }

  bool surround() {
    if (t(Cs) && !t(Ls, Rs)) {
      if (w(Lb, Rb) && !t(Lb, Rb) && !pair(Lb, Ls, Rb, Rs, 69)) return false;
      // Also takes the Ls/Rs that the line above has just filled from Lb/Rb.
      if (w(Ls, Rs) && !(step(Ls, Cs, 88) && step(Rs, Cs, 89))) return false;
      return true;
    }
    if (t(Cs)) {
      if (w(Lb, Rb) && !t(Lb, Rb) && !(pair(Lb, Ls, Rb, Rs, 71) && pair(Lb, Cs, Rb, Cs, 73))) return false;
      return true;
    }
    if (t(Ls, Rs)) return centre_side_into_back();
    if (t(HL, HR)) {
      if (!centre_side_into_back()) return false;
      // With no ear-level surrounds in the target, Ls/Rs are shared between the front pair and the
      // height pair.
      if (w(Ls, Rs) && !(pair(Ls, L, Rs, R, 84) && pair(Ls, HL, Rs, HR, 86))) return false;
      return true;
    }
    if (w(Lb, Rb) && !t(Lb, Rb) && !pair(Lb, L, Rb, R, 75)) return false;
    if (w(Cs)) {
      const bool ok = t(L, R) ? step(Cs, L, 79) && step(Cs, R, 80) : step(Cs, centre_based_ ? C : M, 81);
      if (!ok) return false;
    }
    if (w(Ls, Rs) && !pair(Ls, L, Rs, R, 82)) return false;
    return true;
  }

  bool wide_and_centre_side() {
    if (w(Lw, Rw) && !t(Lw, Rw)) {
      const bool ok = t(Ls, Rs) ? pair(Lw, L, Rw, R, 65) && pair(Lw, Ls, Rw, Rs, 67) : pair(Lw, L, Rw, R, 63);
      if (!ok) return false;
    }
    if (w(LC, RC) && !t(LC, RC)) {
      // The centre gets a share only when the target has both C and L/R; otherwise all goes to
      // L/R, which front() folds on if the target lacks them.
      const bool ok = t(C) && t(L, R) ? pair(LC, L, RC, R, 92) && pair(LC, C, RC, C, 94) : pair(LC, L, RC, R, 90);
      if (!ok) return false;
    }
    return true;
  }

  bool lfe() {
    if (!t(L, R)) {
      const Ch x = centre_based_ ? C : M;
      if (w(LFE2) && !t(LFE2) && !step(LFE2, x, 109)) return false;
      if (w(LFE) && !t(LFE) && !step(LFE, x, 110)) return false;
      return true;
    }
    // LFE2 goes first; once it is folded, LFE is folded like in a layout
    // that never had LFE2. A target with LFE2 keeps both.
    if (w(LFE2) && !t(LFE2)) {
      const bool ok = t(LFE) ? step(LFE2, LFE, 106) : step(LFE2, L, 107) && step(LFE2, R, 108);
      if (!ok) return false;
    }
    // LFE2 is still set here only when the target has it, and LFE then stays in the result even if
    // the target lacks it.
    if (!w(LFE2) && w(LFE) && !t(LFE) && !(step(LFE, L, 104) && step(LFE, R, 105))) return false;
    return true;
  }

  bool front() {
    // plan_downmix has made sure of L/R, C or M, so a target with neither L/R nor C has M.
    if (!t(L, R) && !centre_based_) {
      if (w(L, R) && !(step(L, M, 102) && step(R, M, 103))) return false;
      if (w(C) && !t(C) && !step(C, M, 98)) return false;
      return true;
    }
    if (!t(L, R)) {
      // The same slots as for L and R into M; only the destination differs.
      if (w(L, R) && !(step(L, C, 102) && step(R, C, 103))) return false;
      if (w(M) && !t(M) && !step(M, C, 101)) return false;
      return true;
    }
    if (!t(C)) {
      if (w(C) && !(step(C, L, 96) && step(C, R, 97))) return false;
      if (w(M) && !t(M) && !(step(M, L, 99) && step(M, R, 100))) return false;
      return true;
    }
    if (w(M) && !t(M) && !step(M, C, 101)) return false;
    return true;
  }

  const DownmixOptions& o_;
  DownmixPlan& plan_;
  uint32_t w_;
  // Must stay declared before centre_based_, whose initializer reads it through t(); members are
  // initialized in declaration order.
  const uint32_t t_;
  const bool centre_based_;
};

}  // namespace

bool plan_downmix(const DownmixOptions& options, DownmixPlan& plan, uint32_t source, uint32_t target) {
  // The stages test and move left and right together, so a lone half of a pair would be passed
  // over. The plan is left untouched on this refusal.
  if (!is_pair_complete(source) || !is_pair_complete(target)) return false;
  plan = DownmixPlan{};
  plan.source_mask = source;
  if (source == 0 || target == 0) return true;
  // Each source channel exists in the target, so there is nothing to fold: stereo into 5.1 gives
  // no steps and a result of just L and R.
  if ((source & ~target) == 0) {
    plan.result_mask = source;
    return true;
  }
  // Everything folded down ends in L/R, C or M. Without one of these the plan is refused, by now
  // already reset and holding the source mask.
  const bool has_front = (target & bits(L, R)) == bits(L, R) || (target & (bits(C) | bits(M))) != 0;
  if (!has_front) return false;
  return Planner(options, plan, source, target).run();
}

}  // namespace vimo::layout
