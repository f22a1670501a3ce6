#pragma once

#include "service/api/settings_resources.h"

#include <cstdint>
#include <string>

namespace io::swagger::server::api {

// "/source/layouts/": the speaker layouts a client can give channel-based
// material, with their channel orders; with the channel counts of the two
// files of a dual-file WAV, only the layouts such a pair can carry. Needs no
// login.
class DefaultApiSourceLayoutsResource : public service_resource {
 public:
  explicit DefaultApiSourceLayoutsResource(vse_server& server);
  void publish(route_list& http, const std::string& root) override;

  void handleGet(const httplib::Request& request, httplib::Response& response);
};

// The layouts answer for the two channel counts (both below 1: every layout).
std::string layoutsAnswer(std::int32_t lowChannels, std::int32_t highChannels);

// "/source/updates/": one source's change counter with its elements, groups
// and programmes.
class DefaultApiSourceUpdatesResource : public service_resource {
 public:
  explicit DefaultApiSourceUpdatesResource(vse_server& server);
  void publish(route_list& http, const std::string& root) override;

  void handleGet(const httplib::Request& request, httplib::Response& response);
};

// "/source/program/": adds (POST) and edits (PUT: name, the source's
// rendering layout, the group mix) the programmes of a source.
class DefaultApiSourceProgramResource : public service_resource {
 public:
  explicit DefaultApiSourceProgramResource(vse_server& server);
  void publish(route_list& http, const std::string& root) override;

  void handleGet(const httplib::Request& request, httplib::Response& response);
  void handlePost(const httplib::Request& request, httplib::Response& response);
  void handlePut(const httplib::Request& request, httplib::Response& response);
};

// "/source/metatags/": the caller's list of meta tags.
class DefaultApiSourceMetatagsResource : public service_resource {
 public:
  explicit DefaultApiSourceMetatagsResource(vse_server& server);
  void publish(route_list& http, const std::string& root) override;

  void handleGet(const httplib::Request& request, httplib::Response& response);
  void handlePut(const httplib::Request& request, httplib::Response& response);
};

// "/source/metadata/": one source's metadata pairs.
class DefaultApiSourceMetadataResource : public service_resource {
 public:
  explicit DefaultApiSourceMetadataResource(vse_server& server);
  void publish(route_list& http, const std::string& root) override;

  void handleGet(const httplib::Request& request, httplib::Response& response);
  void handlePut(const httplib::Request& request, httplib::Response& response);
};

// "/source/group/": creates, names, retypes and reads groups and switch groups.
class DefaultApiSourceGroupResource : public service_resource {
 public:
  explicit DefaultApiSourceGroupResource(vse_server& server);
  void publish(route_list& http, const std::string& root) override;

  void handleGet(const httplib::Request& request, httplib::Response& response);
  void handlePost(const httplib::Request& request, httplib::Response& response);
  void handlePut(const httplib::Request& request, httplib::Response& response);
};

// "/source/element/": creates, changes, reads and removes beds, objects,
// switch groups and groups.
class DefaultApiSourceElementResource : public service_resource {
 public:
  explicit DefaultApiSourceElementResource(vse_server& server);
  void publish(route_list& http, const std::string& root) override;

  void handleDelete(const httplib::Request& request, httplib::Response& response);
  void handleGet(const httplib::Request& request, httplib::Response& response);
  void handlePost(const httplib::Request& request, httplib::Response& response);
  void handlePut(const httplib::Request& request, httplib::Response& response);
};

// "/source/dmixgains/": acknowledges; downmix gains travel in bed settings.
class DefaultApiSourceDmixgainsResource : public service_resource {
 public:
  explicit DefaultApiSourceDmixgainsResource(vse_server& server);
  void publish(route_list& http, const std::string& root) override;

  void handlePost(const httplib::Request& request, httplib::Response& response);
};

}  // namespace io::swagger::server::api
