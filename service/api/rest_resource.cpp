/*
 * Registers handlers with an httplib server and indexes by path those GET routes whose pattern is
 * only an escaped path. regexLiteral writes such patterns and plainPath undoes them, so both need
 * the same set of special characters. Separately, answerUnsaved turns a success answer into a 500
 * when a state save failed.
 */
#include "service/api/rest_resource.h"

#include "service/api/handler_frame.h"

#include <cstring>

namespace io::swagger::server::api {

std::string regexLiteral(const std::string& text) {
  std::string escaped;
  for (char c : text) {
    // strchr also finds the zero that ends its set, so without the first test a NUL would gain a
    // backslash.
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

namespace {

// The path a pattern matches when it is a path spelt out: every special
// character escaped and every escape one of them; else nothing.
bool plainPath(const std::string& pattern, std::string& path) {
  static constexpr const char* specials = R"(\^$.|?*+()[]{})";
  path.clear();
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    const char c = pattern[i];
    if (c == '\\') {
      // "\." stands for a dot, but "\d" is a character class and a trailing backslash escapes
      // nothing: neither spells out a path.
      if (i + 1 == pattern.size() || pattern[i + 1] == '\0' || !std::strchr(specials, pattern[i + 1])) return false;
      path.push_back(pattern[++i]);
    } else {
      if (c == '\0' || std::strchr(specials, c)) return false;
      path.push_back(c);
    }
  }
  return true;
}

}  // namespace

route_list& route_list::Get(const std::string& pattern, httplib::Server::Handler handler) {
  std::string path;
  // The index takes a copy of the handler because the server receives the original by move below.
  if (getsInOrder_ && plainPath(pattern, path)) {
    // The first route of a path answers it, as in the server's own order.
    gets_.emplace(std::move(path), handler);
  } else {
    // After "/VES/UI(/[^/]*){1,4}", an indexed "/VES/UI/x/" would bypass the pattern the server
    // tries first. Paths indexed earlier stay valid.
    getsInOrder_ = false;
  }
  server_.Get(pattern, std::move(handler));
  return *this;
}

route_list& route_list::Post(const std::string& pattern, httplib::Server::Handler handler) {
  server_.Post(pattern, std::move(handler));
  return *this;
}

route_list& route_list::Post(const std::string& pattern, httplib::Server::HandlerWithContentReader handler) {
  server_.Post(pattern, std::move(handler));
  return *this;
}

route_list& route_list::Put(const std::string& pattern, httplib::Server::HandlerWithContentReader handler) {
  server_.Put(pattern, std::move(handler));
  return *this;
}

route_list& route_list::Put(const std::string& pattern, httplib::Server::Handler handler) {
  server_.Put(pattern, std::move(handler));
  return *this;
}

route_list& route_list::Delete(const std::string& pattern, httplib::Server::Handler handler) {
  server_.Delete(pattern, std::move(handler));
  return *this;
}

route_list& route_list::Options(const std::string& pattern, httplib::Server::Handler handler) {
  server_.Options(pattern, std::move(handler));
  return *this;
}

const httplib::Server::Handler* route_list::findGet(const std::string& path) const {
  // The pointer is to the map's own element, which a rehash does not move, and no entry is erased
  // here.
  const auto found = gets_.find(path);
  return found != gets_.end() ? &found->second : nullptr;
}

std::string rest_resource::pattern(const std::string& root) const { return regexLiteral(root + path_); }

}  // namespace io::swagger::server::api
