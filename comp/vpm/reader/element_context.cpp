/*
 * Turns the text and attributes of the current XML element into typed values, and raises a message
 * with a line number when a value is missing or does not parse. The readers share one pattern:
 * look the value up, convert it, then either write the out parameter and return true, or raise an
 * error quoting the text found and return false. They leave the current element where it is; the
 * templates in the header move it around them.
 */
#include "comp/vpm/reader/element_context.h"

#include "comp/vpm/reader/value_names.h"

namespace vimo::vpm::v1::reader::xml {

// Lists are sized from this count and then filled by index in for_each_child. Both walk the same
// sibling chain and must keep doing so, or an index could pass the end of the list.
uint64_t ElementContext::count_children(const char* name) const {
  uint64_t count = 0;
  for (auto* child = current_->FirstChildElement(name); child != nullptr; child = child->NextSiblingElement(name))
    ++count;
  return count;
}

const tinyxml2::XMLAttribute* ElementContext::required_attribute(const char* name) {
  const tinyxml2::XMLAttribute* attribute = current_->FindAttribute(name);
  // The parameter hides the method name(), hence this->.
  if (attribute == nullptr) error() << "Missing attribute " << name << " in " << this->name();
  return attribute;
}

const tinyxml2::XMLElement* ElementContext::required_child(const char* name) {
  const tinyxml2::XMLElement* child = current_->FirstChildElement(name);
  if (child == nullptr) error() << "Missing " << name << " in " << this->name();
  return child;
}

const char* ElementContext::text_or_empty() const {
  const char* text = current_->GetText();
  return text != nullptr ? text : "";
}

bool ElementContext::read_float_text(float& out) {
  if (current_->GetText() != nullptr && current_->QueryFloatText(&out) == tinyxml2::XML_SUCCESS) return true;
  error() << "Expected floating point value for " << name() << ", not '" << text_or_empty() << "'";
  return false;
}

bool ElementContext::read_unsigned_text(uint32_t& out) {
  // Parsing goes into a local, so `out` keeps its earlier value on failure. The null test below
  // covers an element without text.
  unsigned value = 0;
  if (current_->GetText() != nullptr && current_->QueryUnsignedText(&value) == tinyxml2::XML_SUCCESS) {
    out = value;
    return true;
  }
  error() << "Expected unsigned integer for " << name() << ", not '" << text_or_empty() << "'";
  return false;
}

bool ElementContext::read_bool_text(vimo_bool_t& out) {
  bool value = false;
  if (current_->GetText() != nullptr && current_->QueryBoolText(&value) == tinyxml2::XML_SUCCESS) {
    out = value ? 1 : 0;
    return true;
  }
  error() << "Expected boolean for " << name() << ", not '" << text_or_empty() << "'";
  return false;
}

bool ElementContext::read_unsigned_attribute(const char* name, uint32_t& out) {
  const tinyxml2::XMLAttribute* attribute = current_->FindAttribute(name);
  unsigned value = 0;
  // An absent attribute fails here too, quoted as an empty value; calling required_attribute first
  // gives the clearer missing-attribute message instead.
  if (attribute != nullptr && attribute->QueryUnsignedValue(&value) == tinyxml2::XML_SUCCESS) {
    out = value;
    return true;
  }
  error() << "Expected unsigned integer for attribute " << name << ", not '"
          << (attribute != nullptr ? attribute->Value() : "") << "'";
  return false;
}

bool ElementContext::read_bool_attribute(const char* name, vimo_bool_t& out) {
  const tinyxml2::XMLAttribute* attribute = current_->FindAttribute(name);
  bool value = false;
  if (attribute != nullptr && attribute->QueryBoolValue(&value) == tinyxml2::XML_SUCCESS) {
    out = value ? 1 : 0;
    return true;
  }
  error() << "Expected boolean for attribute " << name << ", not '" << (attribute != nullptr ? attribute->Value() : "")
          << "'";
  return false;
}

namespace {

bool position_in(std::span<const char* const> table, const char* text, int32_t& out) {
  const std::optional<int32_t> position = find_value_name(table, text);
  // `out` is written only on a match, so it keeps its earlier value when the text is unknown.
  if (position) out = *position;
  return position.has_value();
}

}  // namespace

bool ElementContext::read_enum_text(std::span<const char* const> table, int32_t& out) {
  const char* text = text_or_empty();
  if (position_in(table, text, out)) return true;
  error() << "Invalid value \"" << text << "\" for " << name();
  return false;
}

bool ElementContext::read_enum_attribute(const char* name, std::span<const char* const> table, int32_t& out) {
  const tinyxml2::XMLAttribute* attribute = current_->FindAttribute(name);
  const char* value = attribute != nullptr ? attribute->Value() : "";
  if (position_in(table, value, out)) return true;
  error() << "Invalid value \"" << value << "\" for attribute " << name;
  return false;
}

void ElementContext::warn_unknown_children(std::initializer_list<const char*> known) {
  // Only direct children are looked at. The warning takes the child's own line, as current_ stays
  // on the parent and warning() would give the parent's. An unknown child does not fail the read.
  for (auto* child = current_->FirstChildElement(); child != nullptr; child = child->NextSiblingElement()) {
    bool listed = false;
    for (const char* name : known) listed = listed || std::strcmp(name, child->Name()) == 0;
    if (!listed)
      diagnostic::WarningStream(context_, static_cast<uint64_t>(child->GetLineNum()))
          << "Ignoring " << child->Name() << " in " << name();
  }
}

}  // namespace vimo::vpm::v1::reader::xml
