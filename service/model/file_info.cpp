#include "service/model/file_info.h"

#include "service/json/json_tree.h"

namespace io::swagger::server::model {

std::string File_info::toJsonString() const {
  json_tree::Tree t;
  json_tree::putInt(t, "NrChannels", NrChannels_);
  json_tree::putInt(t, "Layout", layoutNumber(Layout_));
  json_tree::putText(t, "ChannelOrder", ChannelOrder_);
  json_tree::putText(t, "Channel", Channel_);
  // The stored path as it is (paths are kept with '/' separators already).
  json_tree::putText(t, "Path", Path_);
  json_tree::putText(t, "Name", Name_);
  json_tree::putInt(t, "Status", Status_);
  json_tree::putInt(t, "Size", Size_);
  json_tree::putText(t, "Ftype", Ftype_);
  json_tree::putDouble(t, "Samplerate", Samplerate_);
  json_tree::putDouble(t, "NrBits", NrBits_);
  json_tree::putInt(t, "SourceId", SourceId_);
  return json_tree::write(t);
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
