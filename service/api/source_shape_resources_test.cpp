/*
 * Exercises the source resources over HTTP and checks both halves of the result: the answer the
 * client sees and the state left in the server's enc_source object. The fixture starts a test
 * server, makes the users and one source owned by admin, and keeps a pointer to that source. Tests
 * send requests through a shared helper, then read the object directly, or now and then change it
 * directly to reach a state that requests would not give. The last test starts a second server on
 * the same storage paths to see what was kept.
 */
#include "service/api/source_shape_resources.h"

#include "service/api/testing/rest_test_server.h"
#include "service/core/json_document.h"
#include "service/core/server_state.h"
#include "service/sources/enc_source.h"
#include "service/sources/enc_source_maker.h"

#include <gtest/gtest.h>

#include <map>

namespace io::swagger::server::api {
namespace source_shape_tests {

using headers = httplib::Headers;

// Each test gets its own server and source, because gtest builds a new fixture object per test.
// Ids, counters and programme numbers therefore start afresh, and tests may rely on values such as
// "the first added programme is 1".
class SourceShape : public ::testing::Test {
 protected:
  // Checks here are EXPECT because gtest's ASSERT macros contain a return and do not compile in a
  // constructor. A failed setup step is therefore reported, but the constructor carries on.
  SourceShape() {
    // This comes before newSource(), so that the source made there is one asEncSource can hand out
    // as an enc_source.
    useEncSources(service.server());
    auto client = service.client();
    EXPECT_EQ(client.Post("/VES/user/", R"({"Username":"bob","Password":"bob-pw"})", "application/json")->status, 200);
    // Bob's token is issued by the login and arrives in a response header, so it has to be read at
    // run time. Admin's token is the fixed text "admin-token". Bob owns no source here, which
    // makes him the stranger in the refusal tests.
    bob = client.Get("/VES/user/login/?username=bob", {{"password", "bob-pw"}})->get_header_value("UserToken");
    EXPECT_EQ(client.Get("/VES/user/login/?username=admin", {{"password", "admin-password"}})->status, 200);
    sourceId = newSource();
    source = asEncSource(service.server().sources.getSource(sourceId, 0));
  }

  // Creates a source for admin and returns its id from the answer's body. It leaves sourceId
  // alone, so a test can make a second source while send() keeps addressing the first.
  std::int32_t newSource() {
    auto result = service.client().Post("/VES/source/", {{"usrToken", admin}}, "", "text/plain");
    EXPECT_EQ(result->status, 201);
    return std::stoi(result->body);
  }

  // A request on `path` (below /VES/source/) for the test's source unless the headers name one.
  httplib::Result send(const std::string& method, const std::string& path, headers h, const std::string& body = {},
                       const std::string& token = "admin-token") {
    // An empty token sends no usrToken header at all, which is how the tests reach the 401
    // answers. Passing bob's token gives a logged-in user who does not own the source.
    if (!token.empty()) h.emplace("usrToken", token);
    // The lookup keeps a sourceId that the caller has set. httplib's header map is a multimap, so
    // adding without this check would send two sourceId headers.
    if (h.find("sourceId") == h.end()) h.emplace("sourceId", std::to_string(sourceId));
    auto client = service.client();
    const std::string url = "/VES/source/" + path;
    // Any method other than GET, DELETE or POST is sent as PUT. A body given with GET or DELETE is
    // dropped, so bodies matter just for POST and PUT.
    httplib::Result result = method == "GET"      ? client.Get(url, h)
                             : method == "DELETE" ? client.Delete(url, h)
                             : method == "POST"   ? client.Post(url, h, body, "text/plain")
                                                  : client.Put(url, h, body, "text/plain");
    // Checked for refusals as well as successes, since all calls made through send() pass here.
    EXPECT_EQ(result->get_header_value("Connection"), "close") << method << " " << path;
    return result;
  }

  // Checks a creation answer and returns the new id. The id must appear twice, in the named header
  // and as the body with a line feed: id 7 gives header "7" and body "7\n". std::stoi stops at the
  // line feed. The header name differs by resource: ElementId, GroupId or ProgramId.
  std::int32_t created(httplib::Result result, const char* header) {
    EXPECT_EQ(result->status, 201) << result->body;
    EXPECT_EQ(result->body, result->get_header_value(header) + "\n");
    return std::stoi(result->body);
  }

  // Sets the sourceId header itself, so that ids other than the test's own source, such as 0 and
  // negative ones, can be asked for.
  juce::var updates(std::int32_t id) {
    auto result = send("GET", "updates/", {{"sourceId", std::to_string(id)}});
    EXPECT_EQ(result->status, 200);
    return parseJsonDocument(result->body);
  }
  juce::var updates() { return updates(sourceId); }

  // An id that is neither element nor group yields default-built fields and no failure. A check
  // that expects a default value therefore does not prove that the id exists.
  element_fields fieldsOf(std::int32_t id) { return source->elementFields(id).value_or(element_fields{}); }

  // Declared before source, so it is destroyed after it: the test's reference to the source is
  // released while the server still exists.
  rest_test_server service;
  const std::string admin = "admin-token";
  std::string bob;
  std::int32_t sourceId = 0;
  std::shared_ptr<enc_source> source;
};

// ---- layouts ----

std::vector<std::string> texts(const juce::var& list) {
  // A juce::var that is no array has size 0, so a missing property and an empty list both give an
  // empty vector. Where the difference matters, tests ask hasProperty instead.
  std::vector<std::string> result;
  for (int i = 0; i < list.size(); ++i) result.push_back(list[i].toString().toStdString());
  return result;
}

TEST_F(SourceShape, LayoutListInItsOrderWithNamesAndOrdersWithoutLogin) {
  // Uses a bare client because send() would add a token and a source id, and this resource must
  // answer without either.
  auto result = service.client().Get("/VES/source/layouts/");
  ASSERT_EQ(result->status, 200);
  EXPECT_EQ(result->get_header_value("Connection"), "close");
  const juce::var list = parseJsonDocument(result->body);
  struct row {
    int id;
    const char* name;
    const char* shortName;
    int channels;
  };
  // The order is part of what is checked and does not follow the ids: 21 to 24 come right after 4,
  // then 19, 20 and 34, and only then 6. The short name of 38 contains a blank where its
  // neighbours have an underscore, and the comparison is exact.
  const std::vector<row> expected{{0, "Mono", "1_0", 1},
                                  {1, "Stereo", "2_0", 2},
                                  {2, "LCR", "LCR", 3},
                                  {4, "Quad", "Quad", 4},
                                  {21, "7.1.6 (7.1+6H)", "7_1_6", 14},
                                  {22, "9.1.6 (9.1+6H)", "9_1_6", 16},
                                  {23, "9.1.4 (9.1+4H)", "9_1_4", 14},
                                  {24, "9.1.2 (9.1+2H)", "9_1_2", 12},
                                  {19, "7.1.2 (7.1+2H)", "7_1_2", 10},
                                  {20, "5.1.2 (5.1+2H)", "5_1_2", 8},
                                  {34, "NHK 22.2", "NHK_22_2", 24},
                                  {6, "Surround 5.0", "5_0", 5},
                                  {7, "Surround 5.1", "5_1", 6},
                                  {10, "Surround 7.0", "7_0", 7},
                                  {11, "Surround 7.1", "7_1", 8},
                                  {12, "Vimo-222 (4.0+2H)", "Vimo222", 6},
                                  {13, "Vimo 8.0 (4.0+4H)", "Vimo8_0", 8},
                                  {35, "Vimo 9.0 (5.0+4H)", "Vimo9_0", 9},
                                  {14, "Vimo 9.1 (5.1+4H)", "Vimo9_1", 10},
                                  {36, "Vimo 10.0 (5.0+4H+T)", "Vimo10_0", 10},
                                  {15, "Vimo 10.1 (5.1+4H+T)", "Vimo10_1", 11},
                                  {37, "Vimo 11.0 (5.0+5H+T)", "Vimo11_0", 11},
                                  {38, "Vimo 11.0 (7.0+4H)", "Vimo 11_0", 11},
                                  {16, "Vimo 11.1 (5.1+5H+T)", "Vimo11_1", 12},
                                  {17, "Vimo 11.1 (7.1+4H)", "Vimo11_1_714", 12},
                                  {39, "Vimo 13.0 (7.0+5H+T)", "Vimo13_0", 13},
                                  {18, "Vimo 13.1 (7.1+5H+T)", "Vimo13_1", 14}};
  // An ASSERT, because the loop indexes expected by the answer's size; a longer answer would read
  // past the end of the table.
  ASSERT_EQ(list.size(), static_cast<int>(expected.size()));
  for (int i = 0; i < list.size(); ++i) {
    const juce::var entry = list[i];
    const row& want = expected[static_cast<std::size_t>(i)];
    EXPECT_EQ(static_cast<int>(entry["Id"]), want.id);
    EXPECT_EQ(entry["Name"].toString(), want.name);
    EXPECT_EQ(entry["ShortName"].toString(), want.shortName);
    EXPECT_EQ(static_cast<int>(entry["NrChan"]), want.channels);
    // The channel count and the name list have to agree, so a layout whose count is changed needs
    // its names changed too. For id 7 that is 6 and six names.
    EXPECT_EQ(static_cast<int>(texts(entry["ChanNames"]).size()), want.channels) << want.id;
    if (want.id >= 21 && want.id <= 24)
      EXPECT_EQ(texts(entry["SMPTE_Order"]), texts(entry["ProToolsChanOrder"])) << want.id;
    // Surround 5.1 shows that the orders are real permutations of the same six channels: LFE is
    // fourth in ChanNames and last in ProToolsChanOrder, while C moves from third to second place.
    if (want.id == 7) {
      EXPECT_EQ(texts(entry["ChanNames"]), (std::vector<std::string>{"L", "R", "C", "LFE", "Ls", "Rs"}));
      EXPECT_EQ(texts(entry["ProToolsChanOrder"]), (std::vector<std::string>{"L", "C", "R", "Ls", "Rs", "LFE"}));
      EXPECT_EQ(texts(entry["DualWav_ITU_Order"]), texts(entry["ChanNames"]));
    }
    // For 22.2 the ITU and SMPTE orders repeat ChanNames, the Pro Tools order is empty, and the
    // dual WAV order is left out as a property. The last needs hasProperty, because texts() cannot
    // tell absent from empty.
    if (want.id == 34) {
      const auto order = texts(entry["ChanNames"]);
      EXPECT_EQ(order.front(), "L");
      EXPECT_EQ(order[1], "C");
      EXPECT_EQ(texts(entry["ITU_Order"]), order);
      EXPECT_EQ(texts(entry["SMPTE_Order"]), order);
      EXPECT_TRUE(texts(entry["ProToolsChanOrder"]).empty());
      EXPECT_FALSE(entry.hasProperty("DualWav_ITU_Order"));
    }
  }
}

TEST_F(SourceShape, DualWavPairsListTheLayoutsTheyCanCarry) {
  // The order of the two counts matters as well as their sum. 6+5, 5+6 and 7+4 all make 11
  // channels and list the same three layouts, but each puts another one first: 15 (5.1 with 4H+T)
  // for 6+5, 37 (5.0 with 5H+T) for 5+6, 38 (7.0 with 4H) for 7+4. 5+4 gives layout 35 while 4+5
  // gives nothing.
  const std::vector<std::tuple<const char*, const char*, std::vector<int>>> cases{{"6", "4", {14}},
                                                                                  {"4", "4", {13}},
                                                                                  {"5", "3", {13}},
                                                                                  {"7", "1", {13}},
                                                                                  {"6", "5", {15, 37, 38}},
                                                                                  {"5", "6", {37, 15, 38}},
                                                                                  {"7", "4", {38, 15, 37}},
                                                                                  {"8", "4", {17, 16}},
                                                                                  {"6", "6", {16, 17}},
                                                                                  {"5", "4", {35}},
                                                                                  {"7", "6", {39}},
                                                                                  {"8", "6", {18}},
                                                                                  {"4", "5", {}},
                                                                                  {"6", "", {}},
                                                                                  {"", "4", {}},
                                                                                  {"9", "9", {}}};
  for (const auto& [low, high, ids] : cases) {
    headers h;
    // An empty text in the table stands for a header that is not sent. With just one of the two
    // counts the answer is empty; the full list comes when both are absent, as in the test above.
    if (*low != '\0') h.emplace("lowNrChan", low);
    if (*high != '\0') h.emplace("highNrChan", high);
    auto result = service.client().Get("/VES/source/layouts/", h);
    ASSERT_EQ(result->status, 200);
    // A pair that fits no layout is answered with 200 and an empty body, not with an empty JSON
    // list, so it has to be handled before the parsing below.
    if (ids.empty()) {
      EXPECT_EQ(result->body, "") << low << "+" << high;
      continue;
    }
    const juce::var list = parseJsonDocument(result->body);
    std::vector<int> listed;
    // Collected in the order of the answer and compared as a vector, so a layout in the wrong
    // place fails the test too.
    for (int i = 0; i < list.size(); ++i) listed.push_back(static_cast<int>(list[i]["Id"]));
    EXPECT_EQ(listed, ids) << low << "+" << high;
  }
}

// ---- refusals common to the source resources ----

TEST_F(SourceShape, OtherUsersAndUnknownIdsAreRefused) {
  const std::string id = std::to_string(sourceId);
  // One element and one group of the same source are needed to show that the two kinds of id are
  // not interchangeable: each is later passed where the other is expected.
  const std::int32_t element = created(send("POST", "element/", {{"elementType", "object"}}), "ElementId");
  const std::int32_t group = created(send("POST", "group/", {}), "GroupId");
  struct refusal {
    std::string method, path;
    headers h;
    std::string token;
    int status;
    std::string body;
  };
  const std::string e = std::to_string(element), g = std::to_string(group);
  // Three kinds of refusal are listed. Without a token the answer is 401. With bob's token it is
  // 404 "source does not exist", so he is not told that the source is there. With admin's token
  // the source is found and the id or type is refused. The texts are compared to the byte,
  // including "\r\n" in the 401 body, "\n" elsewhere and the blank before the line end in "group
  // NOT found \n".
  const std::vector<refusal> refusals{
      {"GET", "updates/", {}, "", 401, "user not logged in\r\n"},
      {"GET", "updates/", {}, bob, 404, "source does not exist\n"},
      {"PUT", "program/", {{"programName", "x"}}, bob, 404, "source does not exist\n"},
      {"POST", "program/", {}, bob, 404, "source does not exist\n"},
      {"GET", "program/", {}, "", 401, "user not logged in\r\n"},
      {"PUT", "program/", {{"programID", "9"}, {"programName", "x"}}, admin, 404, "program does not exist\n"},
      {"POST", "group/", {}, bob, 404, "source does not exist\n"},
      {"POST", "group/", {{"groupType", "chorus"}}, admin, 400, "unknown group type\n"},
      {"POST", "group/", {{"groupType", "bed"}}, admin, 400, "unknown group type\n"},
      {"PUT", "group/", {{"groupID", g}, {"groupType", "chorus"}}, admin, 400, "unknown group type\n"},
      {"PUT", "group/", {{"groupID", g}, {"groupName", "x"}}, bob, 404, "source does not exist\n"},
      {"PUT", "group/", {{"groupID", "0"}}, admin, 404, "group NOT found \n"},
      {"GET", "group/", {{"groupID", "0"}}, admin, 404, "group does not exist\n"},
      {"GET", "group/", {{"groupID", e}}, admin, 404, "group does not exist\n"},
      {"PUT", "element/", {{"elementID", e}, {"elementname", "x"}}, bob, 404, "source does not exist\n"},
      {"GET", "element/", {{"elementID", e}}, bob, 404, "source does not exist\n"},
      {"DELETE", "element/", {{"elementID", e}}, bob, 404, "source does not exist\n"},
      {"POST", "element/", {}, bob, 404, "source does not exist\n"},
      {"PUT", "element/", {{"elementID", e}, {"elementType", "swgroup"}}, admin, 404, "group does not exist\n"},
      {"PUT", "element/", {{"elementID", g}, {"elementType", "bed"}}, admin, 404, "element does not exist\n"},
      {"GET", "element/", {{"elementID", g}}, admin, 404, "element does not exist\n"},
      {"PUT", "element/", {{"elementID", "99"}}, admin, 404, "element does not exist\n"},
      {"PUT", "metadata/", {{"metatag", "title"}, {"metavalue", "x"}}, bob, 404, "source does not exist\n"},
      {"GET", "metadata/", {{"metatag", "title"}}, bob, 404, "source does not exist\n"},
      {"GET", "metatags/", {}, "", 401, "user not logged in\r\n"},
      {"POST", "dmixgains/", {}, "", 401, "user not logged in\r\n"},
  };
  for (const auto& r : refusals) {
    headers h = r.h;
    h.emplace("sourceId", id);
    auto result = send(r.method, r.path, h, {}, r.token);
    EXPECT_EQ(result->status, r.status) << r.method << " " << r.path << " " << r.token;
    EXPECT_EQ(result->body, r.body) << r.method << " " << r.path << " " << r.token;
  }
  // The refused requests carried new names and types, so this shows that refusal comes before any
  // change. One programme is the number a new source starts with, and the one group is the test's
  // own; the refused POSTs added nothing.
  EXPECT_EQ(fieldsOf(element).name, "");
  EXPECT_EQ(fieldsOf(element).type, enc_source_element::typeObject);
  EXPECT_EQ(fieldsOf(group).type, enc_source_element::typeGroup);
  EXPECT_EQ(source->getPrograms().size(), 1u);
  EXPECT_EQ(source->getGroupIds().size(), 1u);

  // The same requests with the caller's own token succeed.
  EXPECT_EQ(send("POST", "dmixgains/", {}, "{\"DmixGainL\": 1}")->body, "OK");
  EXPECT_EQ(send("GET", "program/", {})->body, "OK");
}

// ---- updates ----

TEST_F(SourceShape, UpdatesListElementsThenGroupsWithTheCounter) {
  // %09 decodes to a tab, which the updates answer leaves out: "tab%09bed" is read back as
  // "tabbed".
  const std::int32_t a = created(send("POST", "element/", {{"elementname", "tab%09bed"}}), "ElementId");
  const std::int32_t b = created(send("POST", "element/", {{"elementType", "object"}}), "ElementId");
  const std::int32_t g = created(send("POST", "group/", {{"groupType", "swgroup"}}), "GroupId");
  // The members are sent as b, a and read back below as a, b, because the group keeps them in a
  // std::set, which sorts by id.
  ASSERT_EQ(send("PUT", "element/", {{"elementID", std::to_string(g)}, {"elementType", "swgroup"}},
                 R"({"Elements": [)" + std::to_string(b) + ", " + std::to_string(a) + "]}")
                ->status,
            200);

  juce::var answer = updates();
  EXPECT_EQ(static_cast<int>(answer["Id"]), sourceId);
  EXPECT_EQ(static_cast<int>(answer["Status"]), 0);
  const juce::var elements = answer["Elements"];
  ASSERT_EQ(elements.size(), 3);
  EXPECT_EQ(static_cast<int>(elements[0]["ElementID"]), a);
  EXPECT_EQ(elements[0]["Name"].toString(), "tabbed");
  EXPECT_EQ(elements[0]["ElementType"].toString(), "bed");
  EXPECT_EQ(elements[1]["ElementType"].toString(), "object");
  // The group takes index 2, after both elements. Groups sit in the same "Elements" list and are
  // told apart by their ElementType.
  EXPECT_EQ(static_cast<int>(elements[2]["ElementID"]), g);
  EXPECT_EQ(elements[2]["ElementType"].toString(), "swgroup");
  EXPECT_EQ(static_cast<int>(elements[2]["GroupElements"][0]), a);
  EXPECT_EQ(static_cast<int>(elements[2]["GroupElements"][1]), b);
  EXPECT_EQ(answer["Programs"].size(), 1);

  // A new group raises the counter and comes last; renaming one does not.
  const int before = static_cast<int>(updates()["UpdatedCount"]);
  const std::int32_t h = created(send("POST", "group/", {}), "GroupId");
  answer = updates();
  EXPECT_EQ(static_cast<int>(answer["UpdatedCount"]), before + 1);
  // Index 3 follows the two elements and the switch group, so the new group is the fourth entry.
  EXPECT_EQ(static_cast<int>(answer["Elements"][3]["ElementID"]), h);
  ASSERT_EQ(send("PUT", "group/", {{"groupID", std::to_string(h)}, {"groupName", "renamed"}})->status, 200);
  answer = updates();
  EXPECT_EQ(static_cast<int>(answer["UpdatedCount"]), before + 1);
  EXPECT_EQ(answer["Elements"][3]["Name"].toString(), "renamed");

  // The draft source: a negative id is echoed, 0 answers the draft's own id.
  EXPECT_EQ(static_cast<int>(updates(-1)["Id"]), -1);
  EXPECT_EQ(static_cast<int>(updates(-7)["Id"]), -7);
  // The draft's answer has no "Elements" property at all, so a reader of this answer cannot count
  // on an empty list being there.
  const juce::var draft = updates(0);
  EXPECT_LE(static_cast<int>(draft["Id"]), 0);
  EXPECT_FALSE(draft.hasProperty("Elements"));
}

// ---- programmes ----

TEST_F(SourceShape, ProgrammesAreAddedNamedLaidOutAndMixed) {
  // The first added programme gets id 1 because a new source already has programme 0. That is also
  // why two additions make three programmes below.
  EXPECT_EQ(created(send("POST", "program/", {}), "ProgramId"), 1);
  EXPECT_EQ(created(send("POST", "program/", {{"programName", "Live%20Mix"}, {"renderingLayout", "5"}}), "ProgramId"),
            2);
  auto programs = source->getPrograms();
  ASSERT_EQ(programs.size(), 3u);
  EXPECT_EQ(programs[2].getName(), "Live Mix");
  // The layout sent along with programme 2 is not stored in it: 5 lands in programme 0 and the new
  // programme stays unset.
  EXPECT_EQ(programs[2].getRenderingLayout(), layoutUnset);
  EXPECT_EQ(programs[0].getRenderingLayout(), layoutOnScreen2_2H);

  // Programme 2 is renamed; the layout is always the first programme's.
  ASSERT_EQ(send("PUT", "program/", {{"programID", "2"}, {"programName", "Two"}, {"renderingLayout", "19"}})->body,
            "OK");
  programs = source->getPrograms();
  EXPECT_EQ(programs[2].getName(), "Two");
  EXPECT_EQ(programs[0].getRenderingLayout(), layoutVimo11_1Ext);
  ASSERT_EQ(send("PUT", "program/", {{"renderingLayout", "20"}})->status, 200);
  EXPECT_EQ(source->getPrograms()[0].getRenderingLayout(), layoutVimo9_1);
  // A negative layout is accepted with 200 and leaves the stored one as it was, unlike the
  // unsupported numbers below, which are refused.
  ASSERT_EQ(send("PUT", "program/", {{"renderingLayout", "-3"}})->status, 200);
  EXPECT_EQ(source->getPrograms()[0].getRenderingLayout(), layoutVimo9_1);
  // A layout without channels (28 has no rows; 30 is no catalogue layout; 47
  // and 99 are none at all) is refused and changes nothing.
  for (const char* layout : {"28", "30", "47", "99"}) {
    // The request also carries a new name, to show that the layout is checked before the name is
    // applied. Otherwise programme 2 would be called "Bad" after a 400.
    const auto refused =
        send("PUT", "program/", {{"programID", "2"}, {"programName", "Bad"}, {"renderingLayout", layout}});
    EXPECT_EQ(refused->status, 400) << layout;
    EXPECT_EQ(refused->body, "layout not supported\n") << layout;
    EXPECT_EQ(send("POST", "program/", {{"renderingLayout", layout}})->status, 400) << layout;
  }
  EXPECT_EQ(source->getPrograms().size(), 3u);
  EXPECT_EQ(source->getPrograms()[2].getName(), "Two");
  EXPECT_EQ(source->getPrograms()[0].getRenderingLayout(), layoutVimo9_1);

  // The group mix of the first programme ("programID" absent): a double add is one entry.
  const auto counter = [this] { return source->progressCounter.load(); };
  // The counter is compared before and after a request, not with fixed numbers, because the test
  // relies on whether it moves and not on how far.
  int before = counter();
  // Group 4 does not exist in this source, as the test creates no group. The mix takes the id
  // without asking for a matching group, and starts it at a gain of 0 dB.
  ASSERT_EQ(send("PUT", "program/", {}, R"({"add": [4, 4]})")->status, 200);
  auto groups = source->getPrograms()[0].getGroups();
  ASSERT_EQ(groups.size(), 1u);
  EXPECT_EQ(groups[0].getGroupId(), 4);
  EXPECT_EQ(groups[0].getGain(), 0.0);
  EXPECT_GT(counter(), before);
  // A gain step of 0.05 dB is no change; one of 1 dB is.
  before = counter();
  ASSERT_EQ(send("PUT", "program/", {}, R"({"props": [{"groupId": 4, "gain": 0.05}]})")->status, 200);
  EXPECT_EQ(counter(), before);
  // The small step is stored although the counter stands still, so a client that watches the
  // counter does not hear of it. The next request goes from 0.05 to 1.0, a step of 0.95 dB, and
  // does move the counter.
  EXPECT_FLOAT_EQ(static_cast<float>(source->getPrograms()[0].getGroups()[0].getGain()), 0.05f);
  ASSERT_EQ(send("PUT", "program/", {}, R"({"props": [{"groupId": 4, "gain": 1.0}]})")->status, 200);
  EXPECT_GT(counter(), before);

  // A body that is not JSON changes nothing, not even the name.
  auto refused = send("PUT", "program/", {{"programName", "Bad"}}, "this is not JSON");
  EXPECT_EQ(refused->status, 400);
  EXPECT_NE(source->getPrograms()[0].getName(), "Bad");
  EXPECT_EQ(source->getPrograms()[0].getGroups().size(), 1u);
}

// ---- groups ----

TEST_F(SourceShape, GroupsAreCreatedNamedTypedAndRead) {
  const std::int32_t plain = created(send("POST", "group/", {{"groupName", "Drums%20left"}}), "GroupId");
  auto got = send("GET", "group/", {{"groupID", std::to_string(plain)}});
  ASSERT_EQ(got->status, 200);
  juce::var answer = parseJsonDocument(got->body);
  EXPECT_EQ(answer["Name"].toString(), "Drums left");
  EXPECT_EQ(answer["ElementType"].toString(), "group");
  // A new group has its own id as priority, Layout -1 because it has no bed layout, and the type
  // "group" when no groupType header is sent.
  EXPECT_EQ(static_cast<int>(answer["ElementPriority"]), plain);
  EXPECT_EQ(static_cast<int>(answer["Layout"]), -1);
  EXPECT_EQ(static_cast<int>(answer["Status"]), 7);

  // Ids are shared with the elements.
  source->createElement();
  const std::int32_t next = source->createElement();
  const std::int32_t switched = created(send("POST", "group/", {{"groupType", "swgroup"}}), "GroupId");
  EXPECT_EQ(switched, next + 1);
  EXPECT_EQ(fieldsOf(switched).type, enc_source_element::typeSwitchGroup);

  // POST decodes a plus sign to a blank, PUT takes the name as it arrives;
  // empty headers change nothing.
  ASSERT_EQ(send("PUT", "group/", {{"groupID", std::to_string(switched)}, {"groupName", "a+b"}})->body, "OK");
  EXPECT_EQ(fieldsOf(switched).name, "a+b");
  // Just the type is sent, and the name set by the request before must survive the change from
  // switch group to group.
  ASSERT_EQ(send("PUT", "group/", {{"groupID", std::to_string(switched)}, {"groupType", "group"}})->body, "OK");
  EXPECT_EQ(fieldsOf(switched).type, enc_source_element::typeGroup);
  EXPECT_EQ(fieldsOf(switched).name, "a+b");
  const std::int32_t plus = created(send("POST", "group/", {{"groupName", "a+b"}}), "GroupId");
  EXPECT_EQ(fieldsOf(plus).name, "a b");

  // A stored name that would break the answer is cleaned in it, not in store.
  source->getGroup(plain)->name = "it's \"loud\"?";
  answer = parseJsonDocument(send("GET", "group/", {{"groupID", std::to_string(plain)}})->body);
  EXPECT_EQ(answer["Name"].toString(), "its loud");
  EXPECT_EQ(fieldsOf(plain).name, "it's \"loud\"?");
}

// ---- elements ----

TEST_F(SourceShape, ElementsAreCreatedWithTheirTypeNameAndSettings) {
  // The element resource creates groups too. The id then comes in the ElementId header, not in
  // GroupId as from "group/", and the new object is found through getGroup().
  const std::int32_t group = created(send("POST", "element/", {{"elementType", "swgroup"}}), "ElementId");
  EXPECT_EQ(fieldsOf(group).type, enc_source_element::typeSwitchGroup);
  EXPECT_TRUE(source->getGroup(group));

  // The type "chorus" is unknown and yields a bed here, whereas "group/" refuses it with 400. The
  // name shows the decoding: in "a+b%2F%" the plus becomes a blank, %2F a slash, and the lone
  // percent sign at the end stays, giving "a b/%".
  const std::int32_t bed = created(
      send("POST", "element/",
           {{"elementType", "chorus"}, {"elementname", "a+b%2F%"}, {"bedLayout", "7"}, {"elementPriority", "3"}},
           R"({"DmixGainL": -3.0, "DownmixGains": "Custom"})"),
      "ElementId");
  // A bed layout without channels is refused, on creation and on an edit.
  EXPECT_EQ(send("POST", "element/", {{"elementname", "norows"}, {"bedLayout", "28"}})->status, 400);
  const auto refused = send("PUT", "element/", {{"elementID", std::to_string(bed)}, {"bedLayout", "28"}});
  EXPECT_EQ(refused->status, 400);
  EXPECT_EQ(refused->body, "layout not supported\n");
  element_fields fields = fieldsOf(bed);
  EXPECT_EQ(fields.type, enc_source_element::typeBed);
  EXPECT_EQ(fields.name, "a b/%");
  EXPECT_EQ(fields.bedLayout, layoutSurround5_1);
  EXPECT_EQ(fields.priority, 3);
  // A bed that has no media yet carries -1, and the GET answer passes that on as MediaElementID.
  EXPECT_EQ(fields.mediaId, -1);
  EXPECT_DOUBLE_EQ(fields.bedSettings.getDmixGainL(), -3.0);

  auto got = send("GET", "element/", {{"elementID", std::to_string(bed)}});
  ASSERT_EQ(got->status, 200);
  const juce::var answer = parseJsonDocument(got->body);
  EXPECT_EQ(answer["Name"].toString(), "a b/%");
  EXPECT_EQ(answer["ElementType"].toString(), "bed");
  EXPECT_EQ(static_cast<int>(answer["Layout"]), 7);
  EXPECT_EQ(static_cast<int>(answer["ElementEnabled"]), 1);
  EXPECT_EQ(static_cast<int>(answer["MediaElementID"]), -1);
  EXPECT_EQ(static_cast<int>(answer["Status"]), 7);

  // A body that is not JSON creates nothing.
  const auto ids = source->getElementIds();
  // Elements and groups are both tried, and both id sets are checked. The one group left is the
  // switch group made at the start.
  EXPECT_EQ(send("POST", "element/", {{"elementType", "bed"}}, "not a JSON body")->status, 400);
  EXPECT_EQ(send("POST", "element/", {{"elementType", "group"}}, "not a JSON body")->status, 400);
  EXPECT_EQ(source->getElementIds(), ids);
  EXPECT_EQ(source->getGroupIds().size(), 1u);
}

TEST_F(SourceShape, ElementEditsKeepWhatTheyDoNotNameAndCheckBodiesFirst) {
  const std::int32_t id =
      created(send("POST", "element/", {{"elementType", "object"}, {"elementname", "voice"}, {"elementPriority", "5"}}),
              "ElementId");
  const std::string e = std::to_string(id);
  // Remembered before the first edit, because the reset further down must return to the value a
  // new object starts with, whatever that is.
  const double initialX = fieldsOf(id).objectSettings.getObjX();

  // Object settings: no type, no name and no enable header keep type and name and enable.
  source->getElement(id)->enabled = 0;
  ASSERT_EQ(send("PUT", "element/", {{"elementID", e}}, R"({"ObjX": -42.5, "ObjY": 10})")->body, "OK");
  element_fields fields = fieldsOf(id);
  EXPECT_EQ(fields.type, enc_source_element::typeObject);
  EXPECT_EQ(fields.name, "voice");
  // A missing elementEnabled header counts as 1, so the 0 stored above is overwritten. A client
  // that wants an element to stay off has to send "0" with each edit. Type and name, in contrast,
  // are kept when their headers are missing.
  EXPECT_EQ(fields.enabled, 1);
  EXPECT_EQ(fields.priority, 0);  // the default 0 is a priority
  EXPECT_DOUBLE_EQ(fields.objectSettings.getObjX(), -42.5);
  // Settings that come in a body are marked as set by the user; the reset below clears the mark
  // again.
  EXPECT_EQ(fields.objectSettings.getSetByUser(), 1);

  ASSERT_EQ(send("PUT", "element/", {{"elementID", e}, {"elementPriority", "-1"}, {"elementEnabled", "0"}})->status,
            200);
  // Priority -1 is not stored: the value stays at the 0 left by the previous edit. The 5 given at
  // creation was already lost when that edit sent no priority.
  EXPECT_EQ(fieldsOf(id).priority, 0);
  EXPECT_EQ(fieldsOf(id).enabled, 0);

  // Bad bodies: 400 and nothing changes, not even the headers' changes.
  for (const std::string bad : {"no JSON here at all", "{\"ObjX\": [1, 2, }"}) {
    // One text is no JSON at all, the other opens as an object and breaks off inside an array.
    // Both must be rejected before the name and layout headers take effect, so an edit is made
    // whole or not at all.
    auto refused = send("PUT", "element/", {{"elementID", e}, {"elementname", "other"}, {"bedLayout", "3"}}, bad);
    EXPECT_EQ(refused->status, 400) << bad;
    EXPECT_EQ(fieldsOf(id).name, "voice");
    EXPECT_EQ(fieldsOf(id).bedLayout, layoutUnset);
    EXPECT_DOUBLE_EQ(fieldsOf(id).objectSettings.getObjX(), -42.5);
  }

  // resetParams 2 resets nothing, 1 brings the initial settings back (and wins over a body).
  ASSERT_EQ(send("PUT", "element/", {{"elementID", e}, {"resetParams", "2"}})->status, 200);
  EXPECT_DOUBLE_EQ(fieldsOf(id).objectSettings.getObjX(), -42.5);
  // The body's ObjX of 20.0 must not appear afterwards: with resetParams 1 the position is
  // initialX and the user mark is 0.
  ASSERT_EQ(send("PUT", "element/", {{"elementID", e}, {"resetParams", "1"}}, R"({"ObjX": 20.0, "ObjY": 1})")->status,
            200);
  EXPECT_DOUBLE_EQ(fieldsOf(id).objectSettings.getObjX(), initialX);
  EXPECT_EQ(fieldsOf(id).objectSettings.getSetByUser(), 0);

  // A named type changes it and chooses the body's reader.
  ASSERT_EQ(send("PUT", "element/", {{"elementID", e}, {"elementType", "bed"}, {"elementname", "x%20y"}},
                 R"({"DmixGainH": -6.0, "x": 1})")
                ->status,
            200);
  fields = fieldsOf(id);
  EXPECT_EQ(fields.type, enc_source_element::typeBed);
  EXPECT_EQ(fields.name, "x y");
  EXPECT_DOUBLE_EQ(fields.bedSettings.getDmixGainH(), -6.0);

  // Switch groups take members and a selection above 0.
  const std::int32_t g = created(send("POST", "element/", {{"elementType", "swgroup"}}), "ElementId");
  const std::string gid = std::to_string(g);
  // No elementType header is sent, yet the body is read as group settings: the type stored with
  // the id decides when the request names none.
  ASSERT_EQ(send("PUT", "element/", {{"elementID", gid}},
                 R"({"Elements": [)" + e + R"(], "SelectedSwGroupElement": )" + e + "}")
                ->status,
            200);
  ASSERT_EQ(
      send("PUT", "element/", {{"elementID", gid}}, R"({"Elements": [4, 5], "SelectedSwGroupElement": 0})")->status,
      200);
  fields = fieldsOf(g);
  EXPECT_EQ(fields.type, enc_source_element::typeSwitchGroup);
  // The second body's list is the complete new membership, so exactly 4 and 5 remain. Its
  // selection of 0 is passed over, which leaves the element chosen by the first body selected.
  EXPECT_EQ(fields.groupElements, (std::set<std::int32_t>{4, 5}));
  EXPECT_EQ(fields.selectedSwGroupElement, id);
  EXPECT_EQ(send("PUT", "element/", {{"elementID", gid}}, "[not json at all]")->status, 400);
}

TEST_F(SourceShape, DeletingAGroupTakesItsMembersAndReportsEachOne) {
  const std::int32_t a = created(send("POST", "element/", {}), "ElementId");
  const std::int32_t b = created(send("POST", "element/", {}), "ElementId");
  // A third element stays outside the group, to show that the deletion stops at the group's
  // members.
  const std::int32_t c = created(send("POST", "element/", {}), "ElementId");
  const std::int32_t g = created(send("POST", "element/", {{"elementType", "group"}},
                                      "{\"Elements\": [" + std::to_string(a) + ", " + std::to_string(b) + "]}"),
                                 "ElementId");
  std::vector<std::pair<source_change, std::int32_t>> told;
  // The source may already have a listener, so the recorder below calls it too, if there is one,
  // and the server keeps hearing of the changes.
  auto previous = source->updateCallback;
  source->updateCallback = [&told, previous](source_change kind, enc_source* from, std::int32_t id,
                                             std::int32_t element, std::int32_t media) {
    told.emplace_back(kind, element);
    if (previous) previous(kind, from, id, element, media);
  };
  ASSERT_EQ(send("DELETE", "element/", {{"elementID", std::to_string(g)}})->body, "OK");
  EXPECT_EQ(source->getElementIds(), (std::set<std::int32_t>{c}));
  EXPECT_TRUE(source->getGroupIds().empty());
  // Two reports are expected for the removal of three things: one per member in ascending id order
  // and none for the group itself.
  EXPECT_EQ(told, (std::vector<std::pair<source_change, std::int32_t>>{{sourceElementRemoved, a},
                                                                       {sourceElementRemoved, b}}));

  told.clear();
  ASSERT_EQ(send("DELETE", "element/", {{"elementID", std::to_string(c)}})->body, "OK");
  EXPECT_EQ(told, (std::vector<std::pair<source_change, std::int32_t>>{{sourceElementRemoved, c}}));
  // Deleting an id that does not exist answers OK, whereas GET and PUT on such an id answer 404. A
  // client may therefore repeat a delete.
  EXPECT_EQ(send("DELETE", "element/", {{"elementID", "99"}})->body, "OK");
  // The recorder holds a reference to told, which ends with this test body while the source lives
  // on in the fixture. Without putting the old callback back, a later change would write to a dead
  // vector.
  source->updateCallback = previous;
}

// ---- meta tags and metadata ----

std::string metadataText(const enc_source& source) {
  // Writes the pairs in stored order as "key=value;", so one text comparison covers keys, values,
  // order and number. A key with an empty value shows as "mood=;".
  std::string text;
  for (const auto& pair : source.getMetadata()) text += pair.getId() + "=" + pair.getValue() + ";";
  return text;
}

TEST_F(SourceShape, MetaTagsAreListedAndChangedPerUser) {
  auto listed = send("GET", "metatags/", {});
  // This GET answers 201 rather than 200, as the metadata GET does further down; clients that
  // compare the status exactly depend on it.
  ASSERT_EQ(listed->status, 201);
  juce::var tags = parseJsonDocument(listed->body);
  ASSERT_GT(tags.size(), 0);
  EXPECT_EQ(tags[0]["Id"].toString(), "title");
  // The blanks around the closing bracket are part of the expected answer. JSON parsing alone
  // would not notice if they went missing.
  EXPECT_EQ(listed->body.substr(listed->body.size() - 3), " ] ");

  ASSERT_EQ(send("PUT", "metatags/", {{"metatag", "title"}, {"metadefaultvalue", "a+b%20c"}, {"included", "1"}})->body,
            "OK");
  tags = parseJsonDocument(send("GET", "metatags/", {})->body);
  EXPECT_EQ(tags[0]["Value"].toString(), "a b c");
  // Without "included" the tag is switched off: new sources lack its key.
  ASSERT_EQ(send("PUT", "metatags/", {{"metatag", "title"}})->body, "OK");
  // The source has to be created after the tag was switched off, because the user's tags decide
  // which keys a new source starts with. The fixture's own source was made earlier and would prove
  // nothing.
  const auto fresh = asEncSource(service.server().sources.getSource(newSource(), 0));
  EXPECT_EQ(metadataText(*fresh).find("title="), std::string::npos);
  // Another user still has the defaults; an unknown tag changes nothing.
  EXPECT_EQ(parseJsonDocument(send("GET", "metatags/", {}, {}, bob)->body)[0]["Value"].toString(), "");
  EXPECT_EQ(send("PUT", "metatags/", {{"metatag", "no such tag"}})->body, "OK");
}

TEST_F(SourceShape, MetadataIsSetRemovedReducedAndRead) {
  // A new source starts with keys taken from the user's tags, with no value yet. Removing them
  // first makes the exact text comparisons below possible.
  source->removeEmptyMetadata();
  for (const auto& [key, value] :
       std::vector<std::pair<const char*, const char*>>{{"title", "A"}, {"genre", "B"}, {"artist", "X"}})
    ASSERT_EQ(send("PUT", "metadata/", {{"metatag", key}, {"metavalue", value}})->body, "OK");
  EXPECT_EQ(metadataText(*source), "title=A;genre=B;artist=X;");

  auto read = send("GET", "metadata/", {{"metatag", "title"}});
  EXPECT_EQ(read->status, 201);
  // The value comes back without a line end, unlike the ids in creation answers, and once more in
  // the Metadata header. An unknown key gives an empty body, not an error.
  EXPECT_EQ(read->body, "A");
  EXPECT_EQ(read->get_header_value("Metadata"), "A");
  EXPECT_EQ(send("GET", "metadata/", {{"metatag", "none"}})->body, "");

  // removeTag wins over a value sent in the same request: genre disappears and "ignored" is not
  // stored.
  ASSERT_EQ(send("PUT", "metadata/", {{"metatag", "genre"}, {"removeTag", "1"}, {"metavalue", "ignored"}})->body, "OK");
  EXPECT_EQ(metadataText(*source), "title=A;artist=X;");
  // Listed keys are trimmed like the kept ones: "title, artist" keeps both and adds nothing.
  ASSERT_EQ(send("PUT", "metadata/", {{"metakeyarray", "title, artist, mood"}})->body, "OK");
  EXPECT_EQ(metadataText(*source), "title=A;artist=X;mood=;");
  ASSERT_EQ(send("PUT", "metadata/", {{"metakeyarray", ","}})->body, "OK");
  EXPECT_EQ(metadataText(*source), "");

  // A value with a line break travels whole in the body, without it in the header.
  source->setMetadataValue("notes", "one\r\ntwo");
  read = send("GET", "metadata/", {{"metatag", "notes"}});
  EXPECT_EQ(read->body, "one\r\ntwo");
  EXPECT_EQ(read->get_header_value("Metadata"), "onetwo");
}

// ---- kept across a restart ----

TEST_F(SourceShape, ShapedSourcesComeBackAfterARestart) {
  const std::int32_t bed =
      created(send("POST", "element/", {{"elementname", "main%20bed"}, {"bedLayout", "7"}}), "ElementId");
  const std::int32_t object = created(send("POST", "element/", {{"elementType", "object"}}), "ElementId");
  ASSERT_EQ(send("PUT", "element/", {{"elementID", std::to_string(object)}, {"elementname", "voice"}},
                 R"({"ObjX": 30.0, "ObjY": 5})")
                ->status,
            200);
  const std::int32_t group = created(send("POST", "element/", {{"elementType", "swgroup"}, {"elementname", "alts"}},
                                          "{\"Elements\": [" + std::to_string(bed) + "]}"),
                                     "ElementId");
  ASSERT_EQ(send("PUT", "program/", {{"programName", "Main"}}, "{\"add\": [" + std::to_string(group) + "]}")->status,
            200);
  ASSERT_EQ(send("PUT", "metadata/", {{"metatag", "artist"}, {"metavalue", "Z"}})->status, 200);

  // The second server opens the same paths while the first is still running. What it finds must
  // have been written by the requests themselves, not by a shutdown. The account data are those of
  // the admin the first server uses.
  vse_server again(service.paths(), user_id_key(std::vector<unsigned char>(32, 5)),
                   initial_account{"admin", "admin-password", "admin-token"});
  // Same order as in the fixture: the source kind is set up before any source comes into being,
  // here through the restore in the next line.
  useEncSources(again);
  restoreServerState(again);
  const auto restored = asEncSource(again.sources.getSource(sourceId, 0));
  ASSERT_TRUE(restored);
  // Does what fieldsOf() does, but on the restored object. The fixture's source belongs to the
  // first server and would pass these checks without anything having been saved.
  const auto fields = [&restored](std::int32_t id) { return restored->elementFields(id).value_or(element_fields{}); };
  EXPECT_EQ(fields(bed).name, "main bed");
  EXPECT_EQ(fields(bed).bedLayout, layoutSurround5_1);
  EXPECT_EQ(fields(object).name, "voice");
  EXPECT_DOUBLE_EQ(fields(object).objectSettings.getObjX(), 30.0);
  EXPECT_EQ(fields(group).type, enc_source_element::typeSwitchGroup);
  EXPECT_EQ(fields(group).groupElements, (std::set<std::int32_t>{bed}));
  const auto programs = restored->getPrograms();
  ASSERT_FALSE(programs.empty());
  EXPECT_EQ(programs[0].getName(), "Main");
  ASSERT_EQ(programs[0].getGroups().size(), 1u);
  // The group ids in the programme mix and the element ids in the group must come back unchanged,
  // because these references are plain numbers and new ids would leave them pointing elsewhere.
  EXPECT_EQ(programs[0].getGroups()[0].getGroupId(), group);
  EXPECT_EQ(restored->getMetadataValue("artist"), "Z");
}

}  // namespace source_shape_tests
}  // namespace io::swagger::server::api
