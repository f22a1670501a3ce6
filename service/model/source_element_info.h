/*
 * Carries the data of one source element between the code that fills it and the answers that list
 * it, such as those of Source_info and Source_update. Plain values, lists and loudness are held by
 * value, while bed and object settings are held through shared pointers. The setters check nothing
 * and do not keep the type and the settings in step; toJsonString decides from the type which
 * settings are shown.
 */
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>
#include "service/model/bed_settings.h"
#include "service/model/loudness_values.h"
#include "service/model/object_info.h"

#include "service/tables/speaker_layouts.h"

namespace io::swagger::server::model {

// One element of a source (bed, object or group) as the source answers show it.
class Source_element_info {
 public:
  Source_element_info() = default;
  // Copies the shared pointers, not the settings behind them: a change to BedParams or
  // ObjectParams made through one copy shows in the others. Declaring the copy operations also
  // leaves the class without implicit moves, so std::move on an element copies it.
  Source_element_info(const Source_element_info&) = default;
  Source_element_info& operator=(const Source_element_info&) = default;
  virtual ~Source_element_info() = default;

  // ObjectParams only for an "object" with settings, BedParams only for a "bed"
  // with settings; GroupElements only when not empty.
  std::string toJsonString() const;

  // May hold null, so test it before use. The settings behind it can be changed even through a
  // const element.
  const std::shared_ptr<BedSettings>& getBedParams() const { return BedParams_; }
  void setBedSettings(std::shared_ptr<BedSettings> v) { BedParams_ = std::move(v); }
  const std::shared_ptr<Object_info>& getObjectParams() const { return ObjectParams_; }
  // Replaces the pointer for this element only; copies made earlier keep the old settings. Null
  // removes them from the answer.
  void setObjectInfo(std::shared_ptr<Object_info> v) { ObjectParams_ = std::move(v); }
  const LoudnessValues& getLoudness() const { return Loudness_; }
  void setLoudness(const LoudnessValues& v) { Loudness_ = v; }

  std::string getName() const { return Name_; }
  void setName(std::string v) { Name_ = std::move(v); }
  LayoutId getLayout() const { return Layout_; }
  void setLayout(LayoutId v) { Layout_ = v; }
  std::int32_t getElementID() const { return ElementID_; }
  void setElementID(std::int32_t v) { ElementID_ = v; }
  std::string getElementType() const { return ElementType_; }
  // Also selects which settings the answer shows: "object" for ObjectParams, "bed" for BedParams,
  // and neither for other text.
  void setElementType(std::string v) { ElementType_ = std::move(v); }
  std::int32_t getFromContainerMedia() const { return FromContainerMedia_; }
  void setFromContainerMedia(std::int32_t v) { FromContainerMedia_ = v; }
  std::int32_t getBelongs2Group() const { return Belongs2Group_; }
  void setBelongs2Group(std::int32_t v) { Belongs2Group_ = v; }
  std::int32_t getElementEnabled() const { return ElementEnabled_; }
  void setElementEnabled(std::int32_t v) { ElementEnabled_ = v; }
  std::int32_t getElementPriority() const { return ElementPriority_; }
  void setElementPriority(std::int32_t v) { ElementPriority_ = v; }
  std::int32_t getMediaElementID() const { return MediaElementID_; }
  void setMediaElementID(std::int32_t v) { MediaElementID_ = v; }
  std::int32_t getStatus() const { return Status_; }
  void setStatus(std::int32_t v) { Status_ = v; }
  std::int32_t getPQ_TOC_File_ID() const { return PQ_TOC_File_ID_; }
  void setPQ_TOC_File_ID(std::int32_t v) { PQ_TOC_File_ID_ = v; }
  const std::vector<std::int32_t>& getGroupElements() const { return GroupElements_; }
  // Emptying the list through this reference removes the GroupElements key from the answer.
  std::vector<std::int32_t>& getGroupElements() { return GroupElements_; }
  void setGroupElements(std::vector<std::int32_t> v) { GroupElements_ = std::move(v); }
  std::int32_t getSelectedSwGroupElement() const { return SelectedSwGroupElement_; }
  void setSelectedSwGroupElement(std::int32_t v) { SelectedSwGroupElement_ = v; }

 private:
  std::string Name_;
  LayoutId Layout_ = layoutMono;
  std::int32_t ElementID_ = 0;
  std::string ElementType_;
  std::int32_t FromContainerMedia_ = 0;
  std::int32_t Belongs2Group_ = 0;
  std::int32_t ElementEnabled_ = 0;
  std::int32_t ElementPriority_ = 0;
  std::int32_t MediaElementID_ = 0;
  std::int32_t Status_ = 0;
  std::int32_t PQ_TOC_File_ID_ = 0;
  std::vector<std::int32_t> GroupElements_;
  std::int32_t SelectedSwGroupElement_ = 0;
  // Null until set; shared with copies of this element.
  std::shared_ptr<BedSettings> BedParams_;
  std::shared_ptr<Object_info> ObjectParams_;
  LoudnessValues Loudness_;
};

}  // namespace io::swagger::server::model
