#include "service/model/batch_info.h"

#include "service/json/json_tree.h"

namespace io::swagger::server::model {

std::string Batch_info::toJsonString() const {
  return json_tree::flat_text()
      .text("Name", Name_)
      .text("FolderPath", FolderPath_)
      .integer("NrSources", NrSources_)
      .str();
}

}  // namespace io::swagger::server::model
