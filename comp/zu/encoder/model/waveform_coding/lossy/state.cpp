/*
 * Copies, empties and lists the decisions of an attempt, and measures how far quantised spectra
 * reach. Copying reports a failed allocation as null or false instead of letting std::bad_alloc
 * escape.
 */
#include "comp/zu/encoder/model/waveform_coding/lossy/state.h"

#include <algorithm>
#include <new>

namespace vimo::zu::encoder::model::waveform_coding::lossy {

std::unique_ptr<IState> State::clone() const {
  try {
    auto copy = std::make_unique<State>();
    copy->signal = signal;
    copy->groups = groups;
    return copy;
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

bool State::assign_from(const IState& other) {
  const auto* same = dynamic_cast<const State*>(&other);
  if (same == nullptr) return false;
  signal = same->signal;
  try {
    groups = same->groups;
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

bool State::restart() {
  signal = 0.0;
  for (auto& frames : groups) {
    for (ScaleFactorTable& t : frames) {
      t.rows = 0;
      t.columns = 0;
      t.data.clear();
    }
  }
  return true;
}

void State::parameters(std::vector<uint64_t>& out) const {
  out.clear();
  for (const auto& frames : groups) {
    for (const ScaleFactorTable& t : frames) {
      // The smaller count keeps the read inside the values held; a restarted table is 0 x 0 and
      // adds nothing.
      const uint64_t n = std::min<uint64_t>(t.rows * t.columns, t.data.size());
      for (uint64_t k = 0; k < n; ++k) out.push_back(uint64_t{t.data[k]});
    }
  }
}

uint64_t coded_line_count(std::span<const pdu::generation::pwc::Matrix<int32_t>> spectra) {
  uint64_t best = 0;
  for (const auto& m : spectra) {
    if (m.columns == 0 || !m.holds_shape()) continue;
    for (uint64_t r = 0; r < m.rows; ++r) {
      const int32_t* row = m.data.data() + r * m.columns;
      // The scan stops at best, so a row can only raise it: with 8 columns and best at 5 it tests
      // elements 7, 6 and 5 and leaves the rest.
      for (uint64_t n = m.columns; n > best; --n) {
        if (row[n - 1] != 0) {
          best = n;
          break;
        }
      }
    }
  }
  return best;
}

}  // namespace vimo::zu::encoder::model::waveform_coding::lossy
