#pragma once

// Holder of one engine component instance made through the component's
// published function table, in memory from the holder's own heap manager.
// Stateful tasks keep their compressor, renderer or decoder in one.

#include <cstdint>
#include <type_traits>

#include "comp/api/registry.h"
#include "core/std/debug_check.h"
#include "core/std/memory_handle.h"
#include "core/std/return_code.h"

namespace vimo::api {

// Table is a descriptor type whose first member is vimo_api_Descriptor_t.
template <class Table>
class Instance {
 public:
  Instance() : manager_(memory::Manager::heap()) {}
  ~Instance() {
    destruct();
    manager_.deallocate(data_);
  }
  Instance(const Instance&) = delete;
  Instance& operator=(const Instance&) = delete;

  // Makes a new instance from the static parameters, destructing a held one
  // first. `validate` (when given) checks the parameters against the table
  // before anything is sized; its non-zero code is returned. 1 for a null
  // table (the holder is then empty), a missing size or construct operation,
  // size 0, refused memory or a failed construction. A large enough block is
  // reused.
  template <class Validate>
  vimo_ReturnCode_t create(const Table* table, const void* static_parameters, Validate&& validate) {
    destruct();
    table_ = table;
    if (table_ == nullptr) return VIMO_FAIL(VIMO_RC_ERROR, "no function table for the instance");
    if (const vimo_ReturnCode_t rc = validate(*table_); rc != VIMO_RC_OK) return rc;
    const vimo_api_Descriptor_t& d = header();
    if (d.instance_size == nullptr || d.construct == nullptr)
      return VIMO_FAIL(VIMO_RC_ERROR, "a table without instance_size or construct");
    const uint64_t size = d.instance_size(static_parameters);
    if (size == 0) return VIMO_FAIL(VIMO_RC_ERROR, "an instance size of 0 for the parameters");
    if (capacity_ < size) {
      const uint64_t rounded = (size + 7) / 8 * 8;  // 64-bit: no wrap for the largest 32-bit size
      if (rounded > UINT32_MAX) return VIMO_FAIL(VIMO_RC_ERROR, "an instance larger than 32 bits can size");
      void* fresh = manager_.allocate(rounded, 8);
      if (fresh == nullptr) return VIMO_FAIL(VIMO_RC_ERROR, "no memory for the instance");
      manager_.deallocate(data_);
      data_ = fresh;
      capacity_ = static_cast<uint32_t>(rounded);
    }
    instance_ = d.construct(data_, static_parameters);
    return instance_ != nullptr ? VIMO_RC_OK : VIMO_RC_ERROR;
  }
  vimo_ReturnCode_t create(const Table* table, const void* static_parameters) {
    return create(table, static_parameters, [](const Table&) { return VIMO_RC_OK; });
  }

  // Destructs the held instance (the memory stays for the next one).
  void destruct() {
    if (table_ != nullptr && instance_ != nullptr && header().destruct != nullptr) header().destruct(instance_);
    instance_ = nullptr;
  }

  [[nodiscard]] bool has_instance() const { return table_ != nullptr && instance_ != nullptr; }
  const Table* table() const { return table_; }
  void* instance() const { return instance_; }
  uint32_t capacity() const { return capacity_; }

 private:
  const vimo_api_Descriptor_t& header() const { return *reinterpret_cast<const vimo_api_Descriptor_t*>(table_); }

  const Table* table_ = nullptr;
  void* instance_ = nullptr;
  memory::Manager manager_;
  void* data_ = nullptr;
  uint32_t capacity_ = 0;
};

}  // namespace vimo::api
