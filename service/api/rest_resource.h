#pragma once

#include "service/core/server_state.h"

#include <httplib.h>

#include <string>
#include <unordered_map>

namespace io::swagger::server::api {

// The routes resources publish, each registered with the server as it
// comes. A GET route whose pattern is a path spelt out (every special
// character escaped, as `rest_resource::pattern` writes it) is also kept
// by its path, so that a status poll finds its handler without trying the
// patterns in turn; a path the list does not hold goes through them all.
class route_list {
 public:
  explicit route_list(httplib::Server& server) : server_(server) {}

  route_list& Get(const std::string& pattern, httplib::Server::Handler handler);
  route_list& Post(const std::string& pattern, httplib::Server::Handler handler);
  route_list& Post(const std::string& pattern, httplib::Server::HandlerWithContentReader handler);
  route_list& Put(const std::string& pattern, httplib::Server::Handler handler);
  route_list& Put(const std::string& pattern, httplib::Server::HandlerWithContentReader handler);
  route_list& Delete(const std::string& pattern, httplib::Server::Handler handler);
  route_list& Options(const std::string& pattern, httplib::Server::Handler handler);

  // The handler the server's GET routing would take for `path` (the
  // decoded path, compared whole), when the list knows it; else null.
  const httplib::Server::Handler* findGet(const std::string& path) const;

 private:
  httplib::Server& server_;
  std::unordered_map<std::string, httplib::Server::Handler> gets_;
  // Set once a GET pattern is not a plain path: it might match a path of a
  // later route first, so later routes are left to the server's order.
  bool getsInOrder_ = true;
};

// One REST resource: a path below the service root with a handler per HTTP
// method it serves. A resource holds no state of its own between requests.
class rest_resource {
 public:
  explicit rest_resource(std::string path) : path_(std::move(path)) {}
  virtual ~rest_resource() = default;

  const std::string& path() const { return path_; }

  // Whether the resource takes uploads: bodies of any size. Every other
  // resource is held to the service's body limit.
  virtual bool takesUploads() const { return false; }

  // Registers the method handlers on the server below `root`.
  virtual void publish(route_list& server, const std::string& root) = 0;

 protected:
  // The request-path pattern that matches exactly root + path.
  std::string pattern(const std::string& root) const;

 private:
  std::string path_;
};

// A change whose state save failed is not answered as done: an answer of
// success becomes 500 with unsavedChangeText, keeping the headers it set (a
// creation's id). The change itself stays made: others may have seen it
// already and a later change may build on it, and the next save that
// succeeds writes it, so the client is told it was made rather than invited
// to make it again. A failure answer stays.
void answerUnsaved(httplib::Response& response);
extern const char* const unsavedChangeText;

// A handler that calls `handler` on `resource`.
template <typename Resource>
httplib::Server::Handler methodHandler(Resource* resource,
                                       void (Resource::*handler)(const httplib::Request&, httplib::Response&)) {
  return [resource, handler](const httplib::Request& request, httplib::Response& response) {
    const state_save_watch saves;
    (resource->*handler)(request, response);
    if (saves.failed()) answerUnsaved(response);
  };
}

// `text` with every regular-expression special character escaped.
std::string regexLiteral(const std::string& text);

}  // namespace io::swagger::server::api
