#pragma once
// The decoder's holders of its shared constant tables. A decoder builds one
// store from its memory manager when the caller hands none in; every stage
// of that decoder, and any decoder the store is handed to, then reads the
// same table objects through counted handles.

#include "comp/zu/decoder/tables.h"
#include "core/std/managed_ctrl.h"
#include "core/std/memory_handle.h"
#include "core/std/return_code.h"
#include "core/std/shared_ptr.h"

namespace vimo::zu::decoder::v1 {

// An empty table of type T in a control block of its own, taken from
// `manager` (which the block keeps until it frees itself there); empty when
// the manager has no allocator or the allocation fails.
template <typename T>
SharedPtr<T> make_table_block(const memory::Manager& manager) {
  return make_managed<T>(manager);
}

// The lossy synthesis table, the pcc/poc table and the stream-switch
// transition table. Members are released in reverse order: the transition
// table first.
struct TableStore {
  SharedPtr<lossy::synthesizer::Table> lossy;
  SharedPtr<pxc::Table> pxc;
  SharedPtr<multi_mode::transition::Table> transition;

  // Creates and fills each member that is still empty, in member order. A
  // failure (1) drops only the table being built: the members filled before
  // it stay, and a later call builds just what is missing.
  vimo_ReturnCode_t initialize(const memory::Manager& manager);
};

}  // namespace vimo::zu::decoder::v1

namespace vimo::zu::decoder {

// The two tables a render context needs: lossy synthesis and pcc/poc.
// Released pcc/poc table first.
struct TableStore {
  SharedPtr<lossy::synthesizer::Table> lossy;
  SharedPtr<pxc::Table> pxc;

  // Fills what is still empty, in the order lossy, pcc/poc; as above on
  // failure.
  vimo_ReturnCode_t initialize(const memory::Manager& manager);

  // `given` when it is set; otherwise a new, empty store in a control block
  // from `manager`, which its render context fills (initialize) once a unit
  // brings an element that reads the tables: a lossless stream never builds
  // them (their sines, cosines and transform plans took a tenth of a short
  // stereo decode). Empty when the block cannot be had.
  static SharedPtr<TableStore> obtain(SharedPtr<TableStore> given, const memory::Manager& manager);
};

}  // namespace vimo::zu::decoder
