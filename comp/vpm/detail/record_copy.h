#pragma once
// A deep copy of a tree of C records into memory of one allocator, member by
// member through the records' Fields lists (record_fields.h for the
// production metadata, schema_fields.h for the stream configuration).
//
// Members are copied in declaration order and the first failure ends the
// copy. Every array is zero-filled as soon as it is obtained and every
// pointer is stored as soon as it is obtained, so a failed copy is a
// well-formed tree that its owner can walk to release or keep. The target
// must be zeroed before the copy, as the copier writes only what the source
// holds: absent optionals, unused static-vector entries and unselected union
// alternatives then read as zero.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "core/std/records.h"

namespace vimo::vpm::v1::detail {

// Records made only of plain values (no optional, list, text or union),
// copied whole: listed with VIMO_VPM_PLAIN_RECORD.
template <typename T>
struct is_plain : std::false_type {};

#define VIMO_VPM_PLAIN_RECORD(T) \
  template <>                    \
  struct is_plain<T> : std::true_type {}

template <typename T>
inline constexpr bool is_plain_v = is_plain<T>::value;

// Every other record lists its members in declaration order: a visitor is
// called as v(target_member, source_member) -> bool and the walk stops at
// the first false. Unions visit their tag, then the alternative the tag
// selects, and call v.fail() for a tag without one. A record that is
// neither plain nor listed does not compile.
template <typename T>
struct Fields;

// Declares Fields<T>::visit over the listed members (VIMO_VPM_M(member)).
#define VIMO_VPM_FIELDS(T, ...)                               \
  template <>                                                 \
  struct Fields<T> {                                          \
    template <typename V, typename D, typename S>             \
    [[nodiscard]] static bool visit(V& v, D& d, const S& s) { \
      return __VA_ARGS__;                                     \
    }                                                         \
  }
#define VIMO_VPM_M(m) v(d.m, s.m)

// `Allocate` is called as allocate(size, alignment) -> void* (null when it
// cannot give the memory); sizes never exceed 32 bits.
template <typename Allocate>
class RecordCopier {
 public:
  explicit RecordCopier(Allocate allocate) : allocate_(allocate) {}

  template <typename T>
  bool operator()(T& target, const T& source) {
    if constexpr (std::is_arithmetic_v<T> || std::is_enum_v<T>) {
      target = source;
      return true;
    } else if constexpr (std::is_array_v<T>) {
      for (std::size_t i = 0; i < std::extent_v<T>; ++i)
        if (!(*this)(target[i], source[i])) return false;
      return true;
    } else if constexpr (is_plain_v<T>) {
      target = source;
      return true;
    } else {
      return Fields<T>::visit(*this, target, source);
    }
  }

  // Texts: a null text stays null; otherwise length + 1 bytes, alignment 1.
  bool operator()(const char*& target, const char* const& source) {
    target = nullptr;
    if (source == nullptr) return true;
    const uint64_t size = static_cast<uint64_t>(std::strlen(source)) + 1;
    void* memory = allocate(size, 1);
    if (memory == nullptr) return false;
    std::memcpy(memory, source, size);
    target = static_cast<const char*>(memory);
    return true;
  }

  template <typename T>
  bool operator()(vimo::Optional<T>& target, const vimo::Optional<T>& source) {
    target.valid = source.valid;
    // An absent value reads as zero, whatever the source held: the target
    // is zero already (every copy starts from a zeroed tree, and every list
    // is zeroed when obtained), so it is left as it is. Zeroing it again
    // cost a store of every absent value on every per-block copy.
    if (source.valid == 0) return true;
    return (*this)(target.value, source.value);
  }

  template <typename T, std::size_t N>
  bool operator()(vimo::StaticVector<T, N>& target, const vimo::StaticVector<T, N>& source) {
    // The target is zero (see above): entries past the count stay so.
    if (source.count > N) return false;  // a count past the capacity is corrupt
    target.count = source.count;
    for (uint64_t i = 0; i < source.count; ++i)
      if (!(*this)(target.data[i], source.data[i])) return false;
    return true;
  }

  // Lists: one request of count records (also for count 0, whose null
  // answer is no failure), element records cleared and then filled in index
  // order.
  template <typename T>
  bool operator()(vimo::Vector<T>& target, const vimo::Vector<T>& source) {
    target.count = 0;
    target.data = nullptr;
    const uint64_t count = source.count;
    if (count != 0 && source.data == nullptr) return false;  // malformed list
    // Requests carry 32-bit sizes: a list whose size does not fit is refused
    // before anything is asked of the allocator.
    if (count > UINT32_MAX / sizeof(T)) return false;
    const uint64_t size = count * sizeof(T);
    void* memory = allocate(size, alignof(T));
    target.data = static_cast<T*>(memory);
    if (count != 0 && memory == nullptr) return false;
    if (count != 0) std::memset(memory, 0, size);
    target.count = count;
    for (uint64_t i = 0; i < count; ++i)
      if (!(*this)(target.data[i], source.data[i])) return false;
    return true;
  }

  // A union tag without an alternative.
  bool fail() { return false; }

 private:
  void* allocate(uint64_t size, uint32_t alignment) {
    if (size > UINT32_MAX) return nullptr;
    return allocate_(size, alignment);
  }

  Allocate allocate_;
};

}  // namespace vimo::vpm::v1::detail
