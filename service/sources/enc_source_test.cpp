/*
 * Exercises a source together with its elements, media, groups and programmes: ids and
 * notifications, loudness, media readiness, layout choice and preview playback. The tests build a
 * source directly, add elements through newElement and media through addMediaElement, and join the
 * two with setMediaId, which refuses an id the source does not have. Where notifications matter, a
 * notification_log is attached after the set-up, so it holds just what the tested calls send.
 * Groups are put together by hand with an id from lastElementId, the counter they share with
 * elements, and changes to programmes are made under programLock.
 */
#include "service/sources/enc_source.h"

#include "service/sources/testing/source_test_support.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace service_sources_enc_source_test {

using io::swagger::server::model::LoudnessValues;
using io::swagger::server::model::Object_info;
using io::swagger::server::model::Program_group_info;

// Layout ids of the shared tables used below, with their channel counts.
constexpr LayoutId kStereo = layoutStereo;           // 2 channels
constexpr LayoutId kSurround51 = layoutSurround5_1;  // 6, with LFE
constexpr LayoutId kSurround71 = layoutSurround7_1;  // 8
constexpr LayoutId kVimo91 = layoutVimo9_1;          // 10
constexpr LayoutId kAtmos512 = layout5_1_2;          // 8
constexpr LayoutId kVimo222 = layoutVimo222;         // 6, with heights, no LFE
// The answer of both layout queries when neither a programme nor an element supplies a layout.
constexpr LayoutId kDefault = layoutVimo13_1Ext;     // 14

// Creating the element and setting its layout both notify, so a log meant for later steps is
// attached after this call. An id that hasLayout rejects leaves the element without a layout,
// which several tests rely on.
std::shared_ptr<enc_source_element> newElement(enc_source& source, element_type type, LayoutId layout) {
  const auto element = source.getElement(source.createElement());
  element->type = type;
  if (hasLayout(layout)) element->setBedLayout(layout);
  return element;
}

// Takes programLock itself, so the caller must not hold it. It also needs at least one programme,
// which a new source has.
void setProgrammeLayout(enc_source& source, LayoutId layout) {
  std::lock_guard<std::mutex> guard(source.programLock);
  source.programs.front().setRenderingLayout(layout);
}

TEST(enc_source, NewSourceHasOneDefaultProgramme) {
  enc_source source(4, 42);
  ASSERT_EQ(source.programs.size(), 1u);
  EXPECT_EQ(source.programs[0].getId(), 0);
  EXPECT_EQ(source.programs[0].getName(), "default progr");
  EXPECT_EQ(source.programs[0].getRenderingLayout(), layoutUnset);
  EXPECT_TRUE(source.programs[0].getGroups().empty());
  EXPECT_EQ(source.programs[0].getLoudness().getLoudnessValid(), 0);
  EXPECT_EQ(source.sampleRate, 48000.0f);
  EXPECT_EQ(source.blockSize, 1024);
  EXPECT_EQ(source.detectedLayout, layoutUnset);
}

// An empty name is replaced by one built from the source id, but only while the source has no
// name. After "Take 2" it changes nothing, yet each of the four calls still notifies.
TEST(enc_source, EmptyNameNamesAnUnnamedSourceOnce) {
  enc_source source(7, 42);
  notification_log log;
  log.attach(source);
  source.setName("");
  EXPECT_EQ(source.name, "On a horse with no name 7");
  source.setName("");
  EXPECT_EQ(source.name, "On a horse with no name 7");
  source.setName("Take 2");
  EXPECT_EQ(source.name, "Take 2");
  source.setName("");
  EXPECT_EQ(source.name, "Take 2");
  EXPECT_EQ(log.kinds(), (std::vector<source_change>(4, sourceChanged)));
}

// Session 99 was never added; removing it leaves the set alone but still notifies, so two
// additions and two removals give four entries.
TEST(enc_source, SessionsAreRecordedAndNotified) {
  enc_source source(7, 42);
  notification_log log;
  log.attach(source);
  source.addSession(3);
  source.addSession(5);
  source.removeSession(3);
  source.removeSession(99);
  EXPECT_EQ(source.getSessions(), (std::set<std::int32_t>{5}));
  EXPECT_EQ(log.kinds(), (std::vector<source_change>(4, sourceChanged)));
}

TEST(enc_source, CreatingElementsCountsIdsAndNotifiesChangeThenCreation) {
  enc_source source(2, 42);
  notification_log log;
  log.attach(source);
  EXPECT_EQ(source.createElement(), 1);
  EXPECT_EQ(source.createElement(), 2);
  const auto element = source.getElement(2);
  ASSERT_NE(element, nullptr);
  // The second element gets priority 2, whereas an element constructed directly starts at 0, as
  // StartValues shows.
  EXPECT_EQ(element->priority, 2);
  EXPECT_EQ(element->owner, &source);
  EXPECT_EQ(source.getElement(0), nullptr);
  EXPECT_EQ(source.getElement(3), nullptr);
  EXPECT_EQ(source.getElementIds(), (std::set<std::int32_t>{1, 2}));
  // Each creation sends two notifications, so entries 2 and 3 belong to the second element. The
  // change carries the element id, while the creation entry has -1 in that place.
  ASSERT_EQ(log.entries.size(), 4u);
  EXPECT_EQ(log.entries[2], (notification_log::entry{sourceChanged, 2, 2, -1, false}));
  EXPECT_EQ(log.entries[3], (notification_log::entry{sourceElementCreated, 2, -1, -1, false}));
}

TEST(enc_source, RemovingAGroupMemberLeavesTheGroupAndIsToldFirst) {
  enc_source source(2, 42);
  const std::int32_t member = source.createElement();
  const std::int32_t other = source.createElement();
  // The two elements hold ids 1 and 2, so the group becomes 3. Taking the id from the shared
  // counter keeps it distinct from the elements'.
  auto group = std::make_shared<enc_source_element>(++source.lastElementId, &source);
  group->type = enc_source_element::typeGroup;
  group->groupElements = {member, other};
  source.groups[group->id] = group;
  // This pointer keeps the element alive after the source has dropped it, so its groupId can still
  // be checked.
  const auto removed = source.getElement(member);
  // Membership is stored on both sides, in the group's set and in the element's groupId. Both are
  // filled in here because removal has to clear both.
  removed->groupId = group->id;
  notification_log log;
  log.attach(source);

  source.removeElement(member);
  EXPECT_EQ(group->groupElements, (std::set<std::int32_t>{other}));
  EXPECT_EQ(removed->groupId, 0);
  EXPECT_EQ(source.getElement(member), nullptr);
  ASSERT_EQ(log.entries.size(), 1u);
  EXPECT_EQ(log.entries[0], (notification_log::entry{sourceElementRemoved, 2, member, -1, true}));

  source.removeElement(member);  // absent: told, nothing else
  EXPECT_EQ(log.entries.size(), 2u);
  EXPECT_EQ(source.getElementIds(), (std::set<std::int32_t>{other}));
}

TEST(enc_source, ElementLookupsByTypeAndMedia) {
  enc_source source(2, 42);
  const std::int32_t mediaId = source.addMediaElement(-1, nullptr);
  const auto object = newElement(source, enc_source_element::typeObject, layoutUnset);
  const auto bed = newElement(source, enc_source_element::typeBed, layoutUnset);
  const auto object2 = newElement(source, enc_source_element::typeObject, layoutUnset);
  // The object is linked before the bed, so that finding the bed below shows that ids decide and
  // not the order of linking.
  object2->setMediaId(mediaId);
  bed->setMediaId(mediaId);
  EXPECT_EQ(source.getBedElement(), bed);
  EXPECT_EQ(source.countObjectElements(), 2);
  EXPECT_EQ(source.findElementByMediaId(mediaId), bed);  // id order
  EXPECT_EQ(source.findElementByMediaId(99), nullptr);
}

TEST(enc_source, LoudnessElementIsTheWidestBedElseTheWidestObject) {
  enc_source source(2, 42);
  EXPECT_EQ(source.getLoudnessElement(), nullptr);
  const auto object = newElement(source, enc_source_element::typeObject, kStereo);
  newElement(source, enc_source_element::typeBed, layoutUnset);  // no channels: never chosen
  EXPECT_EQ(source.getLoudnessElement(), object);
  const auto narrow = newElement(source, enc_source_element::typeBed, kStereo);
  const auto wide = newElement(source, enc_source_element::typeBed, kSurround51);
  newElement(source, enc_source_element::typeBed, kVimo222);  // as wide, later id
  EXPECT_NE(narrow, wide);
  // The beds with a layout have 2, 6 and 6 channels. The widest count wins and the tie at 6 goes
  // to the lower id.
  EXPECT_EQ(source.getLoudnessElement(), wide);
}

TEST(enc_source, LoudnessOfOneElementComesFromItsMediaElseFromTheProgramme) {
  enc_source source(2, 42);
  EXPECT_FALSE(source.getLoudnessValues().has_value());
  // This medium comes first and has no valid loudness, so the lookup has to pass over it to reach
  // the measured one.
  const auto unmeasured = source.getMediaElement(source.addMediaElement(-1, nullptr));
  const auto media = source.getMediaElement(source.addMediaElement(-1, nullptr));
  media->loudness = measuredLoudness(-20.0);
  // The bed is not linked to either medium. With a single element, the source still reports the
  // -20.0 of its measured medium.
  newElement(source, enc_source_element::typeBed, layoutUnset);
  ASSERT_TRUE(source.getLoudnessValues().has_value());
  EXPECT_EQ(source.getLoudnessValues()->getLoudnessIntegrated(), -20.0);
  EXPECT_EQ(unmeasured->loudness.getLoudnessValid(), 0);

  // Two elements: only the programme speaks for the source.
  newElement(source, enc_source_element::typeObject, layoutUnset);
  // The measured medium is still there but no longer counts, and the programme has no valid
  // loudness yet, so the result is empty until one is set.
  EXPECT_FALSE(source.getLoudnessValues().has_value());
  {
    std::lock_guard<std::mutex> guard(source.programLock);
    source.programs.front().setLoudness(measuredLoudness(-24.0));
  }
  EXPECT_EQ(source.getLoudnessValues()->getLoudnessIntegrated(), -24.0);
}

// The three lengths rise from the listed element to the group member to the unlisted one, so each
// expected result tells which elements were looked at.
TEST(enc_source, LongestMediaAmongTheElementsOfTheFirstProgramme) {
  enc_source source(2, 42);
  auto mediumOf = [&](std::int64_t length) {
    const std::int32_t id = source.addMediaElement(-1, nullptr);
    source.getMediaElement(id)->length = length;
    return id;
  };
  const auto listed = newElement(source, enc_source_element::typeBed, layoutUnset);
  const auto member = newElement(source, enc_source_element::typeObject, layoutUnset);
  const auto unlisted = newElement(source, enc_source_element::typeObject, layoutUnset);
  listed->setMediaId(mediumOf(1000));
  member->setMediaId(mediumOf(3000));
  unlisted->setMediaId(mediumOf(9000));
  auto group = std::make_shared<enc_source_element>(++source.lastElementId, &source);
  // Only the group's own set is filled and the member's groupId stays 0, so the lookup has to go
  // from the group to its members.
  group->groupElements = {member->id};
  source.groups[group->id] = group;

  EXPECT_EQ(source.getLongestMedia(), 0);  // the default programme plays nothing yet
  {
    std::lock_guard<std::mutex> guard(source.programLock);
    // A programme's list can name single elements as well as groups by id. Here it names one
    // element, so the media of 3000 and 9000 do not count.
    source.programs.front().setGroups({Program_group_info(listed->id, 0.0f)});
  }
  EXPECT_EQ(source.getLongestMedia(), 1000);
  {
    std::lock_guard<std::mutex> guard(source.programLock);
    source.programs.front().getGroups().push_back(Program_group_info(group->id, -3.0f));
  }
  // The group id is resolved to its member, whose medium of 3000 now beats the listed 1000.
  EXPECT_EQ(source.getLongestMedia(), 3000);
  {
    std::lock_guard<std::mutex> guard(source.programLock);
    source.programs.clear();
  }
  // Without a programme nothing narrows the choice, so the unlisted element's medium counts too.
  // This differs from a programme with an empty list, which gave 0 above.
  EXPECT_EQ(source.getLongestMedia(), 9000);
}

TEST(enc_source, AllMediaReadyChecksEveryLinkedMedium) {
  enc_source source(2, 42);
  newElement(source, enc_source_element::typeObject, layoutUnset);  // no media: does not count
  EXPECT_TRUE(source.allMediaReady());

  const std::int32_t mediaId = source.addMediaElement(-1, nullptr);
  const auto media = source.getMediaElement(mediaId);
  media->fileType = fileTypeMultiWav;
  const auto bed = newElement(source, enc_source_element::typeBed, layoutUnset);
  bed->setMediaId(mediaId);
  EXPECT_FALSE(source.allMediaReady());  // no multichannel file yet

  auto file = std::make_shared<enc_file>("/m/a.wav");
  file->type = fileTypeMultiWav;
  file->status = 2;
  source.addFile(file, mediaId);
  EXPECT_FALSE(source.allMediaReady());  // still uploading
  file->status = 3;
  media->state = 2;
  EXPECT_TRUE(source.allMediaReady());
  // The file is unchanged and still complete; the state of the medium alone is enough to make the
  // source not ready.
  media->state = 6;
  EXPECT_FALSE(source.allMediaReady());  // files missing

  // Written straight to the field, because setMediaId refuses an unknown id and would leave the
  // old link in place.
  bed->mediaId = 99;  // a medium that is gone
  EXPECT_FALSE(source.allMediaReady());
}

// ---- layouts ----

TEST(enc_source_layout, SourceWithoutElementsUsesTheDefaultOrItsProgrammeLayout) {
  enc_source source(2, 42);
  EXPECT_EQ(source.getSourceLayout(false), kDefault);
  EXPECT_EQ(source.getWidestElementLayout(), kDefault);
  setProgrammeLayout(source, kSurround51);
  // The programme's 6 channels win over the default's 14: the default is a fallback and takes no
  // part in the comparison of widths.
  EXPECT_EQ(source.getSourceLayout(false), kSurround51);
  // With true the programme is left out, and as there are no elements the default remains.
  EXPECT_EQ(source.getSourceLayout(true), kDefault);
}

TEST(enc_source_layout, WiderElementBeatsTheProgrammeAndEqualCountsKeepTheProgramme) {
  struct row {
    LayoutId programme;
    std::vector<LayoutId> elementLayouts;
    LayoutId sourceLayout;
    LayoutId widest;
  };
  // The first number in a row's remark is the programme's channel count, the second that of the
  // widest element. In the second row both are 8, so the source keeps the programme's layout while
  // the widest element layout is still the element's own.
  const std::vector<row> rows = {
      {kSurround71, {kStereo, kVimo91}, kVimo91, kVimo91},                // 8 < 10
      {kAtmos512, {kSurround71}, kAtmos512, kSurround71},                 // 8 = 8
      {kVimo91, {kSurround51, kSurround71}, kVimo91, kSurround71},        // 10 > 8
      {LayoutId{-1}, {kSurround51, kVimo222}, kSurround51, kSurround51},  // first on ties
      {LayoutId{-1}, {LayoutId{-1}, LayoutId{-1}}, kDefault, kDefault},
  };
  for (const auto& r : rows) {
    // A new source for each row, since elements left from an earlier row would take part in the
    // width comparison.
    enc_source source(2, 42);
    setProgrammeLayout(source, r.programme);
    for (const LayoutId layout : r.elementLayouts) newElement(source, enc_source_element::typeBed, layout);
    EXPECT_EQ(source.getSourceLayout(false), r.sourceLayout) << "programme " << r.programme;
    EXPECT_EQ(source.getWidestElementLayout(), r.widest) << "programme " << r.programme;
  }
}

TEST(enc_source_layout, RenderLayoutsFollowTheWidestElementLayout) {
  struct row {
    LayoutId layout;
    std::set<LayoutId> render;
  };
  // Channel count alone does not settle the set. The layouts with 6 channels, kSurround51 and
  // kVimo222, differ by LFE and heights, and the two with 8, kAtmos512 and kSurround71, lead to
  // different sets as well.
  const std::vector<row> rows = {
      {LayoutId{-1}, {layoutVimo13_1Ext, layout7_1_6, layout9_1_6, layout9_1_4}},  // default layout, 14 channels
      {kStereo,
       {layoutQuad, layoutSurround5_1, layoutSurround7_1, layoutVimo8_0, layoutVimo9_1, layoutVimo10_1, layoutVimo11_1,
        layoutVimo11_1Ext, layoutVimo13_1Ext, layout7_1_6, layout9_1_6, layout9_1_4}},  // small, no LFE, no heights
      {kSurround51,
       {layoutSurround5_1, layoutSurround7_1, layoutVimo9_1, layoutVimo10_1, layoutVimo11_1, layoutVimo11_1Ext,
        layoutVimo13_1Ext, layout7_1_6, layout9_1_6, layout9_1_4}},  // LFE: no 13, no 4
      {kAtmos512,
       {layoutVimo9_1, layoutVimo10_1, layoutVimo11_1, layoutVimo11_1Ext, layoutVimo13_1Ext, layout7_1_6, layout9_1_6,
        layout9_1_4}},  // skips the 8-channel rules
      {kVimo222,
       {layoutVimo222, layoutVimo8_0, layoutVimo9_1, layoutVimo10_1, layoutVimo11_1, layoutVimo11_1Ext,
        layoutVimo13_1Ext, layout7_1_6, layout9_1_6, layout9_1_4}},  // heights: 12 instead of 7, no 11
      {kSurround71,
       {layoutSurround7_1, layoutVimo11_1Ext, layoutVimo13_1Ext, layout7_1_6, layout9_1_6,
        layout9_1_4}},  // back channels
  };
  for (const auto& r : rows) {
    enc_source source(2, 42);
    newElement(source, enc_source_element::typeBed, r.layout);
    // Compares whole sets, so a layout too many fails as surely as one too few.
    EXPECT_EQ(source.getRenderLayouts(), r.render) << "layout " << r.layout;
  }
}

// ---- elements ----

TEST(enc_source_element, StartValues) {
  enc_source source(2, 42);
  // Built directly and not entered in the source's elements, so these are the bare constructor
  // values without anything createElement adds.
  const enc_source_element element(5, &source);
  EXPECT_EQ(element.id, 5);
  EXPECT_EQ(element.type, enc_source_element::typeBed);
  EXPECT_EQ(element.enabled, 1);
  EXPECT_EQ(element.priority, 0);
  EXPECT_EQ(element.groupId, 0);
  EXPECT_EQ(element.bedLayout, layoutUnset);
  EXPECT_EQ(element.mediaId, -1);
  EXPECT_EQ(element.channelIndex, -1);
  EXPECT_EQ(element.sampleRate, 48000.0f);
  EXPECT_EQ(element.loudness.getLoudnessIntegrated(), -145.0);
}

TEST(enc_source_element, WithoutMediaReportsState7AndNothingElse) {
  enc_source source(2, 42);
  const auto element = newElement(source, enc_source_element::typeBed, layoutUnset);
  EXPECT_EQ(element->getMediaState(), 7);
  EXPECT_EQ(element->getMediaType(), fileTypeMonoWav);
  EXPECT_EQ(element->getMediaNrChannels(), 0);
  EXPECT_EQ(element->getMediaLength(), 0);
  EXPECT_EQ(element->getNrChannels(), 0);
  // An element without a medium counts as ready, in line with allMediaReady, which such an element
  // does not hold back.
  EXPECT_TRUE(element->isMediaReady());
}

TEST(enc_source_element, BedLayoutFillsTheLabelMapsAndIgnoresUnknownIds) {
  enc_source source(2, 42);
  const auto element = newElement(source, enc_source_element::typeBed, layoutUnset);
  notification_log log;
  log.attach(source);
  // Neither id describes a layout, so both calls leave the element as it was and send nothing.
  element->setBedLayout(layoutNone);
  element->setBedLayout(layoutUnset);
  EXPECT_EQ(element->bedLayout, layoutUnset);
  EXPECT_TRUE(log.entries.empty());

  element->setBedLayout(kSurround51);  // file order Ls Rs L C R LFE
  EXPECT_EQ(element->bedLayout, kSurround51);
  EXPECT_EQ(element->getNrChannels(), 6);
  // One label per channel in file order: Ls, Rs, L, C, R and LFE give 3, 4, 0, 1, 2 and 8.
  // labelIndex is the inverse, so label 8 sits at position 5 and label 0 at position 2.
  EXPECT_EQ(element->layoutLabels, (std::vector<std::int32_t>{3, 4, 0, 1, 2, 8}));
  EXPECT_EQ(element->labelIndex.at(8), 5);
  EXPECT_EQ(element->labelIndex.at(0), 2);
  EXPECT_EQ(element->labelIndex.size(), 6u);
  EXPECT_EQ(log.entries, (std::vector<notification_log::entry>{{sourceChanged, 2, element->id, -1, false}}));

  element->setBedLayout(kStereo);  // the maps are rebuilt, not merged
  EXPECT_EQ(element->layoutLabels, (std::vector<std::int32_t>{0, 2}));
  EXPECT_EQ(element->labelIndex.size(), 2u);
}

TEST(enc_source_element, LinkingToAMediumTakesItsLayoutAndRate) {
  enc_source source(2, 42);
  const std::int32_t mediaId = source.addMediaElement(-1, nullptr);
  const auto media = source.getMediaElement(mediaId);
  media->layout = kSurround51;
  media->sampleRate = 96000.0f;
  media->fileType = fileTypeMultiWav;
  media->nrChannels = 6;
  media->length = 4800;
  media->state = 2;
  const auto element = newElement(source, enc_source_element::typeBed, layoutUnset);
  notification_log log;
  log.attach(source);

  // Both an absent id and 0 are refused with -1, which leaves the link untouched and notifies
  // nobody.
  EXPECT_EQ(element->setMediaId(99), -1);
  EXPECT_EQ(element->setMediaId(0), -1);
  EXPECT_EQ(element->mediaId, -1);
  EXPECT_TRUE(log.entries.empty());

  EXPECT_EQ(element->setMediaId(mediaId), 0);
  // The element had no layout of its own, so it takes the medium's, label maps included.
  EXPECT_EQ(element->bedLayout, kSurround51);
  EXPECT_EQ(element->layoutLabels.size(), 6u);
  EXPECT_EQ(element->sampleRate, 96000.0f);
  // The link carries the medium's rate on to the source as well, which started at 48000.
  EXPECT_EQ(source.sampleRate, 96000.0f);
  EXPECT_EQ(element->getMediaState(), 2);
  EXPECT_EQ(element->getMediaType(), fileTypeMultiWav);
  EXPECT_EQ(element->getMediaNrChannels(), 6);
  EXPECT_EQ(element->getMediaLength(), 4800);
  // Layout, element rate and source rate all change, yet the link sends a single notification.
  EXPECT_EQ(log.kinds(), (std::vector<source_change>{sourceChanged}));

  // A bed layout of its own is kept.
  const auto stereo = newElement(source, enc_source_element::typeBed, kStereo);
  stereo->setMediaId(mediaId);
  EXPECT_EQ(stereo->bedLayout, kStereo);

  const std::size_t told = log.entries.size();
  // Unlike 0 or 99, -1 is a valid argument: it clears the link and returns 0.
  EXPECT_EQ(element->setMediaId(-1), 0);  // unlinks silently
  EXPECT_EQ(element->mediaId, -1);
  EXPECT_EQ(log.entries.size(), told);
}

TEST(enc_source_element, ObjectSettingsKeepTheStaticFlagAndCountEdits) {
  enc_source source(2, 42);
  const auto element = newElement(source, enc_source_element::typeObject, layoutUnset);
  element->objectSettings.setObjectIsStatic(1);
  Object_info edit;
  edit.setObjX(-50.0);
  // Tries to clear the flag set on the element above. The edit replaces the other settings, but
  // the element's own flag stays 1.
  edit.setObjectIsStatic(0);
  edit.setSetByUser(4);
  notification_log log;
  log.attach(source);

  element->setObjectInfo(edit);
  EXPECT_EQ(element->objectSettings.getObjX(), -50.0);
  EXPECT_EQ(element->objectSettings.getObjectIsStatic(), 1);
  // Counted on from the value in the edit, 4 + 1, and not from the element's previous count.
  EXPECT_EQ(element->objectSettings.getSetByUser(), 5);
  EXPECT_EQ(log.kinds(), (std::vector<source_change>{sourceChanged}));

  element->resetObjectInfo();
  EXPECT_EQ(element->objectSettings.getObjX(), Object_info().getObjX());
  EXPECT_EQ(element->objectSettings.getSetByUser(), 0);
  // The reset sends nothing, so the one entry is still that of the edit.
  EXPECT_EQ(log.entries.size(), 1u);
}

TEST(enc_source_element, UnmeasuredElementTakesTheLoudnessOfAPlainMediumOnly) {
  enc_source source(2, 42);
  const std::int32_t plainId = source.addMediaElement(-1, nullptr);
  source.getMediaElement(plainId)->loudness = measuredLoudness(-18.0);
  const std::int32_t admId = source.addMediaElement(-1, nullptr);
  // The type is the one respect in which this medium is treated differently: its loudness is valid
  // too, but an element linked to it keeps its own unmeasured values.
  source.getMediaElement(admId)->fileType = fileTypeAdm;
  source.getMediaElement(admId)->loudness = measuredLoudness(-30.0);

  const auto plain = newElement(source, enc_source_element::typeBed, layoutUnset);
  plain->setMediaId(plainId);
  // This read also stores the medium's values in the element, which is why the later change to
  // -10.0 does not show.
  EXPECT_EQ(plain->getLoudnessValues().getLoudnessIntegrated(), -18.0);
  source.getMediaElement(plainId)->loudness = measuredLoudness(-10.0);  // own values now valid: kept
  EXPECT_EQ(plain->getLoudnessValues().getLoudnessIntegrated(), -18.0);

  const auto object = newElement(source, enc_source_element::typeObject, layoutUnset);
  object->setMediaId(admId);
  EXPECT_EQ(object->getLoudnessValues().getLoudnessIntegrated(), -145.0);
  EXPECT_EQ(object->getLoudnessValues().getLoudnessValid(), 0);
}

TEST(enc_source_element, PreviewStateFollowsStartPositionAndRelease) {
  enc_source source(6, 42);
  const auto element = newElement(source, enc_source_element::typeBed, layoutUnset);
  // The call returns without starting anything, so the checks below begin from a stopped player.
  element->startPlayer();  // no media: nothing happens
  EXPECT_EQ(element->playerInfo.getIsPlaying(), 0);

  const std::int32_t mediaId = source.addMediaElement(-1, nullptr);
  source.getMediaElement(mediaId)->length = 96000;
  element->setMediaId(mediaId);
  element->setPlayPosition(0.5f);  // not playing: ignored
  EXPECT_EQ(element->readPosition.load(), 0);

  // The audio device pulls blocks while the element plays; stopping waits
  // for the next pull to see the stop.
  element->transport.prepareToPlay(512, 48000.0);
  element->startPlayer();
  // These four are shared between the test thread and the device thread, hence atomic.
  std::atomic<bool> deviceRuns{true};
  std::atomic<bool> devicePaused{false};
  std::atomic<int> pulls{0};
  std::atomic<int> pausedTicks{0};
  std::thread device([&] {
    juce::AudioBuffer<float> buffer(2, 512);
    while (deviceRuns) {
      if (!devicePaused) {
        juce::AudioSourceChannelInfo block(buffer);
        element->transport.getNextAudioBlock(block);
        ++pulls;
      } else {
        ++pausedTicks;
      }
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
  });
  EXPECT_EQ(element->playerInfo.getIsPlaying(), 1);
  EXPECT_EQ(element->playerInfo.getSourceID(), 6);
  EXPECT_EQ(element->playerInfo.getElementID(), element->id);
  EXPECT_EQ(element->playerInfo.getOutLayout(), layoutStereo);
  // 96000 samples at 48000 per second make 2 seconds.
  EXPECT_DOUBLE_EQ(element->playerInfo.getTotal_time(), 2.0);
  EXPECT_TRUE(element->transport.isPlaying());

  // The playing element moves on from where it is put (the pulls are held
  // while it is put there).
  devicePaused = true;
  // The counter moves only in the paused branch. Once it differs from this value, the device
  // thread has seen the pause, so an earlier pull has ended and a new one cannot begin until the
  // pause is lifted.
  const int ticks = pausedTicks.load();
  while (pausedTicks.load() == ticks) std::this_thread::yield();  // no pull is under way
  element->setPlayPosition(0.25f);
  // The position is a fraction of the medium's length: 0.25 of 96000 is 24000. The exact
  // comparison holds only because the pulls are paused.
  EXPECT_EQ(element->readPosition.load(), 24000);
  devicePaused = false;
  // Two more pulls must finish before the position is read, so that playback has had blocks with
  // which to move past 24000.
  const int resumed = pulls.load();
  while (pulls.load() < resumed + 2) std::this_thread::yield();
  EXPECT_GT(element->readPosition.load(), 24000);

  // The device thread must still be pulling at this point, since the stop waits for a pull to
  // notice it. Ending the thread first would take that pull away.
  element->releasePlayer();
  deviceRuns = false;
  // Joined before the checks and before the thread object goes out of scope, because destroying a
  // joinable std::thread ends the program.
  device.join();
  EXPECT_EQ(element->playerInfo.getIsPlaying(), 0);
  EXPECT_EQ(element->readPosition.load(), 0);
  EXPECT_FALSE(element->transport.isPlaying());
}

}  // namespace service_sources_enc_source_test
