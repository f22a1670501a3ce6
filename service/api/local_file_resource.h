#pragma once

#include "service/api/settings_resources.h"
#include "service/model/local_file_info.h"

#include <cstdint>

namespace io::swagger::server::api {

// "/source/localfile/": audio files that already lie on the server. PUT scans
// a folder the caller may use and waits about a second for the answer; POST
// opens a chooser on the server's desktop; GET answers the last scan or
// choice, to the caller who asked for it.
class DefaultApiSourceLocalfileResource : public service_resource {
 public:
  explicit DefaultApiSourceLocalfileResource(vse_server& server);
  void publish(route_list& http, const std::string& root) override;

  void handleGet(const httplib::Request& request, httplib::Response& response);
  void handlePost(const httplib::Request& request, httplib::Response& response);
  void handlePut(const httplib::Request& request, httplib::Response& response);

 private:
  // The answer for the job state `counter` as the caller sees it.
  model::Local_file_info localFileInfo(std::int32_t counter, std::int64_t caller);
};

}  // namespace io::swagger::server::api
