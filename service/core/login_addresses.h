#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

// The client addresses each name has logged in from, kept in the state file
// so that a restart does not make its owner a stranger at its own address:
// a name's failures from elsewhere never hold back those addresses. Bounded:
// `addressesPerName` for one name (the latest kept), `names` names (the one
// whose last login is oldest goes first). One lock, a leaf.
struct login_address_limits {
  std::size_t names = 10000;
  std::size_t addressesPerName = 8;
};

class login_addresses {
 public:
  using limits = login_address_limits;
  // A name with its addresses, the latest login's last.
  struct entry {
    std::string name;
    std::vector<std::string> addresses;
  };

  explicit login_addresses(limits given = {}) : limits_(given) {}

  bool knows(const std::string& name, const std::string& address) const;
  // A login of `name` from `address` succeeded: true when that changed what
  // is kept (an address new for the name, or one that had to go for it), so
  // that the caller saves it.
  bool remember(const std::string& name, const std::string& address);

  // Every name, the one logged in as longest ago first: the order restore
  // takes them back in.
  std::vector<entry> saved() const;
  // Takes back a saved entry (as its logins, in order) at start-up.
  void restore(const entry& saved);

 private:
  struct known {
    std::vector<std::string> addresses;  // the latest login's last
    std::uint64_t lastLogin = 0;         // in the order of logins
  };
  bool rememberLocked(const std::string& name, const std::string& address);

  const limits limits_;
  mutable std::mutex lock_;
  std::map<std::string, known> names_;
  std::uint64_t logins_ = 0;
};
