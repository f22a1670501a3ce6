/*
 * Holds a list of session ids and turns it into answer text; the class itself neither sorts the
 * ids nor drops duplicates. An empty list still gives the key with empty brackets.
 */
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace io::swagger::server::model {

// The ids of the sessions an answer lists.
class Sessions_obj {
 public:
  Sessions_obj() = default;
  Sessions_obj(const Sessions_obj&) = default;
  Sessions_obj& operator=(const Sessions_obj&) = default;
  virtual ~Sessions_obj() = default;

  // { "sessionIDs" : [ 3 , 7 ]  }
  std::string toJsonString() const;

  const std::vector<std::int32_t>& getSessionIDs() const { return sessionIDs_; }
  // Changes made through this reference show in the next toJsonString call.
  std::vector<std::int32_t>& getSessionIDs() { return sessionIDs_; }
  void setSessionIDs(std::vector<std::int32_t> v) { sessionIDs_ = std::move(v); }

 private:
  std::vector<std::int32_t> sessionIDs_;
};

}  // namespace io::swagger::server::model
