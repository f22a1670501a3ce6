#pragma once

#include "service/api/settings_resources.h"

#include <string>
#include <vector>

namespace io::swagger::server::api {

// "/config/description/": how clients draw the settings forms of configs and
// config groups. A constant table (with the FLAC rows when the FLAC encoder
// is there and the initial account's custom loudness standards); no token needed.
class DefaultApiConfigDescriptionResource : public service_resource {
 public:
  explicit DefaultApiConfigDescriptionResource(vse_server& server);
  void publish(route_list& http, const std::string& root) override;

  void handleGet(const httplib::Request& request, httplib::Response& response);
};

// The descriptor texts of the answer, in order.
std::vector<std::string> configDescriptorTexts(bool withFlac, const std::vector<std::string>& customStandardNames);

// "/config/vpm/": acknowledges production metadata for a config; keeps nothing.
class DefaultApiConfigVpmResource : public service_resource {
 public:
  explicit DefaultApiConfigVpmResource(vse_server& server);
  void publish(route_list& http, const std::string& root) override;

  void handlePost(const httplib::Request& request, httplib::Response& response);
};

// "/config/actions/": the names of the actions clients may offer for a config.
class DefaultApiConfigActionsResource : public service_resource {
 public:
  explicit DefaultApiConfigActionsResource(vse_server& server);
  void publish(route_list& http, const std::string& root) override;

  void handleGet(const httplib::Request& request, httplib::Response& response);
};

}  // namespace io::swagger::server::api
