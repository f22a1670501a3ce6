#include "service/model/batch_info.h"

#include "service/json/json_tree.h"

namespace io::swagger::server::model {

std::string Batch_info::toJsonString() const {
  json_tree::Tree t;
  json_tree::putText(t, "Name", Name_);
  json_tree::putText(t, "FolderPath", FolderPath_);
  json_tree::putInt(t, "NrSources", NrSources_);
  return json_tree::write(t);
}

}  // namespace io::swagger::server::model
