#pragma once

#include "service/api/settings_resources.h"

namespace io::swagger::server::api {

// "/sources/folderalias/": names for folders on the server. A caller sees,
// sets and removes only aliases of folders he may use (his own folder and
// those of VES_ALLOWED_DIRS).
class DefaultApiSourcesFolderaliasResource : public service_resource {
 public:
  explicit DefaultApiSourcesFolderaliasResource(vse_server& server);
  void publish(route_list& http, const std::string& root) override;

  void handleDelete(const httplib::Request& request, httplib::Response& response);
  void handleGet(const httplib::Request& request, httplib::Response& response);
  void handlePost(const httplib::Request& request, httplib::Response& response);

 private:
  // "[ " + the caller's aliases as Batch_info texts + " ] ".
  std::string aliasList(std::int64_t caller);
};

}  // namespace io::swagger::server::api
