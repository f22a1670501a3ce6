#pragma once
// What one encoding of a unit leaves behind (its PDUs, its accounted bits and
// the result-table entries of its PDU writers), and the unit's set of the
// current and the best encoding with the unit's keyed store.

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <utility>
#include <vector>

#include "comp/zu/encoder/account_list.h"
#include "comp/zu/encoder/pdu/interface.h"

namespace vimo::zu::encoder {

struct Solution {
  std::vector<std::shared_ptr<pdu::Interface>> pdus;
  uint64_t bits = 0;
  AccountList accounts;

  void set_bits(uint64_t value, AccountList list) {
    bits = value;
    accounts.assign(std::move(list));
  }
};

class SolutionSet {
 public:
  SolutionSet() = default;
  // The waveform-coding state of the unit, shared with its model.
  explicit SolutionSet(std::shared_ptr<void> state) : state_(std::move(state)) {}

  Solution& current() { return current_; }
  Solution& best() { return best_; }
  const Solution& best() const { return best_; }
  // The current encoding becomes the best one (a copy: the next encoding
  // starts from the current one).
  void keep_best() {
    best_.pdus = current_.pdus;
    best_.bits = current_.bits;
    best_.accounts.clear();
    best_.accounts.append(current_.accounts);
  }
  std::unordered_map<uint64_t, std::shared_ptr<void>>& store() { return store_; }
  const std::shared_ptr<void>& state() const { return state_; }

 private:
  std::shared_ptr<void> state_;
  Solution current_;
  Solution best_;
  std::unordered_map<uint64_t, std::shared_ptr<void>> store_;
};

}  // namespace vimo::zu::encoder
