/*
 * Reads one array property out of a JSON text; the text variant calls the first function and
 * converts what it delivers, so unusable input ends in an empty list and 0 for both.
 */
#include "service/api/json_array_properties.h"

namespace io::swagger::server::api {

int getJsonArrayProperty(const std::string& json, const std::string& name, std::vector<model::json_value>& values) {
  values.clear();
  try {
    const model::json_value document = model::json_value::parse(json);
    const model::json_value* property = document.isObject() ? document.find(name) : nullptr;
    if (!property || !property->isArray()) return 0;
    values = property->items();
  } catch (const std::exception&) {
    // Whichever step threw, the caller's vector goes back empty, in keeping with the 0 returned.
    values.clear();
    return 0;
  }
  return static_cast<int>(values.size());
}

int getJsonStringArrayProperty(const std::string& json, const std::string& name, std::vector<std::string>& values) {
  values.clear();
  std::vector<model::json_value> items;
  getJsonArrayProperty(json, name, items);
  for (const auto& item : items) values.push_back(item.toText());
  return static_cast<int>(values.size());
}

}  // namespace io::swagger::server::api
