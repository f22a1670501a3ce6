#pragma once
// External audio handed to the decoder beside its access units. A caller
// describes each track it supplies (an external-track list, given to decode
// and flush); the decoding core turns the list into assets keyed by id,
// sorted by id, which every step of the render context loads into the asset
// table where the external-track controllers find them.

#include <cstdint>
#include <vector>

#include "comp/zu/decoder/pdu/asset_store.h"
#include "comp/zu/decoder/stream_parser.h"
#include "core/std/return_code.h"
#include "core/std/types.h"

extern "C" {

// One supplied track: its description and the bytes its samples lie in.
struct vimo_zu_decoder_v1_ExternalTrack_t {
  vimo::zu::decoder::ExternalTrackDescription description;
  vimo_binary_Buffer_const_t data;
};

// External tracks handed in beside a unit.
struct vimo_zu_decoder_v1_ExternalTrackList_t {
  uint64_t count;
  const vimo_zu_decoder_v1_ExternalTrack_t* tracks;
};

// External PCM audio keyed by id: channel k starts k strides into data.
struct vimo_zu_decoder_v1_Asset_t {
  uint64_t id;
  vimo::zu::decoder::PcmTrackDescription pcm;
  vimo_binary_Buffer_const_t data;
};

// Assets sorted ascending by id, each id once.
struct vimo_zu_decoder_v1_AssetList_t {
  uint64_t count;
  const vimo_zu_decoder_v1_Asset_t* assets;
};

}  // extern "C"

namespace vimo::zu::decoder {

// More tracks than a unit's configuration could ever name: a longer list is
// a caller's fault, refused before anything is read or allocated.
inline constexpr uint64_t kMaxAssets = 4096;

// Turns the tracks into assets, sorted by id, in `storage`; `out` points
// into it. A null list is an empty one. 3 for entries missing behind a
// non-zero count; 1 for a longer list than kMaxAssets, a codec kind other
// than 1, a PCM track without its description, or an id given twice; 120
// for a track kind other than PCM (an embedded stream is not taken here).
vimo_ReturnCode_t make_asset_list(const vimo_zu_decoder_v1_ExternalTrackList_t* tracks,
                                  std::vector<vimo_zu_decoder_v1_Asset_t>& storage,
                                  vimo_zu_decoder_v1_AssetList_t& out);

// Loads the assets into the table, converting each into a track asset
// (the conversion's own codes: 121 for a sample type it does not know, 125
// for data too small for the channels). 3 for entries missing behind a
// non-zero count; 1 for a list longer than kMaxAssets or whose ids do not
// strictly ascend. On failure the table is emptied.
vimo_ReturnCode_t load_asset_list(const vimo_zu_decoder_v1_AssetList_t& list, std::vector<TrackAsset>& scratch,
                                  AssetTable& table);

}  // namespace vimo::zu::decoder
