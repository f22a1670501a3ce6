#pragma once

#include <string>

namespace io::swagger::server::model {

// One metadata pair of a source or an album.
class Metadata_kv {
 public:
  Metadata_kv() = default;
  Metadata_kv(std::string Id, std::string Value) : Id_(std::move(Id)), Value_(std::move(Value)) {}
  Metadata_kv(const Metadata_kv&) = default;
  Metadata_kv& operator=(const Metadata_kv&) = default;
  virtual ~Metadata_kv() = default;

  std::string toJsonString() const;
  // Throws json_tree::parse_error for text that is not JSON and then changes nothing.
  void fromJsonString(const std::string& json);

  std::string getId() const { return Id_; }
  void setId(std::string v) { Id_ = std::move(v); }
  std::string getValue() const { return Value_; }
  void setValue(std::string v) { Value_ = std::move(v); }

 private:
  std::string Id_;
  std::string Value_;
};

}  // namespace io::swagger::server::model
