#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "comp/vpm/testing/document_builder.h"
#include "v3denc/encode/zu/concurrent_config.h"
#include "v3denc/encode/zu/concurrent_configure.h"

namespace vimo::v3denc::v1::encode::zu {
namespace {

using ::vimo::vpm::v1::testing::DocumentBuilder;
using namespace algo::zu;

struct ConfigInbox {
  std::vector<std::pair<int, std::string>> messages;
  std::shared_ptr<msg::Receiver::Connection> connection = msg::make_connection([this](auto m) {
    messages.emplace_back(m.return_code.has_value() ? static_cast<int>(m.return_code.value) : -1,
                          m.cstring.has_value() ? m.cstring.value : "");
  });
  msg::Sender sender() const { return msg::Sender(connection); }
};

// A document of one bed (the given channels, sources 0.. in order), an
// optional object group, one programme and one Zu encode at 48 kHz.
struct ConfigDoc {
  DocumentBuilder b;
  vimo_vpm_v1_Config_t config{};
  std::vector<vimo_vpm_v1_Source_t> sources;
  std::vector<vimo_vpm_v1_Bed_t> beds;
  std::vector<vimo_vpm_v1_ObjectGroup_t> object_groups;
  std::vector<vimo_vpm_v1_Program_t> programs;
  std::vector<vimo_vpm_v1_ZuV1EncodeGroup_t> groups;
  vimo_vpm_v1_ZuV1InternalParameters_t internal{};
  bool use_internal = false;
  uint32_t block = 1024;
  uint32_t rate = 48000;
  std::vector<vimo_vpm_v1_ZuV1BinauralRender_t> renders;

  uint32_t source() {
    vimo_vpm_v1_Source_t s{};
    s.id = static_cast<uint32_t>(sources.size()) + 100;
    s.audio_stream_idx = static_cast<uint32_t>(sources.size());
    sources.push_back(s);
    return s.id;
  }
  vimo_vpm_v1_BedVariant_t variant(uint32_t id, std::vector<int32_t> channels) {
    std::vector<vimo_vpm_v1_Channel_t> list;
    for (int32_t c : channels) list.push_back(DocumentBuilder::channel(c, source()));
    vimo_vpm_v1_BedVariant_t v{};
    v.id = id;
    v.channels.tag = VIMO_VPM_V1_BED_CHANNELS_PLAIN;
    v.channels.plain.binaural_rendering_mode = VIMO_VPM_V1_BINAURAL_RENDERING_MODE_DISALLOW;
    v.channels.plain.channels = b.list(list);
    return v;
  }
  void add_bed(uint32_t id, std::vector<vimo_vpm_v1_BedVariant_t> variants) {
    vimo_vpm_v1_Bed_t bed{};
    bed.id = id;
    bed.variants = b.list(variants);
    beds.push_back(bed);
  }
  void add_object_group(uint32_t id, uint32_t objects) {
    std::vector<vimo_vpm_v1_Object_t> list;
    for (uint32_t i = 0; i < objects; ++i) {
      vimo_vpm_v1_Object_t o{};
      o.id = id * 100 + i;
      o.source_id = source();
      list.push_back(o);
    }
    vimo_vpm_v1_ObjectGroup_t g{};
    g.id = id;
    g.objects = b.list(list);
    object_groups.push_back(g);
  }
  static vimo_vpm_v1_GroupReference_t bed_ref(uint32_t id) { return DocumentBuilder::ref(VIMO_VPM_V1_GROUP_TYPE_BED, id); }
  static vimo_vpm_v1_GroupReference_t group_ref(uint32_t id) {
    return DocumentBuilder::ref(VIMO_VPM_V1_GROUP_TYPE_OBJECT_GROUP, id);
  }
  void add_program(uint32_t id, std::vector<vimo_vpm_v1_GroupReference_t> refs) {
    vimo_vpm_v1_Program_t p{};
    p.id = id;
    p.references = b.list(refs);
    programs.push_back(p);
  }
  vimo_vpm_v1_ZuV1EncodeGroup_t& add_group(vimo_vpm_v1_ZuV1WaveformCodingType_t type,
                                           std::vector<vimo_vpm_v1_GroupReference_t> refs,
                                           vimo_vpm_v1_ZuV1QualityLevel_t quality = VIMO_VPM_V1_ZU_V1_QUALITY_LEVEL_MEDIUM) {
    vimo_vpm_v1_ZuV1EncodeGroup_t g{};
    g.waveform_coding_type = type;
    g.quality = quality;
    g.references = b.list(refs);
    groups.push_back(g);
    return groups.back();
  }
  const vimo_vpm_v1_Config_t& finish() {
    config.sources = b.list(sources);
    config.beds = b.list(beds);
    config.object_groups = b.list(object_groups);
    config.programs = b.list(programs);
    vimo_vpm_v1_Encode_t encode{};
    encode.id = 7;
    encode.parameters.tag = VIMO_VPM_V1_ENCODE_PARAMETERS_VIMO_ZU_V1;
    auto& zu = encode.parameters.vzuv1;
    zu.block_size = DocumentBuilder::some(block);
    zu.sample_rate = DocumentBuilder::some(rate);
    zu.encode_groups = b.list(groups);
    zu.binaural_renders = b.list(renders);
    if (use_internal) zu.internal_parameters = DocumentBuilder::some(internal);
    config.encodes = b.list({encode});
    return config;
  }
  void no_sasc() {
    use_internal = true;
    internal.sasc.is_enabled = DocumentBuilder::some<vimo_bool_t>(0);
  }
};

struct ConfiguredPlan {
  Plan plan;
  ConfigInbox inbox;
  vimo_ReturnCode_t rc = VIMO_RC_OK;

  const vimo::zu::schema::ManagedConfig& zu() const { return *std::get<Plan::ZuConcurrent>(plan.kind).config; }
};

void configure_doc(ConfiguredPlan& out, ConfigDoc& doc) {
  const auto& config = doc.finish();
  out.plan.bit_depth = 24;
  Plan::ZuConcurrent payload;
  payload.config = std::make_shared<vimo::zu::schema::ManagedConfig>();
  out.plan.kind = std::move(payload);
  out.rc = configure_concurrent(out.plan, config, 7, out.inbox.sender());
}

// A compact listing of the main list: alternative and streams per entry.
std::string list_entries(const Plan& plan) {
  std::string out;
  for (const auto& e : plan.entries) {
    out += std::to_string(e.content ? e.content->index() : 99);
    if (e.content) {
      if (const auto* s = stream_entry_of(*e.content)) {
        out += "(";
        for (size_t i = 0; i < s->streams.size(); ++i) out += (i ? "," : "") + std::to_string(s->streams[i]);
        out += ")";
      }
    }
    out += " ";
  }
  return out;
}

constexpr size_t kLosslessPrestageKind = 5;
constexpr int32_t kChL = 0, kChR = 1, kChC = 2, kChLfe = 3, kChLs = 4, kChRs = 5;

std::vector<uint64_t> ids_of(const Plan& plan, size_t alternative) {
  std::vector<uint64_t> out;
  for (const auto& e : plan.entries)
    if (e.content && e.content->index() == alternative) out.push_back(*e.id);
  return out;
}

template <typename T>
const T& only(const Plan& plan) {
  const T* found = nullptr;
  for (const auto& e : plan.entries)
    if (e.content && std::holds_alternative<T>(*e.content)) {
      EXPECT_EQ(found, nullptr) << "more than one";
      found = &std::get<T>(*e.content);
    }
  EXPECT_NE(found, nullptr);
  return *found;
}

ConfigDoc five_one(vimo_vpm_v1_ZuV1WaveformCodingType_t type) {
  ConfigDoc doc;
  doc.add_bed(1, {doc.variant(1, {kChL, kChR, kChC, kChLfe, kChLs, kChRs})});
  doc.add_program(1, {ConfigDoc::bed_ref(1)});
  doc.add_group(type, {ConfigDoc::bed_ref(1)});
  doc.no_sasc();
  return doc;
}

TEST(Configure, FiveOneLossyCodesTheLfeOnItsOwn) {
  auto doc = five_one(VIMO_VPM_V1_ZU_V1_WAVEFORM_CODING_TYPE_LOSSY);
  ConfiguredPlan c;
  configure_doc(c, doc);
  ASSERT_EQ(c.rc, VIMO_RC_OK);
  EXPECT_EQ(list_entries(c.plan), "16(0,1,2,4,5) 13(0,1,2,4,5) 8(3) ");
  const auto& lossy = only<Lossy>(c.plan);
  EXPECT_EQ(lossy.input, ids_of(c.plan, kFloatInput).at(0));  // reads the scaled streams
  EXPECT_EQ(lossy.rate_divisor, 1u);
  EXPECT_FLOAT_EQ(lossy.share, 1.0F);
  // (L, R) and (Ls, Rs) as positions in the group's own list.
  EXPECT_EQ(lossy.pairs, (PairList{{0, 1}, {3, 4}}));
  EXPECT_FALSE(lossy.low_rate);
  EXPECT_EQ(c.plan.output_entries, (std::vector<uint64_t>{ids_of(c.plan, kLossy)[0], ids_of(c.plan, kLfe)[0]}));
  EXPECT_EQ(c.plan.payload_entries, ids_of(c.plan, kLfe));
  // Final numbering: the lossy group's streams, then the LFE.
  const std::map<uint64_t, uint64_t> order{{0, 0}, {1, 1}, {2, 2}, {4, 3}, {5, 4}, {3, 5}};
  EXPECT_EQ(c.plan.stream_order, order);
  const auto* bed = c.zu().channel_bed(0);
  ASSERT_NE(bed, nullptr);
  ASSERT_EQ(bed->channels.count, 6u);
  EXPECT_EQ(bed->variants.count, 1u);
  EXPECT_EQ(bed->variants.data[0], 0x3Fu);
  EXPECT_EQ(bed->channels.data[3].audio_stream_idx, 5u);  // the LFE after the others
  // 5 x 88 / 92 x 96 = 459 kbit/s, the standard rate 512.
  EXPECT_EQ(c.plan.total_kbps, 512u);
  EXPECT_EQ(c.plan.total_bit_rate, 512000u);
  EXPECT_EQ(c.plan.bit_rate_mode, 0);
  EXPECT_EQ(c.plan.lossy_span, 512u);
  EXPECT_EQ(c.zu().config.header.sample_rate, 48000u);
  EXPECT_EQ(c.zu().config.header.block_size, 1024u);
  EXPECT_EQ(c.zu().config.header.bit_depth, 24u);
}

TEST(Configure, FiveOneLosslessKeepsTheLfeAndGetsASideStage) {
  auto doc = five_one(VIMO_VPM_V1_ZU_V1_WAVEFORM_CODING_TYPE_LOSSLESS);
  ConfiguredPlan c;
  configure_doc(c, doc);
  ASSERT_EQ(c.rc, VIMO_RC_OK);
  // Scaling stage, side stage, then the group that reads the side stage.
  EXPECT_EQ(list_entries(c.plan), "17(0,1,2,3,4,5) 5(0,1,2,3,4,5) 9(0,1,2,3,4,5) ");
  const auto& lossless = only<Lossless>(c.plan);
  EXPECT_TRUE(lossless.side_wanted);
  EXPECT_EQ(lossless.input, ids_of(c.plan, kLosslessPrestageKind).at(0));
  EXPECT_TRUE(c.plan.payload_entries.empty());
}

TEST(Configure, LosslessPcmRateJoinsTheTotal) {
  ConfigDoc doc;
  doc.add_bed(1, {doc.variant(1, {kChL, kChR})});
  doc.add_program(1, {ConfigDoc::bed_ref(1)});
  doc.add_group(VIMO_VPM_V1_ZU_V1_WAVEFORM_CODING_TYPE_LOSSLESS, {ConfigDoc::bed_ref(1)});
  doc.no_sasc();
  ConfiguredPlan c;
  configure_doc(c, doc);
  ASSERT_EQ(c.rc, VIMO_RC_OK);
  // 48000 x 2 streams x (24 + 3) bit/s on top of the group's kbit/s.
  EXPECT_EQ(c.plan.total_bit_rate, c.plan.total_kbps * 1000 + 2'592'000u);
}

}  // namespace
}  // namespace vimo::v3denc::v1::encode::zu
