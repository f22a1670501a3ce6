/*
 * Writes a whole source as answer text, nesting the texts of its elements, programmes, metadata
 * and media. Keys come out in the order of the calls.
 */
#include "service/model/source_info.h"

#include "service/json/answer_text.h"

namespace io::swagger::server::model {

std::string Source_info::toJsonString() const {
  answer_text a;
  a.integer("Id", Id_)
      .text("Name", Name_)
      .integer("Layout", layoutNumber(Layout_))
      .integer("Status", Status_)
      .integer("UpdatedCount", UpdatedCount_)
      .text("FolderBasePath", FolderBasePath_)
      .text("RelativePath", RelativePath_);
  // Layout ids are turned into layout numbers here too, as for the single Layout above.
  if (!LayoutsAllowed_.empty()) a.intArray("LayoutsAllowed", layoutNumbers(LayoutsAllowed_));
  if (!Elements_.empty()) a.rawArray("Elements", modelTexts(Elements_));
  if (!Programs_.empty()) a.rawArray("Programs", modelTexts(Programs_));
  if (!Metadata_.empty()) a.rawArray("Metadata", modelTexts(Metadata_));
  a.rawArray("Media", modelTexts(Media_));
  return a.str();
}

}  // namespace io::swagger::server::model
