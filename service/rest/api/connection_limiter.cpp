#include "service/rest/api/connection_limiter.h"

namespace io::swagger::server::api {

connection_limiter::slot connection_limiter::acquire(const std::string& address, bool beyondLimit) {
  std::lock_guard<std::mutex> guard(lock_);
  std::size_t& count = open_[address];
  if (count >= perAddress_ && !beyondLimit) {
    if (count == 0) open_.erase(address);
    return {};
  }
  ++count;
  return slot(this, address);
}

void connection_limiter::release(const std::string& address) {
  std::lock_guard<std::mutex> guard(lock_);
  const auto found = open_.find(address);
  if (found != open_.end() && --found->second == 0) open_.erase(found);
}

std::size_t connection_limiter::openConnections(const std::string& address) const {
  std::lock_guard<std::mutex> guard(lock_);
  const auto found = open_.find(address);
  return found == open_.end() ? 0 : found->second;
}

}  // namespace io::swagger::server::api
