#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>

namespace io::swagger::server::api {

// Transfers that wait for their clients (the workers held by uploads that
// stream; the files the front sends, each holding descriptors), by client
// address and by holder (a user, or an address with none logged in). Each
// address and user may hold `limit` of them at once, well below the pool,
// so that one client (or one user from many addresses) with slow uploads or
// downloads read slowly or not at all leaves workers for everyone else; and
// all of them together hold at most `total`, so that however many users and
// addresses send or take slowly, requests without such a transfer find a
// free worker. Of `total`, a quarter goes only to holders that hold none:
// those holding some share the rest, each at most an equal part of it among
// the holders there are, so that a few users' slow transfers never keep a
// further user from its first one. Small files sent (under
// smallTransferBytes) take none of `total`: they have half as many again
// of their own, kept and shared the same way, within the same bounds for
// one address and one user, so that a user's small download goes out
// however many large transfers others hold, and requests without a
// transfer still find a quarter of the workers free.
class transfer_holds {
 public:
  // A file sent that is smaller than this goes out whatever large transfers
  // others hold: the connection's buffers take most or all of it at once.
  static constexpr std::uint64_t smallTransferBytes = 1024 * 1024;

  transfer_holds(std::size_t limit, std::size_t total);

  // One more transfer for `address` and `user` (0: none logged in), of a
  // small file or not; false when one of the bounds above refuses it.
  bool take(const std::string& address, std::int64_t user, bool small = false);
  // A transfer taken ends.
  void give(const std::string& address, std::int64_t user, bool small = false);

 private:
  // Transfers of one kind: `total` of them, a quarter kept for holders
  // holding none of them.
  struct kind {
    explicit kind(std::size_t total);
    bool allows(const std::string& holder) const;
    const std::size_t total;
    const std::size_t reserve;
    std::size_t held = 0;
    std::map<std::string, std::size_t> holders;  // only those holding some
  };

  static std::string holderOf(const std::string& address, std::int64_t user);

  const std::size_t limit_;
  std::mutex lock_;
  kind large_;
  kind small_;
  // Only those holding workers, of either kind.
  std::map<std::string, std::size_t> addresses_;
  std::map<std::int64_t, std::size_t> users_;
};

}  // namespace io::swagger::server::api
