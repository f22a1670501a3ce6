/*
 * Gives a channel-bed value copy, move and reset semantics by pairing it with a manager drawn from
 * its own pool. Each copying constructor and assignment ends in one routine, which builds the copy
 * in a fresh block before the old one is given up. Moves hand over value, pool and manager
 * together, because the value's arrays live in that manager's memory.
 */
#include "comp/zu/schema/managed_bed_channels.h"

#include <utility>

#include "comp/zu/schema/config_copy.h"
#include "comp/zu/schema/printers.h"

namespace vimo::memory {

using Bed = Managed<vimo_zu_schema_BedConfigChannels_t>;

Bed::Managed() : manager_(pool_.acquire()) {}

Bed::Managed(const Value& value) : manager_(pool_.acquire()) { copy_from_(value); }

Bed::Managed(const Managed& other) : Managed(other.value) {}

Bed& Bed::operator=(const Value& value) {
  copy_from_(value);
  return *this;
}

Bed& Bed::operator=(const Managed& other) {
  if (this != &other) copy_from_(other.value);
  return *this;
}

Bed::Managed(Managed&& other) noexcept
    : value(std::exchange(other.value, Value{})),
      pool_(std::move(other.pool_)),
      manager_(std::move(other.manager_)),
      copy_failed_(std::exchange(other.copy_failed_, false)) {}

Bed& Bed::operator=(Managed&& other) noexcept {
  if (this != &other) {
    value = std::exchange(other.value, Value{});
    // The old manager is let go while its own pool is still in place, the same order that
    // destruction follows.
    manager_ = Manager();
    pool_ = std::move(other.pool_);
    manager_ = std::move(other.manager_);
    copy_failed_ = std::exchange(other.copy_failed_, false);
  }
  return *this;
}

void Bed::reset() {
  value = Value{};
  pool_.assign_from(manager_);
  copy_failed_ = false;
}

void Bed::copy_from_(const Value& source) {
  // The copy goes into a fresh block first: the source may be this
  // wrapper's own value, whose arrays the old block holds until the end.
  Manager fresh = pool_.acquire();
  Value copy{};
  const bool ok = zu::schema::copy_bed_channels(copy, source, fresh);
  // From here `fresh` holds the old block and releases it on return, after the source has been
  // read.
  std::swap(manager_, fresh);
  value = ok ? copy : Value{};
  if (!ok) pool_.assign_from(manager_);  // drop the partial copy
  copy_failed_ = !ok;
}

void Bed::describe(naft::Scope& parent, std::optional<std::string_view> name) const {
  naft::Scope node = parent.open_member("zu.BedConfigChannels", true);
  if (name) node.write_key_value("name", *name, false, nullptr);
  (void)zu::schema::print_BedConfigChannels(node, &value, naft::PrintOptions{});
}

}  // namespace vimo::memory
