/*
 * Turns the external tracks a caller supplies into a sorted asset list, then turns such a list
 * into the track assets an asset table is loaded with. The first step checks kinds and duplicates;
 * the second checks count and order again, so it does not rely on how its list was made. Both work
 * in vectors lent by the caller.
 */
#include "comp/zu/decoder/core/asset_list.h"

#include <algorithm>

#include "core/std/debug_check.h"

namespace vimo::zu::decoder {

vimo_ReturnCode_t make_asset_list(const vimo_zu_decoder_v1_ExternalTrackList_t* tracks,
                                  std::vector<vimo_zu_decoder_v1_Asset_t>& storage,
                                  vimo_zu_decoder_v1_AssetList_t& out) {
  // Set before any check, so each failing return leaves an empty list, even when storage already
  // holds some assets.
  out = {0, nullptr};
  storage.clear();
  if (tracks == nullptr || tracks->count == 0) return VIMO_RC_OK;
  if (tracks->tracks == nullptr) return VIMO_RC_NULLPTR;
  if (tracks->count > kMaxAssets) return VIMO_FAIL(VIMO_RC_ERROR, "external track count beyond the asset limit");
  storage.reserve(tracks->count);
  for (uint64_t i = 0; i < tracks->count; ++i) {
    const vimo_zu_decoder_v1_ExternalTrack_t& t = tracks->tracks[i];
    const ExternalTrackDescription& d = t.description;
    if (d.codec_kind != ExternalTrackDescription::kCodecKind)
      return VIMO_FAIL(VIMO_RC_ERROR, "external track codec kind unknown");
    if (d.track_kind != ExternalTrackDescription::kPcm) return VIMO_ZU_V1_DECODER_EXTERNAL_TRACK_RC_UNKNOWN_CODEC;
    if (d.pcm == nullptr) return VIMO_FAIL(VIMO_RC_ERROR, "external PCM track without its PCM description");
    // The PCM description is copied, but the sample bytes are not: they must outlive the asset.
    storage.push_back({d.track_id, *d.pcm, t.data});
  }
  // Sorting puts equal ids side by side, so comparing neighbours is enough: 7, 3, 7 becomes 3, 7,
  // 7 and fails at i = 2.
  std::stable_sort(
      storage.begin(), storage.end(),
      [](const vimo_zu_decoder_v1_Asset_t& a, const vimo_zu_decoder_v1_Asset_t& b) { return a.id < b.id; });
  // Two tracks under one id would leave the controllers to pick one.
  for (uint64_t i = 1; i < storage.size(); ++i)
    if (storage[i].id == storage[i - 1].id) return VIMO_FAIL(VIMO_RC_ERROR, "two external tracks under one asset id");
  // Changing storage after this can leave the list dangling.
  out = {storage.size(), storage.data()};
  return VIMO_RC_OK;
}

vimo_ReturnCode_t load_asset_list(const vimo_zu_decoder_v1_AssetList_t& list, std::vector<TrackAsset>& scratch,
                                  AssetTable& table) {
  scratch.clear();
  // The result of emptying the table is dropped so that the caller gets the first error.
  const auto fail = [&](vimo_ReturnCode_t code) {
    (void)table.load({});
    return code;
  };
  if (list.count != 0 && list.assets == nullptr) return fail(VIMO_RC_NULLPTR);
  if (list.count > kMaxAssets) return fail(VIMO_FAIL(VIMO_RC_ERROR, "asset count beyond the asset limit"));
  scratch.resize(list.count);
  for (uint64_t i = 0; i < list.count; ++i) {
    const vimo_zu_decoder_v1_Asset_t& a = list.assets[i];
    if (i > 0 && a.id <= list.assets[i - 1].id) return fail(VIMO_FAIL(VIMO_RC_ERROR, "asset ids not ascending"));
    ExternalTrackDescription d;
    d.pcm = &a.pcm;
    const bitstream::Span data{a.data.data, a.data.size, a.data.size};
    const vimo_ReturnCode_t rc = StreamParser::external_track(scratch[i], d, &data);
    if (rc != VIMO_RC_OK) return fail(rc);
    // The whole 64-bit id: one beyond the elements' 32-bit track ids is
    // found by none of them, rather than taken for a smaller one.
    scratch[i].id = a.id;
  }
  return table.load(scratch);
}

}  // namespace vimo::zu::decoder
