#pragma once

#include "service/model/json_value.h"

#include <string>
#include <vector>

namespace io::swagger::server::api {

// The elements of the array property `name` of the JSON object in `json`,
// appended to `values` (emptied first); returns their count. Text that is not
// JSON, not an object, a missing property or one that is not an array give 0.
int getJsonArrayProperty(const std::string& json, const std::string& name, std::vector<model::json_value>& values);

// The same, each element as its text: a string's characters, a number's
// decimal text.
int getJsonStringArrayProperty(const std::string& json, const std::string& name, std::vector<std::string>& values);

}  // namespace io::swagger::server::api
