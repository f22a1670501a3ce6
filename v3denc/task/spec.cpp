#include "v3denc/task/spec.h"

#include <utility>

#include <array>
#include <string>

namespace vimo::v3denc::v1::task {

namespace {

const char* composed(const std::string& text) { return text.c_str(); }

std::string convert_name(const char* from, const char* to) { return std::string("audio.Convert_") + from + "_" + to; }

// Null marks the six conversion types, whose names are composed.
#define VIMO_TASK_NAME(index, record, name, ...) name,
constexpr std::array<const char*, kTaskTypeCount> kNames{VIMO_TASK_TYPES(VIMO_TASK_NAME)};
#undef VIMO_TASK_NAME

}  // namespace

const char* Spec::convert_type_name() {
  static const std::string name = convert_name("int32_t", "float");
  return composed(name);
}
const char* Spec::convert_type_name_2() {
  static const std::string name = convert_name("int32_t", "int64_t");
  return composed(name);
}
const char* Spec::convert_type_name_3() {
  static const std::string name = convert_name("float", "int32_t");
  return composed(name);
}
const char* Spec::convert_type_name_4() {
  static const std::string name = convert_name("float", "int64_t");
  return composed(name);
}
const char* Spec::convert_type_name_5() {
  static const std::string name = convert_name("int64_t", "int32_t");
  return composed(name);
}
const char* Spec::convert_type_name_6() {
  static const std::string name = convert_name("int64_t", "float");
  return composed(name);
}

const char* type_name_of(size_t index) {
  switch (index) {
    case 9:
      return Spec::convert_type_name_3();
    case 10:
      return Spec::convert_type_name_4();
    case 11:
      return Spec::convert_type_name_6();
    case 12:
      return Spec::convert_type_name_5();
    case 13:
      return Spec::convert_type_name();
    case 14:
      return Spec::convert_type_name_2();
    default:
      return index < kNames.size() ? kNames[index] : nullptr;
  }
}

namespace {

// Copying and moving go through one small function per alternative, picked
// by index from a table: the variant's own copy and move visit all
// alternatives through its generic visitation machinery, which took more
// than half of this unit's compile time.
using Copy = void (*)(SpecVariant&, const SpecVariant&);
using Move = void (*)(SpecVariant&, SpecVariant&);

// Gives `to` alternative I copied from `from`, which holds it. Like the
// variant's own copy assignment, a copy that can throw is made aside first
// when moving it in cannot, so that `to` keeps its value if it throws.
template <size_t I>
void copy_alternative(SpecVariant& to, const SpecVariant& from) {
  using T = std::variant_alternative_t<I, SpecVariant>;
  const T& value = *std::get_if<I>(&from);
  if (to.index() == I) {
    *std::get_if<I>(&to) = value;
  } else if constexpr (!std::is_nothrow_copy_constructible_v<T> && std::is_nothrow_move_constructible_v<T>) {
    T copy(value);
    to.emplace<I>(std::move(copy));
  } else {
    to.emplace<I>(value);
  }
}

template <size_t I>
void move_alternative(SpecVariant& to, SpecVariant& from) {
  auto& value = *std::get_if<I>(&from);
  if (to.index() == I) {
    *std::get_if<I>(&to) = std::move(value);
  } else {
    to.emplace<I>(std::move(value));
  }
}

template <size_t... I>
constexpr std::array<Copy, sizeof...(I)> copiers(std::index_sequence<I...>) {
  return {&copy_alternative<I>...};
}
template <size_t... I>
constexpr std::array<Move, sizeof...(I)> movers(std::index_sequence<I...>) {
  return {&move_alternative<I>...};
}
constexpr auto kCopiers = copiers(std::make_index_sequence<kTaskTypeCount>());
constexpr auto kMovers = movers(std::make_index_sequence<kTaskTypeCount>());

// A copy of a spec without alternative has none either. A variant loses its
// alternative only when one throws while being put in place.
struct NoAlternative {};
struct Throws {
  [[noreturn]] operator spec::audio::Decimate() const { throw NoAlternative{}; }
};
void clear(SpecVariant& to) {
  static_assert(!std::is_trivially_copyable_v<spec::audio::Decimate>,
                "a trivially copyable alternative is never left without value");
  try {
    to.emplace<spec::audio::Decimate>(Throws{});
  } catch (const NoAlternative&) {
  }
}

void copy_into(SpecVariant& to, const SpecVariant& from) {
  if (from.valueless_by_exception()) {
    clear(to);
  } else {
    kCopiers[from.index()](to, from);
  }
}

void move_into(SpecVariant& to, SpecVariant& from) {
  if (from.valueless_by_exception()) {
    clear(to);
  } else {
    kMovers[from.index()](to, from);
  }
}

}  // namespace

Spec::Spec() = default;
// Alternative 0 is made first; its members are empty until set, so making it
// cannot throw.
Spec::Spec(const Spec& other) : SpecVariant() { copy_into(*this, other); }
Spec::Spec(Spec&& other) noexcept(std::is_nothrow_move_constructible_v<SpecVariant>) : SpecVariant() {
  move_into(*this, other);
}
Spec& Spec::operator=(const Spec& other) {
  copy_into(*this, other);
  return *this;
}
Spec& Spec::operator=(Spec&& other) noexcept(std::is_nothrow_move_assignable_v<SpecVariant>) {
  move_into(*this, other);
  return *this;
}
Spec::~Spec() = default;

namespace {

template <size_t... I>
Spec spec_of_index(size_t index, std::index_sequence<I...>) {
  Spec spec;
  ((I == index ? (void)spec.emplace<I>() : (void)0), ...);
  return spec;
}

}  // namespace

Spec Spec::of_index(size_t index) { return spec_of_index(index, std::make_index_sequence<kTaskTypeCount>()); }

const char* Spec::type_name() const {
  if (valueless_by_exception()) return nullptr;
  return type_name_of(index());
}

std::optional<bool> Spec::has_state() const {
  if (valueless_by_exception()) return std::nullopt;
  return has_state_of(index());
}

}  // namespace vimo::v3denc::v1::task
