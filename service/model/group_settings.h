#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace io::swagger::server::model {

// The members and the selected member of a switch group, as a request body.
class GroupSettings {
 public:
  GroupSettings() = default;
  GroupSettings(const GroupSettings&) = default;
  GroupSettings& operator=(const GroupSettings&) = default;
  virtual ~GroupSettings() = default;

  // Throws json_tree::parse_error for text that is not JSON and then changes nothing.
  void fromJsonString(const std::string& json);

  const std::vector<std::int32_t>& getElements() const { return Elements_; }
  std::vector<std::int32_t>& getElements() { return Elements_; }
  void setElements(std::vector<std::int32_t> v) { Elements_ = std::move(v); }
  std::int32_t getSelectedSwGroupElement() const { return SelectedSwGroupElement_; }
  void setSelectedSwGroupElement(std::int32_t v) { SelectedSwGroupElement_ = v; }

 private:
  std::vector<std::int32_t> Elements_;
  std::int32_t SelectedSwGroupElement_ = 0;
};

}  // namespace io::swagger::server::model
