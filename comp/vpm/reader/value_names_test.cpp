#include "comp/vpm/reader/value_names.h"

#include <gtest/gtest.h>

#include <set>
#include <string_view>

namespace vimo::vpm::v1::reader::xml {
namespace comp_vpm_reader_value_names_test {

struct ValueNameCase {
  std::span<const char* const> table;
  std::string_view text;
  std::optional<int32_t> value;
};

TEST(ValueNames, ExactCaseSensitiveLookups) {
  using namespace std::string_view_literals;
  const ValueNameCase cases[] = {
      {object_kind_names, "Hearing impaired", 7},
      {object_kind_names, "HearingImpaired", std::nullopt},  // the printed enumerator name
      {object_kind_names, "Audio description", 8},
      {object_kind_names, "", std::nullopt},             // an empty element
      {object_kind_names, "Dialog ", std::nullopt},      // nothing trimmed
      {object_kind_names, "Dialog\0x"sv, std::nullopt},  // the length counts too
      {loudness_standard_names, "ITU1770-4", 4},
      {loudness_standard_names, "ITU-R BS.1770-4", std::nullopt},
      {loudness_method_names, "ITU-R BS.1770-4", 0},
      {loudness_method_names, "ITU1770-4", std::nullopt},
      {loudness_standard_names, "R128", 0},
      {loudness_standard_names, "r128", std::nullopt},
      {loudness_normalization_names, "Not Normalized", 0},
      {loudness_target_names, "Downmix2", 2},
      {loudness_level_names, "Speech Integrated", 8},
      {bit_rate_type_names, "CVBR", 1},
      {bit_rate_type_names, "cbr", std::nullopt},
      {performance_type_names, "MaximumSpeed", 2},
      {performance_type_names, "MaximumEfficiency", 0},
      {waveform_coding_type_names, "VimoCodec", 3},
      {encode_type_names, "Vimo-Zu", 0},
      {encode_type_names, "VimoCodecV3", std::nullopt},
  };
  for (const ValueNameCase& c : cases) EXPECT_EQ(find_value_name(c.table, c.text), c.value) << c.text;
}

TEST(ValueNames, TableSizesAndNoRepeatedWords) {
  const std::span<const char* const> tables[] = {encode_type_names,
                                                 object_kind_names,
                                                 loudness_standard_names,
                                                 loudness_method_names,
                                                 loudness_normalization_names,
                                                 loudness_target_names,
                                                 loudness_level_names,
                                                 bit_rate_type_names,
                                                 performance_type_names,
                                                 waveform_coding_type_names};
  const size_t sizes[] = {1, 9, 6, 3, 3, 3, 9, 2, 3, 4};
  for (size_t t = 0; t < std::size(tables); ++t) {
    EXPECT_EQ(tables[t].size(), sizes[t]) << t;
    std::set<std::string_view> words(tables[t].begin(), tables[t].end());
    EXPECT_EQ(words.size(), tables[t].size()) << t;
  }
}

}  // namespace comp_vpm_reader_value_names_test
}  // namespace vimo::vpm::v1::reader::xml
