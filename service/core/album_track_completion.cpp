/*
 * Walks the tracks once, asking sourceOf for each source, and keeps a running album time from
 * which the starts are set. The target album only supplies its type and receives metadata; its own
 * track list is not touched, and the completed list goes back to the caller.
 */
#include "service/core/album_track_completion.h"

#include <algorithm>
#include <cstdio>

using io::swagger::server::model::Metadata_kv;
using io::swagger::server::model::Metatag;

namespace {

// Tags with this bit of Included are taken over by albums from their tracks' sources.
constexpr std::int32_t albumTakesTag = 2;

}  // namespace

std::vector<album_track> completeAlbumTracks(album& target, std::vector<album_track> tracks, bool takeSourceTags,
                                             const std::vector<Metatag>& userTags,
                                             const album_source_lookup& sourceOf) {
  const album_type albumType = target.getAlbumType();
  float albumTime = 0.0f;
  for (std::size_t i = 0; i < tracks.size(); ++i) {
    album_track& track = tracks[i];
    const std::optional<album_track_source> source = sourceOf(track.SourceId);
    // Without this length no later start could be computed.
    if (!source) break;
    if (takeSourceTags) {
      for (const Metadata_kv& entry : source->metadata) {
        // Included is a bit set: 2, 3 and 6 pass, 1 and 4 do not.
        const auto tag = std::find_if(userTags.begin(), userTags.end(), [&](const Metatag& t) {
          return (t.getIncluded() & albumTakesTag) != 0 && t.getId() == entry.getId();
        });
        // An empty value must not wipe one set by an earlier track.
        if (tag != userTags.end() && !entry.getValue().empty())
          target.setMetadataValue(entry.getId(), entry.getValue());
      }
    }
    // A piece of its source that names no length runs to the source's end.
    if (track.Dur <= 0.0f)
      track.Dur = albumType == albumTracksCut ? std::max(0.0f, source->lengthSeconds - std::max(0.0f, track.Start))
                                              : source->lengthSeconds;
    // Lengths 10 and 5 with silences 2 and 0 give starts 0 and 12.
    track.AlbumStart = albumTime;
    if (i > 0 && albumType == albumTracksCut) {
      // The previous length was already filled in one round earlier.
      const float previousStop = tracks[i - 1].Start + tracks[i - 1].Dur;
      if (track.Start < previousStop) {
        std::printf("\nVSE_server : album track %d starts %.1f before previous stop %.1f", static_cast<int>(i),
                    track.Start, previousStop);
        std::fflush(stdout);
      }
    }
    albumTime += track.Dur + track.Silence;
  }
  return tracks;
}
