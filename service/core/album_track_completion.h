#pragma once

#include "service/core/album.h"
#include "service/model/metadata_kv.h"
#include "service/tables/metatag.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

// What completing an album's tracks needs of one track's source.
struct album_track_source {
  float lengthSeconds = 0.0f;  // the source's length in samples over its sample rate
  std::vector<io::swagger::server::model::Metadata_kv> metadata;
};

// The source of a track by source id; none when no such source exists.
using album_source_lookup = std::function<std::optional<album_track_source>(std::int32_t sourceId)>;

// Completes `tracks` in order from their sources and returns them: a track
// without a positive duration takes its source's length (in an album of
// type 1, the length after the track's start), and every track
// gets its start on the album (the running sum of the earlier durations and
// silences). The walk stops at the first track whose source does not exist;
// the rest keep the values they came with. With `takeSourceTags` (an album
// whose list was empty) the sources' values of the tags that albums take over
// (bit value 2 of `Included`) are set in the album's metadata, later tracks
// overwriting earlier ones. For albums of type 1 a track that starts before
// the previous one stops is reported on standard output.
std::vector<album_track> completeAlbumTracks(album& target, std::vector<album_track> tracks, bool takeSourceTags,
                                             const std::vector<io::swagger::server::model::Metatag>& userTags,
                                             const album_source_lookup& sourceOf);
