/*
 * Turns a host and a port into a listening stream socket by walking the resolver's addresses until
 * one gets through socket, bind and listen. An address that fails has its descriptor closed and
 * the next is tried. The caller gets either a descriptor, which is then its own to close, or a
 * text naming the step that failed.
 */
#include "service/api/listening_socket.h"

#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace io::swagger::server::api {

listening_socket openListeningSocket(const std::string& host, int port, int backlog) {
  listening_socket result;
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
  addrinfo* addresses = nullptr;
  const std::string service = std::to_string(port);
  // A null host together with AI_PASSIVE resolves to the wildcard addresses, so an empty `host`
  // listens on all interfaces.
  const int resolved = ::getaddrinfo(host.empty() ? nullptr : host.c_str(), service.c_str(), &hints, &addresses);
  if (resolved != 0) {
    result.failure = "address " + host + " cannot be resolved: " + ::gai_strerror(resolved);
    return result;
  }

  // Set together at each failure, so the message names the step and the error of one and the same
  // address, the last one tried.
  int lastError = 0;
  const char* step = "bind";
  for (const addrinfo* a = addresses; a; a = a->ai_next) {
    const int fd = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
    if (fd < 0) {
      lastError = errno, step = "socket";
      continue;
    }
    int yes = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    if (a->ai_family == AF_INET6) {
      int no = 0;  // "::" takes IPv4 clients too
      ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &no, sizeof no);
    }
    if (::bind(fd, a->ai_addr, a->ai_addrlen) != 0) {
      // errno is kept before close, which may overwrite it.
      lastError = errno, step = "bind";
      ::close(fd);
      continue;
    }
    if (::listen(fd, backlog) != 0) {
      lastError = errno, step = "listen";
      ::close(fd);
      continue;
    }
    result.fd = fd;
    break;
  }
  ::freeaddrinfo(addresses);
  if (result.fd < 0) {
    result.addressInUse = lastError == EADDRINUSE;
    result.failure = std::string(step) + ": " + std::strerror(lastError);
  }
  return result;
}

}  // namespace io::swagger::server::api
