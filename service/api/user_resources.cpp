#include "service/api/user_resources.h"

#include "service/api/handler_frame.h"
#include "service/core/server_state.h"
#include "service/core/vse_server.h"
#include "service/model/user.h"

namespace io::swagger::server::api {

DefaultApiUserResource::DefaultApiUserResource(vse_server& server) : rest_resource("/user/"), server_(server) {}

void DefaultApiUserResource::publish(route_list& http, const std::string& root) {
  http.Delete(pattern(root), methodHandler(this, &DefaultApiUserResource::handleDelete));
  http.Get(pattern(root), methodHandler(this, &DefaultApiUserResource::handleGet));
  http.Post(pattern(root), methodHandler(this, &DefaultApiUserResource::handlePost));
  http.Put(pattern(root), methodHandler(this, &DefaultApiUserResource::handlePut));
}

void DefaultApiUserResource::handlePost(const httplib::Request& request, httplib::Response& response) {
  model::User user;
  user.fromJsonString(bodyText(request));  // not JSON: the service answers 400

  // A nameless or password-less account could be entered by anyone; an
  // endless name would grow the registry for anyone without a token.
  if (!server_.users.acceptableCredentials(user.getUsername(), user.getPassword())) {
    answer(response, 400, "Invalid username/password supplied\n");
    return;
  }
  if (!server_.users.createUser(user.getUsername(), user.getPassword()))
    return answer(response, 401, "user already exists\n");
  // The name is the user's once it is on disk: a restart keeps it for him.
  if (!saveServerState(server_)) return answer(response, 500, "new user not saved\n");
  answer(response, 200, "new user created\n");
}

void DefaultApiUserResource::handleGet(const httplib::Request& request, httplib::Response& response) {
  if (loggedInCaller(server_, request, response, line_end::crlf) == 0) return;
  answer(response, 200, "successful operation\n");
}

void DefaultApiUserResource::handleDelete(const httplib::Request& request, httplib::Response& response) {
  if (loggedInCaller(server_, request, response, line_end::crlf) == 0) return;
  answer(response, 200, "OK");
}

void DefaultApiUserResource::handlePut(const httplib::Request& request, httplib::Response& response) {
  if (loggedInCaller(server_, request, response, line_end::crlf) == 0) return;
  answer(response, 200, "OK");  // the body is read and ignored
}

namespace {

login_throttle::limits throttleLimits(const vse_server& server) {
  login_throttle::limits limits;
  limits.longestName = server.users.limits().maxCredentialBytes;
  return limits;
}

}  // namespace

DefaultApiUserLoginResource::DefaultApiUserLoginResource(vse_server& server)
    : rest_resource("/user/login/"), server_(server), throttle_(server.loginAddresses, throttleLimits(server)) {}

void DefaultApiUserLoginResource::publish(route_list& http, const std::string& root) {
  http.Get(pattern(root), methodHandler(this, &DefaultApiUserLoginResource::handleGet));
}

void DefaultApiUserLoginResource::handleGet(const httplib::Request& request, httplib::Response& response) {
  const std::string name = request.get_param_value("username");
  const std::string password = request.get_header_value("password");
  // Refused at once, not delayed: a worker held asleep per attempt would let
  // the guesser stop everyone else instead.
  if (const auto wait = throttle_.waitBefore(name, request.remote_addr); wait.count() > 0) {
    response.set_header("Retry-After", std::to_string(wait.count()));
    return answer(response, 429, "too many failed logins, try again later\n");
  }
  const std::string token = server_.users.login(name, password);
  if (token.empty()) {
    throttle_.failed(name, request.remote_addr);
    return answer(response, 400, "Invalid username/password supplied\n");
  }
  // An address new for the name is kept across restarts; the login stands
  // whether or not the save reaches the disk.
  if (throttle_.succeeded(name, request.remote_addr)) saveServerState(server_);

  server_.clearUsedLocalFilePaths();
  response.set_header("UserToken", token);
  response.set_header("X-Rate-Limit", "");
  response.set_header("X-Expires-After", "");
  answer(response, 200, "user logged in\r\n");
}

DefaultApiUserLogoutResource::DefaultApiUserLogoutResource(vse_server& server)
    : rest_resource("/user/logout/"), server_(server) {}

void DefaultApiUserLogoutResource::publish(route_list& http, const std::string& root) {
  http.Get(pattern(root), methodHandler(this, &DefaultApiUserLogoutResource::handleGet));
}

void DefaultApiUserLogoutResource::handleGet(const httplib::Request& request, httplib::Response& response) {
  if (server_.users.logout(request.get_header_value("usrToken")) != 0) return answer(response, 401, notLoggedInCrLf);
  answer(response, 200, "user logged out\r\n");
}

}  // namespace io::swagger::server::api
