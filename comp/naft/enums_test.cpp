#include "comp/naft/enums.h"

#include <gtest/gtest.h>

#include <string>

#include "comp/naft/dump_text.h"

#include "comp/base/zu/block_size_id_name.h"
#include "comp/naft/zu_user.h"

namespace vimo::naft {
namespace comp_naft_enums_test {

// The leaves an enumeration describer writes into its node.
template <typename T>
std::string leaves(T value, Describer<T> describe) {
  return first_leaves(dump_text(&value, describe));
}

std::string str_of(const std::string& line) { return str_leaf(line); }

TEST(EnumDescribers, QualityLevel) {
  EXPECT_EQ(leaves(static_cast<vimo_zu_user_QualityLevel_t>(3), describe_QualityLevel),
            "(type:vimo_zu_user_QualityLevel_t)(kind:Enum)(value:3)(str:Low)");
  const std::pair<int, const char*> cases[] = {{0, "Undefined"}, {1, "UltraLow"}, {2, ""}, {7, "Medium"},
                                               {11, "High"},     {15, "Perfect"}, {16, ""}};
  for (const auto& [value, name] : cases)
    EXPECT_EQ(str_of(leaves(static_cast<vimo_zu_user_QualityLevel_t>(value), describe_QualityLevel)), name) << value;
}

TEST(EnumDescribers, BlockSizeIdNamesAndFallback) {
  const char* const names[] = {"BS_256",  "BS_400",  "BS_400_402", "BS_480",       "BS_500",  "BS_512",
                               "BS_768",  "BS_800",  "BS_800_802", "BS_960",       "BS_1000", "BS_1001",
                               "BS_1024", "BS_1536", "BS_1600",    "BS_1600_1602", "BS_1920", "BS_2000",
                               "BS_2002", "BS_2048", "BS_3072",    "BS_3840",      "BS_4096", "Reserved"};
  for (int id = 0; id < 24; ++id)
    EXPECT_EQ(str_of(leaves(static_cast<vimo_zu_user_BlockSizeId_t>(id), describe_BlockSizeId)), names[id]);
  for (int id = 24; id < 31; ++id) {
    EXPECT_EQ(str_of(leaves(static_cast<vimo_zu_user_BlockSizeId_t>(id), describe_BlockSizeId)), "");
    EXPECT_STREQ(zu::user::block_size_id_name(id, "<unknown>"), "<unknown>");
  }
  EXPECT_EQ(leaves(static_cast<vimo_zu_user_BlockSizeId_t>(31), describe_BlockSizeId),
            "(type:vimo_zu_user_BlockSizeId_t)(kind:Enum)(value:31)(str:Custom)");
}

TEST(EnumDescribers, ReturnCodeTexts) {
  EXPECT_EQ(leaves(static_cast<vimo_ReturnCode_t>(0), describe_ReturnCode),
            "(type:vimo_ReturnCode_t)(kind:Enum)(value:0)(str:VIMO_RC_OK: OK)");
  for (int code : {256, 442, -1}) {
    const std::string line = leaves(static_cast<vimo_ReturnCode_t>(code), describe_ReturnCode);
    EXPECT_EQ(str_of(line), "Unknown return code") << code;
    EXPECT_NE(line.find("(value:" + std::to_string(code) + ")"), std::string::npos);
  }
}

TEST(EnumDescribers, ChannelNames) {
  const char* const long_names[] = {"Left",
                                    "Right",
                                    "Center",
                                    "LFE",
                                    "LeftSurround",
                                    "RightSurround",
                                    "CenterSurround",
                                    "LeftBack",
                                    "RightBack",
                                    "HeightLeft",
                                    "HeightRight",
                                    "HeightCenter",
                                    "Top",
                                    "HeightLeftSurround",
                                    "HeightRightSurround",
                                    "HeightCenterSurround",
                                    "HeightLeftBack",
                                    "HeightRightBack",
                                    "LeftCenter",
                                    "RightCenter",
                                    "LFE2",
                                    "BottomLeft",
                                    "BottomRight",
                                    "BottomCenter",
                                    "BottomLeftSurround",
                                    "BottomRightSurround",
                                    "LeftWide",
                                    "RightWide",
                                    "TopLeft",
                                    "TopRight",
                                    "Mono"};
  for (int id = 0; id < 31; ++id)
    EXPECT_EQ(str_of(leaves(static_cast<vimo_channel_Id_t>(id), describe_channel_Id)), long_names[id]) << id;
  EXPECT_EQ(str_of(leaves(static_cast<vimo_channel_Id_t>(31), describe_channel_Id)), "");
  for (int id = 0; id < 16; ++id) {
    const std::string line = leaves(static_cast<vimo_ambisonics_channel_Id_t>(id), describe_ambisonics_channel_Id);
    EXPECT_EQ(line.substr(0, 45), "(type:vimo_ambisonics_channel_Id_t)(kind:Enum");
    EXPECT_EQ(str_of(line), std::string("Ambi") + "WXYZRSTUVKLMNOPQ"[id]) << id;
  }
  EXPECT_EQ(str_of(leaves(static_cast<vimo_ambisonics_channel_Id_t>(16), describe_ambisonics_channel_Id)), "");
}

}  // namespace comp_naft_enums_test
}  // namespace vimo::naft
