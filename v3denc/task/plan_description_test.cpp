/*
 * Pins the exact text written for plans and for single task specs, so a change in node order,
 * indentation, leaf names or number format makes a comparison fail. Whole plans are written
 * through plan.describe, which adds ids, dependencies and state around each spec. Single specs go
 * straight to describe_spec under a node that the test opens itself. Both routes run inside
 * naft_text, which gives the callback the writer's root scope and returns the collected text.
 * Stage offsets appear in a plan's text once they are present on its inputs, so the first test
 * derives them before describing.
 */
#include "v3denc/task/plan_description.h"

#include <gtest/gtest.h>

#include <sstream>

#include "core/io/naft/writer.h"
#include "v3denc/task/testing/test_plans.h"

namespace vimo::v3denc::v1::task {
namespace v3denc_task_plan_description_test {

// Runs the callback on the root scope of a fresh writer and returns what was written. The scope is
// a member of a writer that dies inside this function, so a callback must not keep a reference to
// it. Scopes the callback opens should be locals of its own, so that they end before the writer
// does.
template <class F>
std::string naft_text(F&& write) {
  std::ostringstream out;
  {
    // The inner block ends the writer's lifetime before the stream is read. Without it, anything
    // the writer puts out on destruction would be missing from the returned text.
    naft::Writer writer(out, true);
    write(writer.root);
  }
  return out.str();
}

// Covers a plan with real dependencies: shared inputs, a sample range, derived offsets, and types
// that write no configuration node (entries 4 and 5 go from the type straight to their
// dependencies).
TEST(PlanDescription, SmallPlan) {
  Plan plan = test::small_plan();
  // Has to run before describe, because the expected StageOffsets come from this step. With 1024
  // passed in, the input of entry 3 with lookback 1024 and lookahead 0 is expected at offsets -1
  // and 0, while inputs that need just the current stage show the single offset 0. ASSERT ends the
  // test on failure, so a plan with underived offsets is not compared.
  ASSERT_EQ(plan.derive_stage_offsets(1024), VIMO_RC_OK);

  // Entry 4 reads entry 0 twice with different offsets, and the two inputs stay separate
  // Dependency nodes in input order instead of being merged by id. SampleRange appears just for
  // the input of entry 3; the other inputs leave the node out.
  EXPECT_EQ(naft_text([&](naft::Scope& root) { plan.describe(root); }),
            "[task.Plan]{\n"
            "  [Spec](id:0)(type:time.range.Task){\n"
            "    [Config](sample_rate:48000)\n"
            "    [State](has_state:0)\n"
            "  }\n"
            "  [Spec](id:1)(type:input.AudioInt){\n"
            "    [Config]{\n"
            "      [StreamIxs](size:2)(0:0)(1:1)\n"
            "    }\n"
            "    [Dependency](id:0)(data_type:TimeRange){\n"
            "      [StageOffsets](size:1)(0:0)\n"
            "    }\n"
            "    [State](has_state:0)\n"
            "  }\n"
            "  [Spec](id:2)(type:audio.Convert_int32_t_float){\n"
            "    [Config]{\n"
            "      [StreamIxs](size:2)(0:0)(1:1)\n"
            "    }\n"
            "    [Dependency](id:1)(data_type:AudioBlockInt32){\n"
            "      [StageOffsets](size:1)(0:0)\n"
            "    }\n"
            "    [State](has_state:0)\n"
            "  }\n"
            "  [Spec](id:3)(type:hp.Render){\n"
            "    [Config](sample_rate:0)(block_size:0)(layout:0)(hrtf_preset:0)(user_preset:0)(performance_preset:0){\n"
            "      [StreamIxChannelIdMap]\n"
            "    }\n"
            "    [Dependency](id:2)(data_type:AudioBlockFloat){\n"
            "      [SampleRange](lookback:1024)(lookahead:0)\n"
            "      [StageOffsets](size:2)(0:-1)(1:0)\n"
            "    }\n"
            "    [State](has_state:1)\n"
            "  }\n"
            "  [Spec](id:4)(type:zu.bit_rate.UVBR){\n"
            "    [Dependency](id:0)(data_type:TimeRange){\n"
            "      [StageOffsets](size:2)(0:-1)(1:0)\n"
            "    }\n"
            "    [Dependency](id:0)(data_type:TimeRange){\n"
            "      [StageOffsets](size:1)(0:0)\n"
            "    }\n"
            "    [State](has_state:0)\n"
            "  }\n"
            "  [Spec](id:5)(type:task.zu.Block){\n"
            "    [Dependency](id:0)(data_type:TimeRange){\n"
            "      [StageOffsets](size:1)(0:0)\n"
            "    }\n"
            "    [State](has_state:0)\n"
            "  }\n"
            "}\n");
}

// Covers the smallest shapes: a plan without entries collapses to one node with no braces, and an
// input without range or offsets becomes a Dependency node with leaves but no children.
TEST(PlanDescription, EmptyPlanAndBareDependency) {
  EXPECT_EQ(naft_text([](naft::Scope& root) { Plan().describe(root); }), "[task.Plan]\n");
  Plan plan;
  // Id 3 names no entry of this one-entry plan, and the text still shows it, so describing an
  // input must not depend on finding its source. The value 13 is expected as the numbered form
  // "Type-13" instead of a type name. The two empty braces leave out SampleRange and StageOffsets.
  plan.add(DataType::Any, spec::vpm::Blocker{}).inputs.push_back({3, static_cast<DataType>(13), {}, {}});
  EXPECT_EQ(naft_text([&](naft::Scope& root) { plan.describe(root); }),
            "[task.Plan]{\n"
            "  [Spec](id:0)(type:vpm.Blocker){\n"
            "    [vpm.Blocker.Config](vpm_block:0)\n"
            "    [Dependency](id:3)(data_type:Type-13)\n"
            "    [State](has_state:1)\n"
            "  }\n"
            "}\n");
}

// Checks describe_spec on its own, one configuration per case. The larger configurations are built
// first as locals because their fields are set by name; the rest are written directly in the
// table.
TEST(PlanDescription, ConfigurationSubtrees) {
  // A spec and the text expected after the leading "[Spec]", which the loop adds. The text pointer
  // refers to string literals, so it stays valid for the whole test.
  struct Case {
    Spec spec;
    const char* text;
  };
  spec::zu::gains::Apply<int> gains;
  gains.stream_ixs = {4};
  // The keys are given as 4 then 1 but expected in ascending order, so the text does not depend on
  // insertion order. Each value is a bed index and a channel index: stream 4 with {0, 2} becomes
  // (stream_ix:4)(bed_ix:0)(channel_ix:2).
  gains.stream_ix__bed_channel = {{4, {0, 2}}, {1, {1, 0}}};
  gains.stream_ix__object_group_object = {{7, {3, 5}}};
  spec::zu::gains::UpdateConfig update;
  // Each list is flattened to one leaf per element with the key repeated, again in ascending key
  // order: {2, {5, 6}} and {0, {1}} give (0:1)(2:5)(2:6). The object map is left empty and still
  // writes its bare node.
  update.bed_channels = {{2, {5, 6}}, {0, {1}}};
  // A channel bed element at half rate with one level of two streams, one absent.
  std::vector<uint32_t> linked{2};
  // The first number of each pair is the valid flag and the second the value. {1, 9} is written
  // with a value node, while {0, 0} ends at (valid:0) without one.
  std::vector<vimo::Optional<uint64_t>> streams{{1, 9}, {0, 0}};
  vimo_zu_schema_pdu_sasc_Header_t header{};
  header.audio_stream_idx_range = {4, 6};
  // The tag decides which union member is written, so it must match the member filled in below.
  header.element.tag = VIMO_ZU_SCHEMA_PDU_SASC_ELEMENT_ChannelBed;
  header.element.channel_bed.schema_idx = 1;
  header.element.channel_bed.variant = 1;
  // Holds a size and a pointer into the vector, not the elements, so the vector must outlive the
  // header and must not reallocate. The braces in linked{2} make one element of value 2, not two
  // elements, hence (size:1) in the text.
  header.element.channel_bed.linked_object_group_idxs = {linked.size(), linked.data()};
  header.downsample_factor = 2;
  // The count limits what is written: the array has capacity 2, but just the first level appears.
  header.upsample_info.count = 1;
  header.upsample_info.data[0].factor = 2;
  header.upsample_info.data[0].streams = {streams.size(), streams.data()};
  spec::zu::sasc::Plan sasc_plan;
  // Assigned before the header is changed for the second spec. The expected text of this spec
  // still shows the ChannelBed element, so the later edits must not reach it.
  sasc_plan.header.assign(header);
  spec::zu::sasc::Serialize sasc_serialize;
  // Reuses the header with the other union member. The stream range 4 to 6 and the downsample
  // factor 2 carry over from above and are expected again in the second text.
  header.element.tag = VIMO_ZU_SCHEMA_PDU_SASC_ELEMENT_ObjectGroup;
  header.element.object_group.schema_idx = 3;
  // With the count at 0 the level filled in earlier is still in the array but is no longer
  // written; the text ends at (size:0).
  header.upsample_info.count = 0;
  sasc_serialize.header.assign(header);
  spec::zu::pre_processing::Downmix downmix;
  downmix.stream_ixs = {0, 1};
  downmix.input_layout = {{0, VIMO_CHANNEL_ID_LEFT}};
  // Stream index and channel id are independent numbers: stream 5 carries the right channel and is
  // written as (stream_ix:5)(channel_id:1).
  downmix.output_layout = {{5, VIMO_CHANNEL_ID_RIGHT}};
  downmix.bed_id = 7;
  spec::zu::Downmix bed_downmix;
  bed_downmix.stream_ixs = {4};
  // Both maps are written under the same node name, so their order, input before output, is what
  // tells them apart. The layout leaf follows from the channels: left and right give 2.0, a lone
  // center gives 1.0.
  bed_downmix.input_map = {{0, VIMO_CHANNEL_ID_LEFT}, {1, VIMO_CHANNEL_ID_RIGHT}};
  bed_downmix.output_map = {{4, VIMO_CHANNEL_ID_CENTER}};
  bed_downmix.bed_ix = 1;
  bed_downmix.variant_ix = 1;
  bed_downmix.original_layout = 3;
  // Node names vary by type, some plain "Config" and some prefixed, and are matched literally.
  // Template arguments do not show in the type leaf: Scale<int64_t> is written as audio.Scale.
  // Some values set here, such as the 24 of Decimate and the 100 of Optimize, are absent from the
  // text, so these cases do not notice a change in them. Empty index lists are still written as
  // (size:0), and a missing bit depth as None.
  const std::vector<Case> cases{
      {bed_downmix,
       "(type:zu.Downmix){\n  [zu.Downmix.Config](bed_ix:1)(variant_ix:1)(original_layout:3){\n"
       "    [StreamIxs](size:1)(0:4)\n"
       "    [StreamIxChannelIdMap](size:2)(layout:2.0){\n"
       "      [StreamIxChannelId](stream_ix:0)(channel_id:0)\n      [StreamIxChannelId](stream_ix:1)(channel_id:1)\n"
       "    }\n"
       "    [StreamIxChannelIdMap](size:1)(layout:1.0){\n      [StreamIxChannelId](stream_ix:4)(channel_id:2)\n    }\n"
       "  }\n}\n"},
      {spec::audio::Scale<int64_t>{1e-05F, {3}},
       "(type:audio.Scale){\n  [audio.Scale.Config](gain:1e-05){\n"
       "    [StreamIxs](name:stream_ixs)(size:1)(0:3)\n  }\n}\n"},
      {spec::audio::Shift<float>{-256, {}, false, 0},
       "(type:audio.Shift){\n  [Config](Shift:-256){\n    [StreamIxs](size:0)\n  }\n}\n"},
      {spec::zu::pwc::PCA{1024, 48000, {0}, {{0, 1}}},
       "(type:zu.pwc.PCA){\n  [Config](block_size:1024)(sample_rate:48000){\n"
       "    [StreamIxs](size:1)(0:0)\n    [IxPairs]{\n      [IxPair](a:0)(b:1)\n    }\n  }\n}\n"},
      {spec::zu::pwc::Quantizer{{48000, 1024, -2, {}}},
       "(type:zu.pwc.Quantizer){\n  [Config](sample rate:48000)(block_size:1024)(resolution:-2){\n"
       "    [StreamIxs](size:0)\n  }\n}\n"},
      {spec::zu::pwc::ldc::scale_factors::Serialize{{48000, 512, 3}},
       "(type:zu.pwc.ldc.scale_factors.Serialize){\n"
       "  [Config](sample_rate:48000)(block_size:512)(resolution:3)\n}\n"},
      {spec::zu::pwc::BWEdiff{0, 256, {}, {}},
       "(type:zu.pwc.BWEdiff){\n  [Config](block_size:256){\n    [IxPairs]\n  }\n}\n"},
      {spec::bit_depth::Reduce{{0, 1}, {16, std::nullopt}},
       "(type:bit_depth.Reduce){\n  [Config]{\n    [StreamIxs](size:2)(0:0)(1:1)\n"
       "    [BitDepths](size:2)(0:16)(1:None)\n  }\n}\n"},
      {spec::zu::sasc::Downsample<int>{true, {0}, {1}, {}},
       "(type:zu.sasc.Downsample){\n  [zu.sasc.Downsample.Config](skip_lfe:1){\n"
       "    [StreamIxs](name:lp)(size:1)(0:0)\n    [StreamIxs](name:hp1)(size:1)(0:1)\n"
       "    [StreamIxs](name:hp2)(size:0)\n  }\n}\n"},
      {spec::zu::sasc::factor4::Upsample<float>{{2}, {3}},
       "(type:zu.sasc.factor4.Upsample){\n  [zu.sasc.factor4.Upsample.Config]{\n"
       "    [StreamIxs](name:input_stream_ixs)(size:1)(0:2)\n"
       "    [StreamIxs](name:output_stream_ixs)(size:1)(0:3)\n  }\n}\n"},
      {gains,
       "(type:zu.gains.Apply){\n  [zu.gains.Apply]{\n    [StreamIxs](name:stream_ixs)(size:1)(0:4)\n"
       "    [StreamIxs](name:attenuation_only_stream_ixs)(size:0)\n"
       "    [stream_ix__bed_channel](stream_ix:1)(bed_ix:1)(channel_ix:0)(stream_ix:4)(bed_ix:0)(channel_ix:2)\n"
       "    [stream_ix__object_group_object](stream_ix:7)(object_group_ix:3)(object_ix:5)\n  }\n}\n"},
      {update,
       "(type:zu.gains.UpdateConfig){\n  [zu.gains.UpdateConfig]{\n    [StreamIxs](size:0)\n"
       "    [bed_channels](0:1)(2:5)(2:6)\n    [object_group_ix_object_ixs]\n  }\n}\n"},
      {spec::zu::pcc::LDC{}, "(type:zu.pcc.LDC){\n  [zu.pcc.LDC.Config]\n}\n"},
      {spec::zu::sasc::Downmix<int>{}, "(type:zu.sasc.Downmix){\n  [sasc.Downmix.Config]\n}\n"},
      {spec::audio::RMS{{{2, 0}}}, "(type:audio.RMS){\n  [Config]{\n    [StreamIxs](size:2)(0:2)(1:0)\n  }\n}\n"},
      {[] {
         // Built in a lambda so that one field can be set by name while the others keep their
         // defaults.
         spec::zu::pcc::PCC<1> c;
         c.block_size = 512;
         return c;
       }(),
       "(type:zu.pcc.PCC){\n  [Config](block_size:512)\n}\n"},
      {spec::audio::Compressor{48000, {0, 1}, 0.0F, 0.15F, 50.0F, 0.0F, -0.5F},
       "(type:audio.Compressor){\n  [Config](sample_rate:48000){\n"
       "    [Params](attack:0)(release:0.15)(ratio:50)(make_up_gain_dB:0)(threshold_dB:-0.5)\n  }\n}\n"},
      {spec::audio::Mix{{2, 3}},
       "(type:audio.Mix){\n  [audio.Mix.Config]{\n    [StreamIxs](size:2)(0:2)(1:3)\n  }\n}\n"},
      {spec::audio::MixAndRender{}, "(type:audio.MixAndRender){\n  [MixAndRender.Config]\n}\n"},
      {[] {
         // The channel map is written here as plain pairs, (8:0)(9:1), unlike the zu::Downmix
         // case, where a node of the same name holds one child per channel.
         spec::hp::Render c{48000, 256, 3, {}, {{8, 0}, {9, 1}}};
         c.settings.user_preset = 2;
         // Room size and damping are written once they are set; the render entry of the small plan
         // sets neither and has no such leaves. Both values are exact in binary, so they print as
         // 0.5 and 0.25 without rounding digits.
         c.settings.room_size = 0.5F;
         c.settings.damping = 0.25F;
         return c;
       }(),
       "(type:hp.Render){\n  [Config](sample_rate:48000)(block_size:256)(layout:3)(hrtf_preset:0)(user_preset:2)"
       "(performance_preset:0)(room_size:0.5)(damping:0.25){\n    [StreamIxChannelIdMap](8:0)(9:1)\n  }\n}\n"},
      {spec::audio::Decimate{16000, {5}, 24},
       "(type:audio.Decimate){\n  [Config](output_sample_rate:16000){\n    [StreamIxs](size:1)(0:5)\n  }\n}\n"},
      {spec::zu::icp::Process{{{3}}},
       "(type:zu.pca.Process){\n  [icp.Process.Config]{\n    [StreamIxs](size:1)(0:3)\n  }\n}\n"},
      {spec::zu::pca::Angle{{0, 1}, {{0, 1}}},
       "(type:zu.pca.Angle){\n  [pca.Angle.Config]{\n    [StreamIxs](size:2)(0:0)(1:1)\n"
       "    [IxPairs](name:PCA){\n      [IxPair](a:0)(b:1)\n    }\n  }\n}\n"},
      {spec::zu::lpc::ComputeErrors{{2}, 8},
       "(type:zu.lpc.ComputeErrors){\n  [Config]{\n    [StreamIxs](size:1)(0:2)\n  }\n}\n"},
      {spec::zu::lpc::ComputeErrorsNL{24, {}, 8},
       "(type:zu.lpc.ComputeErrors){\n  [Config]{\n    [StreamIxs](size:0)\n  }\n}\n"},
      {spec::zu::awc::Serialize{true}, "(type:zu.awc.Serialize){\n  [Config](is_lossless:1)\n}\n"},
      {spec::zu::awc::FlatState{}, "(type:zu.awc.FlatState)\n"},
      {spec::ldc::Optimize{{1}, 100}, "(type:ldc.Optimize){\n  [Config]{\n    [StreamIxs](size:1)(0:1)\n  }\n}\n"},
      {spec::ldc::Serialize{{{1}}}, "(type:ldc.Serialize){\n  [Config]\n}\n"},
      {spec::zu::Block{}, "(type:task.zu.Block)\n"},
      {spec::zu::pcc::Serialize{2, 0, 1, {7, 10}},
       "(type:zu.pcc.Serialize){\n"
       "  [Config](schema_bed_ix:2)(schema_original_variant_ix:0)(schema_carrier_variant_ix:1){\n"
       "    [audio stream idx range](type:vimo_zu_schema_pdu_AudioStreamIndexRange_t)(kind:Struct){\n"
       "      [first](type:uint64_t)(kind:Primitive)(value:7)\n"
       "      [last](type:uint64_t)(kind:Primitive)(value:10)\n"
       "    }\n"
       "  }\n"
       "}\n"},
      {spec::zu::poc::Serialize{1, 2, {0, 3}, {4, 6}},
       "(type:zu.poc.Serialize){\n"
       "  [Config](schema_bed_ix:1)(schema_bed_variant_ix:2){\n"
       "    [Ixs](name:schema_object_group_ixs)(size:2)(0:0)(1:3)\n"
       "    [audio stream idx range](type:vimo_zu_schema_pdu_AudioStreamIndexRange_t)(kind:Struct){\n"
       "      [first](type:uint64_t)(kind:Primitive)(value:4)\n"
       "      [last](type:uint64_t)(kind:Primitive)(value:6)\n"
       "    }\n"
       "  }\n"
       "}\n"},
      {spec::zu::poc::CarrierOutput{},
       "(type:zu.poc.CarrierOutput){\n"
       "  [task.zu.poc.CarrierOutput]\n"
       "}\n"},
      {spec::vc::Serialize{{{3, VIMO_CHANNEL_ID_CENTER}}, {0, 1}, {3}, 0, 1, 0, 1},
       "(type:vc.Serialize){\n"
       "  [vc.Serialzie.Config](original_variant_ix:0)(carrier_variant_ix:1){\n"
       "    [StreamIxs](name:original_stream_ixs)(size:1)(0:3)\n"
       "    [StreamIxs](name:carrier_stream_ixs)(size:2)(0:0)(1:1)\n"
       "    [original_channels]{\n"
       "      [ch](stream_ix:3)(channel_id:2)\n"
       "    }\n"
       "  }\n"
       "}\n"},
      {sasc_plan,
       "(type:zu.sasc.Plan){\n"
       "  [sasc.Plan.Config](type:vimo_zu_schema_pdu_sasc_Header_t)(kind:Struct){\n"
       "    [audio_stream_idx_range](type:vimo_zu_schema_pdu_AudioStreamIndexRange_t)(kind:Struct){\n"
       "      [first](type:uint64_t)(kind:Primitive)(value:4)\n"
       "      [last](type:uint64_t)(kind:Primitive)(value:6)\n"
       "    }\n"
       "    [element](type:vimo_zu_schema_pdu_sasc_ElementDescription_t)(kind:Union)(tag:ChannelBed){\n"
       "      [channel_bed](type:vimo_zu_schema_pdu_sasc_ChannelBedInfo_t)(kind:Struct){\n"
       "        [schema_idx](type:uint32_t)(kind:Primitive)(value:1)\n"
       "        [variant](type:vimo_zu_schema_VariantId_t)(kind:Enum)(value:1)(str:Secondary)\n"
       "        [skip_lfe](type:vimo_bool_t)(kind:Enum)(value:0)(str:False)\n"
       "        [linked_object_group_idxs](type:vector of uint32_t)(kind:Vector)(size:1){\n"
       "          [0](type:uint32_t)(kind:Primitive)(value:2)\n"
       "        }\n"
       "      }\n"
       "    }\n"
       "    [downsample_factor](type:uint32_t)(kind:Primitive)(value:2)\n"
       "    [process_scg](type:vimo_bool_t)(kind:Enum)(value:0)(str:False)\n"
       "    [upsample_info](type:static_vector of "
       "vimo_zu_schema_pdu_sasc_UpsampleLevel_t)(kind:StaticVector)(capacity:2)(size:1){\n"
       "      [0](type:vimo_zu_schema_pdu_sasc_UpsampleLevel_t)(kind:Struct){\n"
       "        [factor](type:uint32_t)(kind:Primitive)(value:2)\n"
       "        [streams](type:vector of optional of uint64_t)(kind:Vector)(size:2){\n"
       "          [0](type:optional of uint64_t)(kind:Optional)(valid:1){\n"
       "            [value](type:uint64_t)(kind:Primitive)(value:9)\n"
       "          }\n"
       "          [1](type:optional of uint64_t)(kind:Optional)(valid:0)\n"
       "        }\n"
       "      }\n"
       "    }\n"
       "  }\n"
       "}\n"},
      {sasc_serialize,
       "(type:zu.sasc.Serialize){\n"
       "  [sasc.Serialize.Config]{\n"
       "    [sasc.header](type:vimo_zu_schema_pdu_sasc_Header_t)(kind:Struct){\n"
       "      [audio_stream_idx_range](type:vimo_zu_schema_pdu_AudioStreamIndexRange_t)(kind:Struct){\n"
       "        [first](type:uint64_t)(kind:Primitive)(value:4)\n"
       "        [last](type:uint64_t)(kind:Primitive)(value:6)\n"
       "      }\n"
       "      [element](type:vimo_zu_schema_pdu_sasc_ElementDescription_t)(kind:Union)(tag:ObjectGroup){\n"
       "        [object_group](type:vimo_zu_schema_pdu_sasc_ObjectGroupInfo_t)(kind:Struct){\n"
       "          [schema_idx](type:uint32_t)(kind:Primitive)(value:3)\n"
       "        }\n"
       "      }\n"
       "      [downsample_factor](type:uint32_t)(kind:Primitive)(value:2)\n"
       "      [process_scg](type:vimo_bool_t)(kind:Enum)(value:0)(str:False)\n"
       "      [upsample_info](type:static_vector of "
       "vimo_zu_schema_pdu_sasc_UpsampleLevel_t)(kind:StaticVector)(capacity:2)(size:0)\n"
       "    }\n"
       "  }\n"
       "}\n"},
      {downmix,
       "(type:zu.pre_processing.Downmix){\n"
       "  [zu.pre_processing.Downmix.Config](bed_id:7)(variant_id:0){\n"
       "    [StreamIxs](size:2)(0:0)(1:1)\n"
       "    [Layout](name:input_layout)(size:1){\n"
       "      [layout]{\n"
       "        [ch](stream_ix:0)(channel_id:0)\n"
       "      }\n"
       "    }\n"
       "    [Layout](name:output_layout)(size:1){\n"
       "      [layout]{\n"
       "        [ch](stream_ix:5)(channel_id:1)\n"
       "      }\n"
       "    }\n"
       "  }\n"
       "}\n"},
  };
  // Each case gets its own stream and writer through naft_text, so no output carries over from one
  // case to the next.
  for (const auto& c : cases) {
    const std::string text = naft_text([&](naft::Scope& root) {
      // describe_spec adds its leaves and children to the scope it is given and opens no node of
      // its own, so the test supplies one. The node is local to the lambda and therefore ends
      // before the writer does.
      naft::Scope node = root.open_member("Spec", true);
      describe_spec(c.spec, node);
    });
    // EXPECT lets the loop go on after a mismatch, so one run reports all differing cases; the
    // type name says which spec a failure belongs to.
    EXPECT_EQ(text, std::string("[Spec]") + c.text) << c.spec.type_name();
  }
}

}  // namespace v3denc_task_plan_description_test
}  // namespace vimo::v3denc::v1::task
