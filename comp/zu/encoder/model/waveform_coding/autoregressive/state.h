#pragma once
// The pieces the autoregressive (time-domain linear prediction) coders share
// besides their model: the search state they compare, the bit-depth
// decision of a unit, the keys of the entries through which the unit's
// steps hand results to each other and from block to block, and the
// prediction order of a sample rate.

#include <cstdint>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "comp/zu/encoder/model/waveform_coding.h"
#include "comp/zu/store_keys.h"

namespace vimo::zu::encoder::model::waveform_coding::details::autoregressive {

// One solution's coding parameters: per stream index, one scale factor per
// subblock of the unit (all zero for the lossless coder).
class State final : public IState {
 public:
  uint64_t base = 0;
  std::map<uint64_t, std::vector<uint32_t>> values;

  std::unique_ptr<IState> clone() const override { return std::make_unique<State>(*this); }
  // Copies into the lists already held (a kept best reuses its storage).
  bool assign_from(const IState& other) override;
  // No base, every list emptied with its storage kept; lists of streams
  // the next unit lacks stay empty and add no parameters.
  bool restart() override;
  // Every stream's values in increasing stream index, widened to 64 bits.
  void parameters(std::vector<uint64_t>& out) const override;
};

// Stream key -> coded bit depth, in increasing key order. A sorted list
// rather than a tree: the entry is reused from unit to unit, and cleared it
// keeps its storage, so a steady encode allocates nothing for it.
class StreamBitDepths {
 public:
  using value_type = std::pair<uint64_t, uint32_t>;
  using iterator = std::vector<value_type>::iterator;
  using const_iterator = std::vector<value_type>::const_iterator;

  // The depth under key, inserted as 0 at its place when absent.
  uint32_t& operator[](uint64_t key);
  iterator find(uint64_t key);
  const_iterator find(uint64_t key) const;
  // Throws std::out_of_range when absent.
  const uint32_t& at(uint64_t key) const;

  iterator begin() { return items_.begin(); }
  iterator end() { return items_.end(); }
  const_iterator begin() const { return items_.begin(); }
  const_iterator end() const { return items_.end(); }
  uint64_t size() const { return items_.size(); }
  bool empty() const { return items_.empty(); }
  void clear() { items_.clear(); }

 private:
  std::vector<value_type> items_;
};

// How the streams of a unit are coded in width: mode 0 every stream at the
// signal's bit depth, mode 1 all at one reduced depth (`value`), mode 2 each
// its own.
struct Bitdepth {
  uint32_t mode = 0;
  uint32_t value = 0;
  StreamBitDepths bit_depths;
};

// min(16, 6 + ceil((rate - 48000) * 6 / 48000)); 0 for a rate whose order
// would not be positive.
uint32_t prediction_order(double sample_rate);
// The lowest order a unit is coded with: an order field of 0 is the
// readers' escape, so rates that would give less are refused at planning.
inline constexpr uint32_t kMinimumOrder = 2;

// Keys of the shared entries; stream, subblock and unit indices are 64-bit.
namespace keys {
inline uint64_t audio_delayer(uint64_t unit) { return store_key("krif_audio_delayer", unit); }
inline uint64_t reduced_bitdepth() { return store_key("krif_reduced_bitdepth"); }
inline uint64_t sasc_scg_plan(uint64_t bed, uint32_t variant) { return store_key("sasc_scg_plan", bed, variant); }
inline uint64_t icc_data(uint64_t subblock) { return store_key("krif_icc_data", subblock); }
inline uint64_t coefficients(uint64_t stream, uint64_t subblock) {
  return store_key("krif_coefficients", stream, subblock);
}
inline uint64_t prediction_gain(uint64_t stream, uint64_t subblock) {
  return store_key("krif_prediction_gain", stream, subblock);
}
inline uint64_t unquantized_prediction_gain(uint64_t stream, uint64_t subblock) {
  return store_key("krif_unquantized_prediction_gain", stream, subblock);
}
inline uint64_t encoder(uint64_t unit, uint64_t stream) { return store_key("krif_encoder", unit, stream); }
inline uint64_t encoder_state(uint64_t stream) { return store_key("krif_encoder_state", stream); }
inline uint64_t encoder_state_previous_block(uint64_t unit, uint64_t stream) {
  return store_key("krif_encoder_state_previous_block", unit, stream);
}
}  // namespace keys

}  // namespace vimo::zu::encoder::model::waveform_coding::details::autoregressive
