#pragma once
// The encoder's object stores: hash maps from a 64-bit key (store_keys.h) to
// a shared object of any type, the type fixed by the key's name. One type
// serves the store that lives as long as the encoder and the store of one
// unit's search. Find-or-create runs under the store's lock, so that the
// threads of one encode can share the encoder's store; the plain map
// operations are for one thread at a time.
//
// A unit's store is emptied between units. Objects that nobody else holds
// are then kept aside under their key, and the next unit's find-or-create
// or reuse of that key takes them back with their storage, so that a
// steady encode allocates nothing per unit.

#include <cstdint>
#include <memory>
#include <mutex>
#include <new>
#include <unordered_map>
#include <utility>

#include "comp/zu/store_keys.h"

namespace vimo::zu {

class KeyedStore {
 public:
  using Map = std::unordered_map<uint64_t, std::shared_ptr<void>>;
  using iterator = Map::iterator;
  using const_iterator = Map::const_iterator;

  KeyedStore() = default;
  KeyedStore(const KeyedStore&) = delete;
  KeyedStore& operator=(const KeyedStore&) = delete;
  // The lock is not moved: nobody may hold it while the store moves.
  KeyedStore(KeyedStore&& other) noexcept : entries_(std::move(other.entries_)), spare_(std::move(other.spare_)) {}
  KeyedStore& operator=(KeyedStore&& other) noexcept {
    entries_ = std::move(other.entries_);
    spare_ = std::move(other.spare_);
    return *this;
  }

  // The entry under key, made empty when absent. An empty entry counts as
  // absent to every reader.
  std::shared_ptr<void>& operator[](uint64_t key) { return entries_[key]; }
  std::shared_ptr<void>& at(uint64_t key) { return entries_.at(key); }
  const std::shared_ptr<void>& at(uint64_t key) const { return entries_.at(key); }
  iterator find(uint64_t key) { return entries_.find(key); }
  const_iterator find(uint64_t key) const { return entries_.find(key); }
  iterator begin() { return entries_.begin(); }
  iterator end() { return entries_.end(); }
  const_iterator begin() const { return entries_.begin(); }
  const_iterator end() const { return entries_.end(); }
  size_t erase(uint64_t key) { return entries_.erase(key); }
  size_t count(uint64_t key) const { return entries_.count(key); }
  bool empty() const { return entries_.empty(); }
  size_t size() const { return entries_.size(); }
  // Removes every entry; objects kept aside for reuse stay there.
  void clear() { entries_.clear(); }

  // The object under key; when the entry is empty, `make()` (a
  // shared_ptr<X>, null on failure) makes one and it is stored. Null when
  // nothing could be made. Runs under the store's lock; a stored object is
  // never replaced.
  template <typename X, typename Make>
  X* find_or_create(uint64_t key, Make make) {
    auto none = [](X&) {};
    return find_or_create_<X, false>(key, make, none);
  }
  // The same, but the object kept aside under the key (nobody else holding
  // it) is taken back first, after `renew(X&)` has made it as new.
  template <typename X, typename Make, typename Renew>
  X* find_or_create(uint64_t key, Make make, Renew renew) {
    return find_or_create_<X, true>(key, make, renew);
  }

  // The entry under key for the caller to fill completely: the object there
  // when nobody else holds it, else the one kept aside under the key when
  // nobody holds that, else a new one. Old contents remain until
  // overwritten, storage included. Every key holds one type.
  template <typename X>
  X& reuse(uint64_t key) {
    std::shared_ptr<void>& slot = entries_[key];
    if (slot == nullptr || slot.use_count() != 1) {
      std::shared_ptr<void>& spare = spare_[key];
      if (spare != nullptr && spare.use_count() == 1) {
        slot = std::move(spare);
      } else {
        slot = std::make_shared<X>();
      }
    }
    return *static_cast<X*>(slot.get());
  }

  // Empties every entry but keeps the keys: the next unit, which mostly uses
  // the same keys, finds its places without allocating them. Objects of
  // keys that `reuse` or a renewing find-or-create filled, and that nobody
  // else holds, are kept aside for the next unit.
  void release() {
    for (auto& entry : entries_) {
      if (entry.second == nullptr) continue;
      const auto spare = entry.second.use_count() == 1 ? spare_.find(entry.first) : spare_.end();
      if (spare != spare_.end()) {
        spare->second = std::move(entry.second);
      } else {
        entry.second.reset();
      }
    }
  }

 private:
  template <typename X, bool kRenew, typename Make, typename Renew>
  X* find_or_create_(uint64_t key, Make& make, Renew& renew) {
    std::lock_guard lock(mutex_);
    try {
      std::shared_ptr<void>& slot = entries_[key];
      if (slot == nullptr) {
        std::shared_ptr<void>* spare = kRenew ? &spare_[key] : nullptr;
        if (spare != nullptr && *spare != nullptr && spare->use_count() == 1) {
          renew(*static_cast<X*>(spare->get()));
          slot = std::move(*spare);
        } else {
          std::shared_ptr<X> made = make();
          if (made == nullptr) return nullptr;
          slot = std::move(made);
        }
      }
      return static_cast<X*>(slot.get());
    } catch (const std::bad_alloc&) {
      return nullptr;
    }
  }

  Map entries_;
  // Objects of earlier units under the keys `reuse` and find-or-create fill.
  Map spare_;
  std::mutex mutex_;
};

// A key into one store; the accessors take one.
struct StoreKey {
  KeyedStore* store = nullptr;
  uint64_t key = 0;

  // Mixes one more 64-bit value into the key; chains.
  StoreKey& combine(uint64_t value) {
    key = hash_combine(key, value);
    return *this;
  }
};

}  // namespace vimo::zu
