#pragma once

#include "service/api/settings_resources.h"
#include "service/model/conf_settings.h"

#include <optional>

class enc_config;
class configGroup;

namespace io::swagger::server::api {

// How a config is shown to clients: name, type, preset flag and object mode
// in "Config", and all four settings blocks. The caller holds the lock that
// guards the config's fields.
model::Conf_settings configToModel(const enc_config& config);
// How a body changes a config: "Config" replaces name, type, preset flag and
// object mode together; "Enc_VC" is always taken; the input, Zu and
// headphone blocks only when "Config" chose their encoder type. The caller
// holds the lock that guards the config's fields.
void applyModel(enc_config& config, const model::Conf_settings& settings);
// A body as the settings it holds: text that is not a JSON object holds
// none; a block that does not read is the client's fault (answered 400).
model::Conf_settings readConfSettings(const std::string& body);

// "/config/": the caller's stand-alone configs by "configId"; another
// user's config is one that does not exist.
class DefaultApiConfigResource : public service_resource {
 public:
  explicit DefaultApiConfigResource(vse_server& server);
  void publish(route_list& http, const std::string& root) override;

  void handleGet(const httplib::Request& request, httplib::Response& response);
  void handlePost(const httplib::Request& request, httplib::Response& response);
  void handlePut(const httplib::Request& request, httplib::Response& response);
  void handleDelete(const httplib::Request& request, httplib::Response& response);

 private:
  // The caller's config named by "configId", or none.
  std::shared_ptr<enc_config> callersConfig(const httplib::Request& request, std::int64_t caller);
};

}  // namespace io::swagger::server::api

namespace io::swagger::server::api {

// "/configGroup/config/": the configs inside one of the caller's groups
// ("configGroupId" 0 or below: his draft group), by "configId".
class DefaultApiConfigGroupConfigResource : public service_resource {
 public:
  explicit DefaultApiConfigGroupConfigResource(vse_server& server);
  void publish(route_list& http, const std::string& root) override;

  void handleGet(const httplib::Request& request, httplib::Response& response);
  void handlePost(const httplib::Request& request, httplib::Response& response);
  void handlePut(const httplib::Request& request, httplib::Response& response);
  void handleDelete(const httplib::Request& request, httplib::Response& response);

 private:
  // The caller's group named by "configGroupId", or none.
  std::shared_ptr<configGroup> callersGroup(const httplib::Request& request, std::int64_t caller);
};

}  // namespace io::swagger::server::api

namespace io::swagger::server::api {

// "/configGroup/": the caller's config groups ("configGroupId" 0 or below:
// his draft): read, create, rename and change settings, commit or discard
// the draft, copy, start or cancel an edit, delete.
class DefaultApiConfigGroupResource : public service_resource {
 public:
  explicit DefaultApiConfigGroupResource(vse_server& server);
  void publish(route_list& http, const std::string& root) override;

  void handleGet(const httplib::Request& request, httplib::Response& response);
  void handlePost(const httplib::Request& request, httplib::Response& response);
  void handlePut(const httplib::Request& request, httplib::Response& response);
  void handleDelete(const httplib::Request& request, httplib::Response& response);

 private:
  // A settings body (10 bytes or more) read over the group's settings:
  // keys it leaves out keep their values.
  void applySettings(configGroup& group, const std::string& body);
};

}  // namespace io::swagger::server::api
