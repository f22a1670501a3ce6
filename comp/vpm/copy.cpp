#include "comp/vpm/copy.h"

#include <concepts>
#include <cstring>
#include <type_traits>

#include "comp/vpm/detail/record_copy.h"
#include "comp/vpm/detail/record_fields.h"

namespace vimo::vpm::v1 {
namespace {

using detail::Fields;

// Requests of a copy into memory of one C manager; none without a manager.
struct ManagerAllocate {
  const vimo_memory_Manager_* manager;
  void* operator()(uint64_t size, uint32_t alignment) const {
    if (manager == nullptr || manager->allocate_aligned == nullptr) return nullptr;
    return manager->allocate_aligned(manager->user, static_cast<uint32_t>(size), alignment);
  }
};
using Copier = detail::RecordCopier<ManagerAllocate>;

// Gives back to the manager every block that a (possibly failed) copy left in
// a tree (RecordCopier leaves every block it obtained in the tree). Visits
// with the tree as both target and source.
class Releaser {
 public:
  explicit Releaser(const vimo_memory_Manager_* manager) : manager_(manager) {}

  template <typename T>
  bool operator()(T& target, const T&) {
    if constexpr (std::is_arithmetic_v<T> || std::is_enum_v<T> || detail::is_plain_v<T>) {
      return true;
    } else if constexpr (std::is_array_v<T>) {
      // Releasing never fails: every member is visited whatever the others gave.
      for (std::size_t i = 0; i < std::extent_v<T>; ++i) (void)(*this)(target[i], target[i]);
      return true;
    } else {
      (void)Fields<T>::visit(*this, target, target);
      return true;
    }
  }

  bool operator()(const char*& target, const char* const&) {
    give_back(target);
    target = nullptr;
    return true;
  }

  template <typename T>
  bool operator()(vimo::Optional<T>& target, const vimo::Optional<T>&) {
    if (target.valid != 0) (*this)(target.value, target.value);
    return true;
  }

  template <typename T, std::size_t N>
  bool operator()(vimo::StaticVector<T, N>& target, const vimo::StaticVector<T, N>&) {
    const uint64_t count = target.count <= N ? target.count : N;
    for (uint64_t i = 0; i < count; ++i) (*this)(target.data[i], target.data[i]);
    return true;
  }

  template <typename T>
  bool operator()(vimo::Vector<T>& target, const vimo::Vector<T>&) {
    if (target.data != nullptr) {
      for (uint64_t i = 0; i < target.count; ++i) (*this)(target.data[i], target.data[i]);
    }
    give_back(target.data);
    target.count = 0;
    target.data = nullptr;
    return true;
  }

  bool fail() { return false; }

 private:
  void give_back(const void* block) {
    if (block != nullptr && manager_ != nullptr && manager_->deallocate != nullptr)
      manager_->deallocate(manager_->user, const_cast<void*>(block));
  }

  const vimo_memory_Manager_* manager_;
};

// Runs one copy into a cleared target. A failed copy gives back what it
// obtained and leaves the target cleared, so nothing points into memory that
// was returned and nothing stays behind in a long-lived manager.
template <typename T>
bool copy_whole(T& target, const T& source, const vimo_memory_Manager_* manager) {
  std::memset(static_cast<void*>(&target), 0, sizeof(T));
  Copier copier(ManagerAllocate{manager});
  if (copier(target, source)) return true;
  Releaser releaser(manager);
  releaser(target, target);
  std::memset(static_cast<void*>(&target), 0, sizeof(T));
  return false;
}

}  // namespace

bool copy_config(vimo_vpm_v1_Config_t& target, const vimo_vpm_v1_Config_t& source,
                 const vimo_memory_Manager_* manager) {
  return copy_whole(target, source, manager);
}

bool copy_block(vimo_vpm_v1_Block_t& target, const vimo_vpm_v1_Block_t& source, const vimo_memory_Manager_* manager) {
  return copy_whole(target, source, manager);
}

bool copy_update(vimo_vpm_v1_Update_t& target, const vimo_vpm_v1_Update_t& source,
                 const vimo_memory_Manager_* manager) {
  return copy_whole(target, source, manager);
}

bool copy_names(vimo::Vector<vimo_vpm_v1_Name_t>& target, const vimo::Vector<vimo_vpm_v1_Name_t>& source,
                const vimo_memory_Manager_* manager) {
  return copy_whole(target, source, manager);
}

bool copy_bed_update(vimo_vpm_v1_BedUpdate_t& target, const vimo_vpm_v1_BedUpdate_t& source,
                     const vimo_memory_Manager_* manager) {
  return copy_whole(target, source, manager);
}

bool copy_config(vimo_vpm_v1_Config_t& target, const vimo_vpm_v1_Config_t& source,
                 const vimo::memory::Manager& manager) {
  return copy_whole(target, source, manager.get());
}

bool copy_block(vimo_vpm_v1_Block_t& target, const vimo_vpm_v1_Block_t& source, const vimo::memory::Manager& manager) {
  return copy_whole(target, source, manager.get());
}

bool copy_update(vimo_vpm_v1_Update_t& target, const vimo_vpm_v1_Update_t& source,
                 const vimo::memory::Manager& manager) {
  return copy_whole(target, source, manager.get());
}

bool copy_names(vimo::Vector<vimo_vpm_v1_Name_t>& target, const vimo::Vector<vimo_vpm_v1_Name_t>& source,
                const vimo::memory::Manager& manager) {
  return copy_whole(target, source, manager.get());
}

bool copy_downmix(vimo_vpm_v1_ChannelDownmixUpdate_t& target, const vimo_vpm_v1_ChannelDownmixUpdate_t& source) {
  // Holds no list or text: never asks a manager for anything.
  return copy_whole(target, source, nullptr);
}

bool copy_loudness(vimo_vpm_v1_Loudness_t& target, const vimo_vpm_v1_Loudness_t& source) {
  return copy_whole(target, source, nullptr);
}

bool copy_loudness(vimo_zu_user_Loudness_t& target, const vimo_zu_user_Loudness_t& source) {
  return copy_whole(target, source, nullptr);
}

}  // namespace vimo::vpm::v1
