#include "v3denc/task/spec.h"

#include <gtest/gtest.h>

#include <array>
#include <map>
#include <set>
#include <string>
#include <string_view>

#include "v3denc/task/data_type.h"

namespace vimo::v3denc::v1::task {
namespace v3denc_task_spec_test {

// The name a task type's record implies: its path below spec:: with dots,
// without template arguments ("(s::zu::pcc::PCC<0>)" gives "zu.pcc.PCC").
std::string name_of_record(std::string_view record) {
  std::string path(record.substr(1, record.size() - 2));
  if (path.rfind("s::", 0) == 0) path.erase(0, 3);
  if (const size_t open = path.find('<'); open != std::string::npos) path.erase(open);
  std::string name;
  for (size_t i = 0; i < path.size(); ++i) {
    if (path.compare(i, 2, "::") == 0) {
      name += '.';
      ++i;
    } else {
      name += path[i];
    }
  }
  return name;
}

#define VIMO_TASK_RECORD_TEXT(index, record, ...) #record,
constexpr std::array<const char*, kTaskTypeCount> kRecords{VIMO_TASK_TYPES(VIMO_TASK_RECORD_TEXT)};
#undef VIMO_TASK_RECORD_TEXT

// The names that differ from what their records imply.
const std::map<size_t, std::string> kIrregularNames{
    {9, "audio.Convert_float_int32_t"},
    {10, "audio.Convert_float_int64_t"},
    {11, "audio.Convert_int64_t_float"},
    {12, "audio.Convert_int64_t_int32_t"},
    {13, "audio.Convert_int32_t_float"},
    {14, "audio.Convert_int32_t_int64_t"},
    {18, "output.MergeStreams<float>"},
    {19, "output.MergeStreams<int>"},
    {31, "task.zu.Block"},
    {45, "zu.config.Serialize"},
    {50, "zu.pca.Process"},
    {55, "zu.lpc.ComputeErrors"},
    {70, "pwc.GroupMaskingThreshold"},
    {71, "pwc.MDCT"},
    {73, "pwc.PerceptualModel"},
    {74, "pwc.PowerSpectrum"},
    {78, "pwc.TransformSubblocker"},
};

// A spec of every alternative, so the lookup is checked through the variant,
// not just through the index.
TEST(Spec, EveryAlternativeHasTheNameItsRecordImpliesOrItsIrregularOne) {
  for (size_t i = 0; i < kTaskTypeCount; ++i) {
    const Spec s = Spec::of_index(i);
    ASSERT_EQ(s.index(), i);
    ASSERT_NE(s.type_name(), nullptr) << i;
    const auto irregular = kIrregularNames.find(i);
    const std::string expected = irregular != kIrregularNames.end() ? irregular->second : name_of_record(kRecords[i]);
    EXPECT_EQ(s.type_name(), expected) << "alternative " << i << " " << kRecords[i];
    EXPECT_EQ(s.has_state(), has_state_of(i));
  }
}

// Two task types share a name only as instances of one record template, or
// where the names were shared from the start.
TEST(Spec, NamesAreSharedOnlyByOneTemplatesInstances) {
  const std::set<std::pair<size_t, size_t>> shared{{50, 57}, {54, 55}};
  for (size_t i = 0; i < kTaskTypeCount; ++i) {
    for (size_t j = i + 1; j < kTaskTypeCount; ++j) {
      if (std::string_view(type_name_of(i)) != type_name_of(j)) continue;
      const bool same_template =
          name_of_record(kRecords[i]) == name_of_record(kRecords[j]) && std::string_view(kRecords[i]) != kRecords[j];
      EXPECT_TRUE(same_template || shared.count({i, j})) << i << " and " << j << " are both " << type_name_of(i);
    }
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

}  // namespace v3denc_task_spec_test
}  // namespace vimo::v3denc::v1::task
