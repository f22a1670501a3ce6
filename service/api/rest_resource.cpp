#include "service/api/rest_resource.h"

#include "service/api/handler_frame.h"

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

const char* const unsavedChangeText =
    "made, but could NOT write file: the change is in effect and is kept by the next save that succeeds\n";

void answerUnsaved(httplib::Response& response) {
  if (response.status < 200 || response.status >= 300) return;
  answer(response, 500, unsavedChangeText);
}

std::string rest_resource::pattern(const std::string& root) const { return regexLiteral(root + path_); }

}  // namespace io::swagger::server::api
