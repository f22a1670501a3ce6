#include "comp/zu/decoder/table_store.h"

#include <utility>

#include "core/std/debug_check.h"

namespace vimo::zu::decoder {

namespace {

// Builds the table in `slot` when it is empty; a table that fails to fill
// is dropped with its block, leaving the slot empty.
template <typename T>
vimo_ReturnCode_t fill(SharedPtr<T>& slot, const memory::Manager& manager) {
  if (slot) return VIMO_RC_OK;
  SharedPtr<T> table = v1::make_table_block<T>(manager);
  if (!table) return VIMO_FAIL(VIMO_RC_ERROR, "decoder table not made");
  VIMO_RETURN_IF_ERROR(table->initialize(manager));
  slot = std::move(table);
  return VIMO_RC_OK;
}

}  // namespace

vimo_ReturnCode_t v1::TableStore::initialize(const memory::Manager& manager) {
  VIMO_RETURN_IF_ERROR(fill(lossy, manager));
  VIMO_RETURN_IF_ERROR(fill(pxc, manager));
  return fill(transition, manager);
}

vimo_ReturnCode_t TableStore::initialize(const memory::Manager& manager) {
  VIMO_RETURN_IF_ERROR(fill(lossy, manager));
  return fill(pxc, manager);
}

SharedPtr<TableStore> TableStore::obtain(SharedPtr<TableStore> given, const memory::Manager& manager) {
  if (given) return given;
  return v1::make_table_block<TableStore>(manager);
}

}  // namespace vimo::zu::decoder
