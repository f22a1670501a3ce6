/*
 * Reads a switch group from JSON into a new object and assigns it last, so a throw changes nothing
 * and a missing key gives 0 or an empty list.
 */
#include "service/model/group_settings.h"

#include "service/model/json_value.h"

namespace io::swagger::server::model {

void GroupSettings::fromJsonString(const std::string& json) {
  const json_value doc = json_value::parse(json);
  GroupSettings g;
  if (const json_value* selected = doc.scalar("SelectedSwGroupElement")) g.SelectedSwGroupElement_ = selected->toInt();
  if (const json_value* elements = doc.find("Elements")) {
    for (const auto& item : elements->items()) g.Elements_.push_back(item.toInt());
  }
  *this = std::move(g);
}

}  // namespace io::swagger::server::model
