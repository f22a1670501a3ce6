/*
 * Builds the answer text for a list of session ids with a temporary answer_text.
 */
#include "service/model/sessions_obj.h"

#include "service/json/answer_text.h"

namespace io::swagger::server::model {

std::string Sessions_obj::toJsonString() const { return answer_text().intArray("sessionIDs", sessionIDs_).str(); }

}  // namespace io::swagger::server::model
