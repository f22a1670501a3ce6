/*
 * Pins the exact JSON texts of the media records: files, media elements, local folders, layouts,
 * sources and source lists. Two forms occur. File_info writes a flat object with every value in
 * quotes and a final newline, while the larger answers leave numbers bare, put blanks around the
 * punctuation and insert nested records as their own text. Clients see these texts as they are, so
 * a changed blank or key order fails here.
 */
#include <memory>

#include <gtest/gtest.h>

#include "service/json/json_tree.h"
#include "service/model/file_info.h"
#include "service/model/local_file_info.h"
#include "service/model/source_info.h"
#include "service/model/source_media_element_info.h"
#include "service/model/source_update.h"
#include "service/model/sources_obj.h"
#include "service/tables/layout.h"

using namespace io::swagger::server::model;

TEST(FileInfo, KeyOrderAndNumberForms) {
  File_info f;
  f.setNrChannels(2);
  // The path holds single backslashes; the writer doubles them, and the expected C++ literal below
  // doubles them once more.
  f.setPath("C:\\in\\a.wav");
  f.setName("a.wav");
  f.setSamplerate(48000);
  f.setNrBits(24);
  EXPECT_EQ(f.toJsonString(),
            "{\"NrChannels\":\"2\",\"Layout\":\"0\",\"ChannelOrder\":\"\",\"Channel\":\"\","
            "\"Path\":\"C:\\\\in\\\\a.wav\",\"Name\":\"a.wav\",\"Status\":\"0\",\"Size\":\"0\",\"Ftype\":\"\","
            "\"Samplerate\":\"48000\",\"NrBits\":\"24\",\"SourceId\":\"0\"}\n");
}

// The record is written as the tree writer writes its flat tree, whatever
// its names hold: escapes, controls, characters beyond ASCII, bytes that are
// not UTF-8, numbers of every form.
TEST(FileInfo, TextIsTheTreeWritersText) {
  // The last three names hold bytes that are not UTF-8: a cut sequence, stray bytes and an encoded
  // surrogate. Whatever the tree writer makes of them, the record must write the same.
  const char* const names[] = {"",
                               "plain.wav",
                               "say \"hi\"\\ \t\n\r\b\f\x01\x1f\x7f",
                               "\xc3\xa7 \xe2\x82\xac \xf0\x9f\x8e\xb5",
                               "cut \xc3",
                               "\xff\xfe stray \x80",
                               "/a/b c/\xed\xa0\x80.wav"};
  // 1e-300 and one third force an exponent and a full run of digits, where two number formatters
  // are most likely to differ.
  const double rates[] = {0.0, 44100.0, 88200.5, -1.0, 1e-300, 1.0 / 3.0};
  for (const char* name : names) {
    for (const double rate : rates) {
      File_info f;
      f.setNrChannels(12);
      f.setChannelOrder(name);
      f.setChannel(name);
      f.setPath(std::string("/x/") + name);
      f.setName(name);
      f.setStatus(-3);
      // 2^40 does not fit in 32 bits, so a narrowed size would show up in the comparison.
      f.setSize(std::int64_t{1} << 40);
      f.setFtype(name);
      f.setSamplerate(rate);
      f.setNrBits(rate / 7.0);
      f.setSourceId(2147483647);
      // The tree is filled in the order in which the record writes its keys, because the two texts
      // are compared character by character. A field added to File_info needs its line here at the
      // same place.
      json_tree::Tree t;
      json_tree::putInt(t, "NrChannels", 12);
      json_tree::putInt(t, "Layout", layoutNumber(f.getLayout()));
      json_tree::putText(t, "ChannelOrder", name);
      json_tree::putText(t, "Channel", name);
      json_tree::putText(t, "Path", std::string("/x/") + name);
      json_tree::putText(t, "Name", name);
      json_tree::putInt(t, "Status", -3);
      json_tree::putInt(t, "Size", std::int64_t{1} << 40);
      json_tree::putText(t, "Ftype", name);
      json_tree::putDouble(t, "Samplerate", rate);
      json_tree::putDouble(t, "NrBits", rate / 7.0);
      json_tree::putInt(t, "SourceId", 2147483647);
      EXPECT_EQ(f.toJsonString(), json_tree::write(t)) << name << ' ' << rate;
    }
  }
}

// A source of more than 2^31 frames (12.4 hours at 48 kHz) lists its length
// as it is, never as a negative number.
TEST(FileInfo, ALengthBeyond32BitsIsListedWhole) {
  File_info f;
  // Cut to a signed 32-bit number, 3000000000 would become -1294967296.
  f.setSize(std::int64_t{3000000000});
  EXPECT_NE(f.toJsonString().find("\"Size\":\"3000000000\""), std::string::npos) << f.toJsonString();
}

TEST(SourceMediaElementInfo, NewElementAnswer) {
  const Source_media_element_info m;
  // EditLock is the one number of a new element that does not start at 0.
  EXPECT_EQ(m.getEditLock(), 1);
  // There is no CustomChanOrder key, since that list is written only when it has entries, whereas
  // Files appears even when empty.
  EXPECT_EQ(m.toJsonString(),
            "{ \"Id\" : 0 , \"Name\" : \"\" , \"Layout\" : 0 , \"MediaType\" : \"\" , \"FileType\" : \"\" , "
            "\"ChannelOrder\" : \"\" , \"Status\" : 0 , \"EditLock\" : 1 , \"VimoEncodedLayout\" : 0 , "
            "\"VimoEncodedNrChan\" : 0 , \"VideoFPS\" : 0 , \"VideoTime_s\" : 0 , \"VideoWidth\" : 0 , "
            "\"VideoHeight\" : 0 , \"VideoCompre\" : \"\" , \"PQTocInfo\" : " +
                PQ_TOC().toJsonString() + " , \"Files\" : [  ]  }");
}

TEST(SourceMediaElementInfo, CustomOrderAndFilesAndSharedCopies) {
  Source_media_element_info m;
  // As a double, 29.97f is about 29.9699993. The expected text is 29.97, so the value must be
  // written with the precision of a float.
  m.setVideoFPS(29.97f);
  m.setCustomChanOrder({"L", "R"});
  auto f = std::make_shared<File_info>();
  m.setFiles({f});
  const Source_media_element_info copy(m);
  f->setName("late.wav");  // copies share their file records
  const std::string text = copy.toJsonString();
  EXPECT_NE(text.find("\"VideoFPS\" : 29.97 ,"), std::string::npos) << text;
  // CustomChanOrder comes directly before Files, and the file text is taken after the rename, so
  // it matches only if the copy sees the new name.
  EXPECT_NE(text.find("\"CustomChanOrder\" : [ \"L\" , \"R\" ]  , \"Files\" : [ " + f->toJsonString() + " ]  }"),
            std::string::npos)
      << text;
}

TEST(LocalFileInfo, FolderPathWithSlashes) {
  Local_file_info l;
  l.setFolderPath("C:\\A\\b");
  l.setFolderAlias("Music");
  l.setNrFiles(0);
  EXPECT_EQ(l.toJsonString(),
            "{ \"Status\" : 0 , \"NrFiles\" : 0 , \"FolderPath\" : \"C:/A/b\" , \"FolderAlias\" : \"Music\" , "
            "\"FileInfos\" : [  ]  }");
  // Slashes are put in only while writing; the stored path keeps its backslashes.
  EXPECT_EQ(l.getFolderPath(), "C:\\A\\b");
}

TEST(Layout, TwoFileOrdersOnlyWhenPresent) {
  Layout l;
  // The id is written as the number 4 and is independent of the name and channel count, which is
  // why a quad id can stand beside "5.1" here.
  l.setId(layoutQuad);
  l.setName("5.1");
  l.setShortName("51");
  l.setNrChan(6);
  l.setITU_Order({"L", "R"});
  l.setChanNames({"Left", "Right"});
  // The empty SMPTE_Order and ProToolsChanOrder are still written as empty lists, but an empty
  // DualWav_SMPTE_Order leaves out its key.
  EXPECT_EQ(l.toJsonString(),
            "{ \"Id\" : 4 , \"Name\" : \"5.1\" , \"ShortName\" : \"51\" , \"NrChan\" : 6 , "
            "\"ITU_Order\" : [ \"L\" , \"R\" ]  , \"SMPTE_Order\" : [  ]  , \"ProToolsChanOrder\" : [  ]  , "
            "\"ChanNames\" : [ \"Left\" , \"Right\" ]  }");
  // Once filled, the list is placed between NrChan and ITU_Order, not at the end.
  l.setDualWav_SMPTE_Order({"C"});
  EXPECT_NE(l.toJsonString().find("\"NrChan\" : 6 , \"DualWav_SMPTE_Order\" : [ \"C\" ]  , \"ITU_Order\""),
            std::string::npos);
}

TEST(SourceInfo, OptionalListsAndAlwaysMedia) {
  Source_info s;
  s.setId(2);
  s.setName("Take \"1\"");
  // LayoutsAllowed, Programs and Metadata are left out while empty; Media is written regardless.
  EXPECT_EQ(s.toJsonString(),
            "{ \"Id\" : 2 , \"Name\" : \"Take \\\"1\\\"\" , \"Layout\" : 0 , \"Status\" : 0 , \"UpdatedCount\" : 0 , "
            "\"FolderBasePath\" : \"\" , \"RelativePath\" : \"\" , \"Media\" : [  ]  }");
  s.setLayoutsAllowed({layoutQuad, layoutVimo11_1Ext});
  s.setPrograms({Program_info()});
  s.setMetadata({Metadata_kv("genre", "Jazz")});
  const std::string text = s.toJsonString();
  // Layouts are listed by number, 4 and 17, and the three optional lists stand between
  // RelativePath and Media.
  EXPECT_NE(text.find("\"RelativePath\" : \"\" , \"LayoutsAllowed\" : [ 4 , 17 ]  , \"Programs\" : [ " +
                      Program_info().toJsonString() + " ]  , \"Metadata\" : [ " +
                      Metadata_kv("genre", "Jazz").toJsonString() + " ]  , \"Media\" : [  ]  }"),
            std::string::npos)
      << text;
}

TEST(SourceUpdate, StatusFirstAndLast) {
  Source_update u;
  u.setId(3);
  u.setStatus(2);
  u.setUpdatedCount(9);
  // Status is written twice with the same value, so a client gets 2 whether its parser keeps the
  // first or the last of two equal keys.
  EXPECT_EQ(u.toJsonString(), "{ \"Id\" : 3 , \"Status\" : 2 , \"UpdatedCount\" : 9 , \"Status\" : 2 }");
}

TEST(SourcesObj, IdList) {
  Sources_obj s;
  s.setSourceIDs({1, 2});
  // The ids are bare numbers, and the two blanks after the closing bracket belong to the list form
  // used by these answers.
  EXPECT_EQ(s.toJsonString(), "{ \"sourceIDs\" : [ 1 , 2 ]  }");
}
