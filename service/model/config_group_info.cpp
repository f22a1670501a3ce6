#include "service/model/config_group_info.h"

#include "service/json/answer_text.h"

namespace io::swagger::server::model {

std::string ConfigGroup_info::toJsonString() const {
  return answer_text()
      .text("Name", Name_)
      .integer("Id", Id_)
      .raw("Settings", Settings_.toJsonString())
      .intArray("configIDs", configIDs_)
      .str();
}

}  // namespace io::swagger::server::model
