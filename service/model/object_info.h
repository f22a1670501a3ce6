#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "service/tables/enc_param_descr.h"

namespace io::swagger::server::model {

// Position, spread, gain and language settings of an object element.
class Object_info {
 public:
  Object_info() = default;
  Object_info(const Object_info&) = default;
  Object_info& operator=(const Object_info&) = default;
  virtual ~Object_info() = default;

  std::string toJsonString() const;
  // Throws json_tree::parse_error for text that is not JSON and then changes nothing.
  void fromJsonString(const std::string& json);

  // Copies of every object-parameter descriptor, in ascending id order.
  static std::vector<Enc_param_descr> getParamDescriptors();

  std::string getName() const { return Name_; }
  void setName(std::string v) { Name_ = std::move(v); }
  std::int32_t getObjID() const { return ObjID_; }
  void setObjID(std::int32_t v) { ObjID_ = v; }
  std::string getObjectType() const { return ObjectType_; }
  void setObjectType(std::string v) { ObjectType_ = std::move(v); }
  std::string getObjectGroup() const { return ObjectGroup_; }
  void setObjectGroup(std::string v) { ObjectGroup_ = std::move(v); }
  std::int32_t getObjectFromSwitch() const { return ObjectFromSwitch_; }
  void setObjectFromSwitch(std::int32_t v) { ObjectFromSwitch_ = v; }
  std::int32_t getObjectIsStatic() const { return ObjectIsStatic_; }
  void setObjectIsStatic(std::int32_t v) { ObjectIsStatic_ = v; }
  std::int32_t getSetByUser() const { return SetByUser_; }
  void setSetByUser(std::int32_t v) { SetByUser_ = v; }
  double getObjX() const { return ObjX_; }
  void setObjX(double v) { ObjX_ = v; }
  double getObjY() const { return ObjY_; }
  void setObjY(double v) { ObjY_ = v; }
  double getObjZ() const { return ObjZ_; }
  void setObjZ(double v) { ObjZ_ = v; }
  double getObjSpreadX() const { return ObjSpreadX_; }
  void setObjSpreadX(double v) { ObjSpreadX_ = v; }
  double getObjSpreadY() const { return ObjSpreadY_; }
  void setObjSpreadY(double v) { ObjSpreadY_ = v; }
  double getObjSpreadZ() const { return ObjSpreadZ_; }
  void setObjSpreadZ(double v) { ObjSpreadZ_ = v; }
  std::int32_t getObjSnap() const { return ObjSnap_; }
  void setObjSnap(std::int32_t v) { ObjSnap_ = v; }
  std::int32_t getObjOnScreen() const { return ObjOnScreen_; }
  void setObjOnScreen(std::int32_t v) { ObjOnScreen_ = v; }
  double getObjGain() const { return ObjGain_; }
  void setObjGain(double v) { ObjGain_ = v; }
  double getObjLFE() const { return ObjLFE_; }
  void setObjLFE(double v) { ObjLFE_ = v; }
  std::int32_t getObjectLanguage() const { return ObjectLanguage_; }
  void setObjectLanguage(std::int32_t v) { ObjectLanguage_ = v; }
  std::string getObjectLanguageString() const { return ObjectLanguageString_; }
  void setObjectLanguageString(std::string v) { ObjectLanguageString_ = std::move(v); }

 private:
  std::string Name_;
  std::int32_t ObjID_ = 0;
  std::string ObjectType_;
  std::string ObjectGroup_;
  std::int32_t ObjectFromSwitch_ = 0;
  std::int32_t ObjectIsStatic_ = 0;
  std::int32_t SetByUser_ = 0;
  double ObjX_ = 0.0;
  double ObjY_ = 100.0;
  double ObjZ_ = 0.0;
  double ObjSpreadX_ = 0.0;
  double ObjSpreadY_ = 0.0;
  double ObjSpreadZ_ = 0.0;
  std::int32_t ObjSnap_ = 0;
  std::int32_t ObjOnScreen_ = 0;
  double ObjGain_ = 0.0;
  double ObjLFE_ = -144.0;
  std::int32_t ObjectLanguage_ = 0;
  std::string ObjectLanguageString_;
};

}  // namespace io::swagger::server::model
