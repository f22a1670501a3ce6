#include "service/rest/api/rest_resource.h"

#include <cstring>

namespace io::swagger::server::api {

std::string regexLiteral(const std::string& text) {
  std::string escaped;
  for (char c : text) {
    if (c != '\0' && std::strchr(R"(\^$.|?*+()[]{})", c)) escaped.push_back('\\');
    escaped.push_back(c);
  }
  return escaped;
}

std::string rest_resource::pattern(const std::string& root) const { return regexLiteral(root + path_); }

}  // namespace io::swagger::server::api
