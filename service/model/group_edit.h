#pragma once

#include <cstdint>
#include <string>
#include <vector>
#include "service/model/program_info.h"

namespace io::swagger::server::model {

// The group edits of a programme: groups to add, to remove, and gains to set.
class Group_edit {
 public:
  Group_edit() = default;
  Group_edit(const Group_edit&) = default;
  Group_edit& operator=(const Group_edit&) = default;
  virtual ~Group_edit() = default;

  // Empties and refills all three lists ("add", "remove", "props" with
  // "groupId" and "gain").
  // Throws json_tree::parse_error for text that is not JSON and then changes nothing.
  void fromJsonString(const std::string& json);

  const std::vector<std::int32_t>& getAdd() const { return add_; }
  std::vector<std::int32_t>& getAdd() { return add_; }
  void setAdd(std::vector<std::int32_t> v) { add_ = std::move(v); }
  const std::vector<std::int32_t>& getRemove() const { return remove_; }
  std::vector<std::int32_t>& getRemove() { return remove_; }
  void setRemove(std::vector<std::int32_t> v) { remove_ = std::move(v); }
  const std::vector<Program_group_info>& getProps() const { return props_; }
  std::vector<Program_group_info>& getProps() { return props_; }
  void setProps(std::vector<Program_group_info> v) { props_ = std::move(v); }

 private:
  std::vector<std::int32_t> add_;
  std::vector<std::int32_t> remove_;
  std::vector<Program_group_info> props_;
};

}  // namespace io::swagger::server::model
