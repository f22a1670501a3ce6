#include "service/rest/api/default_api.h"

#include "service/core/service_root.h"
#include "service/rest/api/album_resource.h"
#include "service/rest/api/config_description_resources.h"
#include "service/rest/api/config_list_resources.h"
#include "service/rest/api/config_resources.h"
#include "service/rest/api/content_param_resources.h"
#include "service/rest/api/folder_alias_resource.h"
#include "service/rest/api/handler_frame.h"
#include "service/rest/api/local_file_resource.h"
#include "service/rest/api/session_resources.h"
#include "service/rest/api/source_resources.h"
#include "service/rest/api/source_shape_resources.h"
#include "service/rest/api/settings_resources.h"
#include "service/rest/api/socket_stream.h"
#include "service/rest/api/user_resources.h"
#include "service/rest/api/worker_pool.h"
#include "service/json/json_tree.h"

#include <fcntl.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <exception>
#include <iterator>
#include <stdexcept>
#include <system_error>

namespace io::swagger::server::api {

namespace {

bool hasChunkedBody(const httplib::Request& request) {
  std::string coding = request.get_header_value("Transfer-Encoding");
  for (char& c : coding) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return coding.find("chunked") != std::string::npos;
}

// Set on the worker whose request had its body refused unread: the client
// may still be sending it.
thread_local bool bodyRefused = false;

// The answer to a connection turned away before it was read.
void answerBusy(int socket) {
  static const char busy[] =
      "HTTP/1.1 503 Service Unavailable\r\nContent-Type: text/plain\r\nContent-Length: 20\r\n"
      "Retry-After: 1\r\nConnection: close\r\n\r\nService Unavailable\n";
  (void)::send(socket, busy, sizeof busy - 1, MSG_NOSIGNAL | MSG_DONTWAIT);
}

}  // namespace

DefaultApi::DefaultApi(vse_server& server, const http_limits& limits)
    : limits_(limits), connections_(static_cast<std::size_t>(limits.connectionsPerAddress)) {
  stopEvent_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (stopEvent_ < 0) throw std::system_error(errno, std::generic_category(), "eventfd");
  new_task_queue = [this] {
    auto* pool = new worker_pool(static_cast<std::size_t>(limits_.workerThreads),
                                 static_cast<std::size_t>(limits_.queuedConnections));
    pool_ = pool;  // lives until every task has run
    return pool;
  };
  set_keep_alive_max_count(1);
  // The library's own socket timeouts bound a single blocked send or receive.
  set_read_timeout(limits_.idleTimeoutSeconds);
  set_write_timeout(limits_.idleTimeoutSeconds);
  set_pre_routing_handler([this](const httplib::Request& request, httplib::Response& response) {
    return refuseBody(request, response) ? HandlerResponse::Handled : HandlerResponse::Unhandled;
  });
  // Handlers that close the connection say so themselves, and the library
  // adds its own: one pair goes out.
  set_post_routing_handler([](const httplib::Request&, httplib::Response& response) {
    const auto [first, last] = response.headers.equal_range("Connection");
    if (first != last) response.headers.erase(std::next(first), last);
  });

  // Only a request that cannot be read (a body that is not JSON, say) is the
  // client's fault; a failing file system, or anything else, is ours. The
  // message is not sent: it may quote request data or local paths.
  set_exception_handler([](const httplib::Request&, httplib::Response& response, std::exception_ptr error) {
    response.status = 500;
    response.body = "Internal Server Error\n";
    try {
      std::rethrow_exception(error);
    } catch (const malformed_request&) {
      response.status = 400;
    } catch (const boost::property_tree::ptree_error&) {
      response.status = 400;
    } catch (...) {
    }
    if (response.status == 400) response.body = "Bad Request\n";
  });

  // Publication order of the interface; rows without code yet are left out.
  publish(std::make_shared<DefaultApiConfigActionsResource>(server));
  publish(std::make_shared<DefaultApiConfigVpmResource>(server));
  publish(std::make_shared<DefaultApiConfigResource>(server));
  publish(std::make_shared<DefaultApiConfigDescriptionResource>(server));
  publish(std::make_shared<DefaultApiConfigGroupConfigResource>(server));
  publish(std::make_shared<DefaultApiConfigGroupResource>(server));
  publish(std::make_shared<DefaultApiConfigGroupFileResource>(server));
  publish(std::make_shared<DefaultApiConfigGroupsResource>(server));
  publish(std::make_shared<DefaultApiConfigLoudness_standardResource>(server));
  publish(std::make_shared<DefaultApiConfigsResource>(server));
  publish(std::make_shared<DefaultApiUserResource>(server));
  publish(std::make_shared<DefaultApiUserLoginResource>(server));
  publish(std::make_shared<DefaultApiUserLogoutResource>(server));
  publish(std::make_shared<DefaultApiOutputActionsResource>(server));
  publish(std::make_shared<DefaultApiOutputSettingsResource>(server));
  publish(std::make_shared<DefaultApiOutputSettingsListResource>(server));
  publish(std::make_shared<DefaultApiGlobalSettingsResource>(server));
  publish(std::make_shared<DefaultApiPlayerResource>(server));
  publish(std::make_shared<DefaultApiSessionResource>(server));
  publish(std::make_shared<DefaultApiSessionEncodingResource>(server));
  publish(std::make_shared<DefaultApiSessionOutfileResource>(server));
  publish(std::make_shared<DefaultApiSessionsBatchesResource>(server));
  publish(std::make_shared<DefaultApiSessionsResource>(server));
  publish(std::make_shared<DefaultApiSourceContent_param_descriptorsResource>(server));
  publish(std::make_shared<DefaultApiSourceContent_param_usr_defaultsResource>(server));
  publish(std::make_shared<DefaultApiSourceResource>(server));
  publish(std::make_shared<DefaultApiSourceDmixgainsResource>(server));
  publish(std::make_shared<DefaultApiSourceElementResource>(server));
  publish(std::make_shared<DefaultApiSourceElementInfileResource>(server));
  publish(std::make_shared<DefaultApiSourceGroupResource>(server));
  publish(std::make_shared<DefaultApiSourceInfileResource>(server));
  publish(std::make_shared<DefaultApiSourceLayoutsResource>(server));
  publish(std::make_shared<DefaultApiSourceLocalfileResource>(server));
  publish(std::make_shared<DefaultApiSourceMedia_elementDataResource>(server));
  publish(std::make_shared<DefaultApiSourceMedia_elementResource>(server));
  publish(std::make_shared<DefaultApiSourceMetadataResource>(server));
  publish(std::make_shared<DefaultApiSourceMetatagsResource>(server));
  publish(std::make_shared<DefaultApiSourceProgramResource>(server));
  publish(std::make_shared<DefaultApiSourceUpdatesResource>(server));
  publish(std::make_shared<DefaultApiSourcesFolderaliasResource>(server));
  publish(std::make_shared<DefaultApiSourcesResource>(server));
  publish(std::make_shared<DefaultApiAlbumsResource>(server));
  publish(std::make_shared<DefaultApiStatusResource>(server));
  publish(std::make_shared<DefaultApiAlbumResource>(server));
  publish(std::make_shared<DefaultApiAlbumInfileResource>(server));
}

DefaultApi::~DefaultApi() {
  if (listenerCopy_ >= 0) ::close(listenerCopy_);
  ::close(stopEvent_);
}

void DefaultApi::publish(std::shared_ptr<rest_resource> resource) {
  resource->publish(*this, serviceRoot);
  if (resource->takesUploads()) uploadPaths_.emplace_back(regexLiteral(serviceRoot + resource->path()));
  resources_.push_back(std::move(resource));
}

std::vector<std::string> DefaultApi::publishedPaths() const {
  std::vector<std::string> paths;
  for (const auto& resource : resources_) paths.push_back(resource->path());
  return paths;
}

bool DefaultApi::refuseBody(const httplib::Request& request, httplib::Response& response) const {
  for (const auto& upload : uploadPaths_)
    if (std::regex_match(request.path, upload)) return false;

  if (hasChunkedBody(request)) {
    answer(response, 411, "Length Required\n");
    bodyRefused = true;
    return true;
  }
  const std::string length = request.get_header_value("Content-Length");
  unsigned long long bytes = 0;
  const auto [end, error] = std::from_chars(length.data(), length.data() + length.size(), bytes);
  const bool tooLong =
      error == std::errc::result_out_of_range || (error == std::errc() && bytes > limits_.maxRequestBodyBytes);
  if (!tooLong) return false;
  answer(response, 413, "Payload Too Large\n");
  bodyRefused = true;
  return true;
}

listening_socket DefaultApi::openListener(const std::string& host, int port) {
  listening_socket opened = openListeningSocket(host, port, limits_.listenBacklog);
  if (opened.fd < 0) return opened;
  // The library closes its socket when accepting fails; the copy keeps a
  // handle that `halt` can shut down at any time without touching a number
  // that may have been reused.
  listenerCopy_ = ::fcntl(opened.fd, F_DUPFD_CLOEXEC, 0);
  svr_sock_ = opened.fd;
  return opened;
}

bool DefaultApi::serve() {
  listen_after_bind();
  // Accepting ends with a failure after a halt too: the flag tells them apart.
  return halted_.load();
}

void DefaultApi::halt() {
  halted_ = true;
  ::eventfd_write(stopEvent_, 1);
  // Wakes the accepting thread, which then closes the socket itself.
  if (listenerCopy_ >= 0) ::shutdown(listenerCopy_, SHUT_RDWR);
}

bool DefaultApi::process_and_close_socket(socket_t sock) {
  bool served = false;
  const std::string address = socketAddress(sock, true);
  // An address beyond its limit is still served while a quarter of the
  // workers stay free for others: only under pressure is it turned away.
  const auto reserve = std::max<std::size_t>(1, static_cast<std::size_t>(limits_.workerThreads) / 4);
  const bool spareWorkers = pool_.load()->idleWorkers() > reserve;
  const connection_limiter::slot slot =
      worker_pool::runningAsOverflow() ? connection_limiter::slot() : connections_.acquire(address, spareWorkers);
  // Closing while the client still sends would reset the connection and
  // could destroy the answer: a connection turned away before it was read
  // lingers briefly (it must not hold up accepting or a worker for long),
  // one whose body was refused a little longer; a request read in full
  // leaves nothing to wait for.
  int lingerMs = 10;
  bodyRefused = false;
  if (!slot) {
    answerBusy(sock);
  } else {
    socket_stream stream(sock, limits_.idleTimeoutSeconds * 1000, stopEvent_);
    bool closed = false;
    served = process_request(stream, true, closed, [](httplib::Request& request) {
      // A request with neither a length nor a chunked body has no body
      // (RFC 9112, 6.3): it goes to its handler at once instead of waiting
      // for the client to close.
      if (!request.has_header("Content-Length") && !request.has_header("Transfer-Encoding"))
        request.set_header("Content-Length", "0");
    });
    lingerMs = bodyRefused ? 100 : 0;
  }
  closeConnection(sock, lingerMs);
  return served;
}

}  // namespace io::swagger::server::api
