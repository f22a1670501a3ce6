#include "service/model/file_info.h"

#include "service/json/json_tree.h"

namespace io::swagger::server::model {

std::string File_info::toJsonString() const {
  // Written straight as the text of its flat tree: every session answer
  // carries one per output file.
  json_tree::flat_text t;
  t.integer("NrChannels", NrChannels_);
  t.integer("Layout", layoutNumber(Layout_));
  t.text("ChannelOrder", ChannelOrder_);
  t.text("Channel", Channel_);
  // The stored path as it is (paths are kept with '/' separators already).
  t.text("Path", Path_);
  t.text("Name", Name_);
  t.integer("Status", Status_);
  t.integer("Size", Size_);
  t.text("Ftype", Ftype_);
  t.real("Samplerate", Samplerate_);
  t.real("NrBits", NrBits_);
  t.integer("SourceId", SourceId_);
  return t.str();
}

std::vector<std::string> fileTexts(const std::vector<std::shared_ptr<File_info>>& files) {
  std::vector<std::string> texts;
  texts.reserve(files.size());
  for (const auto& f : files) {
    if (f) texts.push_back(f->toJsonString());
  }
  return texts;
}

}  // namespace io::swagger::server::model
