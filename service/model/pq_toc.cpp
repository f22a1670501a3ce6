/*
 * Writes a table of contents and its tracks as JSON, with the track texts nested in the outer
 * object.
 */
#include "service/model/pq_toc.h"

#include "service/json/answer_text.h"
#include "service/json/json_tree.h"

namespace io::swagger::server::model {

std::string PQ_Track::toJsonString() const {
  return json_tree::flat_text()
      .text("Name", Name_)
      .integer("Nr", Nr_)
      .text("ISRC", ISRC_)
      .text("Length", Length_)
      .text("StartSilence", StartSilence_)
      .text("StartAudio", StartAudio_)
      .str();
}

std::string PQ_TOC::toJsonString() const {
  // The tracks go in as ready JSON texts from modelTexts, hence rawArray and not textArray.
  return answer_text()
      .text("AlbumName", AlbumName_)
      .text("UPC_EAN", UPC_EAN_)
      .rawArray("Tracks", modelTexts(Tracks_))
      .str();
}

}  // namespace io::swagger::server::model
