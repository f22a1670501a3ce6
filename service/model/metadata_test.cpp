#include <gtest/gtest.h>

#include "service/json/json_tree.h"
#include "service/model/enc_param_default.h"
#include "service/model/metadata_kv.h"
#include "service/model/pq_toc.h"

using namespace io::swagger::server::model;

TEST(MetadataKv, WritesAndReadsBothKeys) {
  const Metadata_kv kv("genre", "Rock/Pop \"live\"");
  EXPECT_EQ(kv.toJsonString(), "{\"Id\":\"genre\",\"Value\":\"Rock\\/Pop \\\"live\\\"\"}\n");
  Metadata_kv back("x", "y");
  back.fromJsonString(kv.toJsonString());
  EXPECT_EQ(back.getId(), "genre");
  EXPECT_EQ(back.getValue(), "Rock/Pop \"live\"");
  back.fromJsonString("{}");
  EXPECT_EQ(back.getId(), "");
  EXPECT_EQ(back.getValue(), "");
  EXPECT_THROW(back.fromJsonString("[ "), json_tree::parse_error);
}

TEST(PqToc, TrackTextCarriesOnlyTheSixNamedFields) {
  PQ_Track t;
  t.setMarkerType(2);
  t.setStartSamples(44100);
  t.setLengthSeconds(3.5);
  t.setName("Intro");
  t.setNr(1);
  t.setISRC("DEA123456789");
  t.setLength("00:03:30");
  t.setStartSilence("00:00:00");
  t.setStartAudio("00:00:02");
  EXPECT_EQ(t.toJsonString(),
            "{\"Name\":\"Intro\",\"Nr\":\"1\",\"ISRC\":\"DEA123456789\",\"Length\":\"00:03:30\","
            "\"StartSilence\":\"00:00:00\",\"StartAudio\":\"00:00:02\"}\n");
}

TEST(PqToc, AnswerFormAlwaysHasTracks) {
  PQ_TOC toc;
  EXPECT_EQ(toc.toJsonString(), "{ \"AlbumName\" : \"\" , \"UPC_EAN\" : \"\" , \"Tracks\" : [  ]  }");
  PQ_Track a;
  a.setNr(1);
  PQ_Track b;
  b.setNr(2);
  toc.setAlbumName("Best of");
  toc.setTracks({a, b});
  const PQ_TOC copy(toc);
  EXPECT_EQ(copy.toJsonString(), "{ \"AlbumName\" : \"Best of\" , \"UPC_EAN\" : \"\" , \"Tracks\" : [ " +
                                     a.toJsonString() + " , " + b.toJsonString() + " ]  }");
}

TEST(EncParamDefault, WritesKeyThenDefault) {
  Enc_param_default d;
  EXPECT_EQ(d.toJsonString(), "{\"KeyName\":\"\",\"ValDefault\":\"\"}\n");
  d.setKeyName("DmixGainL");
  d.setValDefault("-3");
  EXPECT_EQ(d.toJsonString(), "{\"KeyName\":\"DmixGainL\",\"ValDefault\":\"-3\"}\n");
}
