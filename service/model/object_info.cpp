#include "service/model/object_info.h"

#include "service/json/json_tree.h"
#include "service/model/typed_reader.h"
#include "service/tables/object_param_descriptors.h"

namespace io::swagger::server::model {

std::string Object_info::toJsonString() const {
  json_tree::Tree t;
  json_tree::putText(t, "Name", Name_);
  json_tree::putInt(t, "ObjID", ObjID_);
  json_tree::putText(t, "ObjectType", ObjectType_);
  json_tree::putText(t, "ObjectGroup", ObjectGroup_);
  json_tree::putInt(t, "ObjectFromSwitch", ObjectFromSwitch_);
  json_tree::putInt(t, "ObjectIsStatic", ObjectIsStatic_);
  json_tree::putInt(t, "SetByUser", SetByUser_);
  json_tree::putDouble(t, "ObjX", ObjX_);
  json_tree::putDouble(t, "ObjY", ObjY_);
  json_tree::putDouble(t, "ObjZ", ObjZ_);
  json_tree::putDouble(t, "ObjSpreadX", ObjSpreadX_);
  json_tree::putDouble(t, "ObjSpreadY", ObjSpreadY_);
  json_tree::putDouble(t, "ObjSpreadZ", ObjSpreadZ_);
  json_tree::putOnOff(t, "ObjSnap", ObjSnap_ != 0);
  json_tree::putInt(t, "ObjOnScreen", ObjOnScreen_);
  json_tree::putDouble(t, "ObjGain", ObjGain_);
  json_tree::putDouble(t, "ObjLFE", ObjLFE_);
  json_tree::putInt(t, "ObjectLanguage", ObjectLanguage_);
  json_tree::putText(t, "ObjectLanguageString", ObjectLanguageString_);
  return json_tree::write(t);
}

std::vector<Enc_param_descr> Object_info::getParamDescriptors() { return getObjectParamDescriptors(); }

void Object_info::fromJsonString(const std::string& json) {
  typed_reader r(json);
  Object_info o;
  o.Name_ = r.text("Name", "");
  o.ObjID_ = r.integer("ObjID", 0);
  o.ObjectType_ = r.text("ObjectType", "");
  o.ObjectGroup_ = r.text("ObjectGroup", "");
  o.ObjectFromSwitch_ = r.integer("ObjectFromSwitch", 0);
  o.ObjectIsStatic_ = r.integer("ObjectIsStatic", 0);
  o.SetByUser_ = r.integer("SetByUser", 0);
  o.ObjX_ = r.real("ObjX", 0.0);
  o.ObjY_ = r.real("ObjY", 100.0);
  o.ObjZ_ = r.real("ObjZ", 0.0);
  o.ObjSpreadX_ = r.real("ObjSpreadX", 0.0);
  o.ObjSpreadY_ = r.real("ObjSpreadY", 0.0);
  o.ObjSpreadZ_ = r.real("ObjSpreadZ", 0.0);
  o.ObjSnap_ = r.onOff("ObjSnap", "off") ? 1 : 0;
  o.ObjOnScreen_ = r.integer("ObjOnScreen", 0);
  o.ObjGain_ = r.real("ObjGain", 0.0);
  o.ObjLFE_ = r.real("ObjLFE", 0.0);
  o.ObjectLanguage_ = r.integer("ObjectLanguage", 0);
  o.ObjectLanguageString_ = r.text("ObjectLanguageString", "");
  *this = std::move(o);
}

}  // namespace io::swagger::server::model
