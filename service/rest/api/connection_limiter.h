#pragma once

#include <cstddef>
#include <map>
#include <mutex>
#include <string>

namespace io::swagger::server::api {

// Counts the open connections of every client address and refuses one more
// from an address that holds the limit already (unless the caller allows it).
class connection_limiter {
 public:
  explicit connection_limiter(std::size_t perAddress) : perAddress_(perAddress) {}

  // Holds one connection of an address while it lives (when granted).
  class slot {
   public:
    slot() = default;
    slot(connection_limiter* owner, std::string address) : owner_(owner), address_(std::move(address)) {}
    slot(slot&& other) noexcept : owner_(other.owner_), address_(std::move(other.address_)) { other.owner_ = nullptr; }
    slot& operator=(slot&&) = delete;
    ~slot() {
      if (owner_) owner_->release(address_);
    }
    explicit operator bool() const { return owner_ != nullptr; }

   private:
    connection_limiter* owner_ = nullptr;
    std::string address_;
  };

  // A granted slot, or an empty one when the address is at its limit and
  // `beyondLimit` does not allow more.
  slot acquire(const std::string& address, bool beyondLimit = false);

  std::size_t openConnections(const std::string& address) const;

 private:
  void release(const std::string& address);

  const std::size_t perAddress_;
  mutable std::mutex lock_;
  std::map<std::string, std::size_t> open_;  // only addresses with open connections
};

}  // namespace io::swagger::server::api
