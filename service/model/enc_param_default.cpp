/*
 * Writes the key and its default as one flat JSON object of two texts.
 */
#include "service/model/enc_param_default.h"

#include "service/json/json_tree.h"

namespace io::swagger::server::model {

std::string Enc_param_default::toJsonString() const {
  return json_tree::flat_text().text("KeyName", KeyName_).text("ValDefault", ValDefault_).str();
}

}  // namespace io::swagger::server::model
