#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "service/model/loudness_values.h"

#include "service/tables/speaker_layouts.h"

namespace io::swagger::server::model {

// One group of a programme with its gain in dB.
class Program_group_info {
 public:
  Program_group_info() = default;
  // The gain arrives as a float and is kept widened to double.
  Program_group_info(std::int32_t GroupId, float Gain) : GroupId_(GroupId), Gain_(static_cast<double>(Gain)) {}
  Program_group_info(const Program_group_info&) = default;
  Program_group_info& operator=(const Program_group_info&) = default;
  virtual ~Program_group_info() = default;

  std::string toJsonString() const;

  std::int32_t getGroupId() const { return GroupId_; }
  void setGroupId(std::int32_t v) { GroupId_ = v; }
  double getGain() const { return Gain_; }
  void setGain(double v) { Gain_ = v; }

 private:
  std::int32_t GroupId_ = 0;
  double Gain_ = 0.0;
};

// One programme of a source: the groups it plays, its layout and loudness.
class Program_info {
 public:
  Program_info() = default;
  Program_info(const Program_info&) = default;
  Program_info& operator=(const Program_info&) = default;
  virtual ~Program_info() = default;

  // { "Id" : 1 , "Name" : "..." , "RenderingLayout" : -1 , "Loudness" : {...}
  //   , "Groups" : [ ... ]  }
  std::string toJsonString() const;
  // Reads Id, Name and RenderingLayout; Loudness only when it is an object;
  // Groups is always emptied and refilled from the array's objects. Throws
  // json_tree::parse_error for text that is not JSON and then changes nothing.
  void fromJsonString(const std::string& json);

  std::int32_t getId() const { return Id_; }
  void setId(std::int32_t v) { Id_ = v; }
  std::string getName() const { return Name_; }
  void setName(std::string v) { Name_ = std::move(v); }
  LayoutId getRenderingLayout() const { return RenderingLayout_; }
  void setRenderingLayout(LayoutId v) { RenderingLayout_ = v; }
  const std::vector<Program_group_info>& getGroups() const { return Groups_; }
  std::vector<Program_group_info>& getGroups() { return Groups_; }
  void setGroups(std::vector<Program_group_info> v) { Groups_ = std::move(v); }
  const LoudnessValues& getLoudness() const { return Loudness_; }
  void setLoudness(const LoudnessValues& v) { Loudness_ = v; }

 private:
  std::int32_t Id_ = 0;
  std::string Name_;
  LayoutId RenderingLayout_ = layoutUnset;
  std::vector<Program_group_info> Groups_;
  LoudnessValues Loudness_;
};

}  // namespace io::swagger::server::model
