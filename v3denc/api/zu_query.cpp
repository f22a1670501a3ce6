/*
 * Finds the total bit rate of a single Zu encode by building a small document of the requested
 * shape and running the ordinary initialisation on it, then reading the total from the resulting
 * plan. The document holds one bed, optionally one object group, and one encode that refers to
 * them. Its parts point into one another, so the vectors owning them must stay alive and unchanged
 * until the initialisation is done. The second public function narrows the answer to 32 bits for C
 * callers.
 */
#include "v3denc/api/zu_query.h"

#include "v3denc/encoder/stream_switch_random.h"

#include <bit>
#include <mutex>
#include <random>
#include <vector>

#include "v3denc/core/vpm/access.h"
#include "v3denc/encoder/init.h"

namespace vimo::v3denc::v1::encoder {
namespace {

// The document of one query; every list lives in the vectors, which outlive
// the initialisation that reads them.
struct QueryDocument {
  std::vector<vimo_vpm_v1_Channel_t> channels;
  std::vector<vimo_vpm_v1_BedVariant_t> variants;
  std::vector<vimo_vpm_v1_Bed_t> beds;
  std::vector<vimo_vpm_v1_Object_t> objects;
  std::vector<vimo_vpm_v1_ObjectGroup_t> object_groups;
  std::vector<vimo_vpm_v1_Source_t> sources;
  std::vector<vimo_vpm_v1_GroupReference_t> references;
  std::vector<vimo_vpm_v1_Program_t> programs;
  std::vector<vimo_vpm_v1_ZuV1EncodeGroup_t> groups;
  std::vector<vimo_vpm_v1_Encode_t> encodes;
  vimo_vpm_v1_Block_t block{};
};

// The view borrows the vector's storage, so the vector must not grow afterwards: a push_back may
// move the elements and leave the view dangling. An empty vector gives size 0 and a null pointer.
template <typename T>
vimo::Vector<T> view_of(std::vector<T>& items) {
  return {items.size(), items.empty() ? nullptr : items.data()};
}

// Works from the inside out: each list is completed before a view of it is taken. Moving a
// push_back below the matching view_of would break that.
void build_document(QueryDocument& doc, uint32_t channel_mask, uint32_t object_count, uint32_t block_size,
                    uint32_t waveform_coding_type, int32_t quality) {
  // Numbers channels and objects in one sequence. Mask 0x7 with 2 objects gives the channels
  // sources 0 to 2 and the objects 3 and 4.
  uint32_t stream = 0;
  for (uint32_t id = 0; id < 31; ++id) {
    if ((channel_mask & (1u << id)) == 0) continue;
    vimo_vpm_v1_Channel_t c{};
    c.id = static_cast<vimo_channel_Id_t>(id);
    // The source number counts the channels present, not the bit position: for mask 0x5, channel 2
    // gets source 1.
    c.source_id = stream++;
    doc.channels.push_back(c);
  }
  vimo_vpm_v1_BedVariant_t variant{};
  variant.channels.tag = VIMO_VPM_V1_BED_CHANNELS_PLAIN;
  variant.channels.plain.channels = view_of(doc.channels);
  doc.variants.push_back(variant);
  vimo_vpm_v1_Bed_t bed{};
  bed.variants = view_of(doc.variants);
  doc.beds.push_back(bed);

  doc.references.push_back({VIMO_VPM_V1_GROUP_TYPE_BED, 0, {}});
  // Without objects neither the group nor a reference to it is added, so no reference points at a
  // missing group.
  if (object_count > 0) {
    for (uint32_t i = 0; i < object_count; ++i) {
      vimo_vpm_v1_Object_t o{};
      o.id = i;
      o.source_id = stream++;
      doc.objects.push_back(o);
    }
    vimo_vpm_v1_ObjectGroup_t group{};
    group.objects = view_of(doc.objects);
    doc.object_groups.push_back(group);
    doc.references.push_back({VIMO_VPM_V1_GROUP_TYPE_OBJECT_GROUP, 0, {}});
  }
  // Creates one source for each number handed out above, with equal id and stream index, so each
  // source_id resolves.
  for (uint32_t s = 0; s < stream; ++s) {
    vimo_vpm_v1_Source_t source{};
    source.id = s;
    source.audio_stream_idx = s;
    doc.sources.push_back(source);
  }
  vimo_vpm_v1_Program_t program{};
  program.references = view_of(doc.references);
  doc.programs.push_back(program);

  vimo_vpm_v1_ZuV1EncodeGroup_t group{};
  // The same reference list serves the program and the encode group, so the encode covers the bed
  // and objects of the program.
  group.references = view_of(doc.references);
  group.quality = static_cast<vimo_vpm_v1_ZuV1QualityLevel_t>(quality);
  group.waveform_coding_type = static_cast<vimo_vpm_v1_ZuV1WaveformCodingType_t>(waveform_coding_type);
  doc.groups.push_back(group);
  vimo_vpm_v1_Encode_t encode{};
  encode.parameters.tag = VIMO_VPM_V1_ENCODE_PARAMETERS_VIMO_ZU_V1;
  encode.parameters.vzuv1.block_size = {1, block_size};
  encode.parameters.vzuv1.encode_groups = view_of(doc.groups);
  doc.encodes.push_back(encode);

  auto& config = doc.block.config;
  config.programs = view_of(doc.programs);
  config.beds = view_of(doc.beds);
  config.object_groups = view_of(doc.object_groups);
  config.sources = view_of(doc.sources);
  config.encodes = view_of(doc.encodes);
}

}  // namespace

// Cheap argument checks come first, the rate before the coding type, so when both are wrong the
// rate's code is returned.
QueryResult query_single_encode(uint32_t channel_mask, uint32_t object_count, uint32_t sample_rate, uint32_t block_size,
                                uint32_t waveform_coding_type, int32_t quality) {
  if (const auto rc = validate_sample_rate(sample_rate); rc != VIMO_RC_OK) return {std::nullopt, rc};
  if (waveform_coding_type != 1 && waveform_coding_type != 2)
    return {std::nullopt, VIMO_V3DENC_V1_RC_UNSUPPORTED_ENCODE_TYPE};

  QueryDocument doc;
  // Drops bit 31, so 0x80000003 asks for the same bed as 0x3.
  build_document(doc, channel_mask & 0x7FFFFFFFu, object_count, block_size, waveform_coding_type, quality);

  const msg::Sender sender;  // not connected: the checks' messages go nowhere
  const uint32_t zu_encoder = 0;
  if (const auto rc = Init::check_sample_rates_(sender, sample_rate, doc.block, zu_encoder); rc != VIMO_RC_OK)
    return {std::nullopt, rc};
  Init::Result result;
  result.sender = sender;
  result.stream_switch_source = random_stream_switch_data;
  Init::Options options;
  // Only the address is stored, so the local must outlive the run below.
  options.zu_encoder = &zu_encoder;
  if (const auto rc = Init::run(result, {&doc.block}, sample_rate, 24, options); rc != VIMO_RC_OK)
    return {std::nullopt, rc};
  // The answer is for one encode; no plan, or more than one, has no single total to report.
  if (result.plans.size() != 1) return {std::nullopt, VIMO_RC_ERROR};
  return {result.plans.front().total_kbps, VIMO_RC_OK};
}

vimo_ReturnCode_t query_single_encode_u32(uint32_t* out, uint32_t channel_mask, uint32_t object_count,
                                          uint32_t sample_rate, uint32_t block_size, uint32_t waveform_coding_type,
                                          int32_t quality) {
  const QueryResult answer =
      query_single_encode(channel_mask, object_count, sample_rate, block_size, waveform_coding_type, quality);
  if (!answer.has_value()) return answer.code;
  // Compared at full width before the cast, since afterwards the overflow could no longer be seen.
  if (*answer.value > UINT32_MAX) return VIMO_RC_ERROR;
  // A null out is accepted, and the returned code then tells whether the shape can be configured.
  if (out != nullptr) *out = static_cast<uint32_t>(*answer.value);
  return VIMO_RC_OK;
}

}  // namespace vimo::v3denc::v1::encoder
