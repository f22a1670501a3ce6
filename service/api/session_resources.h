#pragma once

#include "service/api/settings_resources.h"

namespace io::swagger::server::api {

// "/sessions/": the caller's session ids (GET) and control of all the
// caller's sessions at once (POST, header "state").
class DefaultApiSessionsResource : public service_resource {
 public:
  explicit DefaultApiSessionsResource(vse_server& server);
  void publish(route_list& http, const std::string& root) override;
  void handleGet(const httplib::Request& request, httplib::Response& response);
  void handlePost(const httplib::Request& request, httplib::Response& response);
};

// The most sessions one user may hold (finished ones included): each keeps
// its figures and output list in memory and in every state save. A
// creation past it is answered 403 `kTooManySessions`.
inline constexpr std::size_t maxSessionsPerUser = 500;
inline const char* const kTooManySessions =
    "session could not be created : a user holds at most 500 sessions, delete finished ones first\n";

// "/session/": creates sessions for a source or album (POST), answers one
// session's state (GET) and deletes one (DELETE). Another user's session
// answers 404.
class DefaultApiSessionResource : public service_resource {
 public:
  explicit DefaultApiSessionResource(vse_server& server);
  void publish(route_list& http, const std::string& root) override;
  void handleGet(const httplib::Request& request, httplib::Response& response);
  void handlePost(const httplib::Request& request, httplib::Response& response);
  void handleDelete(const httplib::Request& request, httplib::Response& response);
};

// "/session/encoding/": start (POST), pause (PUT) and stop (DELETE) of one
// of the caller's sessions.
class DefaultApiSessionEncodingResource : public service_resource {
 public:
  explicit DefaultApiSessionEncodingResource(vse_server& server);
  void publish(route_list& http, const std::string& root) override;
  void handlePost(const httplib::Request& request, httplib::Response& response);
  void handlePut(const httplib::Request& request, httplib::Response& response);
  void handleDelete(const httplib::Request& request, httplib::Response& response);
};

// "/sessions/batches/": the batch names of the caller's sessions with their folders.
class DefaultApiSessionsBatchesResource : public service_resource {
 public:
  explicit DefaultApiSessionsBatchesResource(vse_server& server);
  void publish(route_list& http, const std::string& root) override;
  void handleGet(const httplib::Request& request, httplib::Response& response);
};

// "/session/outfile/": one output file of the caller's session, sent with
// the content type of its extension, or shown in the server's file browser.
class DefaultApiSessionOutfileResource : public service_resource {
 public:
  explicit DefaultApiSessionOutfileResource(vse_server& server);
  void publish(route_list& http, const std::string& root) override;
  void handleGet(const httplib::Request& request, httplib::Response& response);
};

// "/player/": the preview player, driven and read by the user who started it.
class DefaultApiPlayerResource : public service_resource {
 public:
  explicit DefaultApiPlayerResource(vse_server& server);
  void publish(route_list& http, const std::string& root) override;
  void handleGet(const httplib::Request& request, httplib::Response& response);
  void handlePut(const httplib::Request& request, httplib::Response& response);
};

// "/status/": the service's figures and the change counters of the caller's
// sessions and sources (without a token only the service-wide figures).
class DefaultApiStatusResource : public service_resource {
 public:
  explicit DefaultApiStatusResource(vse_server& server);
  void publish(route_list& http, const std::string& root) override;
  void handleGet(const httplib::Request& request, httplib::Response& response);
};

// "/albums/" and "/sources/": the ids of the caller's albums and sources.
class DefaultApiAlbumsResource : public service_resource {
 public:
  explicit DefaultApiAlbumsResource(vse_server& server);
  void publish(route_list& http, const std::string& root) override;
  void handleGet(const httplib::Request& request, httplib::Response& response);
};

class DefaultApiSourcesResource : public service_resource {
 public:
  explicit DefaultApiSourcesResource(vse_server& server);
  void publish(route_list& http, const std::string& root) override;
  void handleGet(const httplib::Request& request, httplib::Response& response);
};

// The content type an output file is sent with, by its extension.
std::string outputContentType(const std::string& path);

}  // namespace io::swagger::server::api
