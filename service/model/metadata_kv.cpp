#include "service/model/metadata_kv.h"

#include "service/json/json_tree.h"
#include "service/model/typed_reader.h"

namespace io::swagger::server::model {

std::string Metadata_kv::toJsonString() const {
  return json_tree::flat_text().text("Id", Id_).text("Value", Value_).str();
}

void Metadata_kv::fromJsonString(const std::string& json) {
  typed_reader r(json);
  std::string id = r.text("Id", "");
  std::string value = r.text("Value", "");
  Id_ = std::move(id);
  Value_ = std::move(value);
}

}  // namespace io::swagger::server::model
