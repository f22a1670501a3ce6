#include "service/model/pq_toc.h"

#include "service/json/answer_text.h"
#include "service/json/json_tree.h"

namespace io::swagger::server::model {

std::string PQ_Track::toJsonString() const {
  json_tree::Tree t;
  json_tree::putText(t, "Name", Name_);
  json_tree::putInt(t, "Nr", Nr_);
  json_tree::putText(t, "ISRC", ISRC_);
  json_tree::putText(t, "Length", Length_);
  json_tree::putText(t, "StartSilence", StartSilence_);
  json_tree::putText(t, "StartAudio", StartAudio_);
  return json_tree::write(t);
}

std::string PQ_TOC::toJsonString() const {
  return answer_text()
      .text("AlbumName", AlbumName_)
      .text("UPC_EAN", UPC_EAN_)
      .rawArray("Tracks", modelTexts(Tracks_))
      .str();
}

}  // namespace io::swagger::server::model
