#pragma once

#include "service/api/settings_resources.h"

namespace io::swagger::server::api {

// "/configs/": the caller's stand-alone config ids (one is made for a
// caller who has none).
class DefaultApiConfigsResource : public service_resource {
 public:
  explicit DefaultApiConfigsResource(vse_server& server);
  void publish(route_list& http, const std::string& root) override;

  void handleGet(const httplib::Request& request, httplib::Response& response);
};

// "/configGroups/": the caller's config group ids.
class DefaultApiConfigGroupsResource : public service_resource {
 public:
  explicit DefaultApiConfigGroupsResource(vse_server& server);
  void publish(route_list& http, const std::string& root) override;

  void handleGet(const httplib::Request& request, httplib::Response& response);
};

// "/configGroup/file": exports a group (to the answer and, inside the
// caller's allowed folders, to a file) and imports one into a new group.
class DefaultApiConfigGroupFileResource : public service_resource {
 public:
  explicit DefaultApiConfigGroupFileResource(vse_server& server);
  void publish(route_list& http, const std::string& root) override;

  void handleGet(const httplib::Request& request, httplib::Response& response);
  void handlePost(const httplib::Request& request, httplib::Response& response);
};

// "/config/loudness_standard/": the built-in standards and the caller's own,
// and adding, changing and removing the caller's own.
class DefaultApiConfigLoudness_standardResource : public service_resource {
 public:
  explicit DefaultApiConfigLoudness_standardResource(vse_server& server);
  void publish(route_list& http, const std::string& root) override;

  void handleGet(const httplib::Request& request, httplib::Response& response);
  void handlePut(const httplib::Request& request, httplib::Response& response);
};

// Where an export with "outLocalFilePath" writes: a path ending in "/" is a
// folder that gets "<group name>.json" ("exported_config.json" for a group
// without a name); any other path gets ".json" appended.
std::string exportFilePath(const std::string& outLocalFilePath, const std::string& groupName);

}  // namespace io::swagger::server::api
