/*
 * Copies configuration records of several types through one shared routine: the destination is
 * cleared, then a record copier walks the source and draws array storage from the given manager.
 * The public functions differ just in the record type they pass on. Source and destination must be
 * distinct objects, since the clearing comes before the first read.
 */
#include "comp/zu/schema/config_copy.h"

#include <cstring>

#include "comp/vpm/detail/record_copy.h"
#include "comp/vpm/detail/schema_fields.h"

namespace vimo::zu::schema {
namespace {

// Requests of a copy into memory of one manager.
struct ManagerAllocate {
  // Borrowed: the manager has to outlive the copier, which here lasts for one call.
  const memory::Manager* manager;
  void* operator()(uint64_t size, uint32_t alignment) const { return manager->allocate(size, alignment); }
};

// Zeroes the destination whole, then copies the tree into it member by
// member (the walk the production-metadata copies use).
template <typename T>
bool copy_into_zeroed(T& target, const T& source, const memory::Manager& manager) {
  // Array pointers already in the destination are overwritten, not released.
  std::memset(static_cast<void*>(&target), 0, sizeof(T));
  vpm::v1::detail::RecordCopier<ManagerAllocate> copier(ManagerAllocate{&manager});
  return copier(target, source);
}

}  // namespace

bool copy_config(vimo_zu_schema_Config_t& target, const vimo_zu_schema_Config_t& source,
                 const memory::Manager& manager) {
  return copy_into_zeroed(target, source, manager);
}

bool copy_bed_channels(vimo_zu_schema_BedConfigChannels_t& target, const vimo_zu_schema_BedConfigChannels_t& source,
                       const memory::Manager& manager) {
  return copy_into_zeroed(target, source, manager);
}

bool copy_bed(vimo_zu_schema_Bed_t& target, const vimo_zu_schema_Bed_t& source, const memory::Manager& manager) {
  return copy_into_zeroed(target, source, manager);
}

bool copy_object_group(vimo_zu_schema_ObjectGroup_t& target, const vimo_zu_schema_ObjectGroup_t& source,
                       const memory::Manager& manager) {
  return copy_into_zeroed(target, source, manager);
}

// The record here is the vector itself, so the clearing covers its count and pointer, not the
// elements they lead to.
bool copy_names(vimo::Vector<vimo_zu_schema_Name_t>& target, const vimo::Vector<vimo_zu_schema_Name_t>& source,
                const memory::Manager& manager) {
  return copy_into_zeroed(target, source, manager);
}

bool copy_extension(vimo_zu_user_Extension_t& target, const vimo_zu_user_Extension_t& source,
                    const memory::Manager& manager) {
  return copy_into_zeroed(target, source, manager);
}

}  // namespace vimo::zu::schema
