#include "v3denc/task/spec.h"

#include <gtest/gtest.h>

#include <array>
#include <string>

#include "v3denc/task/data_type.h"

namespace vimo::v3denc::v1::task {
namespace {

// The names in alternative order, irregular ones included.
constexpr std::array<const char*, 113> kExpectedNames{
    "vc.Decode",
    "vc.DecodeAudioBlockOutput",
    "vc.Decompose",
    "vc.Encode",
    "vc.EncodeBitstreamOutput",
    "vc.EncodeMixOutput",
    "vc.Serialize",
    "vc.UnitBlockMetadataOutput",
    "audio.Compressor",
    "audio.Convert_float_int32_t",
    "audio.Convert_float_int64_t",
    "audio.Convert_int64_t_float",
    "audio.Convert_int64_t_int32_t",
    "audio.Convert_int32_t_float",
    "audio.Convert_int32_t_int64_t",
    "audio.Decimate",
    "audio.ExtractStreams",
    "audio.ExtractStreams",
    "output.MergeStreams<float>",
    "output.MergeStreams<int>",
    "audio.Mix",
    "audio.MixAndRender",
    "audio.Scale",
    "audio.Scale",
    "audio.Scale",
    "audio.Shift",
    "audio.Shift",
    "audio.Shift",
    "bit_depth.Reduce",
    "zu.BestSolution",
    "zu.BestSolutionBlockInput",
    "task.zu.Block",
    "zu.Config",
    "zu.Downmix",
    "zu.ExtractGPS",
    "zu.RootFinder",
    "zu.awc.DetectSubblocks",
    "zu.awc.DetectSubblocks",
    "zu.awc.FlatState",
    "zu.awc.ScaleFactors",
    "zu.awc.Serialize",
    "zu.awc.lossless.CollateASG",
    "zu.awc.transparent.CollateASG",
    "zu.bit_rate.CBR",
    "zu.bit_rate.UVBR",
    "zu.config.Serialize",
    "zu.gains.Apply",
    "zu.gains.Apply",
    "zu.gains.UpdateConfig",
    "zu.icp.Angle",
    "zu.pca.Process",
    "zu.lfe.Serialize",
    "zu.lpc.ComputeCoefficients",
    "zu.lpc.ComputeCoefficients",
    "zu.lpc.ComputeErrors",
    "zu.lpc.ComputeErrors",
    "zu.pca.Angle",
    "zu.pca.Process",
    "zu.pcc.LDC",
    "zu.pcc.PCC",
    "zu.pcc.PCC",
    "zu.pcc.Serialize",
    "zu.poc.CarrierOutput",
    "zu.poc.LDC",
    "zu.poc.POC",
    "zu.poc.Serialize",
    "zu.pre_processing.Downmix",
    "zu.pwc.BWE",
    "zu.pwc.BWEdiff",
    "zu.pwc.FlatState",
    "pwc.GroupMaskingThreshold",
    "pwc.MDCT",
    "zu.pwc.PCA",
    "pwc.PerceptualModel",
    "pwc.PowerSpectrum",
    "zu.pwc.Quantizer",
    "zu.pwc.ScaleFactors",
    "zu.pwc.Serialize",
    "pwc.TransformSubblocker",
    "zu.pwc.ldc.bwe.Optimize",
    "zu.pwc.ldc.bwe.Serialize",
    "zu.pwc.ldc.mdct_coefficients.Optimize",
    "zu.pwc.ldc.mdct_coefficients.Serialize",
    "zu.pwc.ldc.scale_factors.Optimize",
    "zu.pwc.ldc.scale_factors.Serialize",
    "zu.sasc.Downmix",
    "zu.sasc.Downmix",
    "zu.sasc.Downsample",
    "zu.sasc.Downsample",
    "zu.sasc.DownsampleAudioBlockOutput",
    "zu.sasc.DownsampleAudioBlockOutput",
    "zu.sasc.Plan",
    "zu.sasc.factor2.Upsample",
    "zu.sasc.factor2.Upsample",
    "zu.sasc.factor4.Upsample",
    "zu.sasc.factor4.Upsample",
    "zu.sasc.Serialize",
    "hp.Render",
    "input.VpmUpdates",
    "input.AudioFloat",
    "input.AudioInt",
    "input.Samples",
    "ldc.Optimize",
    "ldc.Serialize",
    "lfe.Decimate",
    "audio.RMS",
    "time.range.Task",
    "transient.DetectionCombiner",
    "transient.EnvelopeDetector",
    "transient.EnvelopeFollower",
    "transient.HighPassEnvelopeFollower",
    "transient.StreamDetectionCombiner",
    "vpm.Blocker",
};

// A spec of every alternative, so the lookup is checked through the variant,
// not just through the index.
TEST(Spec, NamesOfAllAlternativesInOrder) {
  ASSERT_EQ(std::size(kExpectedNames), kTaskTypeCount);
  for (size_t i = 0; i < kTaskTypeCount; ++i) {
    const Spec s = Spec::of_index(i);
    ASSERT_EQ(s.index(), i);
    ASSERT_NE(s.type_name(), nullptr) << i;
    EXPECT_STREQ(s.type_name(), kExpectedNames[i]) << "alternative " << i;
    EXPECT_EQ(s.has_state(), has_state_of(i));
  }
}

TEST(Spec, DefaultHoldsTheFirstAlternative) {
  const Spec s;
  EXPECT_EQ(s.index(), 0u);
  EXPECT_STREQ(s.type_name(), "vc.Decode");
  EXPECT_EQ(s.has_state(), true);
}

TEST(Spec, StatefulTypes) {
  size_t count = 0;
  for (size_t i = 0; i < kTaskTypeCount; ++i) count += has_state_of(i) ? 1 : 0;
  EXPECT_EQ(count, 28u);
  EXPECT_TRUE(has_state_of(112));
  // The perceptual model's tonality and decay follow the blocks in order.
  EXPECT_TRUE(has_state_of(73));
  EXPECT_FALSE(has_state_of(111));
  EXPECT_FALSE(has_state_of(106));
  EXPECT_FALSE(has_state_of(113));
}

TEST(Spec, ConvertNamesAreBuiltOnce) {
  EXPECT_STREQ(Spec::convert_type_name(), "audio.Convert_int32_t_float");
  EXPECT_EQ(Spec::convert_type_name(), Spec::convert_type_name());
  EXPECT_EQ(type_name_of(13), Spec::convert_type_name());
  EXPECT_EQ(type_name_of(113), nullptr);
}

// Makes `s` lose its alternative the only way a variant can: an exception
// while the new one is being put in place.
void clear_by_exception(Spec& s) {
  struct Throws {
    operator spec::audio::Decimate() const { throw 1; }
  };
  try {
    s.emplace<15>(Throws{});
  } catch (int) {
  }
}

TEST(Spec, WithoutAlternativeHasNoNameAndNoFlag) {
  Spec s;
  clear_by_exception(s);
  ASSERT_TRUE(s.valueless_by_exception());
  EXPECT_EQ(s.type_name(), nullptr);
  EXPECT_FALSE(s.has_state().has_value());
}

TEST(Spec, CopiesAndMovesEveryAlternative) {
  for (size_t i = 0; i < kTaskTypeCount; ++i) {
    const Spec original = Spec::of_index(i);
    const Spec copied(original);
    EXPECT_EQ(copied.index(), i);
    Spec assigned = Spec::of_index((i + 1) % kTaskTypeCount);
    assigned = original;
    EXPECT_EQ(assigned.index(), i);
    Spec moved(std::move(assigned));
    EXPECT_EQ(moved.index(), i);
    Spec move_assigned = Spec::of_index((i + 7) % kTaskTypeCount);
    move_assigned = std::move(moved);
    EXPECT_EQ(move_assigned.index(), i) << "alternative " << i;
  }
}

TEST(Spec, CopyKeepsTheValueAndOwnsItsOwn) {
  Spec a = spec::audio::Decimate{48000, {1, 2, 3}, 24};
  Spec b(a);
  std::get<15>(a).stream_ixs.push_back(4);
  EXPECT_EQ(std::get<15>(b).output_sample_rate, 48000u);
  EXPECT_EQ(std::get<15>(b).stream_ixs, (StreamIxs{1, 2, 3}));
  EXPECT_EQ(std::get<15>(b).bit_depth, 24u);

  // The same alternative is assigned in place; another replaces it.
  Spec c = spec::audio::Decimate{44100, {9}, 16};
  c = b;
  EXPECT_EQ(std::get<15>(c).stream_ixs, (StreamIxs{1, 2, 3}));
  c = spec::lfe::Decimate{4, {5, 6}};
  ASSERT_EQ(c.index(), 104u);
  EXPECT_EQ(std::get<104>(c).factor, 4u);

  Spec d = spec::lfe::Decimate{2, {}};
  d = std::move(a);
  ASSERT_EQ(d.index(), 15u);
  EXPECT_EQ(std::get<15>(d).stream_ixs, (StreamIxs{1, 2, 3, 4}));
  Spec e(std::move(d));
  EXPECT_EQ(std::get<15>(e).stream_ixs, (StreamIxs{1, 2, 3, 4}));
}

TEST(Spec, CopyOfASpecWithoutAlternativeHasNone) {
  Spec empty;
  clear_by_exception(empty);
  ASSERT_TRUE(empty.valueless_by_exception());

  const Spec copied(empty);
  EXPECT_TRUE(copied.valueless_by_exception());
  Spec assigned = spec::lfe::Decimate{2, {1}};
  assigned = empty;
  EXPECT_TRUE(assigned.valueless_by_exception());
  Spec moved(std::move(assigned));
  EXPECT_TRUE(moved.valueless_by_exception());
  Spec move_assigned = Spec::of_index(3);
  move_assigned = std::move(moved);
  EXPECT_TRUE(move_assigned.valueless_by_exception());

  // It takes an alternative again like any other spec.
  move_assigned = Spec::of_index(20);
  EXPECT_EQ(move_assigned.index(), 20u);
}

TEST(DataType, PrintedNames) {
  const std::array<std::pair<uint32_t, const char*>, 16> cases{{
      {0, "None"},
      {1, "AudioBlockFloat"},
      {2, "AudioBlockInt64"},
      {3, "AudioBlockInt32"},
      {4, "Type-4"},
      {5, "AudioSamples"},
      {6, "DataBlob"},
      {7, "ZuConfig"},
      {8, "ZuBitstream"},
      {9, "TimeRange"},
      {10, "TimeSubblocks"},
      {11, "Type-11"},
      {12, "Type-12"},
      {13, "Type-13"},
      {14, "Any"},
      {15, "Type-15"},
  }};
  for (const auto& [value, name] : cases) EXPECT_EQ(data_type_name(static_cast<DataType>(value)), name);
  std::ostringstream os;
  os << DataType::TimeRange << '|' << static_cast<DataType>(4000000000u);
  EXPECT_EQ(os.str(), "TimeRange|Type-4000000000");
}

}  // namespace
}  // namespace vimo::v3denc::v1::task
