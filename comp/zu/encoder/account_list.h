#pragma once
// The result-table entries of one encoding: per key the state its producer
// exported and the result it recorded, so that the best encoding of every
// unit can be put back into the producers before the access unit is written.

#include <cstdint>
#include <list>
#include <memory>
#include <utility>

namespace vimo::zu::encoder {

struct AccountList {
  std::list<std::pair<uint64_t, std::shared_ptr<void>>> shared;
  std::list<std::pair<uint64_t, const void*>> results;

  // Copies of other's entries go to the end (references are shared).
  void append(const AccountList& other) {
    shared.insert(shared.end(), other.shared.begin(), other.shared.end());
    results.insert(results.end(), other.results.begin(), other.results.end());
  }
  // Takes the source's contents; this list's old contents are dropped.
  void assign(AccountList&& source) {
    clear();
    shared.swap(source.shared);
    results.swap(source.results);
  }
  void clear() {
    shared.clear();
    results.clear();
  }
  void clear_shared() { shared.clear(); }
  bool empty() const { return shared.empty() && results.empty(); }
};

}  // namespace vimo::zu::encoder
