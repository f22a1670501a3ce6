#include "service/model/album_info.h"

#include <algorithm>

#include "service/json/answer_text.h"
#include "service/json/json_tree.h"
#include "service/model/json_value.h"

namespace io::swagger::server::model {
namespace {

std::vector<std::string> trackTexts(const std::vector<album_track>& tracks) {
  std::vector<std::string> texts;
  texts.reserve(tracks.size());
  for (const auto& t : tracks) texts.push_back(t.toJson());
  return texts;
}

// A track or metadata item arrives either as an object or as a text holding
// one; the item's own reader refuses a text that holds anything else.
std::string itemText(const json_value& item) { return item.isObject() ? item.sourceText() : item.toText(); }

// The pair reader would take any JSON value, a bare number included, as a pair
// with empty texts; such an item is refused here.
std::string metadataText(const json_value& item) {
  std::string text = itemText(item);
  if (!item.isObject() && !(item.isString() && json_value::parse(text).isObject())) {
    throw json_tree::parse_error("expected a metadata object", "", 1);
  }
  return text;
}

}  // namespace

std::string Album_info::toJsonString() const {
  return answer_text()
      .integer("Id", Id_)
      .text("Name", Name_)
      .integer("Gapless", Gapless_)
      .integer("Output2SameFile", Output2SameFile_)
      .text("ImagePath", ImagePath_)
      .integer("PrerollTr0Only", PrerollTr0Only_)
      .integer("AlbumType", albumTypeNumber(AlbumType_))
      .rawArray("sources", trackTexts(sources_))
      .rawArray("Metadata", modelTexts(Metadata_))
      .str();
}

void Album_info::fromJsonString(const std::string& json) {
  const json_value doc = json_value::parse(json);
  // Any other JSON value would read as an album without tracks and wipe the
  // stored track list.
  if (!doc.isObject()) throw json_tree::parse_error("expected an album object", "", 1);
  auto intOf = [&](const char* key) {
    const json_value* v = doc.scalar(key);
    return v ? v->toInt() : 0;
  };
  auto textOf = [&](const char* key) {
    const json_value* v = doc.scalar(key);
    return v ? v->toText() : std::string();
  };

  Album_info a(*this);
  a.Id_ = intOf("Id");
  a.Name_ = textOf("Name");
  a.Gapless_ = intOf("Gapless");
  a.Output2SameFile_ = intOf("Output2SameFile");
  a.ImagePath_ = textOf("ImagePath");
  a.PrerollTr0Only_ = intOf("PrerollTr0Only");
  a.AlbumType_ = album_type{intOf("AlbumType")};

  a.sources_.clear();
  if (const json_value* sources = doc.find("sources"); sources && sources->isArray()) {
    for (const auto& item : sources->items()) {
      album_track track;
      // A track's duration is the user's where the body gives one above 0
      // (an album of tracks cut from their sources is cut by it); the service
      // completes a missing one (read as 0) from the track's source.
      if (item.isObject() || item.isString()) track.fromJson(itemText(item));
      a.sources_.push_back(std::move(track));
    }
  }

  // Only the lower-case key is read; "Metadata" as the writer spells it is ignored.
  if (const json_value* metadata = doc.find("metadata"); metadata && metadata->isArray()) {
    for (const auto& item : metadata->items()) {
      Metadata_kv kv;
      kv.fromJsonString(metadataText(item));
      auto same = std::find_if(a.Metadata_.begin(), a.Metadata_.end(),
                               [&](const Metadata_kv& m) { return m.getId() == kv.getId(); });
      if (same != a.Metadata_.end())
        same->setValue(kv.getValue());
      else
        a.Metadata_.push_back(std::move(kv));
    }
  }
  *this = std::move(a);
}

}  // namespace io::swagger::server::model
