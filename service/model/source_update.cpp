/*
 * Writes the changing part of a source as answer text.
 */
#include "service/model/source_update.h"

#include "service/json/answer_text.h"

namespace io::swagger::server::model {

std::string Source_update::toJsonString() const {
  answer_text a;
  a.integer("Id", Id_).integer("Status", Status_).integer("UpdatedCount", UpdatedCount_);
  // Without elements the key is missing, so a reader sees no empty list; programmes work alike.
  if (!Elements_.empty()) a.rawArray("Elements", modelTexts(Elements_));
  if (!Programs_.empty()) a.rawArray("Programs", modelTexts(Programs_));
  a.integer("Status", Status_);
  return a.str();
}

}  // namespace io::swagger::server::model
