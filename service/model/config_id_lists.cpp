#include "service/model/config_id_lists.h"

#include "service/json/answer_text.h"

namespace io::swagger::server::model {

std::string Configs_obj::toJsonString() const { return answer_text().intArray("configIDs", configIDs_).str(); }

std::string ConfigsGroups_obj::toJsonString() const { return answer_text().intArray("configIDs", configIDs_).str(); }

}  // namespace io::swagger::server::model
