/*
 * Exercises element and group edits through their public path: each test builds its own source,
 * creates elements or groups, applies an element_edit with editElement or editGroup, and compares
 * the copy that elementFields returns. Where an edit cannot set a field, the test writes it
 * straight to the element before editing. The last test runs the same calls from two threads and
 * relies on values within one edit that must agree with each other.
 */
#include "service/sources/enc_source.h"
#include "service/sources/testing/source_test_support.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace service_sources_enc_source_element_edit_test {

using io::swagger::server::model::BedSettings;
using io::swagger::server::model::Object_info;

// Fields other than x and the set-by-user count keep their Object_info defaults. editElement
// replaces the whole settings object, so an edit built from this also puts those other fields back
// to defaults.
Object_info objectAt(double x, std::int32_t setByUser = 0) {
  Object_info info;
  info.setObjX(x);
  info.setSetByUser(setByUser);
  return info;
}

TEST(enc_source_element_edit, AppliesEveryFieldAndNotifiesPerSettingsChange) {
  enc_source source(1, 42);
  const std::int32_t id = source.createElement();
  // The flag is set on the element itself because editElement puts the element's own static flag
  // back after copying the settings.
  source.getElement(id)->objectSettings.setObjectIsStatic(1);
  // Attached only after the creation, since createElement itself reports sourceChanged and
  // sourceElementCreated, which would otherwise be in the expected list.
  notification_log log;
  log.attach(source);

  element_edit edit;
  edit.type = enc_source_element::typeObject;
  edit.name = "voice";
  edit.enabled = 0;
  edit.priority = 9;
  edit.bedLayout = layoutSurround5_1;
  edit.mediaId = 5;  // the source has no such medium: the link stays
  edit.objectSettings = objectAt(-40.0, 3);
  ASSERT_EQ(source.editElement(id, edit), 0);

  const auto fields = source.elementFields(id);
  ASSERT_TRUE(fields);
  EXPECT_EQ(fields->type, enc_source_element::typeObject);
  EXPECT_EQ(fields->name, "voice");
  EXPECT_EQ(fields->enabled, 0);
  EXPECT_EQ(fields->priority, 9);
  EXPECT_EQ(fields->bedLayout, layoutSurround5_1);
  EXPECT_EQ(fields->mediaId, -1);
  EXPECT_EQ(fields->objectSettings.getObjX(), -40.0);
  EXPECT_EQ(fields->objectSettings.getObjectIsStatic(), 1);  // kept from the element
  // The stored count is the request's count plus one: 3 + 1 = 4.
  EXPECT_EQ(fields->objectSettings.getSetByUser(), 4);
  // Layout and object settings changed: two change reports, after the lock.
  EXPECT_EQ(log.kinds(), (std::vector<source_change>{sourceChanged, sourceChanged}));

  element_edit reset;
  reset.resetObject = true;
  reset.objectSettings = objectAt(12.0);  // the reset wins over settings of the same request
  ASSERT_EQ(source.editElement(id, reset), 0);
  EXPECT_EQ(source.elementFields(id)->objectSettings.getObjX(), Object_info().getObjX());
  // The settings in this request first raise the count to 0 + 1 = 1; the reset runs after them and
  // brings it back to 0.
  EXPECT_EQ(source.elementFields(id)->objectSettings.getSetByUser(), 0);

  EXPECT_EQ(source.editElement(99, edit), -1);
  EXPECT_FALSE(source.elementFields(99));
  EXPECT_FALSE(source.elementFields(0));
}

TEST(enc_source_element_edit, ContainerElementsKeepNameLayoutAndType) {
  enc_source source(1, 42);
  const std::int32_t id = source.createElement();
  // A container type on the element makes editElement skip name, layout and type while it still
  // applies the other fields.
  source.getElement(id)->containerMediaType = enc_source::admFileType;
  source.getElement(id)->name = "adm bed";
  element_edit edit;
  edit.name = "renamed";
  edit.type = enc_source_element::typeObject;
  edit.bedLayout = layoutOnScreen2_2H;
  edit.enabled = 0;
  ASSERT_EQ(source.editElement(id, edit), 0);
  const auto fields = *source.elementFields(id);
  EXPECT_EQ(fields.name, "adm bed");
  EXPECT_EQ(fields.type, enc_source_element::typeBed);
  // The element never had a layout and the requested one was skipped, so it is still unset.
  EXPECT_EQ(fields.bedLayout, layoutUnset);
  EXPECT_EQ(fields.enabled, 0);
}

TEST(enc_source_element_edit, GroupEditsSetMembersAndOnlyAPositiveSelection) {
  enc_source source(1, 42);
  const std::int32_t a = source.createElement();
  const std::int32_t b = source.createElement();
  const std::int32_t group = source.createGroup();
  element_edit edit;
  edit.type = enc_source_element::typeSwitchGroup;
  edit.members = std::vector<std::int32_t>{b, a};
  edit.selected = b;
  ASSERT_EQ(source.editGroup(group, edit), 0);
  edit.selected = 0;  // no selection: the one made stays
  edit.members = std::vector<std::int32_t>{a};
  ASSERT_EQ(source.editGroup(group, edit), 0);
  const auto fields = *source.elementFields(group);
  EXPECT_EQ(fields.groupElements, (std::set<std::int32_t>{a}));
  // b has left the group, yet the selection stays: editGroup handles members and selection
  // independently, and a selection of 0 changes nothing.
  EXPECT_EQ(fields.selectedSwGroupElement, b);
  EXPECT_EQ(source.elementFields(a)->groupId, group);
  // Replacing the members also clears the group id of an element that dropped out.
  EXPECT_EQ(source.elementFields(b)->groupId, 0);
  EXPECT_EQ(source.editGroup(a, edit), -1);  // an element is no group
}

// Requests edit an element while an encoding pass reads it through the
// copy: every copy is one whole edit (run under ThreadSanitizer too).
TEST(enc_source_element_edit, ReadersSeeWholeEditsWhileRequestsWrite) {
  enc_source source(1, 42);
  const std::int32_t id = source.createElement();
  const std::int32_t group = source.createGroup();
  std::atomic<bool> done{false};
  std::thread writer([&] {
    for (int i = 0; i < 2000; ++i) {
      element_edit edit;
      edit.type = enc_source_element::typeObject;
      // Priorities from 1000 on tell an edit from the element's creation.
      edit.name = "n" + std::to_string(i + 1000);
      edit.priority = i + 1000;
      edit.objectSettings = objectAt(static_cast<double>(i + 1000));
      BedSettings bed;
      edit.bedSettings = bed;
      source.editElement(id, edit);
      element_edit members;
      // The second member and the selection are the same number, from 100 to 106, so a copy that
      // holds members must also hold its selection among them. These ids belong to no element; the
      // member set keeps them all the same.
      members.members = std::vector<std::int32_t>{id, i % 7 + 100};
      members.selected = i % 7 + 100;
      source.editGroup(group, members);
    }
    done = true;
  });
  int reads = 0;
  // The second condition forces one pass even when the writer finishes before the loop starts.
  while (!done || reads == 0) {
    const auto fields = source.elementFields(id);
    ASSERT_TRUE(fields);
    // Creation sets the priority to the element's id, here 1, so a lower value than 1000 means no
    // edit has landed yet and there is no matching name to expect.
    if (fields->priority >= 1000) {
      EXPECT_EQ(fields->name, "n" + std::to_string(fields->priority));
      EXPECT_EQ(fields->objectSettings.getObjX(), static_cast<double>(fields->priority));
    }
    const auto members = source.elementFields(group);
    ASSERT_TRUE(members);
    if (!members->groupElements.empty()) EXPECT_EQ(members->groupElements.count(members->selectedSwGroupElement), 1u);
    source_play_plan plan;
    // The plan is not examined; building it gives the writer a second kind of concurrent reader.
    source.buildPlayPlan(plan);
    ++reads;
  }
  // The writer captures the source and the flag by reference, so it has to end before they go out
  // of scope.
  writer.join();
  EXPECT_GT(reads, 0);
}

}  // namespace service_sources_enc_source_element_edit_test
