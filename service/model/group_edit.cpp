/*
 * Reads group edits from a JSON body into a new object and assigns it last, so a throw leaves the
 * old lists intact.
 */
#include "service/model/group_edit.h"

#include "service/model/json_value.h"

namespace io::swagger::server::model {

void Group_edit::fromJsonString(const std::string& json) {
  const json_value doc = json_value::parse(json);
  Group_edit e;
  auto ids = [&](const char* key, std::vector<std::int32_t>& out) {
    if (const json_value* list = doc.find(key)) {
      for (const auto& item : list->items()) out.push_back(item.toInt());
    }
  };
  ids("add", e.add_);
  ids("remove", e.remove_);
  if (const json_value* props = doc.find("props")) {
    for (const auto& item : props->items()) {
      if (!item.isObject()) continue;
      Program_group_info p;
      // A missing key keeps the default of p; a null, an object or an array here throws and drops
      // the whole edit.
      if (const json_value* id = item.scalar("groupId")) p.setGroupId(id->toInt());
      if (const json_value* gain = item.scalar("gain")) p.setGain(gain->toDouble());
      e.props_.push_back(p);
    }
  }
  *this = std::move(e);
}

}  // namespace io::swagger::server::model
