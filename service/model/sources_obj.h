/*
 * Holds a list of source ids and writes it under one key as answer text. The class does not check
 * that the ids exist or differ, and it stores no user; the caller picks the right ids.
 */
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace io::swagger::server::model {

// The ids of a user's sources.
class Sources_obj {
 public:
  Sources_obj() = default;
  Sources_obj(const Sources_obj&) = default;
  Sources_obj& operator=(const Sources_obj&) = default;
  virtual ~Sources_obj() = default;

  // { "sourceIDs" : [ 1 , 2 ]  }
  std::string toJsonString() const;

  const std::vector<std::int32_t>& getSourceIDs() const { return sourceIDs_; }
  std::vector<std::int32_t>& getSourceIDs() { return sourceIDs_; }
  void setSourceIDs(std::vector<std::int32_t> v) { sourceIDs_ = std::move(v); }

 private:
  std::vector<std::int32_t> sourceIDs_;
};

}  // namespace io::swagger::server::model
