#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

namespace io::swagger::server::api {

class front_body_budget;

// The bytes of one request as the front reads them. Its room grows without
// being written first: a read writes it, and only the bytes read count
// (zeroing each read's room first cost as much as the read itself). The
// room of a large body goes back to the budget it came from when these
// bytes go (see front_body_budget::prepare).
class request_bytes {
 public:
  request_bytes() = default;
  explicit request_bytes(std::string_view text);
  request_bytes(request_bytes&& other) noexcept;
  request_bytes& operator=(request_bytes&& other) noexcept;
  request_bytes(const request_bytes&) = delete;
  request_bytes& operator=(const request_bytes&) = delete;
  ~request_bytes();

  char* data() { return data_.get(); }
  const char* data() const { return data_.get(); }
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  std::size_t capacity() const { return capacity_; }
  // Past the old size the bytes are whatever the memory held: the caller
  // writes them before it reads them. The bytes kept move when the room
  // grows.
  void resize(std::size_t size);
  // Room for `size` bytes in all, the bytes kept.
  void reserve(std::size_t size);
  operator std::string_view() const { return {data_.get(), size_}; }  // NOLINT: read as text anywhere

 private:
  friend class front_body_budget;
  // Gives the room back to the budget it came from, or frees it.
  void release();

  std::unique_ptr<char[]> data_;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
  std::shared_ptr<front_body_budget> home_;
};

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
    friend class front_body_budget;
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

  // Room in `bytes` for a body that ends `length` bytes after their start
  // (the head read with it before it). The room of a large body comes back
  // here when its bytes go, and the next large body that fits it takes it
  // with its pages written already: receiving a body into fresh memory costs
  // a page fault and a zeroed page every 4 KiB, as much as the copy from the
  // socket. A room kept so counts as held (a body that takes it counts all
  // of it at once, since all of it is memory), and the first body that
  // needs the bytes frees it: it never keeps anyone out. Returns the bytes
  // counted to `hold` already (0 when the room is fresh: counted as the
  // bytes come).
  std::size_t prepare(share& hold, std::size_t length, request_bytes& bytes);

  // Bytes held in a room kept for the next large body (0: none).
  std::size_t spare() const;

  // Bodies from this length on have their room kept when they go.
  static constexpr std::size_t spareFromBytes = 256 * 1024;

 private:
  friend class request_bytes;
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
  // Keeps the room of `bytes` for the next large body, when it may.
  void keep(request_bytes& bytes);
  // Moves the kept room out (the lock held) when the bytes it holds would
  // pass `room` with `more` held beside them, to be freed outside the lock.
  std::unique_ptr<char[]> dropSpareFor(std::size_t more, std::size_t room);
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
  // A large body's room kept for the next one, and its size.
  std::unique_ptr<char[]> spare_;
  std::size_t spareBytes_ = 0;
};

}  // namespace io::swagger::server::api
