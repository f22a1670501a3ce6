/*
 * Writes one source element as answer text: the fixed keys first, then the parts that depend on
 * the element's type and content, then loudness and status. Nested settings write their own text,
 * which goes in as it is.
 */
#include "service/model/source_element_info.h"

#include "service/json/answer_text.h"

namespace io::swagger::server::model {

std::string Source_element_info::toJsonString() const {
  answer_text a;
  a.integer("ElementID", ElementID_)
      .text("Name", Name_)
      .text("ElementType", ElementType_)
      .integer("ElementPriority", ElementPriority_)
      .integer("ElementEnabled", ElementEnabled_)
      .integer("MediaElementID", MediaElementID_)
      .integer("FromContainerMedia", FromContainerMedia_)
      .integer("Belongs2Group", Belongs2Group_)
      .integer("SelectedSwGroupElement", SelectedSwGroupElement_)
      .integer("PQ_TOC_File_ID", PQ_TOC_File_ID_)
      .integer("Layout", layoutNumber(Layout_));
  if (!GroupElements_.empty()) a.intArray("GroupElements", GroupElements_);
  // The type must match exactly and the pointer must be set, so a "bed" that still holds object
  // settings does not show them, and a null pointer is not followed.
  if (ElementType_ == "object" && ObjectParams_) a.raw("ObjectParams", ObjectParams_->toJsonString());
  if (ElementType_ == "bed" && BedParams_) a.raw("BedParams", BedParams_->toJsonString());
  a.raw("Loudness", Loudness_.toJsonString()).integer("Status", Status_);
  return a.str();
}

}  // namespace io::swagger::server::model
