#include "service/rest/api/default_api.h"

#include "service/core/service_root.h"
#include "service/rest/api/user_resources.h"

#include <sys/socket.h>

#include <exception>
#include <stdexcept>

namespace io::swagger::server::api {

DefaultApi::DefaultApi(vse_server& server) {
  new_task_queue = [] { return new httplib::ThreadPool(workerThreads); };
  set_read_timeout(connectionTimeoutSeconds);
  set_write_timeout(connectionTimeoutSeconds);
  set_keep_alive_max_count(1);
  // Address reuse only: a port held by another running program must make
  // the start fail, never be shared with it.
  set_socket_options([](socket_t socket) {
    int yes = 1;
    ::setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  });

  // An escaping runtime_error (a body that is not JSON) is the client's
  // fault; anything else is ours. The message is not sent: it may quote
  // request data.
  set_exception_handler([](const httplib::Request&, httplib::Response& response, std::exception_ptr error) {
    response.status = 500;
    response.body = "Internal Server Error\n";
    try {
      std::rethrow_exception(error);
    } catch (const std::runtime_error&) {
      response.status = 400;
      response.body = "Bad Request\n";
    } catch (...) {
    }
  });

  // Publication order of the interface; rows without code yet are left out.
  publish(std::make_shared<DefaultApiUserResource>(server));
  publish(std::make_shared<DefaultApiUserLoginResource>(server));
  publish(std::make_shared<DefaultApiUserLogoutResource>(server));
}

DefaultApi::~DefaultApi() = default;

void DefaultApi::publish(std::shared_ptr<rest_resource> resource) {
  resource->publish(*this, serviceRoot);
  resources_.push_back(std::move(resource));
}

std::vector<std::string> DefaultApi::publishedPaths() const {
  std::vector<std::string> paths;
  for (const auto& resource : resources_) paths.push_back(resource->path());
  return paths;
}

}  // namespace io::swagger::server::api
