#include "service/model/enc_param_default.h"

#include "service/json/json_tree.h"

namespace io::swagger::server::model {

std::string Enc_param_default::toJsonString() const {
  json_tree::Tree t;
  json_tree::putText(t, "KeyName", KeyName_);
  json_tree::putText(t, "ValDefault", ValDefault_);
  return json_tree::write(t);
}

}  // namespace io::swagger::server::model
