#include <gtest/gtest.h>

#include "service/json/json_tree.h"
#include "service/model/batch_info.h"
#include "service/model/global_settings.h"
#include "service/model/user.h"

using namespace io::swagger::server::model;

TEST(GlobalSettings, TextAndReadingDefaults) {
  Global_settings g;
  EXPECT_EQ(g.toJsonString(),
            "{\"CalcLoudnessEnabled\":\"1\",\"FillMetadataFromSource\":\"1\",\"ScanVCsrc4DmixGains\":\"0\"}\n");
  struct Case {
    const char* json;
    int calc, fill, scan;
  };
  const Case cases[] = {{"{}", 1, 1, 0},
                        {R"({"CalcLoudnessEnabled":"0"})", 0, 1, 0},
                        {R"({"CalcLoudnessEnabled":0,"FillMetadataFromSource":"x","ScanVCsrc4DmixGains":2})", 0, 1, 2}};
  for (const auto& c : cases) {
    Global_settings s;
    s.setScanVCsrc4DmixGains(5);
    s.fromJsonString(c.json);
    EXPECT_EQ(s.getCalcLoudnessEnabled(), c.calc) << c.json;
    EXPECT_EQ(s.getFillMetadataFromSource(), c.fill) << c.json;
    EXPECT_EQ(s.getScanVCsrc4DmixGains(), c.scan) << c.json;
  }
  EXPECT_THROW(g.fromJsonString("{\"CalcLoudnessEnabled\":\"0\"}}"), json_tree::parse_error);
  EXPECT_EQ(g.getCalcLoudnessEnabled(), 1);
}

TEST(User, ReadsEveryKey) {
  User u;
  u.fromJsonString(R"({"Username":"ana","FirstName":"Ana","LastName":"N\u00fa\u00f1ez","Email":"a@x.org",
                       "Password":"p\"w\\d","Phone":"+1 555","UserStatus":"2","Extra":"ignored"})");
  EXPECT_EQ(u.getUsername(), "ana");
  EXPECT_EQ(u.getLastName(),
            "N\xC3\xBA\xC3\xB1"
            "ez");
  EXPECT_EQ(u.getPassword(), "p\"w\\d");
  EXPECT_EQ(u.getPhone(), "+1 555");
  EXPECT_EQ(u.getUserStatus(), 2);
  u.fromJsonString(R"({"Username":"bo","UserStatus":"2x"})");
  EXPECT_EQ(u.getUserStatus(), 0);
  EXPECT_EQ(u.getEmail(), "");
  EXPECT_THROW(u.fromJsonString("{\"Username\":"), json_tree::parse_error);
  EXPECT_EQ(u.getUsername(), "bo");
}

TEST(BatchInfo, WritesThreeKeys) {
  Batch_info b;
  b.setName("B1");
  b.setFolderPath("C:/out");
  EXPECT_EQ(b.toJsonString(), "{\"Name\":\"B1\",\"FolderPath\":\"C:\\/out\",\"NrSources\":\"0\"}\n");
}
