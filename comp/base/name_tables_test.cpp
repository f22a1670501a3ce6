/*
 * Checks the name tables through their two kinds of lookup: by position, for texts numbered from
 * 0, and by searching value and name pairs, for numbers with gaps. The expected texts are written
 * out again here, so renaming or renumbering a checked entry fails a test. Misses are probed with
 * a recognisable fallback and with null, as both must come back unchanged.
 */
#include "comp/base/name_tables.h"

#include <gtest/gtest.h>

#include <string>

namespace vimo::names {
namespace comp_base_name_tables_test {

TEST(NameTables, TopDownmixMovements) {
  const char* names[] = {"Corners", "Trio", "Front", "Mid", "Default"};
  for (uint32_t v = 0; v < 5; ++v) EXPECT_STREQ(top_downmix_movement_name(v, ""), names[v]);
  const char* fallback = "fallback";
  // EXPECT_EQ on char pointers compares addresses, so this proves that the caller's own pointer
  // comes back. 5 is the first value past the end of the table.
  EXPECT_EQ(top_downmix_movement_name(5, fallback), fallback);
  EXPECT_EQ(top_downmix_movement_name(5, nullptr), nullptr);
}

// The first, last and one past the last value of each consecutive table,
// and a negative one: texts the metadata's and the user records' printers
// both give.
TEST(NameTables, ConsecutiveTablesGiveTheirTextsAndTheFallbackOutsideThem) {
  struct Case {
    // The finished result of a lookup, because the tables differ in length and so in type, and one
    // field could not refer to them all.
    const char* text;
    const char* expected;
  };
  const char* fallback = "fallback";
  const Case cases[] = {
      {text_at(kProgramKinds, 0, fallback), "IntegratedTVLoudspeaker"},
      {text_at(kProgramKinds, 4, fallback), "HearingImpaired_Light"},
      {text_at(kProgramKinds, 11, fallback), "EmergencyWarning_Mandatory"},
      {text_at(kProgramKinds, 12, fallback), "fallback"},
      {text_at(kProgramKinds, -1, fallback), "fallback"},
      {text_at(kLoudnessStandards, 0, fallback), "EBU_R_128"},
      {text_at(kLoudnessStandards, 5, fallback), "Manual"},
      {text_at(kLoudnessStandards, 7, fallback), "_reserved2"},
      {text_at(kLoudnessStandards, 8, fallback), "fallback"},
      {text_at(kLoudnessMethods, 0, fallback), "ITU_R_BS_1770_4"},
      {text_at(kLoudnessMethods, 2, fallback), "DB_RMS"},
      {text_at(kLoudnessMethods, 4, fallback), "fallback"},
      {text_at(kChannelOrders, 0, fallback), "FuMa"},
      {text_at(kChannelOrders, 1, fallback), "AmbiX"},
      {text_at(kChannelOrders, 2, fallback), "fallback"},
  };
  for (const auto& c : cases) EXPECT_STREQ(c.text, c.expected);
  EXPECT_EQ(text_at(kProgramKinds, 12, nullptr), nullptr);
}

TEST(NameTables, DazaOpcodes) {
  struct Case {
    uint32_t value;
    const char* name;  // null: no name
  };
  // The cases sit on both edges of the gaps: 4 is the last value before one, 5 and 13 are its
  // ends, and 14 is the first value after it.
  const Case cases[] = {
      {0, "Stop"},
      {4, "Dummy_8_2"},
      {5, nullptr},
      {13, nullptr},
      {14, "Dummy_32_14"},
      {15, nullptr},
      {30, "ChannelInputConf"},
      {31, "Dummy_8_3"},
      {32, nullptr},
      {64, "Attenuate"},
      {71, "Vimomatic_PresetStrength"},
      {80, "RoomType"},
      {81, "Dummy_8_4"},
      {88, "Dummy_8_11"},
      {89, nullptr},
      {90, "Dummy_16_3"},
      {98, "Dummy_16_11"},
      {99, nullptr},
      {100, "EncoderVersion"},
      {108, "Dummy_24_8"},
      {109, nullptr},
      {110, "EncoderGitHash"},
      {118, "Dummy_32_8"},
      {119, nullptr},
      {128, "LoudnessProgram"},
      {133, "LoudnessDialog"},
      {134, nullptr},
      {140, "Dummy_32_9"},
      {144, "Dummy_32_13"},
      {145, nullptr},
      {UINT32_MAX, nullptr},
  };
  for (const auto& c : cases) {
    const char* got = daza_opcode_name(c.value, nullptr);
    if (c.name == nullptr) {
      EXPECT_EQ(got, nullptr) << c.value;
    } else {
      EXPECT_STREQ(got, c.name) << c.value;
    }
  }
  // The dummy runs count up by one per value.
  for (uint32_t v = 81; v <= 88; ++v)
    EXPECT_EQ(std::string(daza_opcode_name(v, "")), "Dummy_8_" + std::to_string(v - 77));
  // This run starts at 111 - 110 = 1 and has to stop at 118, because Dummy_32_9 only follows at
  // opcode 140.
  for (uint32_t v = 111; v <= 118; ++v)
    EXPECT_EQ(std::string(daza_opcode_name(v, "")), "Dummy_32_" + std::to_string(v - 110));
  EXPECT_STREQ(daza_opcode_name(13, ""), "");
}

}  // namespace comp_base_name_tables_test
}  // namespace vimo::names
