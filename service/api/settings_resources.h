#pragma once

#include "service/api/rest_resource.h"

class vse_server;

namespace io::swagger::server::api {

// A resource that serves one path for the service; the handlers are the
// derived class's.
class service_resource : public rest_resource {
 public:
  service_resource(std::string path, vse_server& server) : rest_resource(std::move(path)), server_(server) {}

 protected:
  vse_server& server_;
};

// "/globalSettings/": the caller's global settings (GET answers the defaults
// to anyone without a token).
class DefaultApiGlobalSettingsResource : public service_resource {
 public:
  explicit DefaultApiGlobalSettingsResource(vse_server& server);
  void publish(route_list& http, const std::string& root) override;

  void handleGet(const httplib::Request& request, httplib::Response& response);
  void handlePut(const httplib::Request& request, httplib::Response& response);
};

// "/outputSettings/": stored output settings by "outputSettingsId"; each
// belongs to the user who created it and is another user's 404.
class DefaultApiOutputSettingsResource : public service_resource {
 public:
  explicit DefaultApiOutputSettingsResource(vse_server& server);
  void publish(route_list& http, const std::string& root) override;

  void handleGet(const httplib::Request& request, httplib::Response& response);
  void handlePut(const httplib::Request& request, httplib::Response& response);
  void handlePost(const httplib::Request& request, httplib::Response& response);
  void handleDelete(const httplib::Request& request, httplib::Response& response);
};

// "/outputSettingsList/": the ids of the caller's output settings.
class DefaultApiOutputSettingsListResource : public service_resource {
 public:
  explicit DefaultApiOutputSettingsListResource(vse_server& server);
  void publish(route_list& http, const std::string& root) override;

  void handleGet(const httplib::Request& request, httplib::Response& response);
};

// "/outputActions/": the names of the post actions; no token needed.
class DefaultApiOutputActionsResource : public service_resource {
 public:
  explicit DefaultApiOutputActionsResource(vse_server& server);
  void publish(route_list& http, const std::string& root) override;

  void handleGet(const httplib::Request& request, httplib::Response& response);
};

}  // namespace io::swagger::server::api
