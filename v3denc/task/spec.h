#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>

#include "v3denc/task/spec_config.h"
#include "v3denc/task/task_types.h"

namespace vimo::v3denc::v1::task {

namespace s = spec;

namespace detail {
// std::variant of every type but the first: the list's expansion starts each
// alternative with a comma.
template <class First, class... Rest>
using VariantOfRest = std::variant<Rest...>;
}  // namespace detail

// The 113 task types in their fixed order (task_types.h); the index of an
// alternative identifies the task type in the factory, the port table and the
// dumps.
#define VIMO_TASK_RECORD(index, record, ...) , VIMO_TASK_UNPAREN record
using SpecVariant = detail::VariantOfRest<void VIMO_TASK_TYPES(VIMO_TASK_RECORD)>;
#undef VIMO_TASK_RECORD

inline constexpr size_t kTaskTypeCount = std::variant_size_v<SpecVariant>;
static_assert(kTaskTypeCount == 113);

// Each family header names the record of its task types (SpecAt); they must
// be the variant's alternatives at the same indices.
template <size_t... I>
constexpr bool spec_at_matches(std::index_sequence<I...>) {
  return (std::is_same_v<SpecAlternative<I>, std::variant_alternative_t<I, SpecVariant>> && ...);
}
static_assert(spec_at_matches(std::make_index_sequence<kTaskTypeCount>{}));

// Which task to create and its configuration. A default-constructed value
// holds alternative 0.
struct Spec : SpecVariant {
  using SpecVariant::SpecVariant;
  using SpecVariant::operator=;

  // Copying, moving and destroying visit all 113 alternatives: they are
  // compiled once, in spec.cpp, instead of in every unit that holds a Spec.
  Spec();
  Spec(const Spec& other);
  Spec(Spec&& other) noexcept(std::is_nothrow_move_constructible_v<SpecVariant>);
  Spec& operator=(const Spec& other);
  Spec& operator=(Spec&& other) noexcept(std::is_nothrow_move_assignable_v<SpecVariant>);
  ~Spec();

  // A default-constructed value of alternative `index`; alternative 0 for an
  // index out of range.
  static Spec of_index(size_t index);

  // Dotted type name of the held alternative; null for a spec that holds none.
  const char* type_name() const;
  // Whether the held task type keeps state between blocks; empty when the
  // spec holds no alternative.
  [[nodiscard]] std::optional<bool> has_state() const;

  // Names of the six conversion types, built once on first use.
  static const char* convert_type_name();    // int32_t -> float (13)
  static const char* convert_type_name_2();  // int32_t -> int64_t (14)
  static const char* convert_type_name_3();  // float -> int32_t (9)
  static const char* convert_type_name_4();  // float -> int64_t (10)
  static const char* convert_type_name_5();  // int64_t -> int32_t (12)
  static const char* convert_type_name_6();  // int64_t -> float (11)
};

// Dotted type name by alternative index; null for an index out of range.
const char* type_name_of(size_t index);

// The task types that keep state between blocks; every stage's copy of such a
// task shares one state object.
#define VIMO_TASK_KEEPS_STATE(index, record, name, keeps_state, ...) keeps_state,
inline constexpr bool kKeepsState[] = {VIMO_TASK_TYPES(VIMO_TASK_KEEPS_STATE)};
#undef VIMO_TASK_KEEPS_STATE
[[nodiscard]] inline constexpr bool has_state_of(size_t index) { return index < kTaskTypeCount && kKeepsState[index]; }
template <size_t I>
inline constexpr bool has_state_of_v = has_state_of(I);

}  // namespace vimo::v3denc::v1::task
