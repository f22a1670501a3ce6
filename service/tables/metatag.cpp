#include "service/tables/metatag.h"

#include "service/json/json_tree.h"

namespace io::swagger::server::model {

Metatag::Metatag(std::string Id, std::string Desc, std::string Label, std::string Type, std::int32_t Group,
                 std::string Value, std::int32_t Included, std::string Options)
    : Id_(std::move(Id)),
      Desc_(std::move(Desc)),
      Label_(std::move(Label)),
      Type_(std::move(Type)),
      Group_(Group),
      Value_(std::move(Value)),
      Included_(Included),
      Options_(std::move(Options)) {}

std::string Metatag::toJsonString() const {
  json_tree::Tree t;
  json_tree::putText(t, "Id", Id_);
  json_tree::putText(t, "Desc", Desc_);
  json_tree::putText(t, "Label", Label_);
  json_tree::putText(t, "Type", Type_);
  json_tree::putInt(t, "Group", Group_);
  json_tree::putText(t, "Value", Value_);
  json_tree::putInt(t, "Included", Included_);
  json_tree::putText(t, "Options", Options_);
  return json_tree::write(t);
}

std::string Metatag::toStateJsonString() const {
  json_tree::Tree t;
  json_tree::putText(t, "Id", Id_);
  if (!Value_.empty()) json_tree::putText(t, "Value", Value_);
  json_tree::putInt(t, "Included", Included_);
  return json_tree::write(t);
}

void Metatag::fromJsonString(const std::string& json) {
  const json_tree::Tree t = json_tree::parse(json);
  std::string id = json_tree::readText(t, "Id", "");
  std::string value = json_tree::readText(t, "Value", "");
  const std::int32_t included = json_tree::readInt(t, "Included", 1);
  Id_ = std::move(id);
  Value_ = std::move(value);
  Included_ = included;
}

}  // namespace io::swagger::server::model
