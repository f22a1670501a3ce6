#pragma once

#include <string>

namespace io::swagger::server::api {

// A socket listening on host:port, or why there is none.
struct listening_socket {
  int fd = -1;
  bool addressInUse = false;  // another program holds the port
  std::string failure;        // what went wrong, when fd is -1
};

// Resolves `host` (numeric or a name), binds the first address that can be
// bound (address reuse only: a port another program listens on makes the
// bind fail, it is never shared) and listens with `backlog` pending
// connections. The socket is not inherited by child processes.
listening_socket openListeningSocket(const std::string& host, int port, int backlog);

}  // namespace io::swagger::server::api
