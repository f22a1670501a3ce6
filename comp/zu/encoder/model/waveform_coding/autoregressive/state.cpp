/*
 * Implements the sorted stream-to-depth list, the copying and resetting of a search state, and the
 * rate-to-order formula. Lookups in the list share one binary search, which relies on insertion
 * keeping the keys sorted and unique. Copying and resetting a state both aim to keep list storage
 * alive between units.
 */
#include "comp/zu/encoder/model/waveform_coding/autoregressive/state.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <stdexcept>

namespace vimo::zu::encoder::model::waveform_coding::details::autoregressive {

namespace {
bool key_before(const StreamBitDepths::value_type& item, uint64_t key) { return item.first < key; }
}  // namespace

// The search yields the insertion point too: with keys 2 and 7 held, 5 goes in before 7. A later
// insertion may move the storage, so the returned reference must not be kept across one.
uint32_t& StreamBitDepths::operator[](uint64_t key) {
  const auto at = std::lower_bound(items_.begin(), items_.end(), key, key_before);
  if (at != items_.end() && at->first == key) return at->second;
  return items_.insert(at, value_type{key, 0})->second;
}

StreamBitDepths::iterator StreamBitDepths::find(uint64_t key) {
  const auto at = std::lower_bound(items_.begin(), items_.end(), key, key_before);
  return at != items_.end() && at->first == key ? at : items_.end();
}

StreamBitDepths::const_iterator StreamBitDepths::find(uint64_t key) const {
  const auto at = std::lower_bound(items_.begin(), items_.end(), key, key_before);
  return at != items_.end() && at->first == key ? at : items_.end();
}

const uint32_t& StreamBitDepths::at(uint64_t key) const {
  const auto found = find(key);
  if (found == items_.end()) throw std::out_of_range("no bit depth for the stream");
  return found->second;
}

// Another IState type is refused before anything changes. When an allocation fails, base has
// already been copied, so a false result does not mean the old state is intact.
bool State::assign_from(const IState& other) {
  const auto* same = dynamic_cast<const State*>(&other);
  if (same == nullptr) return false;
  base = same->base;
  // The same streams (the usual case): each list copies into its own
  // storage; copying the map would build every list anew.
  const bool same_keys = values.size() == same->values.size() &&
                         std::equal(values.begin(), values.end(), same->values.begin(),
                                    [](const auto& a, const auto& b) { return a.first == b.first; });
  try {
    if (same_keys) {
      auto to = values.begin();
      // Walking both maps in step is valid only because their keys were just found equal.
      for (const auto& [stream, list] : same->values) (to++)->second.assign(list.begin(), list.end());
    } else {
      values = same->values;
    }
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

// The map keys stay, so a later assign_from between states of the same streams can still copy list
// by list.
bool State::restart() {
  base = 0;
  for (auto& [stream, list] : values) list.clear();
  return true;
}

void State::parameters(std::vector<uint64_t>& out) const {
  out.clear();
  for (const auto& [stream, list] : values) out.insert(out.end(), list.begin(), list.end());
}

// 44100 gives ceil(-0.4875) = 0, hence order 6; 88200 gives ceil(5.025) = 6, hence 12. The negated
// comparison also sends NaN to 0, and the cap at 16 is applied before the cast, so the converted
// value always fits.
uint32_t prediction_order(double sample_rate) {
  const double extra = std::ceil((sample_rate - 48000.0) * 6.0 / 48000.0);
  if (!(extra > -6.0)) return 0;
  return static_cast<uint32_t>(std::min(16.0, 6.0 + extra));
}

}  // namespace vimo::zu::encoder::model::waveform_coding::details::autoregressive
