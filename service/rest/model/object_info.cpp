/*
 * Describes one audio object, with its identity, position, spread and gain, and converts it to and
 * from JSON. Reading starts from a new object, so nothing of the earlier description survives, not
 * even for keys the text leaves out. The parameter descriptors come from a table outside the class
 * and do not depend on the values held.
 */
#include "service/rest/model/object_info.h"

#include "service/json/json_tree.h"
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
  // Sent as on or off, unlike the neighbouring flags such as ObjectIsStatic and SetByUser, which
  // travel as integers. Any nonzero value counts as on.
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
  const json_tree::Tree t = json_tree::parse(json);
  // A default object, not a copy of this one, so a member that is not read below returns to its
  // initial value. The object itself changes only in the final move, after all reads have
  // succeeded.
  Object_info o;
  o.Name_ = json_tree::readText(t, "Name", "");
  o.ObjID_ = json_tree::readInt(t, "ObjID", 0);
  o.ObjectType_ = json_tree::readText(t, "ObjectType", "");
  o.ObjectGroup_ = json_tree::readText(t, "ObjectGroup", "");
  o.ObjectFromSwitch_ = json_tree::readInt(t, "ObjectFromSwitch", 0);
  o.ObjectIsStatic_ = json_tree::readInt(t, "ObjectIsStatic", 0);
  o.SetByUser_ = json_tree::readInt(t, "SetByUser", 0);
  o.ObjX_ = json_tree::readDouble(t, "ObjX", 0.0);
  // The one coordinate whose fallback is not zero: a text without a position puts the object at X
  // 0, Y 100, Z 0.
  o.ObjY_ = json_tree::readDouble(t, "ObjY", 100.0);
  o.ObjZ_ = json_tree::readDouble(t, "ObjZ", 0.0);
  o.ObjSpreadX_ = json_tree::readDouble(t, "ObjSpreadX", 0.0);
  o.ObjSpreadY_ = json_tree::readDouble(t, "ObjSpreadY", 0.0);
  o.ObjSpreadZ_ = json_tree::readDouble(t, "ObjSpreadZ", 0.0);
  // Stored as 1 or 0, so an object read from JSON and written again keeps its on or off.
  o.ObjSnap_ = json_tree::readOnOff(t, "ObjSnap", "off") ? 1 : 0;
  o.ObjOnScreen_ = json_tree::readInt(t, "ObjOnScreen", 0);
  o.ObjGain_ = json_tree::readDouble(t, "ObjGain", 0.0);
  o.ObjLFE_ = json_tree::readDouble(t, "ObjLFE", 0.0);
  o.ObjectLanguage_ = json_tree::readInt(t, "ObjectLanguage", 0);
  o.ObjectLanguageString_ = json_tree::readText(t, "ObjectLanguageString", "");
  *this = std::move(o);
}

}  // namespace io::swagger::server::model
