#include "service/model/output_settings.h"

#include "service/model/json_value.h"
#include "service/model/multiline_object.h"

namespace io::swagger::server::model {

std::string Output_settings::toJsonString() const {
  multiline_object o;
  o.integer("Id", Id_);
  o.integer("UsrId", UsrId_);
  o.text("Name", Name_);
  o.integer("UseDefaultFolder", UseDefaultFolder_);
  o.text("CustomBaseName", CustomBaseName_);
  o.text("OutSubFolder", OutSubFolder_);
  o.text("ChanSeparator", ChanSeparator_);
  o.text("ChanNamesType", ChanNamesType_);
  o.text("PostAction", PostAction_);
  o.text("NamePrefix", NamePrefix_);
  o.text("NamePostfix", NamePostfix_);
  o.text("NameCompSeparator", NameCompSeparator_);
  o.integer("OverwriteExistingOutFile", OverwriteExistingOutFile_);
  o.integer("OutFldrIsRelative", OutFldrIsRelative_);
  o.text("OutRelativePath", OutRelativePath_);
  o.integer("OutFldrAddRelPath", OutFldrAddRelPath_);
  o.integer("UseCustomBaseName", UseCustomBaseName_);
  o.integer("AddSubFolder", AddSubFolder_);
  o.text("FolderNamePrefix", FolderNamePrefix_);
  o.text("FolderNamePostfix", FolderNamePostfix_);
  o.text("FolderNameCompSeparator", FolderNameCompSeparator_);
  o.integer("FileNameSeparatorMask", FileNameSeparatorMask_);
  o.integer("FolderNameSeparatorMask", FolderNameSeparatorMask_);
  o.textList("NameComponents", NameComponents_);
  o.textList("FolderNameComponents", FolderNameComponents_);
  return o.str();
}

// A missing key reads as the value a new object has, for every scalar.
void Output_settings::fromJsonString(const std::string& json) {
  const json_value doc = json_value::parse(json);
  Output_settings s(*this);
  auto intOf = [&](const char* key, std::int32_t missing) {
    const json_value* v = doc.scalar(key);
    return v ? v->toInt() : missing;
  };
  auto textOf = [&](const char* key, const char* missing) {
    const json_value* v = doc.scalar(key);
    return v ? v->toText() : std::string(missing);
  };
  auto listOf = [&](const char* key, std::vector<std::string>& list) {
    const json_value* v = doc.find(key);
    if (!v) return;
    list.clear();
    for (const auto& item : v->items()) list.push_back(item.toText());
  };
  s.Id_ = intOf("Id", 0);
  s.Name_ = textOf("Name", "");
  const json_value* usr = doc.scalar("UsrId");
  s.UsrId_ = usr ? usr->toInt64() : 0;
  s.UseDefaultFolder_ = intOf("UseDefaultFolder", 1);
  s.CustomBaseName_ = textOf("CustomBaseName", "");
  s.OutSubFolder_ = textOf("OutSubFolder", "");
  s.ChanSeparator_ = textOf("ChanSeparator", "");
  s.ChanNamesType_ = textOf("ChanNamesType", "");
  s.PostAction_ = textOf("PostAction", "");
  s.NamePrefix_ = textOf("NamePrefix", "");
  s.NamePostfix_ = textOf("NamePostfix", "");
  s.NameCompSeparator_ = textOf("NameCompSeparator", "-");
  s.OverwriteExistingOutFile_ = intOf("OverwriteExistingOutFile", 0);
  s.OutFldrIsRelative_ = intOf("OutFldrIsRelative", 0);
  s.OutRelativePath_ = textOf("OutRelativePath", "");
  s.OutFldrAddRelPath_ = intOf("OutFldrAddRelPath", 1);
  s.UseCustomBaseName_ = intOf("UseCustomBaseName", 0);
  s.AddSubFolder_ = intOf("AddSubFolder", 0);
  s.FolderNamePrefix_ = textOf("FolderNamePrefix", "");
  s.FolderNamePostfix_ = textOf("FolderNamePostfix", "");
  s.FolderNameCompSeparator_ = textOf("FolderNameCompSeparator", "-");
  s.FileNameSeparatorMask_ = intOf("FileNameSeparatorMask", 4095);
  s.FolderNameSeparatorMask_ = intOf("FolderNameSeparatorMask", 4095);
  listOf("NameComponents", s.NameComponents_);
  listOf("FolderNameComponents", s.FolderNameComponents_);
  *this = std::move(s);
}

}  // namespace io::swagger::server::model
