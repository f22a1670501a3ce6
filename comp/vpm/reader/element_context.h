#pragma once
// The state that walks a production-metadata XML document: the element being
// read, typed readers of its text and attributes, and messages that carry the
// element's line number.

#include <tinyxml2.h>

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <span>

#include "comp/vpm/diagnostics.h"
#include "core/std/memory_handle.h"
#include "core/std/records.h"
#include "core/std/types.h"

namespace vimo::vpm::v1::reader::xml {

class ElementContext {
 public:
  ElementContext(const Context& context, const vimo::memory::Manager& manager, const tinyxml2::XMLElement* current)
      : context_(context), manager_(manager), current_(current) {}

  const tinyxml2::XMLElement* current() const { return current_; }
  const char* name() const { return current_->Name(); }

  [[nodiscard]] bool has_attribute(const char* name) const { return current_->FindAttribute(name) != nullptr; }
  bool has_child(const char* name) const { return current_->FirstChildElement(name) != nullptr; }
  // Children with that name; all child elements for null.
  uint64_t count_children(const char* name = nullptr) const;

  // Null after raising "Missing attribute <name> in <element>".
  const tinyxml2::XMLAttribute* required_attribute(const char* name);
  // Null after raising "Missing <name> in <element>".
  const tinyxml2::XMLElement* required_child(const char* name);

  [[nodiscard]] bool read_float_text(float& out);
  bool read_unsigned_text(uint32_t& out);
  [[nodiscard]] bool read_bool_text(vimo_bool_t& out);
  // The attribute must exist (required_attribute first).
  [[nodiscard]] bool read_unsigned_attribute(const char* name, uint32_t& out);
  bool read_bool_attribute(const char* name, vimo_bool_t& out);
  // The position of the whole text in `table` (exact comparison).
  [[nodiscard]] bool read_enum_text(std::span<const char* const> table, int32_t& out);
  bool read_enum_attribute(const char* name, std::span<const char* const> table, int32_t& out);

  // A warning "Ignoring <child> in <element>" for every child whose name is
  // not listed.
  void warn_unknown_children(std::initializer_list<const char*> known);

  // Messages on the line of the current element.
  diagnostic::ErrorStream error() const { return diagnostic::ErrorStream(context_, line()); }
  diagnostic::WarningStream warning() const { return diagnostic::WarningStream(context_, line()); }
  uint64_t line() const { return static_cast<uint64_t>(current_->GetLineNum()); }

  // Runs `read` with `child` as the current element and puts the current
  // element back afterwards, on success and failure alike.
  template <typename F>
  [[nodiscard]] bool within(const tinyxml2::XMLElement* child, F&& read) {
    const tinyxml2::XMLElement* saved = current_;
    current_ = child;
    const bool ok = read();
    current_ = saved;
    return ok;
  }

  // Runs `read` on every child named `name`, in document order.
  template <typename F>
  [[nodiscard]] bool for_each_child(const char* name, F&& read) {
    uint64_t index = 0;
    for (auto* child = current_->FirstChildElement(name); child != nullptr; child = child->NextSiblingElement(name))
      if (!within(child, [&] { return read(index++); })) return false;
    return true;
  }

  // Runs `read` on the first child named `name` when there is one; true
  // when there is none.
  template <typename F>
  [[nodiscard]] bool optional_child(const char* name, F&& read) {
    const tinyxml2::XMLElement* child = current_->FirstChildElement(name);
    return child == nullptr || within(child, read);
  }

  // Runs `read` on the first child named `name`; the missing-child error
  // when there is none.
  template <typename F>
  [[nodiscard]] bool required_child(const char* name, F&& read) {
    const tinyxml2::XMLElement* child = required_child(name);
    return child != nullptr && within(child, read);
  }

  // Fills `list` from the children named `name`: one record each, read by
  // `read` in document order.
  template <typename T, typename F>
  [[nodiscard]] bool read_list(const char* name, vimo::Vector<T>& list, F&& read) {
    if (!allocate(list, count_children(name))) return false;
    return for_each_child(name, [&](uint64_t i) { return read(*this, list.data[i]); });
  }

  // Runs `read` on the first child named `name` when there is one, marking
  // `field` present first.
  template <typename T, typename F>
  [[nodiscard]] bool optional_field(const char* name, vimo::Optional<T>& field, F&& read) {
    return optional_child(name, [&] {
      field.valid = 1;
      return read(*this, field.value);
    });
  }

  // A list of `count` cleared records from the reader's manager; an empty
  // list for 0. False when the request is refused.
  template <typename T>
  [[nodiscard]] bool allocate(vimo::Vector<T>& list, uint64_t count) {
    list = {0, nullptr};
    if (count == 0) return true;
    if (count > UINT32_MAX / sizeof(T)) return false;
    const uint64_t alignment = alignof(T) >= 8 ? 8 : 4;
    auto* data = static_cast<T*>(manager_.allocate(count * sizeof(T), alignment));
    if (data == nullptr) return false;
    std::memset(static_cast<void*>(data), 0, count * sizeof(T));
    list = {count, data};
    return true;
  }

  const Context& context() const { return context_; }
  const vimo::memory::Manager& manager() const { return manager_; }

 private:
  const char* text_or_empty() const;

  const Context& context_;
  const vimo::memory::Manager& manager_;
  const tinyxml2::XMLElement* current_;
};

}  // namespace vimo::vpm::v1::reader::xml
