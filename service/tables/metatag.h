#pragma once

#include <cstdint>
#include <string>

namespace io::swagger::server::model {

// One metadata tag offered to the user: identity, presentation, current
// value and inclusion code.
class Metatag {
 public:
  Metatag() = default;
  Metatag(std::string Id, std::string Desc, std::string Label, std::string Type, std::int32_t Group, std::string Value,
          std::int32_t Included, std::string Options);
  Metatag(const Metatag&) = default;
  Metatag& operator=(const Metatag&) = default;
  virtual ~Metatag() = default;

  // Full form: all eight keys.
  std::string toJsonString() const;
  // Short form kept in the state file: Id, Value (only when not empty), Included.
  std::string toStateJsonString() const;
  // Reads the short form: Id, Value and Included; the other fields keep their values.
  // Throws json_parser_error for text that is not JSON and then changes nothing.
  void fromJsonString(const std::string& json);

  std::string getId() const { return Id_; }
  void setId(std::string v) { Id_ = std::move(v); }
  std::string getDesc() const { return Desc_; }
  void setDesc(std::string v) { Desc_ = std::move(v); }
  std::string getLabel() const { return Label_; }
  void setLabel(std::string v) { Label_ = std::move(v); }
  std::string getType() const { return Type_; }
  void setType(std::string v) { Type_ = std::move(v); }
  std::int32_t getGroup() const { return Group_; }
  void setGroup(std::int32_t v) { Group_ = v; }
  std::string getValue() const { return Value_; }
  void setValue(std::string v) { Value_ = std::move(v); }
  std::int32_t getIncluded() const { return Included_; }
  void setIncluded(std::int32_t v) { Included_ = v; }
  std::string getOptions() const { return Options_; }
  void setOptions(std::string v) { Options_ = std::move(v); }

 private:
  std::string Id_;
  std::string Desc_;
  std::string Label_;
  std::string Type_;
  std::int32_t Group_ = 0;
  std::string Value_;
  std::int32_t Included_ = 1;
  std::string Options_;
};

}  // namespace io::swagger::server::model
