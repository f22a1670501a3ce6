#pragma once

#include <cstdint>
#include <string>

// One track of an album's track list: which source plays, from where and for
// how long, shared by the album answers of the REST layer and the server core.
struct album_track {
  std::int32_t SourceId = 0;
  std::int32_t TrackNr = -1;
  std::string TrackName;
  float Silence = 0.0f;     // seconds of silence after the track
  float Start = 0.0f;       // seconds into the source
  float AlbumStart = 0.0f;  // seconds into the album
  float Dur = -1.0f;        // seconds; -1 until known
  std::string ISRC;

  // The track as a multi-line JSON object with "SourceId", "TrackNr",
  // "TrackName", "Silence", "Start", "AlbumStart" and "Dur", in that order;
  // the ISRC is not part of it.
  std::string toJson() const;

  // Fills the track from a JSON object; a missing member reads as 0 (the
  // empty text for the name), except "ISRC", which is kept when absent.
  // Throws json_tree::parse_error for text that is not a JSON object and
  // then changes nothing.
  void fromJson(const std::string& json);
};
