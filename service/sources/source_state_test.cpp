/*
 * Checks that a source and its elements, media and files survive being saved and restored. Each
 * object writes its keys into a JSON object; the round-trip test turns that into text, parses it
 * and hands it to restoreState of a fresh source, while the later tests feed restoreState
 * hand-written JSON with pieces missing, out of bounds or unreadable. Restoring reports problems
 * on standard output, so those tests capture it around the call and compare the text as well as
 * the resulting state.
 */
#include "service/sources/enc_source.h"

#include "service/core/json_document.h"
#include "service/core/temp_folder.h"
#include "service/sources/testing/source_test_support.h"

#include <gtest/gtest.h>

#include <fstream>

namespace service_sources_source_state_test {

using io::swagger::server::model::Metadata_kv;
using Keys = std::vector<std::string>;

// Works for any type with a saveState that fills a DynamicObject. The returned var takes its own
// reference, so the object outlives the local pointer.
template <typename Saved>
juce::var saved(const Saved& object) {
  juce::DynamicObject::Ptr entry(new juce::DynamicObject());
  object.saveState(*entry);
  return juce::var(entry.get());
}

// Properties come back in the order they were set, so comparing these lists checks the order of
// the keys as well as their presence. The var must hold an object: there is no null check.
Keys keysOf(const juce::var& object) {
  Keys keys;
  for (const auto& property : object.getDynamicObject()->getProperties())
    keys.push_back(property.name.toString().toStdString());
  return keys;
}

// Through text and back, as the state file stores it.
juce::var reparsed(const juce::var& object) { return parseJsonDocument(juce::JSON::toString(object).toStdString()); }

TEST(source_state, ElementObjectKeysFollowTheElementType) {
  const Keys head = {"el_id", "el_name", "el_enabled", "media_id", "el_type", "priority"};
  // Builds a row's expectation: the keys shared by all element types, then those particular to the
  // row.
  auto with = [&head](Keys tail) {
    Keys keys = head;
    keys.insert(keys.end(), tail.begin(), tail.end());
    return keys;
  };
  struct row {
    const char* what;
    std::int32_t type;
    LayoutId bedLayout;
    std::set<std::int32_t> members;
    bool measuredLoudness;
    Keys keys;
  };
  // The rows pair a type with data that decides the optional keys. The measured object writes
  // Loudness, while the group of type 3 is measured too and must write neither Loudness nor
  // grp_id. The switch group has no members, so grp_elements is missing there.
  const std::vector<row> rows = {
      {"bed with layout", 0, layoutSurround5_1, {}, false, with({"el_bed_layout", "bed_pars", "grp_id"})},
      {"measured object", 1, layoutUnset, {}, true, with({"obj_pars", "grp_id", "Loudness"})},
      {"group with members", 3, layoutUnset, {4, 2}, true, with({"grp_elements"})},
      {"empty switch group", 2, layoutUnset, {}, false, with({"SelectedSwGroupElement", "grp_id"})},
  };
  enc_source source(1, 42);
  for (const auto& r : rows) {
    // The element only points at the source and is not one of its listed elements, which is enough
    // for saving it.
    enc_source_element element(3, &source);
    element.type = element_type{r.type};
    element.setBedLayout(r.bedLayout);
    element.groupElements = r.members;
    if (r.measuredLoudness) element.loudness = measuredLoudness(-23.0);
    const juce::var object = saved(element);
    EXPECT_EQ(keysOf(object), r.keys) << r.what;
    if (!r.members.empty()) {
      // The members were given as {4, 2}; a std::set iterates in ascending order, so the array
      // reads 2, 4.
      const auto* members = object["grp_elements"].getArray();
      ASSERT_NE(members, nullptr);
      EXPECT_EQ(members->size(), 2);
      EXPECT_EQ(static_cast<int>((*members)[0]), 2);  // ascending
    }
  }
}

TEST(source_state, MediaAndFileObjects) {
  enc_source source(1, 42);
  const auto media = source.getMediaElement(source.addMediaElement(-1, nullptr));
  media->fileType = fileTypeMultiWav;
  auto file = std::make_shared<enc_file>("/in/mix.wav");
  file->channel = 1;
  file->type = fileTypeMultiWav;
  file->status = 3;
  media->files.push_back(file);
  media->customChannelOrder = {0, 2};

  const juce::var object = saved(*media);
  // No layout and no loudness have been set yet, so their keys are left out instead of being
  // written with default values.
  EXPECT_EQ(keysOf(object), (Keys{"el_id", "el_name", "media_audiofiletype", "EditLock", "src_mch_order_type",
                                  "src_cust_ch_ord", "files"}));
  const juce::var fileObject = (*object["files"].getArray())[0];
  EXPECT_EQ(keysOf(fileObject), (Keys{"path", "chan", "type", "stat"}));
  EXPECT_EQ(fileObject["path"].toString(), "/in/mix.wav");
  EXPECT_EQ(static_cast<int>(fileObject["stat"]), 3);

  media->layout = layoutSurround5_1;
  media->loudness = measuredLoudness(-20.0);
  media->fileType = fileTypeEmbedded;  // embedded: no files of its own
  // The medium still holds its file and its custom order {0, 2}, yet neither they nor the order
  // type are written once the type is embedded. Layout and loudness now appear because both have
  // been set.
  EXPECT_EQ(keysOf(saved(*media)),
            (Keys{"el_id", "el_name", "media_layout", "media_audiofiletype", "media_lds", "EditLock"}));
}

TEST(source_state, FileObjectReadsWithDefaultsAndNamesFromThePath) {
  const std::vector<std::pair<std::string, std::string>> rows = {
      {R"({"path": "take.wav", "chan": 2, "type": 0, "stat": 1})", "take.wav"},
      {R"({"path": "/a/b/take.wav"})", "take.wav"},
      {R"({})", ""},
  };
  // The saved object has no key for the file name, so reading must derive it from the path:
  // "/a/b/take.wav" gives "take.wav", a bare name stays as it is, and a missing path gives an
  // empty name.
  for (const auto& [text, fileName] : rows) {
    enc_file file;
    file.channel = 9;
    file.fromJson(parseJsonDocument(text));
    EXPECT_EQ(file.fileName, fileName) << text;
  }
  enc_file file;
  file.fromJson(parseJsonDocument(R"({"path": "take.wav", "chan": 2, "type": 6, "stat": 1})"));
  EXPECT_EQ(file.path, "take.wav");
  EXPECT_EQ(file.channel, 2);
  EXPECT_EQ(fileTypeNumber(file.type), 6);
  EXPECT_EQ(file.status, 1);
}

TEST(source_state, SourceReadsBackUnderTheSameIds) {
  temp_folder temp;
  const std::string present = temp.path() + "/mix.wav";
  // The file has to exist on disk, because restoring looks for it and reads it again.
  ASSERT_TRUE(writeTestWav(present, 6, 64));

  enc_source original(4, 42);
  original.setName("Concert");
  original.baseFolder = "/base/";
  for (int i = 0; i < 5; ++i) original.createElement();
  // Leaves elements 2 and 5, so the saved ids have gaps and a restore that renumbered them would
  // be noticed.
  for (const std::int32_t gone : {1, 3, 4}) original.removeElement(gone);
  const std::int32_t group = original.createGroup();
  original.setGroupElements(group, {5});

  const std::int32_t mediaId = original.addMediaElement(-1, nullptr);
  const auto media = original.getMediaElement(mediaId);
  media->fileType = fileTypeMultiWav;
  media->layout = layoutSurround5_1;
  auto file = std::make_shared<enc_file>(present);
  file->type = fileTypeMultiWav;
  file->status = 3;
  original.addFile(file, mediaId);
  media->loudness = measuredLoudness(-19.0);

  const auto bed = original.getElement(2);
  bed->name = "bed";
  bed->setBedLayout(layoutSurround5_1);
  bed->setMediaId(mediaId);
  const auto object = original.getElement(5);
  object->type = enc_source_element::typeObject;
  io::swagger::server::model::Object_info position;
  position.setObjX(-40.0);
  object->setObjectInfo(position);
  // The source already has a programme, so this makes a second one with id 1; the layout set next
  // goes to the first, as the checks on programs[0] show.
  original.addProgram();
  original.setProgramLayout(layoutSurround7_1);
  original.setMetadataValue("Title", "Live");
  // A key without a value has to survive as well, in its place after Title.
  original.addMetadataKey("Artist");

  // Going through text matters: the copy sees only what JSON can carry, not the live values of the
  // original.
  const juce::var entry = reparsed(saved(original));
  enc_source copy(4, 42);
  testing::internal::CaptureStdout();
  EXPECT_EQ(copy.restoreState(entry), 0);
  // The intake runs again for the file found on disk, creating no element.
  EXPECT_EQ(testing::internal::GetCapturedStdout().rfind("\nvse_server : media fileDownloadedCallback ftype 1", 0), 0u);
  // 64 is the frame count the test file was written with.
  EXPECT_EQ(copy.getMediaElement(mediaId)->length, 64);

  EXPECT_EQ(copy.name, "Concert");
  EXPECT_EQ(copy.baseFolder, juce::String("/base/"));
  EXPECT_EQ(copy.getElementIds(), (std::set<std::int32_t>{2, 5}));
  EXPECT_EQ(copy.getGroupIds(), (std::set<std::int32_t>{group}));
  EXPECT_EQ(copy.getGroup(group)->groupElements, (std::set<std::int32_t>{5}));
  // The membership is kept on both sides, in the group's member set and in the element's groupId,
  // and the two must agree after a restore.
  EXPECT_EQ(copy.getElement(5)->groupId, group);
  // Elements and groups draw ids from one sequence. The restored source must go on after the
  // highest id in use, the group's, or a new element would collide with it.
  EXPECT_EQ(copy.createElement(), group + 1);

  EXPECT_EQ(copy.getElement(2)->name, "bed");
  EXPECT_EQ(copy.getElement(2)->bedLayout, layoutSurround5_1);
  // The labels are not set in this test; they follow from the 5.1 layout, one for each of its six
  // channels.
  EXPECT_EQ(copy.getElement(2)->layoutLabels.size(), 6u);
  EXPECT_EQ(copy.getElement(2)->mediaId, mediaId);
  EXPECT_EQ(copy.getElement(5)->type, enc_source_element::typeObject);
  EXPECT_EQ(copy.getElement(5)->objectSettings.getObjX(), -40.0);
  EXPECT_EQ(copy.getElement(5)->objectSettings.getSetByUser(), 1);

  const auto restoredMedia = copy.getMediaElement(mediaId);
  ASSERT_NE(restoredMedia, nullptr);
  EXPECT_EQ(restoredMedia->layout, layoutSurround5_1);
  EXPECT_EQ(fileTypeNumber(restoredMedia->fileType), 1);
  EXPECT_EQ(restoredMedia->loudness.getLoudnessIntegrated(), -19.0);
  ASSERT_EQ(restoredMedia->files.size(), 1u);
  EXPECT_EQ(restoredMedia->files[0]->path, present);
  // hasFile is asked with the restored pointer itself: the entry must be known to the source, not
  // just listed in the medium.
  EXPECT_TRUE(copy.hasFile(restoredMedia->files[0].get()));
  // The alias was not set on the original; it matches the folder of the medium's file, with a
  // closing slash.
  EXPECT_EQ(copy.folderAlias, juce::String(temp.path() + "/"));

  const auto programs = copy.getPrograms();
  ASSERT_EQ(programs.size(), 2u);
  EXPECT_EQ(programs[0].getName(), "default progr");
  EXPECT_EQ(programs[0].getRenderingLayout(), layoutSurround7_1);
  EXPECT_EQ(programs[1].getId(), 1);
  const auto metadata = copy.getMetadata();
  ASSERT_EQ(metadata.size(), 2u);
  EXPECT_EQ(metadata[0].getId(), "Title");
  EXPECT_EQ(metadata[0].getValue(), "Live");
  EXPECT_EQ(metadata[1].getId(), "Artist");
}

TEST(source_state, MissingPiecesReadAsDefaults) {
  // The entry below has no element bounds, no programmes and no metadata, and its media lack most
  // of their keys; restoreState still has to return 0.
  enc_source source(4, 42);
  const juce::var entry = parseJsonDocument(R"({"src_name": "old", "last_media_id": 2, "media2":
        {"el_id": 2, "media_audiofiletype": 11},
        "media1": {"el_id": 1, "media_audiofiletype": 1,
                   "files": [{"path": "/nowhere/gone.wav", "type": 1, "stat": 3}]}})");
  testing::internal::CaptureStdout();
  EXPECT_EQ(source.restoreState(entry), 0);
  const std::string printed = testing::internal::GetCapturedStdout();

  // No programme saved: one stands in.
  const auto programs = source.getPrograms();
  ASSERT_EQ(programs.size(), 1u);
  EXPECT_EQ(programs[0].getName(), "default program");

  // An embedded medium has no files to find; a missing file keeps its entry.
  const auto embedded = source.getMediaElement(2);
  ASSERT_NE(embedded, nullptr);
  // Both media end in state 6, the embedded one without files and the other with a file that is
  // not on disk.
  EXPECT_EQ(embedded->state, 6);
  EXPECT_EQ(embedded->layout, layoutUnset);
  EXPECT_EQ(channelOrderNumber(embedded->channelOrderType), 1);
  const auto lost = source.getMediaElement(1);
  ASSERT_NE(lost, nullptr);
  EXPECT_EQ(lost->state, 6);
  ASSERT_EQ(lost->files.size(), 1u);
  EXPECT_EQ(lost->files[0]->fileName, "gone.wav");
  // The comparison covers the whole output, so it also proves that nothing was printed for the
  // embedded medium 2.
  EXPECT_EQ(printed, "\nvse_server : Media Id 1  file not found : /nowhere/gone.wav");
  // The alias comes from the saved path alone; the folder does not have to exist.
  EXPECT_EQ(source.folderAlias, juce::String("/nowhere/"));
  EXPECT_TRUE(source.getElementIds().empty());
}

// Bounds taken from the file only limit which entries count; the largest
// int32 bound reads the entries there are and ends at once.
TEST(source_state, LargestIdBoundsReadTheEntriesThereAre) {
  enc_source source(4, 42);
  // An id equal to the int32 maximum cannot be stepped past without overflow, so the bounds must
  // not drive a counting loop. The key "el07" also carries el_id 7, but 7 is not written that way
  // in a key, so its name must not replace "seven".
  const juce::var entry = parseJsonDocument(R"({"last_media_id": 2147483647, "nr_el": 2147483647,
        "last_el_id": 2147483647,
        "media2147483647": {"el_id": 2147483647, "media_audiofiletype": 11},
        "media3": {"el_id": 3, "media_audiofiletype": 11},
        "el7": {"el_id": 7, "el_name": "seven", "el_type": 0},
        "el2147483647": {"el_id": 2147483647, "el_name": "last", "el_type": 1},
        "el07": {"el_id": 7, "el_name": "not an id", "el_type": 0},
        "grp12": {"el_id": 12, "el_type": 3}, "grp2147483647": {"el_id": 2147483647, "el_type": 3}})");
  testing::internal::CaptureStdout();
  EXPECT_EQ(source.restoreState(entry), 0);
  testing::internal::GetCapturedStdout();
  // Media 2147483647 is listed before media 3 in the text; the ids present decide the result, not
  // their order or the gap between them.
  EXPECT_EQ(source.getMediaIds(), (std::set<std::int32_t>{3, 2147483647}));
  EXPECT_EQ(source.getElementIds(), (std::set<std::int32_t>{7, 2147483647}));
  EXPECT_EQ(source.getElement(7)->name, "seven");
  EXPECT_EQ(source.getGroupIds(), (std::set<std::int32_t>{12, 2147483647}));

  // Entries beyond the saved bounds stay out, as before.
  enc_source bounded(5, 42);
  // Every id here lies above its bound of 1. Group 11 stays out too, although no bound is given
  // for groups by name.
  bounded.restoreState(parseJsonDocument(R"({"last_media_id": 1, "nr_el": 1, "last_el_id": 1,
        "media2": {"el_id": 2, "media_audiofiletype": 11}, "el2": {"el_id": 2, "el_type": 0},
        "grp11": {"el_id": 11, "el_type": 3}})"));
  EXPECT_TRUE(bounded.getMediaIds().empty());
  EXPECT_TRUE(bounded.getElementIds().empty());
  EXPECT_TRUE(bounded.getGroupIds().empty());
}

// A saved model text that is not JSON leaves the defaults and says why.
TEST(source_state, UnreadableSavedSettingsAreReportedAndLeaveTheDefaults) {
  enc_source source(4, 42);
  // The settings are a JSON text held inside a string, so the outer document parses and only the
  // inner text is unreadable. The element itself must still be created.
  const juce::var entry = parseJsonDocument(R"({"nr_el": 1, "last_el_id": 1,
        "el1": {"el_id": 1, "el_type": 1, "obj_pars": "{not json"}})");
  testing::internal::CaptureStdout();
  EXPECT_EQ(source.restoreState(entry), 0);
  const std::string printed = testing::internal::GetCapturedStdout();
  // Only the start is compared, since the parser's own reason follows it.
  EXPECT_EQ(printed.rfind("\nvse_server : saved object settings unreadable: ", 0), 0u) << printed;
  ASSERT_NE(source.getElement(1), nullptr);
  // Compared with a freshly built model, so the test does not depend on what the default value is.
  EXPECT_EQ(source.getElement(1)->objectSettings.getObjY(), io::swagger::server::model::Object_info().getObjY());
}

TEST(source_state, ExtractedElementsKeepWhatTheirContainerGaveThem) {
  enc_source source(4, 42);
  // The pointer is kept across the restore, so the last check looks at the very element that
  // existed before it.
  const auto extracted = source.getElement(source.createElement());
  extracted->containerMediaType = fileTypeAdm;
  extracted->name = "from file";
  // Saved under the same id 1 as the extracted element. The container type on that element is what
  // makes its own name win over "saved".
  const juce::var entry = parseJsonDocument(R"({"nr_el": 1, "last_el_id": 1,
        "el1": {"el_id": 1, "el_name": "saved", "el_type": 0}})");
  source.restoreState(entry);
  EXPECT_EQ(extracted->name, "from file");
}

}  // namespace service_sources_source_state_test
