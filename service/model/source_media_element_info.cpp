/*
 * Writes one media element as answer text: a fixed run of keys, then the optional ones, then the
 * files. Layouts go out as numbers, and the table of contents adds its own nested text.
 */
#include "service/model/source_media_element_info.h"

#include "service/json/answer_text.h"

namespace io::swagger::server::model {

std::string Source_media_element_info::toJsonString() const {
  answer_text a;
  a.integer("Id", Id_)
      .text("Name", Name_)
      .integer("Layout", layoutNumber(Layout_))
      .text("MediaType", MediaType_)
      .text("FileType", FileType_)
      .text("ChannelOrder", ChannelOrder_)
      .integer("Status", Status_)
      .integer("EditLock", EditLock_)
      .integer("VimoEncodedLayout", layoutNumber(VimoEncodedLayout_))
      .integer("VimoEncodedNrChan", VimoEncodedNrChan_)
      .number("VideoFPS", VideoFPS_)
      .number("VideoTime_s", VideoTime_s_)
      .integer("VideoWidth", VideoWidth_)
      .integer("VideoHeight", VideoHeight_)
      .text("VideoCompre", VideoCompre_)
      .raw("PQTocInfo", PQTocInfo_.toJsonString());
  if (!CustomChanOrder_.empty()) a.textArray("CustomChanOrder", CustomChanOrder_);
  if (!FailureReason_.empty()) a.text("FailureReason", FailureReason_);
  if (!Warnings_.empty()) a.textArray("Warnings", Warnings_);
  // Zero counts as a known number: 0 gives "NrObjects" : 0, while the default -1 leaves the key
  // out.
  if (NrObjects_ >= 0) a.integer("NrObjects", NrObjects_);
  // The files follow the optional keys, and the key is written even when there are none.
  a.rawArray("Files", fileTexts(Files_));
  return a.str();
}

}  // namespace io::swagger::server::model
