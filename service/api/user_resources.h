#pragma once

#include "service/api/login_throttle.h"
#include "service/api/rest_resource.h"

class vse_server;

namespace io::swagger::server::api {

// "/user/": POST creates a user (no token needed); GET, DELETE and PUT only
// check the caller and change nothing.
class DefaultApiUserResource : public rest_resource {
 public:
  explicit DefaultApiUserResource(vse_server& server);
  void publish(route_list& http, const std::string& root) override;

  void handleGet(const httplib::Request& request, httplib::Response& response);
  void handlePost(const httplib::Request& request, httplib::Response& response);
  void handlePut(const httplib::Request& request, httplib::Response& response);
  void handleDelete(const httplib::Request& request, httplib::Response& response);

 private:
  vse_server& server_;
};

// "/user/login/": name as the query parameter "username", password as the
// header "password"; hands out a token in the answer header "UserToken".
// Repeated failures of one name or from one address are answered 429 for a
// while (see login_throttle), with "Retry-After".
class DefaultApiUserLoginResource : public rest_resource {
 public:
  explicit DefaultApiUserLoginResource(vse_server& server);
  void publish(route_list& http, const std::string& root) override;

  void handleGet(const httplib::Request& request, httplib::Response& response);

 private:
  vse_server& server_;
  login_throttle throttle_;
};

// "/user/logout/": withdraws the token in "usrToken".
class DefaultApiUserLogoutResource : public rest_resource {
 public:
  explicit DefaultApiUserLogoutResource(vse_server& server);
  void publish(route_list& http, const std::string& root) override;

  void handleGet(const httplib::Request& request, httplib::Response& response);

 private:
  vse_server& server_;
};

}  // namespace io::swagger::server::api
