#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace io::swagger::server::api {

// The bytes of request bodies the front has read for requests not answered
// yet, in all and by client address, counted as they arrive (a length
// announced and never sent costs nothing). An address may hold
// `perAddress`; all of them together `total`, of which a quarter is kept
// for addresses holding nothing else: an address with other bodies held
// grows into it only by giving up others. When there is no room, the
// oldest bodies still coming are given up first (their connections are
// answered 503), so that slow clients cannot keep a quick one out. A body
// that comes whole is never refused for others' sake.
class front_body_budget : public std::enable_shared_from_this<front_body_budget> {
 public:
  // One body's part, given back when the last copy of it goes.
  class share {
   public:
    share(std::shared_ptr<front_body_budget> budget, std::uint64_t id) : budget_(std::move(budget)), id_(id) {}
    ~share() { budget_->close(id_); }
    share(const share&) = delete;
    share& operator=(const share&) = delete;

    // `bytes` more of the body have come (`whole`: they end it): false when
    // the body is refused (past its address's bound, or no room for it
    // without giving up bodies younger than itself).
    bool grow(std::size_t bytes, bool whole) { return budget_->grow(id_, bytes, whole); }
    // Called (on the thread that made the room, no lock held) once the body
    // is given up for another's room; at once when it was already.
    void onGivenUp(std::function<void()> giveUp) { budget_->onGivenUp(id_, std::move(giveUp)); }

   private:
    const std::shared_ptr<front_body_budget> budget_;
    const std::uint64_t id_;
  };

  front_body_budget(std::size_t total, std::size_t perAddress);

  // A body from `address` begins; nothing is counted yet.
  std::shared_ptr<share> open(const std::string& address);

  std::size_t held() const;

  // Whether a body of `bytes` from `address` would find room now, as
  // `grow` gives it (the bodies still coming given up for it): a large
  // body that would not is better not begun.
  bool fits(const std::string& address, std::size_t bytes) const;

 private:
  struct body {
    std::string address;
    std::size_t bytes = 0;
    bool whole = false;
    bool givenUp = false;
    std::function<void()> giveUp;
  };

  bool grow(std::uint64_t id, std::size_t bytes, bool whole);
  void onGivenUp(std::uint64_t id, std::function<void()> giveUp);
  void close(std::uint64_t id);
  // Takes a body's bytes out of the counts (the lock held).
  void uncount(body& b);

  const std::size_t total_;
  const std::size_t perAddress_;
  const std::size_t reserve_;
  mutable std::mutex lock_;
  std::size_t held_ = 0;
  std::size_t peak_ = 0;  // the most held since memory was last handed back
  std::uint64_t opened_ = 0;
  std::map<std::uint64_t, body> bodies_;  // the oldest first
  std::map<std::string, std::size_t> byAddress_;
};

}  // namespace io::swagger::server::api
