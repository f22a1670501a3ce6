#include "service/api/default_api.h"

#include "core/thread/cpu_set.h"
#include "service/api/album_resource.h"
#include "service/api/config_description_resources.h"
#include "service/api/config_list_resources.h"
#include "service/api/config_resources.h"
#include "service/api/content_param_resources.h"
#include "service/api/folder_alias_resource.h"
#include "service/api/handler_frame.h"
#include "service/api/http_front.h"
#include "service/api/local_file_resource.h"
#include "service/api/session_resources.h"
#include "service/api/settings_resources.h"
#include "service/api/socket_stream.h"
#include "service/api/source_resources.h"
#include "service/api/source_shape_resources.h"
#include "service/api/transfer_holds.h"
#include "service/api/user_resources.h"
#include "service/api/worker_pool.h"
#include "service/core/service_root.h"
#include "service/json/json_tree.h"

#include <sys/eventfd.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <exception>
#include <iterator>
#include <optional>
#include <stdexcept>
#include <system_error>
#include <utility>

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
// The client address of the request the worker serves.
thread_local const std::string* servedAddress = nullptr;
// Whether the body of the request the worker serves has come whole already.
thread_local bool bodyInHand = false;
// The file whose bytes follow the head the worker is writing, and the
// send it holds (given back when the front has sent it).
thread_local std::shared_ptr<file_answer> fileToSend;
thread_local std::shared_ptr<void> fileSendHeld;

// One accepting worker for each CPU the service may run on. One more,
// woken for a connection while the others are all at work, would take the
// CPU of one of them in the middle of its request, which then waits a time
// slice (milliseconds). One held by its client (a file sent slowly) leaves
// its CPU to the others meanwhile, and the front accepts for it once it
// has been held a while; on one CPU a second one serves in that while.
std::size_t acceptingWorkers() { return std::max<std::size_t>(vimo::thread::allowed_cpu_count(), 2); }

}  // namespace

namespace {

// The transfer the worker's request holds, given back when the request ends.
struct held_transfer {
  transfer_holds* holds = nullptr;
  std::string address;
  std::int64_t user = 0;
  bool small = false;

  void release() {
    if (holds) holds->give(address, user, small);
    holds = nullptr;
  }
};
thread_local held_transfer heldTransfer;

}  // namespace

std::size_t DefaultApi::transferWorkers(const http_limits& limits) {
  return static_cast<std::size_t>(std::max(limits.workerThreads / 2, 1));
}

std::size_t DefaultApi::filesSentAtOnce() {
  rlimit limit{};
  std::size_t descriptors = 1024;
  if (::getrlimit(RLIMIT_NOFILE, &limit) == 0)
    descriptors = limit.rlim_cur == RLIM_INFINITY ? std::size_t{1} << 20 : static_cast<std::size_t>(limit.rlim_cur);
  // Each send holds two descriptors (the connection and the file): together
  // at most a quarter of those the process may open, so that connections
  // still being read, the stores and the sessions find theirs.
  return std::clamp<std::size_t>(descriptors / 8, 16, 4096);
}

namespace {

void answerTransfersBusy(httplib::Response& response) {
  answer(response, 503, "Service Unavailable\n");
  response.set_header("Retry-After", "1");
}

}  // namespace

DefaultApi::DefaultApi(vse_server& server, const http_limits& limits)
    : server_(server),
      limits_(limits),
      holds_(std::make_unique<transfer_holds>(static_cast<std::size_t>(std::max(limits.connectionsPerAddress, 1)),
                                              transferWorkers(limits))),
      sends_(std::make_unique<transfer_holds>(static_cast<std::size_t>(std::max(limits.connectionsPerAddress, 1)),
                                              filesSentAtOnce())) {
  stopEvent_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (stopEvent_ < 0) throw std::system_error(errno, std::generic_category(), "eventfd");
  set_keep_alive_max_count(1);
  set_pre_routing_handler([this](const httplib::Request& request, httplib::Response& response) {
    heldTransfer.release();  // a transfer of an earlier request, were it not given back at its end
    if (refuseBody(request, response)) return HandlerResponse::Handled;
    if (!takesUpload(request.path)) return routeByPath(request, response);
    // An upload whose body came whole with its head waits for nobody.
    if (bodyInHand || holdTransfer(request)) return HandlerResponse::Unhandled;
    // The body is not read: the connection closes at once, as a full queue
    // does, so that a refused client holds no worker either.
    answerTransfersBusy(response);
    return HandlerResponse::Handled;
  });
  // Handlers that close the connection say so themselves, and the library
  // adds its own: one pair goes out.
  set_post_routing_handler([this](const httplib::Request& request, httplib::Response& response) {
    const auto [first, last] = response.headers.equal_range("Connection");
    if (first != last) response.headers.erase(std::next(first), last);
    // A file's bytes follow only the answer that announced them.
    auto file = takeFileAnswer();
    if (file && request.method != "HEAD" && response.status == 200 && response.body.empty() &&
        response.get_header_value("Content-Length") == std::to_string(file->size)) {
      // The front sends it, holding no worker; a small file goes out
      // however many large ones others are sent.
      if ((fileSendHeld = holdSend(request, file->size < transfer_holds::smallTransferBytes))) {
        fileToSend = std::move(file);
      } else {
        response.headers.erase("Content-Length");
        response.headers.erase("Content-Type");
        response.set_header("Content-Type", "text/plain");
        answerTransfersBusy(response);
      }
    }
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
  if (listener_ >= 0) ::close(listener_);
  ::close(stopEvent_);
}

void DefaultApi::publish(std::shared_ptr<rest_resource> resource) {
  resource->publish(routes_, serviceRoot);
  if (resource->takesUploads()) {
    uploadPathTexts_.push_back(serviceRoot + resource->path());
  }
  resources_.push_back(std::move(resource));
}

httplib::Server::HandlerResponse DefaultApi::routeByPath(const httplib::Request& request,
                                                         httplib::Response& response) const {
  // Only a GET without a body: the server reads no body before its GET
  // handlers either, and the handler is the one its patterns would find.
  if (request.method != "GET" || request.has_header("Transfer-Encoding")) return HandlerResponse::Unhandled;
  if (request.get_header_value_count("Content-Length") != 1 || request.get_header_value("Content-Length") != "0")
    return HandlerResponse::Unhandled;
  const httplib::Server::Handler* handler = routes_.findGet(request.path);
  if (!handler) return HandlerResponse::Unhandled;
  (*handler)(request, response);
  return HandlerResponse::Handled;
}

std::vector<std::string> DefaultApi::publishedPaths() const {
  std::vector<std::string> paths;
  for (const auto& resource : resources_) paths.push_back(resource->path());
  return paths;
}

bool DefaultApi::takesUpload(std::string_view target) const {
  const std::string_view path = target.substr(0, target.find('?'));
  return std::find(uploadPathTexts_.begin(), uploadPathTexts_.end(), path) != uploadPathTexts_.end();
}

bool DefaultApi::refuseBody(const httplib::Request& request, httplib::Response& response) const {
  // The path as the router matched it (decoded), compared whole.
  if (std::find(uploadPathTexts_.begin(), uploadPathTexts_.end(), request.path) != uploadPathTexts_.end()) return false;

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
  if (opened.fd >= 0) listener_ = opened.fd;
  return opened;
}

bool DefaultApi::serve() {
  std::optional<worker_pool> pool;
  // Set before any worker runs: the front's taker serves with it.
  http_front* frontOfPool = nullptr;
  http_front front(
      limits_, [this](std::string_view target) { return takesUpload(target); },
      [this, &pool, &frontOfPool](received_request& request) {
        auto held = std::make_shared<received_request>(std::move(request));
        std::function<void()> task = [this, held, &frontOfPool] { serveRequest(*held, *frontOfPool); };
        std::function<void()> refuse = [held] { answerBusy(held->socket); };
        if (pool->submit(held->address, task, refuse)) return true;
        request = std::move(*held);
        return false;
      },
      http_front::acceptors{[&pool] { return pool->acceptorFree(); }, [&pool] { return pool->longestAcceptorTask(); }});
  frontOfPool = &front;
  {
    std::lock_guard<std::mutex> guard(haltLock_);
    if (halted_) return true;
    front_ = &front;
  }
  const int listener = std::exchange(listener_, -1);
  http_front::prepareListener(listener);
  connection_source source;
  source.listener = listener;
  source.acceptors = acceptingWorkers();
  // A connection whose request came whole is served by the worker that
  // accepted it; the front reads the rest of any other.
  source.serve = [this, &front](int fd, const sockaddr_storage& peer) {
    received_request request;
    if (front.takeAccepted(fd, peer, request)) serveRequest(request, front);
  };
  source.allBusy = [&front] { front.workersBusy(); };
  source.failed = [&front] { front.listenerFailed(); };
  try {
    // A request waits for a worker no longer than its head may take to come.
    pool.emplace(static_cast<std::size_t>(limits_.workerThreads), static_cast<std::size_t>(limits_.queuedConnections),
                 static_cast<std::size_t>(limits_.connectionsPerAddress), std::move(source),
                 std::chrono::seconds(limits_.headTimeoutSeconds));
  } catch (...) {
    std::lock_guard<std::mutex> guard(haltLock_);
    front_ = nullptr;
    ::close(listener);
    throw;
  }
  const bool halted = front.run(listener);
  {
    std::lock_guard<std::mutex> guard(haltLock_);
    front_ = nullptr;
  }
  // Requests taken already are answered (a halt ends their waits at once);
  // the listener goes once no worker accepts from it any more.
  pool->shutdown();
  ::close(listener);
  return halted;
}

void DefaultApi::halt() {
  std::lock_guard<std::mutex> guard(haltLock_);
  halted_ = true;
  ::eventfd_write(stopEvent_, 1);
  if (front_) front_->halt();
}

bool DefaultApi::holdTransfer(const httplib::Request& request) {
  if (heldTransfer.holds) return true;
  const std::string address = servedAddress ? *servedAddress : request.remote_addr;
  const std::int64_t user = server_.users.getUserIdByToken(request.get_header_value("usrToken"));
  if (!holds_->take(address, user)) return false;
  heldTransfer = {holds_.get(), address, user, false};
  return true;
}

std::shared_ptr<void> DefaultApi::holdSend(const httplib::Request& request, bool small) {
  const std::string address = servedAddress ? *servedAddress : request.remote_addr;
  const std::int64_t user = server_.users.getUserIdByToken(request.get_header_value("usrToken"));
  if (!sends_->take(address, user, small)) return nullptr;
  // Given back by whoever ends the send, on whatever thread.
  auto* held = new held_transfer{sends_.get(), address, user, small};
  return std::shared_ptr<held_transfer>(held, [](held_transfer* ended) {
    ended->release();
    delete ended;
  });
}

void DefaultApi::serveRequest(received_request& request, http_front& front) {
  bodyRefused = false;
  servedAddress = &request.address;
  bodyInHand = request.bodyWhole;
  fileToSend.reset();
  fileSendHeld.reset();
  takeFileAnswer().reset();
  const int idleMs = limits_.idleTimeoutSeconds * 1000;
  requestHeadSent(request.bytes);
  {
    socket_stream stream(request.socket, idleMs, stopEvent_, std::move(request.bytes), request.bodyDeadline);
    if (!request.address.empty()) stream.knownPeer(request.address, request.port);
    bool closed = false;
    const bool written = process_request(stream, true, closed, [&request](httplib::Request& parsed) {
      // The front read the body after answering the client's wait for
      // "100 Continue": a second one would go out before the answer.
      if (request.continueSent) parsed.headers.erase("Expect");
      // A request with neither a length nor a chunked body has no body
      // (RFC 9112, 6.3): it goes to its handler at once instead of waiting
      // for the client to close.
      if (!parsed.has_header("Content-Length") && !parsed.has_header("Transfer-Encoding"))
        parsed.set_header("Content-Length", "0");
      // Every answer is whole: ranges are not served.
      parsed.ranges.clear();
      parsed.headers.erase("Range");
    });
    // The head goes out with the file's first bytes, or with the end of
    // the connection. The front sends the file, as the client takes it:
    // however slowly it reads, it holds no worker.
    if (stream.finish() && written && fileToSend) {
      file_sending sending;
      sending.socket = std::exchange(request.socket, -1);
      sending.file = fileToSend->fd;
      sending.size = fileToSend->size;
      sending.moved = stream.moved();
      sending.waitedMs = stream.waitedMs();
      sending.keep = std::make_shared<std::pair<std::shared_ptr<file_answer>, std::shared_ptr<void>>>(
          std::move(fileToSend), std::move(fileSendHeld));
      front.sendFile(std::move(sending));
    }
    fileToSend.reset();
    fileSendHeld.reset();
  }
  heldTransfer.release();
  request.bodyHold.reset();  // the body's bytes are gone with the stream
  servedAddress = nullptr;
  if (request.socket < 0) return;  // the front's now
  // Closing while the client still sends would reset the connection and
  // could destroy the answer: a connection whose body was refused lingers
  // briefly; a request read in full leaves nothing to wait for.
  closeConnection(request.socket, bodyRefused ? 100 : 0);
}

}  // namespace io::swagger::server::api
