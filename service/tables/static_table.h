#pragma once

#include <cstddef>

// A constant table that is built once and then read from any thread without locks.
//
// The handle itself is constant-initialised (it only holds the address of the
// function that owns the table), so code that runs during static initialisation of
// another unit -- the server object, model defaults -- can read a table without
// depending on the order in which units are initialised: the first reader builds
// the table (thread-safe function-local static) and every later read is a plain
// load. The handle offers the read-only side of the table's interface only.
template <class Table>
class StaticTable {
 public:
  using table_type = Table;
  using Instance = const Table& (*)();

  constexpr explicit StaticTable(Instance instance) : instance_(instance) {}

  const Table& get() const { return instance_(); }
  operator const Table&() const { return instance_(); }  // NOLINT: reads like the table itself
  const Table& operator*() const { return instance_(); }
  const Table* operator->() const { return &instance_(); }

  auto begin() const { return get().begin(); }
  auto end() const { return get().end(); }
  std::size_t size() const { return get().size(); }
  bool empty() const { return get().empty(); }

  template <class Key>
  auto find(const Key& key) const {
    return get().find(key);
  }
  template <class Key>
  bool contains(const Key& key) const {
    return get().find(key) != get().end();
  }

 private:
  Instance instance_;
};
