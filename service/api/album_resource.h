#pragma once

#include "service/api/settings_resources.h"

#include <string>
#include <vector>

namespace io::swagger::server::api {

// "/album/": reads (GET), creates (POST), edits and copies (PUT: one
// metadata value, a reduction of the metadata to listed keys, or name,
// settings and tracks from a JSON body) and deletes (DELETE) the caller's
// albums; an album id below 1 is the caller's draft album.
class DefaultApiAlbumResource : public service_resource {
 public:
  explicit DefaultApiAlbumResource(vse_server& server);
  void publish(route_list& http, const std::string& root) override;

  void handleDelete(const httplib::Request& request, httplib::Response& response);
  void handleGet(const httplib::Request& request, httplib::Response& response);
  void handlePost(const httplib::Request& request, httplib::Response& response);
  void handlePut(const httplib::Request& request, httplib::Response& response);
};

// The keys of a comma-separated key list, each trimmed of blanks at both
// ends, empty ones left out, in list order.
std::vector<std::string> metadataKeyList(const std::string& keyList);

}  // namespace io::swagger::server::api
