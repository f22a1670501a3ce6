#pragma once
// A channel-bed configuration that owns its arrays: the value, the pool its
// manager comes from, and that manager. Copies are deep and share nothing
// with their source.
//
// A copy that fails part-way (no memory, a downmix whose tag names no
// alternative) leaves the all-zero value and says so through copy_failed():
// an empty bed is a valid-looking value, and a caller that passed it on
// unchecked would serialise a bed without channels.

#include <optional>
#include <string_view>

#include "comp/base/zu/schema_types.h"
#include "core/io/naft/writer.h"
#include "core/std/managed.h"
#include "core/std/memory_handle.h"
#include "core/std/memory_pool.h"

namespace vimo::memory {

template <>
class Managed<vimo_zu_schema_BedConfigChannels_t> {
 public:
  using Value = vimo_zu_schema_BedConfigChannels_t;

  Managed();
  explicit Managed(const Value& value);
  Managed(const Managed& other);
  Managed& operator=(const Value& value);
  Managed& operator=(const Managed& other);
  Managed(Managed&& other) noexcept;
  Managed& operator=(Managed&& other) noexcept;
  ~Managed() = default;

  // The all-zero value over a fresh manager from the own pool (the old
  // arrays go back to the pool); clears copy_failed.
  void reset();
  // The last copy into this wrapper failed and left the all-zero value.
  [[nodiscard]] bool copy_failed() const { return copy_failed_; }

  // Node "zu.BedConfigChannels": "name" when given, then the value.
  void describe(naft::Scope& parent, std::optional<std::string_view> name = std::nullopt) const;

  const Manager& manager() const { return manager_; }

  Value value{};

 private:
  void copy_from_(const Value& source);

  manager::pool::Pool pool_;
  Manager manager_;  // after the pool: released first
  bool copy_failed_ = false;
};

}  // namespace vimo::memory
