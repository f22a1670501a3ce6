/*
 * Checks the album requests on a complete vse_server in a temporary folder, and the track
 * completion walk separately on sources held in a table. The ServiceAlbums tests share a fixture
 * that registers a second user, eva, beside the initial account, so ownership can be tried from
 * both sides and with an id nobody has. Each test gets a new server, which is why literal ids such
 * as 1 and 2 can be expected. The AlbumTrackCompletion tests call completeAlbumTracks directly and
 * need no server.
 */
#include "service/core/vse_server.h"

#include "service/core/temp_folder.h"
#include "service/tables/default_meta_tags.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

using io::swagger::server::model::Metadata_kv;
using io::swagger::server::model::Metatag;

namespace service_core_album_registry_test {

namespace fs = std::filesystem;

const initial_account registry_admin{"admin", "pw", "token-1"};
constexpr std::int64_t admin = users::initialAccountId;

// A service with the initial account and a second user; everything it prints
// is captured.
class ServiceAlbums : public testing::Test {
 protected:
  ServiceAlbums() {
    // Capturing begins before the server is built, so its start-up output is included. GoogleTest
    // allows one stdout capture at a time, so a test on this fixture cannot start its own.
    testing::internal::CaptureStdout();
    server = std::make_unique<vse_server>(service_paths::under(temp.path()),
                                          user_id_key(std::vector<unsigned char>(32, 3)), registry_admin);
    // Dereferences the result directly: every test here depends on this user being created.
    eva = server->users.createUser("eva", "pw")->id;
  }
  ~ServiceAlbums() override { testing::internal::GetCapturedStdout(); }

  // Declared before the server and so destroyed after it; the folder exists for as long as the
  // server does.
  temp_folder temp;
  std::unique_ptr<vse_server> server;
  std::int64_t eva = 0;
  // An id that is never registered, for requests by an unknown owner.
  const std::int64_t stranger = 12345;
};

// The order is source, duration, silence, start, so a track with just a start needs zeros in
// between: trackOf(1, 0, 0, 30).
album_track trackOf(std::int32_t source, float dur, float silence = 0.0f, float start = 0.0f) {
  album_track t;
  t.SourceId = source;
  t.Dur = dur;
  t.Silence = silence;
  t.Start = start;
  return t;
}

TEST_F(ServiceAlbums, IdsCountUpPerServiceAndRestartWhenTheLastAlbumIsDeleted) {
  EXPECT_EQ(server->albums.createAlbum(stranger, "x"), 0);
  // A refused request uses up no id.
  EXPECT_EQ(server->albumStore.counter(), 0);

  EXPECT_EQ(server->albums.createAlbum(admin, "Live"), 1);
  EXPECT_EQ(server->albums.createAlbum(eva, ""), 2);
  EXPECT_EQ(server->albums.createAlbum(admin, ""), 3);
  EXPECT_EQ(server->albums.getAlbum(1, admin)->getName(), "Live");
  EXPECT_EQ(server->albums.getAlbum(2, eva)->getName(), "");
  EXPECT_EQ(server->albums.getAlbumIds(admin), (std::vector<std::int32_t>{1, 3}));
  EXPECT_EQ(server->albums.getAlbumIds(eva), (std::vector<std::int32_t>{2}));
  EXPECT_TRUE(server->albums.getAlbumIds(stranger).empty());

  // With 3 and 2 deleted, album 1 is still there, so the count goes on to 4 instead of reusing a
  // free number.
  EXPECT_EQ(server->albums.deleteAlbum(3, admin), 0);
  EXPECT_EQ(server->albums.deleteAlbum(2, eva), 0);
  EXPECT_EQ(server->albums.createAlbum(admin, ""), 4);  // others remain: no restart
  EXPECT_EQ(server->albums.deleteAlbum(1, admin), 0);
  EXPECT_EQ(server->albums.deleteAlbum(4, admin), 0);
  // Once the last album is gone the counter is back at 0, and the next album, whoever owns it, is
  // number 1.
  EXPECT_EQ(server->albumStore.counter(), 0);
  EXPECT_EQ(server->albums.createAlbum(eva, ""), 1);
}

TEST_F(ServiceAlbums, AUserReachesOnlyHisOwnAlbums) {
  const std::int32_t evas = server->albums.createAlbum(eva, "Eva's");
  server->albums.getAlbum(evas, eva)->setTracks({trackOf(3, 10)});

  // Another user's album and an id that does not exist give the same answer, so the result does
  // not reveal which albums exist.
  EXPECT_EQ(server->albums.deleteAlbum(evas, admin), -1);
  EXPECT_EQ(server->albums.deleteAlbum(99, eva), -1);
  EXPECT_EQ(server->albums.getAlbum(evas, admin), nullptr);
  EXPECT_TRUE(server->albums.getAlbumTracks(evas, admin).empty());
  // An empty list would clear the tracks if it got through; the size check further down shows that
  // it did not.
  EXPECT_EQ(server->albums.setAlbumTracks(evas, {}, admin), -1);
  EXPECT_EQ(server->albums.copyAlbum(admin, evas), -1);

  // Nothing changed; the service's own lookups (user 0) still find it.
  ASSERT_NE(server->albums.getAlbum(evas, 0), nullptr);
  EXPECT_EQ(server->albums.getAlbumTracks(evas, eva).size(), 1u);
  EXPECT_EQ(server->albums.getAlbumIds(admin).size(), 0u);
  EXPECT_EQ(server->albumStore.counter(), 1);
}

TEST_F(ServiceAlbums, DraftAlbumIsMadeOnFirstUseAndNeverListed) {
  // Reading the tracks is already enough to create the draft, as the next line confirms.
  EXPECT_TRUE(server->albums.getAlbumTracks(0, eva).empty());
  ASSERT_NE(server->albumStore.existingDraft(eva), nullptr);
  // Any id below 1 means the draft: -3 returns the very object that id 0 created.
  const auto draft = server->albums.getAlbum(-3, eva);
  ASSERT_NE(draft, nullptr);
  EXPECT_EQ(draft, server->albumStore.existingDraft(eva));
  EXPECT_EQ(draft->getId(), 0);
  EXPECT_EQ(draft->getUserId(), eva);
  // The draft is neither counted nor listed and does not move the id counter.
  EXPECT_EQ(server->albumStore.count(), 0u);
  EXPECT_TRUE(server->albums.getAlbumIds(eva).empty());
  EXPECT_EQ(server->albumStore.counter(), 0);

  EXPECT_EQ(server->albums.setAlbumTracks(0, {trackOf(1, 5)}, eva), 0);
  EXPECT_EQ(server->albums.getAlbumTracks(0, eva).size(), 1u);
  EXPECT_EQ(server->albums.getAlbum(0, 0), nullptr);  // the service itself has no draft
  EXPECT_EQ(server->albums.copyAlbum(eva, 0), -1);    // nor can a draft be copied
  EXPECT_EQ(server->albums.deleteAlbum(0, eva), -1);
}

TEST_F(ServiceAlbums, CopiesCarryEverythingUnderANewIdAndName) {
  const std::int32_t live = server->albums.createAlbum(eva, "Live");
  const auto original = server->albums.getAlbum(live, eva);
  // The values differ from the defaults, so a field lost on the way through JSON would show up in
  // the copy.
  original->setTracks({trackOf(4, 12.5f, 1.0f), trackOf(5, 3.0f)});
  original->setMetadataValue("artist", "Band");
  original->setGapless(1);
  original->setAlbumType(albumTracksCut);
  original->setImagePath("cover.png");

  const std::int32_t copy = server->albums.copyAlbum(eva, live);
  EXPECT_EQ(copy, 2);
  const auto copied = server->albums.getAlbum(copy, eva);
  EXPECT_EQ(copied->getId(), copy);
  EXPECT_EQ(copied->getUserId(), eva);
  EXPECT_EQ(copied->getName(), "Live_copy");
  EXPECT_EQ(copied->getGapless(), 1);
  EXPECT_EQ(copied->getAlbumType(), albumTracksCut);
  EXPECT_EQ(copied->getImagePath(), "cover.png");
  ASSERT_EQ(copied->getTracks().size(), 2u);
  EXPECT_EQ(copied->getTracks()[0].SourceId, 4);
  EXPECT_FLOAT_EQ(copied->getTracks()[0].Silence, 1.0f);
  ASSERT_EQ(copied->getMetadata().size(), 1u);
  EXPECT_EQ(copied->getMetadata()[0].getValue(), "Band");
  // Compares the pointers: the copy is an album of its own, not a second handle on the original.
  EXPECT_NE(copied, original);

  // The copy of a copy takes id 3. The two refused copies below take none, hence the counter of 3
  // at the end.
  EXPECT_EQ(server->albums.getAlbum(server->albums.copyAlbum(eva, copy), eva)->getName(), "Live_copy_copy");
  EXPECT_EQ(server->albums.getAlbum(live, eva)->getName(), "Live");
  EXPECT_EQ(server->albums.copyAlbum(stranger, live), 0);
  EXPECT_EQ(server->albums.copyAlbum(eva, 77), -1);
  EXPECT_EQ(server->albumStore.counter(), 3);
}

TEST_F(ServiceAlbums, DeletingRemovesTheAlbumFolderOfItsOwner) {
  const std::int32_t first = server->albums.createAlbum(admin, "");
  const std::int32_t second = server->albums.createAlbum(admin, "");
  const std::int32_t evas = server->albums.createAlbum(eva, "");
  // The first account's files live under usr_0.
  const fs::path albums = fs::path(server->paths.publicDir) / "usr_0" / "Albums";
  // The literal names match the ids 1 and 2 that the first two albums receive. The nested file
  // makes the deletion prove itself on a folder that is not empty.
  fs::create_directories(albums / "A_1" / "art");
  std::ofstream(albums / "A_1" / "art" / "cover.png") << "png";
  fs::create_directories(albums / "A_2");

  EXPECT_EQ(server->albums.deleteAlbum(first, admin), 0);
  EXPECT_FALSE(fs::exists(albums / "A_1"));
  EXPECT_TRUE(fs::exists(albums / "A_2"));

  // Missing folders are no error.
  EXPECT_EQ(server->albums.deleteAlbum(evas, eva), 0);
  EXPECT_EQ(server->albums.getAlbum(evas, eva), nullptr);
  EXPECT_EQ(server->albums.getAlbum(second, admin)->getId(), second);
}

TEST_F(ServiceAlbums, SettingTracksReplacesTheList) {
  const std::int32_t id = server->albums.createAlbum(eva, "");
  // This server has no sources 1 and 2, so nothing can be completed, yet both tracks are kept in
  // their order.
  EXPECT_EQ(server->albums.setAlbumTracks(id, {trackOf(1, 10), trackOf(2, -1)}, eva), 0);
  const auto tracks = server->albums.getAlbumTracks(id, eva);
  ASSERT_EQ(tracks.size(), 2u);
  EXPECT_EQ(tracks[1].SourceId, 2);
  // An empty list is a valid request and clears the album; it is the unknown id below that gives
  // -1.
  EXPECT_EQ(server->albums.setAlbumTracks(id, {}, eva), 0);
  EXPECT_TRUE(server->albums.getAlbumTracks(id, eva).empty());
  EXPECT_EQ(server->albums.setAlbumTracks(42, {trackOf(1, 1)}, eva), -1);
}

TEST_F(ServiceAlbums, RestoredAlbumsNeedAKnownOwner) {
  EXPECT_EQ(server->albums.addAlbum(std::make_unique<album>(7, stranger)), 0);
  // A missing album is answered like an unknown owner, with 0.
  EXPECT_EQ(server->albums.addAlbum(nullptr), 0);
  auto restored = std::make_unique<album>(7, eva);
  restored->setName("restored");
  EXPECT_EQ(server->albums.addAlbum(std::move(restored)), 7);
  EXPECT_EQ(server->albums.addAlbum(std::make_unique<album>(7, eva)), 7);  // replaces
  // The empty name shows that the second album took the place of "restored" instead of being
  // dropped or given another id.
  EXPECT_EQ(server->albums.getAlbum(7, eva)->getName(), "");
  EXPECT_EQ(server->albums.getAlbumIds(eva), (std::vector<std::int32_t>{7}));
}

TEST_F(ServiceAlbums, MetaTagsAreTheUsersOwnOrTheDefaults) {
  EXPECT_EQ(server->userSettings.getUserMetaTags(eva).size(), defaultMetaTags.size());
  // One stored tag, even a blank one, replaces the default list completely; the two are not
  // merged.
  server->settingsStore.setMetaTags(eva, {Metatag()});
  EXPECT_EQ(server->userSettings.getUserMetaTags(eva).size(), 1u);
}

// The completion walk with sources given by a table.
struct FakeSources {
  std::map<std::int32_t, album_track_source> byId;
  album_source_lookup lookup() {
    // The returned function keeps a pointer to this object, so the table must outlive the walk
    // that uses it.
    return [this](std::int32_t id) -> std::optional<album_track_source> {
      const auto it = byId.find(id);
      if (it == byId.end()) return std::nullopt;
      return it->second;
    };
  }
};

// The second argument is a set of bits. In the tests below 3 lets an album take the value and 1
// does not, so the bit worth 2 makes the difference.
Metatag tagOf(const std::string& id, std::int32_t included) {
  Metatag t;
  t.setId(id);
  t.setIncluded(included);
  return t;
}

TEST(AlbumTrackCompletion, DurationsAndAlbumStartsComeFromTheRunningSum) {
  FakeSources sources;
  sources.byId[1] = {90.0f, {}};
  sources.byId[2] = {45.5f, {}};
  album a(1, 1);
  const auto tracks = completeAlbumTracks(a, {trackOf(1, 10, 2), trackOf(1, 20, 3), trackOf(2, 0), trackOf(2, -1)},
                                          false, {}, sources.lookup());
  ASSERT_EQ(tracks.size(), 4u);
  // Each start is the sum of the durations and silences before it: 10 + 2 = 12, then 12 + 20 + 3 =
  // 35, then 35 + 45.5 = 80.5. Durations of 0 and -1 both count as missing and take the source's
  // 45.5.
  const float starts[] = {0.0f, 12.0f, 35.0f, 80.5f};
  const float durations[] = {10.0f, 20.0f, 45.5f, 45.5f};
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_FLOAT_EQ(tracks[i].AlbumStart, starts[i]) << i;
    EXPECT_FLOAT_EQ(tracks[i].Dur, durations[i]) << i;
  }
}

// A cut track with a start and no length runs from its start to its
// source's end, and the next track starts on the album after that (the
// whole source's length was once taken, the album's times running past
// its end); a track of a whole-source album takes the whole length.
TEST(AlbumTrackCompletion, ACutTrackWithoutLengthRunsFromItsStartToTheSourcesEnd) {
  FakeSources sources;
  sources.byId[1] = {90.0f, {}};
  const struct {
    std::int32_t type;
    float starts[3];     // on the album
    // For type 1 and a source of 90 seconds: start 30 leaves 60, start 95 lies past the end and
    // leaves 0, start 0 leaves 90. The second track therefore adds nothing and the third starts at
    // 60 too. For type 0 the starts on the source are ignored.
    float durations[3];  // completed
  } rows[] = {{1, {0.0f, 60.0f, 60.0f}, {60.0f, 0.0f, 90.0f}}, {0, {0.0f, 90.0f, 180.0f}, {90.0f, 90.0f, 90.0f}}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.type);
    album a(1, 1);
    a.setAlbumType(album_type{row.type});
    // Keeps whatever the walk prints for these tracks out of the test log; the text itself is not
    // checked here.
    testing::internal::CaptureStdout();
    const auto tracks = completeAlbumTracks(a, {trackOf(1, 0, 0, 30), trackOf(1, 0, 0, 95), trackOf(1, 0, 0, 0)}, false,
                                            {}, sources.lookup());
    testing::internal::GetCapturedStdout();
    ASSERT_EQ(tracks.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
      EXPECT_FLOAT_EQ(tracks[i].AlbumStart, row.starts[i]) << i;
      EXPECT_FLOAT_EQ(tracks[i].Dur, row.durations[i]) << i;
    }
  }
}

TEST(AlbumTrackCompletion, WalkStopsAtTheFirstMissingSource) {
  FakeSources sources;
  sources.byId[1] = {90.0f, {}};
  album a(1, 1);
  album_track lost = trackOf(9, 0);
  // A value the walk would not compute, so finding it again proves that the track was left alone.
  lost.AlbumStart = 7.0f;
  const auto tracks = completeAlbumTracks(a, {trackOf(1, 0), lost, trackOf(1, 0)}, false, {}, sources.lookup());
  EXPECT_FLOAT_EQ(tracks[0].Dur, 90.0f);
  EXPECT_FLOAT_EQ(tracks[1].AlbumStart, 7.0f);
  EXPECT_FLOAT_EQ(tracks[1].Dur, 0.0f);
  // Source 1 is known, but the walk ended at the track before, so this duration stays 0.
  EXPECT_FLOAT_EQ(tracks[2].Dur, 0.0f);
}

TEST(AlbumTrackCompletion, AlbumTakesTaggedSourceValuesOnlyWhenAsked) {
  FakeSources sources;
  sources.byId[1] = {1.0f, {Metadata_kv("artist", "One"), Metadata_kv("genre", "Pop"), Metadata_kv("mood", "x")}};
  sources.byId[2] = {1.0f, {Metadata_kv("artist", "Two"), Metadata_kv("genre", "")}};
  // "artist" and "genre" may be taken; "mood" may not, although source 1 has a value for it.
  const std::vector<Metatag> tags = {tagOf("artist", 2 | 1), tagOf("genre", 3), tagOf("mood", 1)};

  album fresh(1, 1);
  // Track 2 brings artist "Two", which replaces "One", and an empty genre, which leaves "Pop" in
  // place.
  completeAlbumTracks(fresh, {trackOf(1, 1), trackOf(2, 1)}, true, tags, sources.lookup());
  std::vector<std::string> pairs;
  for (const auto& kv : fresh.getMetadata()) pairs.push_back(kv.getId() + "=" + kv.getValue());
  // A later track overwrites; an empty value and an untaken tag do not count.
  EXPECT_EQ(pairs, (std::vector<std::string>{"artist=Two", "genre=Pop"}));

  album kept(1, 1);
  // The same tags and source with the flag off: the album gets no metadata at all.
  completeAlbumTracks(kept, {trackOf(1, 1)}, false, tags, sources.lookup());
  EXPECT_TRUE(kept.getMetadata().empty());
}

TEST(AlbumTrackCompletion, CutAlbumsReportOverlappingTracks) {
  FakeSources sources;
  sources.byId[1] = {100.0f, {}};
  for (const std::int32_t type : {0, 1}) {
    album a(1, 1);
    a.setAlbumType(album_type{type});
    testing::internal::CaptureStdout();
    // The first track stops at 5 + 10 = 15 on the source and the second starts at 12, which is
    // reported. The second stops at 22, exactly where the third starts, and touching is no
    // overlap.
    completeAlbumTracks(a, {trackOf(1, 10, 0, 5), trackOf(1, 10, 0, 12), trackOf(1, 5, 0, 22)}, false, {},
                        sources.lookup());
    const std::string out = testing::internal::GetCapturedStdout();
    // Tracks are numbered from 0 in the message, so "track 1" is the second. The same list in an
    // album of type 0 prints nothing.
    EXPECT_EQ(out, type == 1 ? "\nVSE_server : album track 1 starts 12.0 before previous stop 15.0" : "");
  }
}

}  // namespace service_core_album_registry_test
