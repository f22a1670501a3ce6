// bench-deps: comp_zu_encoder comp_vpm core_std
// The planner's per-block step for a 7.1.4 bed at 1024-sample blocks and
// 48 kHz: the metadata through the blocker (the encode's latency is held
// back), the name carousels, the extension schedule and the stream switch.
// Reported with the allocations per block (operator new) once the encode
// runs; a block lasts 21.3 ms, the aim is well under 1 % of it.

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <vector>

#include "bench/counting_new.h"
#include "comp/vpm/testing/document_builder.h"
#include "comp/zu/encoder/planner/planner.h"

namespace {

using vimo::vpm::v1::testing::DocumentBuilder;

struct Document {
  DocumentBuilder b;
  vimo_vpm_v1_Config_t config{};

  Document() {
    std::vector<vimo_vpm_v1_Source_t> sources;
    std::vector<vimo_vpm_v1_Channel_t> channels;
    for (uint32_t c = 0; c < 12; ++c) {
      vimo_vpm_v1_Source_t s{};
      s.id = c + 1;
      s.audio_stream_idx = c;
      sources.push_back(s);
      channels.push_back(DocumentBuilder::channel(static_cast<int32_t>(c), c + 1));
    }
    config.sources = b.list(sources);
    vimo_vpm_v1_BedVariant_t variant{};
    variant.id = 1;
    variant.channels.tag = VIMO_VPM_V1_BED_CHANNELS_PLAIN;
    variant.channels.plain.channels = b.list(channels);
    vimo_vpm_v1_Bed_t bed{};
    bed.id = 1;
    bed.names = b.list({DocumentBuilder::name("eng", "Bed")});
    bed.variants = b.list({variant});
    config.beds = b.list({bed});
    vimo_vpm_v1_Program_t program{};
    program.id = 1;
    program.names = b.list({DocumentBuilder::name("eng", "Main")});
    program.references = b.list({DocumentBuilder::ref(VIMO_VPM_V1_GROUP_TYPE_BED, 1)});
    config.programs = b.list({program});
    vimo_vpm_v1_ZuV1EncodeGroup_t group{};
    group.references = b.list({DocumentBuilder::ref(VIMO_VPM_V1_GROUP_TYPE_BED, 1)});
    group.waveform_coding_type = VIMO_VPM_V1_ZU_V1_WAVEFORM_CODING_TYPE_LOSSY;
    group.bit_rate = DocumentBuilder::some(768u);
    vimo_vpm_v1_Encode_t encode{};
    encode.id = 1;
    encode.parameters.tag = VIMO_VPM_V1_ENCODE_PARAMETERS_VIMO_ZU_V1;
    encode.parameters.vzuv1.block_size = DocumentBuilder::some(1024u);
    encode.parameters.vzuv1.encode_groups = b.list({group});
    vimo_vpm_v1_ZuV1InternalParameters_t internal{};
    internal.pcc.is_enabled = DocumentBuilder::some<vimo_bool_t>(0);
    encode.parameters.vzuv1.internal_parameters = DocumentBuilder::some(internal);
    config.encodes = b.list({encode});
    config.update_time_scale = 48000;
  }
};

void BM_PlannerUpdate(benchmark::State& state) {
  Document doc;
  vimo::zu::encoder::planner::Planner planner;
  vimo_vpm_v1_Block_t block{};
  block.config = doc.config;
  vimo_Frames_const_int32_t input{};
  input.frame_size = 1024;
  input.sample_rate = 48000;
  input.bit_depth = 24;
  input.channel_count = 12;
  if (planner.initialize(block, input, 1) != VIMO_RC_OK) {
    state.SkipWithError("the planner refused the document");
    return;
  }
  // Past the first blocks and the delay.
  for (int i = 0; i < 8; ++i) (void)planner.update({}, planner.update_value);
  uint64_t blocks = 0;
  const long long before = vimo::bench::new_calls.load();
  for (auto _ : state) {
    benchmark::DoNotOptimize(planner.update({}, planner.update_value));
    ++blocks;
  }
  state.counters["allocs_per_block"] =
      blocks == 0 ? 0.0 : static_cast<double>(vimo::bench::new_calls.load() - before) / static_cast<double>(blocks);
}
BENCHMARK(BM_PlannerUpdate);

}  // namespace

BENCHMARK_MAIN();
