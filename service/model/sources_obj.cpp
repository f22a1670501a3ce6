/*
 * Builds the answer text for a list of source ids.
 */
#include "service/model/sources_obj.h"

#include "service/json/answer_text.h"

namespace io::swagger::server::model {

std::string Sources_obj::toJsonString() const { return answer_text().intArray("sourceIDs", sourceIDs_).str(); }

}  // namespace io::swagger::server::model
