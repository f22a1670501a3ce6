#pragma once

#include "service/api/settings_resources.h"

namespace io::swagger::server::api {

// "/source/content_param_descriptors/": the constant descriptors of bed
// ("parGroup" other than 1) or object (1) parameters; no token needed.
class DefaultApiSourceContent_param_descriptorsResource : public service_resource {
 public:
  explicit DefaultApiSourceContent_param_descriptorsResource(vse_server& server);
  void publish(route_list& http, const std::string& root) override;

  void handleGet(const httplib::Request& request, httplib::Response& response);
};

// "/source/content_param_usr_defaults/": parameter defaults clients saved,
// shared by all users; PUT adds pairs or, with "reset", removes them all.
class DefaultApiSourceContent_param_usr_defaultsResource : public service_resource {
 public:
  explicit DefaultApiSourceContent_param_usr_defaultsResource(vse_server& server);
  void publish(route_list& http, const std::string& root) override;

  void handleGet(const httplib::Request& request, httplib::Response& response);
  void handlePut(const httplib::Request& request, httplib::Response& response);
};

}  // namespace io::swagger::server::api
