#pragma once

#include <cstdint>
#include <string>

// How an album's tracks come from their sources: each plays its whole
// source, or (1) each is cut from its source by its "Start" and "Dur". The
// number is the "albumtype" header's and the "AlbumType" of the answers and
// the state file; one read from outside is kept as it came (album_type{n}).
enum class album_type : std::int32_t {
  albumTracksWhole = 0,
  albumTracksCut = 1,
};
using enum album_type;
// The number of an album type, as the answers and the state file carry it.
constexpr std::int32_t albumTypeNumber(album_type type) { return static_cast<std::int32_t>(type); }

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
