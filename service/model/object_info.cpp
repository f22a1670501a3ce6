#include "service/model/object_info.h"

#include "service/json/json_tree.h"
#include "service/model/typed_reader.h"
#include "service/tables/object_param_descriptors.h"

namespace io::swagger::server::model {

std::string Object_info::toJsonString() const {
  return json_tree::flat_text()
      .text("Name", Name_)
      .integer("ObjID", ObjID_)
      .text("ObjectType", ObjectType_)
      .text("ObjectGroup", ObjectGroup_)
      .integer("ObjectFromSwitch", ObjectFromSwitch_)
      .integer("ObjectIsStatic", ObjectIsStatic_)
      .integer("SetByUser", SetByUser_)
      .real("ObjX", ObjX_)
      .real("ObjY", ObjY_)
      .real("ObjZ", ObjZ_)
      .real("ObjSpreadX", ObjSpreadX_)
      .real("ObjSpreadY", ObjSpreadY_)
      .real("ObjSpreadZ", ObjSpreadZ_)
      .onOff("ObjSnap", ObjSnap_ != 0)
      .integer("ObjOnScreen", ObjOnScreen_)
      .real("ObjGain", ObjGain_)
      .real("ObjLFE", ObjLFE_)
      .integer("ObjectLanguage", ObjectLanguage_)
      .text("ObjectLanguageString", ObjectLanguageString_)
      .str();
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
