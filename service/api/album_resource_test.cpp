/*
 * Sends HTTP requests to a test server and checks the album answers byte for byte, then reads the
 * album back to see what was really stored. The fixture creates a second user and offers helpers
 * that create albums and sources, whose ids the tests put into later requests. Googletest builds a
 * new fixture, and with it a new server object, for each test that uses it. Where HTTP cannot set
 * up or show a state, the tests reach into the server object directly. The key list parser is
 * tested at the end without a server.
 */
#include "service/api/album_resource.h"

#include "service/api/testing/rest_test_server.h"
#include "service/core/json_document.h"
#include "service/sources/enc_source_maker.h"

#include <gtest/gtest.h>

namespace io::swagger::server::api {
namespace album_resource_tests {

// Requests go out as the admin unless a test passes another token; bob is the user who owns none
// of the albums.
class AlbumResource : public ::testing::Test {
 protected:
  // The user must exist before the login that yields bob's token. Of the admin's login only the
  // status is checked, because the helpers use the literal token. EXPECT is used since a fatal
  // ASSERT cannot return from a constructor.
  AlbumResource() {
    useEncSources(service.server());
    auto client = service.client();
    EXPECT_EQ(client.Post("/VES/user/", R"({"Username":"bob","Password":"bob-pw"})", "application/json")->status, 200);
    bob = client.Get("/VES/user/login/?username=bob", {{"password", "bob-pw"}})->get_header_value("UserToken");
    EXPECT_EQ(client.Get("/VES/user/login/?username=admin", {{"password", "admin-password"}})->status, 200);
  }

  // The headers come by value, so adding the token leaves the caller's set alone. An empty token
  // is sent as an empty header, which the handlers answer with 401. GET and DELETE drop the body,
  // and a method that is none of the three named here goes out as PUT.
  httplib::Result send(const std::string& method, httplib::Headers headers, const std::string& body = {},
                       const std::string& token = "admin-token") {
    headers.emplace("usrToken", token);
    auto client = service.client();
    if (method == "GET") return client.Get("/VES/album/", headers);
    if (method == "DELETE") return client.Delete("/VES/album/", headers);
    if (method == "POST") return client.Post("/VES/album/", headers, body, "text/plain");
    return client.Put("/VES/album/", headers, body, "text/plain");
  }

  // The answer is the id and a line feed; stoi stops at the line feed, so "7\n" gives 7.
  std::int32_t newAlbum(const std::string& name = "a") {
    auto result = send("POST", {{"albumname", name}});
    EXPECT_EQ(result->status, 201);
    return std::stoi(result->body);
  }

  // A wrong status is reported with the answer's text but does not stop the test, so the body is
  // parsed even then. Id 0 reads the caller's draft album.
  juce::var album(std::int32_t id) {
    auto result = send("GET", {{"albumId", std::to_string(id)}});
    EXPECT_EQ(result->status, 200) << result->body;
    return parseJsonDocument(result->body);
  }

  // Joins the pairs in the order of the answer, such as "artist=A;year=2020;", so one comparison
  // covers keys, values and order. An album without metadata gives an empty string.
  std::string metadataOf(std::int32_t id) {
    std::string text;
    const juce::var pairs = album(id)["Metadata"];
    for (int i = 0; i < pairs.size(); ++i)
      text += pairs[i]["Id"].toString().toStdString() + "=" + pairs[i]["Value"].toString().toStdString() + ";";
    return text;
  }

  // The source has no media element yet, so its length counts as 0 s; tests of missing durations
  // rely on that.
  std::int32_t newSource() {
    auto result = service.client().Post("/VES/source/", {{"usrToken", "admin-token"}}, "", "text/plain");
    EXPECT_EQ(result->status, 201);
    return std::stoi(result->body);
  }

  // A source of a stereo WAV of `frames` silent 16-bit frames at 48 kHz, uploaded.
  std::int32_t newSourceWithAudio(std::uint32_t frames) {
    // Takes three requests in a fixed order: the source, a media element in it, then the file for
    // that element. The id from each answer goes into the headers of the next step.
    const std::int32_t id = newSource();
    const httplib::Headers owner{{"usrToken", "admin-token"}, {"sourceId", std::to_string(id)}};
    // A copy, so that "FileType" is not sent again with the upload, which starts from the owner
    // headers too.
    httplib::Headers media = owner;
    media.emplace("FileType", "multi_wav");
    auto made = service.client().Post("/VES/source/media_element/", media, "", "text/plain");
    EXPECT_EQ(made->status, 201);
    // The question marks hold the place of the RIFF size, which is known once the samples are
    // appended.
    std::string wav = "RIFF????WAVEfmt ";
    // Writes the lowest byte first, as WAV demands: 48000 (0xbb80) in four bytes becomes 80 bb 00
    // 00.
    const auto put = [&wav](std::uint32_t value, int bytes) {
      for (int b = 0; b < bytes; ++b) wav.push_back(static_cast<char>((value >> (8 * b)) & 0xff));
    };
    // The format chunk: 16 bytes long, PCM, two channels, the sample rate, 192000 bytes a second,
    // 4 bytes a frame and 16 bits a sample.
    put(16, 4), put(1, 2), put(2, 2), put(48000, 4), put(48000 * 4, 4), put(4, 2), put(16, 2);
    wav += "data";
    put(frames * 4, 4);
    wav.append(std::size_t(frames) * 4, '\0');
    // The RIFF size leaves out its own first 8 bytes: with 96000 frames the file has 44 + 384000
    // bytes and the field holds 384036. The top byte is fixed at 0, so the size must stay below
    // 2^24.
    wav.replace(4, 4,
                std::string{static_cast<char>((wav.size() - 8) & 0xff), static_cast<char>((wav.size() - 8) >> 8 & 0xff),
                            static_cast<char>((wav.size() - 8) >> 16 & 0xff), 0});
    httplib::Headers upload = owner;
    upload.emplace("mediaElementID", made->body);
    upload.emplace("ftype", "multi_wav");
    upload.emplace("fileName", "two.wav");
    auto sent = service.client().Post("/VES/source/infile/", upload, wav, "application/octet-stream");
    EXPECT_EQ(sent->body, "OK\n");
    return id;
  }

  rest_test_server service;
  std::string bob;
};

TEST_F(AlbumResource, CreatesReadsAndDeletesOwnAlbums) {
  // The draft album answers without an id and is made on first use.
  const juce::var draft = album(0);
  EXPECT_EQ(static_cast<int>(draft["Id"]), 0);

  // The name is sent percent-encoded because the handler decodes this header; the type is taken
  // from its header as a plain number.
  auto created = send("POST", {{"albumname", "my%20album"}, {"albumtype", "2"}});
  ASSERT_EQ(created->status, 201);
  const std::string id = created->get_header_value("albumId");
  EXPECT_EQ(created->body, id + "\n");
  EXPECT_EQ(created->get_header_value("Connection"), "close");
  const juce::var answer = album(std::stoi(id));
  EXPECT_EQ(answer["Name"].toString(), "my album");
  EXPECT_EQ(static_cast<int>(answer["AlbumType"]), 2);
  EXPECT_EQ(static_cast<int>(answer["Id"]), std::stoi(id));

  // A name that would break the answer is cleaned in it and kept as stored.
  service.server().albums.getAlbum(std::stoi(id), 0)->setName("say \"hi\" \\ now?");
  // Quotes, the backslash and the question mark are dropped; the two blanks left are those that
  // stood around the backslash.
  EXPECT_EQ(album(std::stoi(id))["Name"].toString(), "say hi  now");
  EXPECT_EQ(service.server().albums.getAlbum(std::stoi(id), 0)->getName(), "say \"hi\" \\ now?");

  auto deleted = send("DELETE", {{"albumId", id}});
  EXPECT_EQ(deleted->status, 200);
  EXPECT_EQ(deleted->body, "OK");
  // Reading an album that is gone gives 401, where PUT and DELETE answer 404.
  EXPECT_EQ(send("GET", {{"albumId", id}})->status, 401);
}

TEST_F(AlbumResource, AnAlbumASessionUsesIsNotDeleted) {
  const std::int32_t id = newAlbum();
  auto session = std::make_unique<service_session>(5, service.server().users.getUserIdByToken("admin-token"));
  // The album must be set before the session is moved into the server, as the pointer here is
  // empty afterwards. This link is what makes the delete fail.
  session->mAlbumId = id;
  ASSERT_EQ(service.server().addSession(std::move(session)), 5);
  auto refused = send("DELETE", {{"albumId", std::to_string(id)}});
  EXPECT_EQ(refused->status, 400);
  EXPECT_EQ(refused->body, "album used in a session\n");
  EXPECT_TRUE(service.server().albums.getAlbum(id, 0));
}

TEST_F(AlbumResource, RefusesWhatTheCallerCannotReach) {
  const std::int32_t id = newAlbum();
  const std::string albumId = std::to_string(id);
  struct refusal {
    std::string method;
    httplib::Headers headers;
    std::string token;
    int status;
    std::string body;
  };
  // The expected texts differ in small ways that clients see: the login refusal ends in CR LF for
  // GET and DELETE but in LF for POST and PUT, and another user's album is 401 for GET but 404 for
  // the others. A missing album id reads as 0, the draft.
  const std::vector<refusal> refusals{
      {"GET", {{"albumId", albumId}}, "", 401, "user not logged in\r\n"},
      {"POST", {}, "", 401, "user not logged in\n"},
      {"PUT", {{"albumId", albumId}}, "", 401, "user not logged in\n"},
      {"DELETE", {{"albumId", albumId}}, "", 401, "user not logged in\r\n"},
      {"GET", {{"albumId", albumId}}, bob, 401, "Album not found\r\n"},
      {"PUT", {{"albumId", albumId}, {"metatag", "x"}, {"metavalue", "y"}}, bob, 404, "album does not exist"},
      {"DELETE", {{"albumId", albumId}}, bob, 404, "album does not exist\n"},
      {"DELETE", {{"albumId", "77"}}, "admin-token", 404, "album does not exist\n"},
      {"DELETE", {}, "admin-token", 404, "album does not exist\n"},  // the draft album stays
      {"PUT", {{"draftcntrl", "3"}}, "admin-token", 400, "a draft album cannot be copied\n"},
  };
  for (const auto& r : refusals) {
    auto result = send(r.method, r.headers, {}, r.token);
    EXPECT_EQ(result->status, r.status) << r.method << " " << r.token;
    EXPECT_EQ(result->body, r.body) << r.method << " " << r.token;
  }
  // Bob's PUT carried a metadata value, so an empty list shows that it was refused before anything
  // was written.
  EXPECT_EQ(metadataOf(id), "");
  EXPECT_TRUE(service.server().albums.getAlbum(id, 0));
}

TEST_F(AlbumResource, EditsMetadataByValueAndByKeyList) {
  const std::int32_t id = newAlbum();
  const std::string albumId = std::to_string(id);
  for (const auto& [key, value] :
       std::vector<std::pair<std::string, std::string>>{{"artist", "A"}, {"year", "2020"}, {"composer", "C%20D"}}) {
    auto result = send("PUT", {{"albumId", albumId}, {"metatag", key}, {"metavalue", value}});
    EXPECT_EQ(result->status, 200);
    EXPECT_EQ(result->body, "OK");
    EXPECT_EQ(result->get_header_value("AlbumId"), albumId);
  }
  EXPECT_EQ(metadataOf(id), "artist=A;year=2020;composer=C D;");
  // Set on the server object, because a PUT with an empty "metavalue" does not count as setting a
  // value.
  service.server().albums.getAlbum(id, 0)->setMetadataValue("year", "");

  // Listed keys with values stay in their order, listed keys without one
  // follow empty, everything else goes; blanks around keys do not count.
  ASSERT_EQ(send("PUT", {{"albumId", albumId}, {"metakeyarray", "year, genre,artist, "}})->status, 200);
  // The empty "year" is removed first and "composer" is dropped as unlisted, which leaves
  // "artist"; then the listed keys that are absent, "year" and "genre", are appended without a
  // value.
  EXPECT_EQ(metadataOf(id), "artist=A;year=;genre=;");

  // An empty value with a key falls through to the key list.
  ASSERT_EQ(send("PUT", {{"albumId", albumId}, {"metatag", "artist"}, {"metakeyarray", "artist"}})->status, 200);
  EXPECT_EQ(metadataOf(id), "artist=A;");
}

TEST_F(AlbumResource, BodiesSetNameSettingsAndTracksAndBadBodiesChangeNothing) {
  const std::int32_t id = newAlbum("before");
  const std::string albumId = std::to_string(id);
  const std::int32_t sourceId = newSource();
  const std::string body =
      R"({"Name":"Best%20of","Gapless":1,"PrerollTr0Only":1,"AlbumType":5,"sources":[{"SourceId":)" +
      std::to_string(sourceId) + R"(,"TrackNr":1,"TrackName":"one"}]})";
  ASSERT_EQ(send("PUT", {{"albumId", albumId}}, body)->status, 200);
  juce::var answer = album(id);
  EXPECT_EQ(answer["Name"].toString(), "Best of");
  EXPECT_EQ(static_cast<int>(answer["Gapless"]), 1);
  EXPECT_EQ(static_cast<int>(answer["PrerollTr0Only"]), 1);
  EXPECT_EQ(static_cast<int>(answer["AlbumType"]), 0);  // not taken from a body
  ASSERT_EQ(answer["sources"].size(), 1);
  EXPECT_EQ(static_cast<int>(answer["sources"][0]["SourceId"]), sourceId);

  for (const std::string bad : {"this is no JSON at all", "[1, 2, 3, 4, 5, 6]", R"({"metadata":[1,2,3,4]})"}) {
    // Each bad body also asks for a copy, so the refusal has to come before the copy as well as
    // before the edits.
    auto refused = send("PUT", {{"albumId", albumId}, {"draftcntrl", "3"}}, bad);
    EXPECT_EQ(refused->status, 400) << bad;
    EXPECT_EQ(album(id)["sources"].size(), 1) << bad;
    EXPECT_EQ(static_cast<int>(album(id)["Gapless"]), 1) << bad;
  }
  // One album means that none of the three refused requests left a copy behind.
  EXPECT_EQ(service.server().albums.getAlbumIds(service.server().users.getUserIdByToken("admin-token")).size(), 1u);

  // Nine bytes are no body: nothing changes, the answer is still "OK".
  auto small = send("PUT", {{"albumId", albumId}}, R"({"a":12})");
  EXPECT_EQ(small->body, "OK");
  EXPECT_EQ(album(id)["sources"].size(), 1);
  // A body without "sources" empties the track list.
  ASSERT_EQ(send("PUT", {{"albumId", albumId}}, R"({"Gapless":0,"x":1})")->status, 200);
  EXPECT_EQ(album(id)["sources"].size(), 0);
}

// A track list sent with its own durations keeps them: an album of tracks
// cut from their sources is cut where the user said. A track without one
// (or with none above 0) takes its source's length; each track starts on
// the album where the tracks and silences before it end. What a GET gives
// reads back the same through a PUT.
TEST_F(AlbumResource, ABodysTrackDurationsAreKeptAndMissingOnesComeFromTheSource) {
  // Type 1 is needed here: an album of type 0 would refuse the first track for its "Start" of 1.
  const auto made = send("POST", {{"albumname", "cuts"}, {"albumtype", "1"}});
  ASSERT_EQ(made->status, 201);
  const std::string albumId = made->get_header_value("albumId");
  const std::string sourceId = std::to_string(newSource());
  const std::string body = R"({"Gapless":1,"sources":[{"SourceId":)" + sourceId +
                           R"(,"TrackNr":1,"Start":1,"Dur":2.5,"Silence":0.5},{"SourceId":)" + sourceId +
                           R"(,"TrackNr":2,"Start":3.5,"Dur":4},{"SourceId":)" + sourceId +
                           R"(,"TrackNr":3,"Start":7.5},{"SourceId":)" + sourceId + R"(,"TrackNr":4,"Dur":0}]})";
  ASSERT_EQ(send("PUT", {{"albumId", albumId}}, body)->status, 200);
  // Runs on the first PUT and again on the round trip. A failed ASSERT in it leaves the lambda,
  // not the test.
  const auto check = [this, &albumId](const char* when) {
    const juce::var tracks = album(std::stoi(albumId))["sources"];
    ASSERT_EQ(tracks.size(), 4) << when;
    // The source holds no audio: a length of 0 s.
    const float durations[] = {2.5f, 4.0f, 0.0f, 0.0f};
    // Track 1 lasts 2.5 s plus 0.5 s of silence, so track 2 starts at 3; its 4 s put track 3 at 7,
    // and since that one lasts 0 s, track 4 starts at 7 too.
    const float starts[] = {0.0f, 3.0f, 7.0f, 7.0f};
    for (int t = 0; t < 4; ++t) {
      EXPECT_EQ(static_cast<float>(static_cast<double>(tracks[t]["Dur"])), durations[t]) << when << " track " << t;
      EXPECT_EQ(static_cast<float>(static_cast<double>(tracks[t]["AlbumStart"])), starts[t]) << when << " track " << t;
    }
    // "Start" is the position in the source and stays as sent, apart from the 3.0 at which the
    // track starts on the album.
    EXPECT_EQ(static_cast<double>(tracks[1]["Start"]), 3.5) << when;
  };
  check("sent");
  // The answer's track list, sent back as it came.
  const std::string answer = send("GET", {{"albumId", albumId}})->body;
  ASSERT_EQ(send("PUT", {{"albumId", albumId}}, answer)->status, 200);
  check("sent back");
}

// Only an album made as one of tracks cut from their sources ("albumtype"
// 1) plays a track from its "Start" for its "Dur"; any other album plays
// each source whole. A track list whose cut such an album would ignore is
// refused, naming the value, and changes nothing; one that fits (no cut, or
// the source's own length, as GET shows it) is taken.
TEST_F(AlbumResource, AStartOrDurationTheAlbumTypeIgnoresIsRefused) {
  const std::string sourceId = std::to_string(newSourceWithAudio(96000));  // 2 s
  // The extra fields bring their own leading comma, so an empty string still gives valid JSON.
  const auto track = [&sourceId](const std::string& fields) {
    return R"({"SourceId":)" + sourceId + R"(,"TrackNr":1)" + fields + "}";
  };
  const auto body = [](const std::string& tracks, const std::string& more = {}) {
    return R"({"Gapless":1)" + more + R"(,"sources":[)" + tracks + "]}";
  };
  const std::string keptTracks = body(track(""));
  // With a source length of 0 s, a duration above the small tolerance counts as a cut.
  const std::string silent = R"({"SourceId":)" + std::to_string(newSource()) + R"(,"Dur":3})";  // no audio yet
  struct Case {
    std::string albumType;
    std::string body;
    std::string refusal;  // empty: taken
  } cases[] = {
      {"0", body(track(R"(,"Start":0,"Dur":1.25)") + "," + track(R"(,"Start":1.25,"Dur":0.75)")),
       R"(track 1 of "sources": "Dur" 1.25 (the source lasts 2 s) is not used by an album of type 0)"},
      {"0", body(track("") + "," + track(R"(,"Start":1.25)")), R"(track 2 of "sources": "Start" 1.25 is not used)"},
      {"2", body(track(R"(,"Start":-1)")), R"("Start" -1 is not used by an album of type 2)"},
      {"0", body(silent), R"("Dur" 3 (the source lasts 0 s) is not used)"},
      {"0", body(track(R"(,"Start":0.5,"Dur":1)"), R"(,"AlbumType":1)"),
       R"(made with the header "albumtype: 1" (the body's "AlbumType" does not change an album's type))"},
      {"0", body(track(R"(,"Dur":2)") + "," + track(R"(,"Dur":0)") + "," + track("")), ""},
      {"1", body(track(R"(,"Start":0,"Dur":1.25)") + "," + track(R"(,"Start":1.25,"Dur":0.75)")), ""},
  };
  // Each case gets its own album holding one uncut track, so that a refused list can be told from
  // one that was stored.
  for (const Case& c : cases) {
    const auto made = send("POST", {{"albumname", "cuts"}, {"albumtype", c.albumType}});
    ASSERT_EQ(made->status, 201);
    const std::string albumId = made->get_header_value("albumId");
    ASSERT_EQ(send("PUT", {{"albumId", albumId}}, keptTracks)->status, 200);
    const auto answer = send("PUT", {{"albumId", albumId}}, c.body);
    const juce::var tracks = album(std::stoi(albumId))["sources"];
    if (c.refusal.empty()) {
      EXPECT_EQ(answer->status, 200) << c.body << answer->body;
      // What GET shows is taken back as it is.
      const std::string shown = send("GET", {{"albumId", albumId}})->body;
      // The durations completed from the source now come back as explicit values of 2 s; they pass
      // because they equal the source's length within about a millisecond.
      EXPECT_EQ(send("PUT", {{"albumId", albumId}}, shown)->status, 200) << shown;
      continue;
    }
    EXPECT_EQ(answer->status, 400) << c.body;
    // Only a part is looked for, since the answer goes on to explain how a cut album is made.
    EXPECT_NE(answer->body.find(c.refusal), std::string::npos) << answer->body;
    ASSERT_EQ(tracks.size(), 1) << c.body;
    // Still the single track from before, whose missing duration was completed to the source's 2
    // s.
    EXPECT_EQ(static_cast<double>(tracks[0]["Dur"]), 2.0) << c.body;
    // Also covers the case whose body asks for type 1: the type stays the one given at creation.
    EXPECT_EQ(static_cast<int>(album(std::stoi(albumId))["AlbumType"]), std::stoi(c.albumType));
  }

  // The draft album, which no session encodes, keeps what it is sent.
  ASSERT_EQ(send("PUT", {{"albumId", "0"}}, cases[0].body)->status, 200);
  // The same list was refused for an album of type 0 in the first case; for id 0 the check is
  // skipped.
  EXPECT_EQ(static_cast<double>(album(0)["sources"][1]["Start"]), 1.25);
}

// One request both copies and edits. The handler copies first, so the copy keeps the old value and
// the edit lands on the original.
TEST_F(AlbumResource, CopiesTheAlbumAsItWasBeforeTheRequestsEdits) {
  const std::int32_t id = newAlbum("orig");
  const std::string albumId = std::to_string(id);
  ASSERT_EQ(send("PUT", {{"albumId", albumId}, {"metatag", "artist"}, {"metavalue", "old"}})->status, 200);
  auto copied = send("PUT", {{"albumId", albumId}, {"draftcntrl", "3"}, {"metatag", "artist"}, {"metavalue", "new"}});
  ASSERT_EQ(copied->status, 200);
  // With a copy made, the header names the new album and not the one in the request.
  const std::string copyId = copied->get_header_value("AlbumId");
  EXPECT_NE(copyId, albumId);
  EXPECT_EQ(copied->body, copyId + "\n");
  EXPECT_EQ(album(std::stoi(copyId))["Name"].toString(), "orig_copy");
  EXPECT_EQ(metadataOf(std::stoi(copyId)), "artist=old;");
  EXPECT_EQ(metadataOf(id), "artist=new;");
}

TEST(AlbumKeyList, KeysAreTrimmedAndEmptyOnesSkipped) {
  EXPECT_EQ(metadataKeyList("title, artist"), (std::vector<std::string>{"title", "artist"}));
  EXPECT_EQ(metadataKeyList(","), std::vector<std::string>{});
  // The pieces are " a b ", an empty one and a tab with "c"; blanks inside a key are kept.
  EXPECT_EQ(metadataKeyList(" a b ,,\tc"), (std::vector<std::string>{"a b", "c"}));
  // The loop still runs once for an empty list, and its one empty piece is left out.
  EXPECT_EQ(metadataKeyList(""), std::vector<std::string>{});
}

}  // namespace album_resource_tests
}  // namespace io::swagger::server::api
