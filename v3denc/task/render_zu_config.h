#pragma once
// The stream configuration a render chain of the input preparation works
// from: the beds and object groups of the metadata that the render names,
// each channel and object carried by the preparation's stream of its
// source, in one programme; with the index tables that tie the configuration
// back to the metadata ids, so that the parameter extraction can fill each
// block's dynamic values.

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <vector>

#include "comp/vpm/config.h"
#include "core/std/return_code.h"
#include "v3denc/task/spec_generic.h"
#include "v3denc/task/spec_zu.h"
#include "v3denc/task/zu/entries.h"

namespace vimo::v3denc::v1::task {

// What a render names of the metadata.
struct RenderSelection {
  uint64_t program_id = 0;
  std::vector<algo::zu::BedChoice> beds;  // a bed id may appear more than once
  std::vector<uint64_t> object_groups;    // object group ids, each with all its objects
};

// The selection as indices of the built configuration.
struct RenderIndices {
  std::vector<spec::audio::MixAndRender::BedVariant> beds;  // one per selected bed, in order
  std::vector<uint64_t> object_groups;                      // ascending
  uint64_t object_count = 0;
  uint64_t channel_count = 0;  // of the selected bed variants
};

// The channels a render takes of a bed variant: those of a plain, a
// VimoCodec or a binaural variant; none of an ambisonics variant.
std::span<const vimo_vpm_v1_Channel_t> render_channels_of(const vimo_vpm_v1_BedVariant_t& variant);

// Builds the configuration (blocks of `block_size` at `sample_rate`) and its
// index tables into `out`; `streams` maps the preparation's stream ids to the
// written channel they carry (a source's audio stream index). 1 when an id of
// the selection is not in the metadata, a bed variant has no channels to render, or
// a source has no stream; the configuration's own refusals pass through.
vimo_ReturnCode_t render_zu_config(spec::zu::ExtractGPS& out, RenderIndices& indices, uint64_t block_size,
                                   uint64_t sample_rate, const vimo_vpm_v1_Config_t& metadata,
                                   const RenderSelection& selection,
                                   const std::map<uint64_t, std::optional<uint64_t>>& streams);

}  // namespace vimo::v3denc::v1::task
