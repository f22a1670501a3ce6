#pragma once

#include "service/rest/api/rest_resource.h"

#include <httplib.h>

#include <memory>
#include <string>
#include <vector>

class vse_server;

namespace io::swagger::server::api {

// The REST service: an HTTP server that publishes the resources of the
// interface below the service root, in a fixed order, with the service's
// settings (8 worker threads, read/write timeouts of 10,000 s, one request
// per connection so that every answer carries "Connection: close").
// Resources whose code does not exist yet are simply not published.
class DefaultApi : public httplib::Server {
 public:
  explicit DefaultApi(vse_server& server);
  ~DefaultApi() override;

  // Paths of the published resources, in publication order.
  std::vector<std::string> publishedPaths() const;

  static constexpr int workerThreads = 8;
  static constexpr time_t connectionTimeoutSeconds = 10000;

 private:
  void publish(std::shared_ptr<rest_resource> resource);

  std::vector<std::shared_ptr<rest_resource>> resources_;
};

}  // namespace io::swagger::server::api
