/*
 * Converts programmes to JSON and back. Reading builds the result in a copy and assigns it at the
 * end, so an exception on the way leaves the object untouched.
 */
#include "service/model/program_info.h"

#include "service/json/answer_text.h"
#include "service/json/json_tree.h"
#include "service/model/json_value.h"

namespace io::swagger::server::model {

std::string Program_group_info::toJsonString() const {
  return json_tree::flat_text().integer("GroupId", GroupId_).real("Gain", Gain_).str();
}

std::string Program_info::toJsonString() const {
  return answer_text()
      .integer("Id", Id_)
      .text("Name", Name_)
      .integer("RenderingLayout", layoutNumber(RenderingLayout_))
      .raw("Loudness", Loudness_.toJsonString())
      .rawArray("Groups", modelTexts(Groups_))
      .str();
}

void Program_info::fromJsonString(const std::string& json) {
  const json_value doc = json_value::parse(json);
  // Starting from a copy keeps the current loudness when the document brings no usable one.
  Program_info p(*this);
  auto intOf = [&](const char* key) {
    // Without a scalar the result is 0, so an absent RenderingLayout becomes LayoutId 0 and does
    // not keep its earlier value.
    const json_value* v = doc.scalar(key);
    return v ? v->toInt() : 0;
  };
  p.Id_ = intOf("Id");
  const json_value* name = doc.scalar("Name");
  p.Name_ = name ? name->toText() : std::string();
  p.RenderingLayout_ = LayoutId{intOf("RenderingLayout")};
  if (const json_value* loudness = doc.find("Loudness"); loudness && loudness->isObject()) {
    p.Loudness_.fromJsonString(loudness->sourceText());
  }
  p.Groups_.clear();
  if (const json_value* groups = doc.find("Groups"); groups && groups->isArray()) {
    for (const auto& item : groups->items()) {
      // For [1,{"GroupId":2}] the number is skipped and one group remains, with id 2 and the
      // default gain 0.
      if (!item.isObject()) continue;
      Program_group_info g;
      if (const json_value* id = item.scalar("GroupId")) g.setGroupId(id->toInt());
      if (const json_value* gain = item.scalar("Gain")) g.setGain(gain->toDouble());
      p.Groups_.push_back(g);
    }
  }
  *this = std::move(p);
}

}  // namespace io::swagger::server::model
