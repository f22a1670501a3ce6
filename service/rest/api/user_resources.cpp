/*
 * Serves the account endpoints over HTTP: creating an account, logging in and logging out. Each
 * resource binds its handlers to its path in publish, and the handlers work through the user
 * registry of the vse_server they share. Login hands the client a token in the UserToken response
 * header, and logout reads it back from the usrToken request header. The handlers that need a
 * logged-in caller ask callerId first and answer 401 when it yields 0.
 */
#include "service/rest/api/user_resources.h"

#include "service/core/vse_server.h"
#include "service/rest/api/handler_frame.h"
#include "service/rest/model/user.h"

namespace io::swagger::server::api {

DefaultApiUserResource::DefaultApiUserResource(vse_server& server) : rest_resource("/user/"), server_(server) {}

// The handlers are bound to this object, so it must live as long as the HTTP server can still call
// them.
void DefaultApiUserResource::publish(httplib::Server& http, const std::string& root) {
  http.Delete(pattern(root), methodHandler(this, &DefaultApiUserResource::handleDelete));
  http.Get(pattern(root), methodHandler(this, &DefaultApiUserResource::handleGet));
  http.Post(pattern(root), methodHandler(this, &DefaultApiUserResource::handlePost));
  http.Put(pattern(root), methodHandler(this, &DefaultApiUserResource::handlePut));
}

void DefaultApiUserResource::handlePost(const httplib::Request& request, httplib::Response& response) {
  model::User user;
  // A key absent from the body reads as an empty string, so a body without Username or Password
  // gets as far as the credentials check below.
  user.fromJsonString(bodyText(request));  // not JSON: the service answers 400

  // A nameless or password-less account could be entered by anyone; an
  // endless name would grow the registry for anyone without a token.
  if (!server_.users.acceptableCredentials(user.getUsername(), user.getPassword())) {
    answer(response, 400, "Invalid username/password supplied\n");
    return;
  }
  // A false result is reported as a name already taken, with 401, which lets a client tell it from
  // the 400 for unacceptable credentials.
  if (server_.users.createUser(user.getUsername(), user.getPassword()))
    answer(response, 200, "new user created\n");
  else
    answer(response, 401, "user already exists\n");
}

void DefaultApiUserResource::handleGet(const httplib::Request& request, httplib::Response& response) {
  // Returning the void result of answer writes the refusal and leaves the handler in one
  // statement.
  if (callerId(server_, request) == 0) return answer(response, 401, notLoggedInCrLf);
  answer(response, 200, "successful operation\n");
}

void DefaultApiUserResource::handleDelete(const httplib::Request& request, httplib::Response& response) {
  if (callerId(server_, request) == 0) return answer(response, 401, notLoggedInCrLf);
  answer(response, 200, "OK");
}

void DefaultApiUserResource::handlePut(const httplib::Request& request, httplib::Response& response) {
  if (callerId(server_, request) == 0) return answer(response, 401, notLoggedInCrLf);
  answer(response, 200, "OK");  // the body is read and ignored
}

DefaultApiUserLoginResource::DefaultApiUserLoginResource(vse_server& server)
    : rest_resource("/user/login/"), server_(server) {}

void DefaultApiUserLoginResource::publish(httplib::Server& http, const std::string& root) {
  http.Get(pattern(root), methodHandler(this, &DefaultApiUserLoginResource::handleGet));
}

void DefaultApiUserLoginResource::handleGet(const httplib::Request& request, httplib::Response& response) {
  // The name is a request parameter while the password is a header, so the password stays out of
  // the URL. Either one reads as an empty string when the request lacks it.
  const std::string name = request.get_param_value("username");
  const std::string password = request.get_header_value("password");
  const std::string token = server_.users.login(name, password);
  // An empty token is how login reports failure. Leaving here means a failed attempt neither
  // touches the used file paths nor sets a header.
  if (token.empty()) return answer(response, 400, "Invalid username/password supplied\n");

  server_.clearUsedLocalFilePaths();
  response.set_header("UserToken", token);
  // Both headers are sent with empty values: they are present, but tell the client no limit and no
  // expiry time.
  response.set_header("X-Rate-Limit", "");
  response.set_header("X-Expires-After", "");
  answer(response, 200, "user logged in\r\n");
}

DefaultApiUserLogoutResource::DefaultApiUserLogoutResource(vse_server& server)
    : rest_resource("/user/logout/"), server_(server) {}

void DefaultApiUserLogoutResource::publish(httplib::Server& http, const std::string& root) {
  http.Get(pattern(root), methodHandler(this, &DefaultApiUserLogoutResource::handleGet));
}

void DefaultApiUserLogoutResource::handleGet(const httplib::Request& request, httplib::Response& response) {
  // Here 0 means success, the reverse of callerId, where 0 means nobody is logged in.
  if (server_.users.logout(request.get_header_value("usrToken")) != 0) return answer(response, 401, notLoggedInCrLf);
  answer(response, 200, "user logged out\r\n");
}

}  // namespace io::swagger::server::api
