#include "service/model/album_track.h"

#include <algorithm>
#include <cfloat>

#include "service/json/json_tree.h"
#include "service/model/json_value.h"
#include "service/model/multiline_object.h"

using namespace io::swagger::server::model;

std::string album_track::toJson() const {
  multiline_object o;
  o.integer("SourceId", SourceId);
  o.integer("TrackNr", TrackNr);
  o.text("TrackName", TrackName);
  // The seconds are written widened, as the stored tracks have them.
  o.number("Silence", Silence);
  o.number("Start", Start);
  o.number("AlbumStart", AlbumStart);
  o.number("Dur", Dur);
  return o.str();
}

void album_track::fromJson(const std::string& json) {
  const json_value doc = json_value::parse(json);
  // Anything but an object would silently zero the whole track.
  if (!doc.isObject()) throw json_tree::parse_error("expected a track object", "", 1);
  auto number = [&](const char* key) {
    const json_value* v = doc.scalar(key);
    if (!v) return 0.0f;
    // Narrowing a double beyond the float range is undefined; saturate instead.
    return static_cast<float>(std::clamp(v->toDouble(), double(-FLT_MAX), double(FLT_MAX)));
  };
  album_track t(*this);
  const json_value* sourceId = doc.scalar("SourceId");
  t.SourceId = sourceId ? sourceId->toInt() : 0;
  const json_value* trackNr = doc.scalar("TrackNr");
  t.TrackNr = trackNr ? trackNr->toInt() : 0;
  const json_value* name = doc.scalar("TrackName");
  t.TrackName = name ? name->toText() : std::string();
  if (const json_value* isrc = doc.scalar("ISRC")) t.ISRC = isrc->toText();
  t.Silence = number("Silence");
  t.Start = number("Start");
  t.AlbumStart = number("AlbumStart");
  t.Dur = number("Dur");
  *this = std::move(t);
}
