/*
 * Exercises the server's source registry, and its albums, through the server object: creating,
 * copying, editing, committing and deleting sources, then polling them and finding who uses a
 * file. A source is reached either by a registered id counted from 1 or, with id 0 or -1, as the
 * calling user's unregistered draft. Return codes carry much of the contract: a positive id is
 * success for creation, while deletion answers 0, -1 for an unknown object or -2 for one a session
 * still uses. Later tests follow the same objects into albums, which take durations and tags from
 * sources and are guarded by sessions in the same way.
 */
#include "service/core/vse_server.h"

#include "service/core/service_vocabulary.h"
#include "service/session/testing/session_test_fixture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>

namespace service_session_source_registry_test {

namespace fs = std::filesystem;
using io::swagger::server::model::Metatag;
using io::swagger::server::model::Program_group_info;
using Ids = std::vector<std::int32_t>;
using Updates = std::vector<std::pair<std::int32_t, std::int32_t>>;

// Adds a second registered user to the session fixture, so ownership can be checked against
// `admin`. GoogleTest builds a new fixture object for each test, and the literal ids below (1, 2,
// 3) rely on the counter starting afresh with it.
class ServiceSources : public SessionTest {
 protected:
  // Base classes are constructed first, so `server` can already be used here.
  ServiceSources() { eva = server->users.createUser("eva", "pw")->id; }

  // A source of `owner` whose first programme plays one medium of `samples` samples.
  std::shared_ptr<enc_source> sourceOfLength(std::int64_t owner, std::int64_t samples, float sampleRate = 48000.0f) {
    // Looked up as the owner, because a lookup by another registered user would give null and the
    // next line dereferences the result.
    const auto source = sourceAt(server->sources.createSource(owner), owner);
    // Length and rate are filled in before an element refers to the medium: setMediaId passes the
    // rate on to the source, so a rate set afterwards would come too late for it.
    const std::int32_t mediaId = source->addMediaElement(-1, nullptr);
    source->getMediaElement(mediaId)->length = samples;
    source->getMediaElement(mediaId)->sampleRate = sampleRate;
    const auto element = source->getElement(source->createElement());
    element->setMediaId(mediaId);  // the source takes the medium's rate
    // The programme list is changed under the source's own lock, held until the function returns.
    // front() relies on a new source already having a programme.
    std::lock_guard<std::mutex> guard(source->programLock);
    source->programs.front().setGroups({Program_group_info(element->id, 0.0f)});
    return source;
  }

  // Creates missing parent folders and answers the normalised path, so "public/../local/b.wav"
  // would come back as a path under "local". The temporary stream closes at the end of its
  // statement, which puts the file on disk before the path is returned.
  std::string writeFile(const std::string& relative) {
    const fs::path path = fs::path(temp.path()) / relative;
    fs::create_directories(path.parent_path());
    std::ofstream(path) << "x";
    return path.lexically_normal().string();
  }

  // `included` is the part the tests vary: 0 keeps a tag out of a new draft's metadata, 1 lets it
  // into sources but not albums, and 2 lets albums take it over too.
  static Metatag tag(const std::string& id, std::int32_t included) {
    return Metatag(id, "", id, "text", 0, "", included, "");
  }

  // Keeps the order of the metadata, so comparing the result checks the order of the tags as well
  // as which are present.
  static std::vector<std::string> keysOf(const enc_source& source) {
    std::vector<std::string> keys;
    for (const auto& entry : source.getMetadata()) keys.push_back(entry.getId());
    return keys;
  }

  // Must differ from 0 once the constructor has run, since a lookup with user 0 skips the
  // ownership check.
  std::int64_t eva = 0;
};

TEST_F(ServiceSources, IdsCountUpAndRestartWhenTheLastSourceIsDeleted) {
  EXPECT_EQ(server->sources.createSource(12345), 0);  // not a registered user
  EXPECT_EQ(server->sourceStore.counter(), 0);
  EXPECT_EQ(server->sources.createSource(admin), 1);
  EXPECT_EQ(server->sources.createSource(eva), 2);
  EXPECT_EQ(server->sources.createSource(admin), 3);
  EXPECT_EQ(server->sources.getSourceIds(admin), (Ids{1, 3}));
  EXPECT_EQ(server->sources.getSourceIds(eva), (Ids{2}));

  const auto source = sourceAt(3, admin);
  ASSERT_NE(source, nullptr);
  EXPECT_EQ(source->srcId, 3);
  EXPECT_EQ(source->usrId, admin);

  // Deleting the highest id does not free it: with 1 and 2 still registered the counter stays at
  // 3, so the next source gets 4. Once 1, 2 and 4 are gone the counter drops to 0 and numbering
  // restarts at 1.
  EXPECT_EQ(server->sources.deleteSource(3), 0);
  EXPECT_EQ(server->sources.deleteSource(3), -1);
  EXPECT_EQ(server->sources.deleteSource(0), -1);
  EXPECT_EQ(server->sources.createSource(admin), 4);  // other sources remain: no restart
  for (const std::int32_t id : {1, 2, 4}) EXPECT_EQ(server->sources.deleteSource(id), 0);
  EXPECT_EQ(server->sourceStore.counter(), 0);
  EXPECT_EQ(server->sources.createSource(eva), 1);
}

TEST_F(ServiceSources, AnotherUsersSourceCountsAsUnknown) {
  const std::int32_t evas = server->sources.createSource(eva);
  EXPECT_EQ(sourceAt(evas, admin), nullptr);
  EXPECT_NE(sourceAt(evas, eva), nullptr);
  EXPECT_NE(sourceAt(evas, 0), nullptr);  // the service's own lookups
  EXPECT_EQ(sourceAt(999, 0), nullptr);

  // Another user's source and a missing one give the same -1, so the caller cannot tell them
  // apart. An unregistered user gets 0 instead, as from createSource.
  EXPECT_EQ(server->sources.copySource(admin, evas), -1);
  EXPECT_EQ(server->sources.copySource(admin, 999), -1);
  EXPECT_EQ(server->sources.copySource(12345, evas), 0);
  EXPECT_EQ(server->sources.getSourceIds(admin), Ids{});  // nothing made by the refused copies
}

TEST_F(ServiceSources, EachUserHasOneDraftSourceMadeOnFirstUse) {
  // The tag settings have to be stored before the first lookup of the draft, because that lookup
  // makes the draft and fills its metadata from them.
  server->settingsStore.setMetaTags(5, {tag("title", 3), tag("mood", 0), tag("artist", 1)});
  EXPECT_EQ(sourceAt(0, 0), nullptr);

  const auto draft = sourceAt(0, 5);
  ASSERT_NE(draft, nullptr);
  EXPECT_EQ(draft->srcId, 0);
  EXPECT_EQ(draft->usrId, 5);
  EXPECT_EQ(keysOf(*draft), (std::vector<std::string>{"title", "artist"}));  // included tags only
  EXPECT_EQ(draft->getMetadataValue("title"), "");
  // Both 0 and -1 reach the same draft object; a different user gets a different one.
  EXPECT_EQ(sourceAt(-1, 5), draft);
  EXPECT_NE(sourceAt(0, 6), draft);
  EXPECT_EQ(server->sourceStore.count(), 0u);  // drafts are never registered

  // Resetting leaves a user without a draft alone and empties an existing one.
  server->sources.resetDraftSource(7);
  EXPECT_FALSE(server->sourceStore.hasDraft(7));
  draft->setName("work in progress");
  // Resetting replaces the draft object instead of clearing it, so a pointer taken earlier, like
  // `draft` here, no longer leads to the user's current draft.
  server->sources.resetDraftSource(5);
  const auto fresh = sourceAt(0, 5);
  EXPECT_NE(fresh, draft);
  EXPECT_EQ(fresh->srcId, 0);
  EXPECT_EQ(fresh->name, "");
  EXPECT_EQ(keysOf(*fresh), (std::vector<std::string>{"title", "artist"}));
}

TEST_F(ServiceSources, CommittingRegistersTheDraftAndStartsAFreshOne) {
  const auto draft = sourceAt(0, admin);
  draft->setName("Mix");
  const std::int32_t before = draft->progressCounter;

  const std::int32_t id = server->sources.commitDraftSource(admin);
  EXPECT_EQ(id, 1);
  // Committing registers the very object that was the draft, so pointers to it stay valid and now
  // lead to the registered source.
  EXPECT_EQ(sourceAt(id, admin), draft);
  EXPECT_EQ(draft->srcId, id);
  EXPECT_EQ(draft->progressCounter, before + 1);
  const auto next = sourceAt(0, admin);
  EXPECT_NE(next, draft);
  // A draft that follows a commit carries -1, whereas one made on first use carries 0. Code that
  // recognises drafts by srcId has to accept both.
  EXPECT_EQ(next->srcId, -1);
  EXPECT_EQ(server->sources.getSourceIds(admin), Ids{1});

  // A change of the committed source now reaches the status poll under its id.
  draft->setName("Mix 2");
  EXPECT_EQ(draft->progressCounter, before + 2);

  EXPECT_EQ(server->sources.commitDraftSource(12345), 0);
  EXPECT_EQ(server->sources.commitDraftSource(eva), 2);  // never opened a draft: commits an empty one
}

TEST_F(ServiceSources, ASessionKeepsItsSourceFromBeingDeleted) {
  const std::int32_t id = server->sources.createSource(admin);
  const auto session = addSession(4);
  ASSERT_EQ(session->setSourceId(id), sesErrOk);  // the session finds registered sources
  // The second session is given the source directly and has a lower id than the first. The message
  // below names session 2, although session 4 was added and assigned earlier.
  addSession(2)->mSourceId = id;
  // Takes the output printed so far, so that the comparison below sees just the message of the
  // refused deletion.
  printed();

  EXPECT_EQ(server->sources.deleteSource(id), -2);
  EXPECT_EQ(printed(), "\nvse_server : can't delete source (id 1) (still used by session 2)");
  EXPECT_NE(sourceAt(id, admin), nullptr);

  // Both sessions must let go before the deletion succeeds; releasing one would still leave the
  // other holding the source.
  server->getSession(2)->mSourceId = -1;
  ASSERT_EQ(session->setSourceId(-1), sesErrOk);
  EXPECT_EQ(server->sources.deleteSource(id), 0);
  EXPECT_EQ(session->setSourceId(id), sesErrNoSource);
}

TEST_F(ServiceSources, DeletingRemovesUploadsAndTemporaryArtworkOnly) {
  struct Case {
    const char* path;  // below the test folder; the public folder is "public"
    file_type type;
    bool removed;
  };
  const Case cases[] = {
      {"public/usr_0/Sources/a.wav", fileTypeMultiWav, true},
      {"public/usr_0/tmp/temp_3.webp", fileTypeImage, true},
      {"local/Music/a.wav", fileTypeMultiWav, false},       // the user's own file
      {"local/tmp/temp_12.webp", fileTypeImage, true},      // artwork is the service's own
      {"local/tmp/temp_13.webp", fileTypeMultiWav, false},  // not an image entry
      {"local/tmp/cover.webp", fileTypeImage, false},
      {"public2/x.wav", fileTypeMultiWav, false},          // only looks like the public folder
      {"public/../local/b.wav", fileTypeMultiWav, false},  // leaves it again
  };
  const auto source = sourceAt(server->sources.createSource(admin), admin);
  std::vector<std::string> paths;
  for (const Case& c : cases) {
    // The file is written at its normalised place, while the source lists the raw path with its
    // "..". The last case thus starts with the public folder's name yet points to a file outside
    // it.
    const std::string normal = writeFile(fs::path(c.path).lexically_normal().string());
    paths.push_back(temp.path() + "/" + c.path);
    auto file = std::make_shared<enc_file>(paths.back());
    file->type = c.type;
    source->addFile(file, -1);
    // Proves the file was there beforehand; without this, a file that was never written would pass
    // as removed.
    ASSERT_TRUE(fs::exists(normal));
  }
  // An upload that a copy still lists stays for the copy.
  const std::string shared = writeFile("public/usr_0/Sources/shared.wav");
  source->addFile(std::make_shared<enc_file>(shared), -1);
  // A second source lists the same upload and outlives the deletion, which is what keeps the file.
  sourceAt(server->sources.createSource(admin), admin)->addFile(std::make_shared<enc_file>(shared), -1);

  ASSERT_EQ(server->sources.deleteSource(source->srcId), 0);
  for (std::size_t i = 0; i < std::size(cases); ++i)
    EXPECT_EQ(!fs::exists(paths[i]), cases[i].removed) << cases[i].path;
  EXPECT_TRUE(fs::exists(shared));
}

TEST_F(ServiceSources, CopiesCarryTheSavedStateUnderANewIdAndName) {
  const auto original = sourceAt(server->sources.createSource(admin), admin);
  original->setName("Mix");
  original->setMetadataValue("artist", "Band");
  original->addMediaElement(-1, nullptr);
  original->createElement();

  const std::int32_t id = server->sources.copySource(admin, original->srcId);
  EXPECT_EQ(id, 2);
  const auto copy = sourceAt(id, admin);
  ASSERT_NE(copy, nullptr);
  EXPECT_NE(copy, original);
  EXPECT_EQ(copy->srcId, 2);
  EXPECT_EQ(copy->name, "Mix_copy");
  EXPECT_EQ(copy->getMetadataValue("artist"), "Band");
  // Ids inside a source are kept in the copy, so references between its elements and media still
  // match; just the source's own id and name change.
  EXPECT_EQ(copy->getElementIds(), original->getElementIds());
  EXPECT_EQ(copy->getMediaIds(), original->getMediaIds());
  EXPECT_EQ(sourceAt(server->sources.copySource(admin, id), admin)->name, "Mix_copy_copy");
}

TEST_F(ServiceSources, EditsWorkOnACopyUntilApplied) {
  const auto registered = sourceAt(server->sources.createSource(admin), admin);
  registered->setName("Before");
  server->sources.startSourceEdit(registered->srcId);
  const auto edit = asEncSource(server->sourceStore.edit(registered->srcId));
  // The working copy is a separate object held in the store under the id of the source it edits,
  // so lookups by that id keep finding the unedited source until the edit is applied.
  ASSERT_NE(edit, registered);
  EXPECT_EQ(edit->name, "Before");
  EXPECT_EQ(edit->usrId, admin);
  EXPECT_FALSE(edit->updateCallback);  // a working copy reports nothing
  ASSERT_TRUE(edit->optionCallback);

  edit->setName("After");
  EXPECT_EQ(registered->name, "Before");
  server->sources.applySourceEdit(registered->srcId);
  const auto applied = sourceAt(registered->srcId, admin);
  // Applying puts the working copy in the registered object's place. A pointer to the old object,
  // such as `registered`, goes on showing the state before the edit.
  EXPECT_EQ(applied, edit);
  EXPECT_EQ(applied->name, "After");
  const std::int32_t counter = applied->progressCounter;
  applied->setName("Later");
  // The rename now raises the counter by one, so applying has connected the former working copy to
  // update reporting.
  EXPECT_EQ(applied->progressCounter, counter + 1);

  // Applying an edit of a source deleted meanwhile does not bring it back.
  server->sources.startSourceEdit(applied->srcId);
  ASSERT_EQ(server->sources.deleteSource(applied->srcId), 0);
  server->sources.applySourceEdit(1);
  EXPECT_EQ(sourceAt(1, 0), nullptr);
  server->sources.applySourceEdit(77);  // never edited
  EXPECT_EQ(sourceAt(77, 0), nullptr);
}

TEST_F(ServiceSources, StatusPollListsTheDraftThenEverySourceInIdOrder) {
  const auto first = sourceAt(server->sources.createSource(eva), eva);
  const auto second = sourceAt(server->sources.createSource(admin), admin);
  first->setName("a");
  first->setName("b");
  const std::int32_t a = first->progressCounter;
  const std::int32_t b = second->progressCounter;
  // Polling as user 0 lists no draft, and sources of different owners appear together. The
  // counters are read after the renames, so the test does not depend on their absolute values.
  EXPECT_EQ(server->sources.getUpdatedSources(0), (Updates{{1, a}, {2, b}}));

  const auto draft = sourceAt(0, admin);
  draft->setName("draft");  // a draft's change raises every draft's counter
  const std::int32_t d = draft->progressCounter;
  EXPECT_GT(d, 0);
  EXPECT_EQ(server->sources.getUpdatedSources(admin), (Updates{{-1, d}, {1, a}, {2, b}}));
  const Updates forEva = server->sources.getUpdatedSources(eva);  // her draft is made now
  ASSERT_EQ(forEva.size(), 3u);
  EXPECT_EQ(forEva.front().first, -1);
  // Id 0 with no source raises the counters of both drafts by one and leaves the registered
  // source's counter alone.
  server->sources.bumpSourceUpdateCounter(0, nullptr);
  EXPECT_EQ(draft->progressCounter, d + 1);
  EXPECT_EQ(sourceAt(0, eva)->progressCounter, forEva.front().second + 1);
  EXPECT_EQ(first->progressCounter, a);
}

TEST_F(ServiceSources, FileUseIsFoundByExactPath) {
  const auto first = sourceAt(server->sources.createSource(admin), admin);
  const auto second = sourceAt(server->sources.createSource(eva), eva);
  second->addFile(std::make_shared<enc_file>("/data/Mix.wav"), -1);
  first->addFile(std::make_shared<enc_file>("/data/other.wav"), -1);
  sourceAt(0, admin)->addFile(std::make_shared<enc_file>("/data/draft.wav"), -1);

  // The answer is the id of a source that lists the path, or 0 for none. Once both sources list
  // it, the lower id is given: 2 at first, then 1 after the first source adds the file.
  EXPECT_EQ(server->sources.isFileUsedBySources("/data/Mix.wav"), 2);
  EXPECT_EQ(server->sources.isFileUsedBySources("/data/mix.wav"), 0);
  EXPECT_EQ(server->sources.isFileUsedBySources("/data/draft.wav"), 0);  // drafts are not registered
  first->addFile(std::make_shared<enc_file>("/data/Mix.wav"), -1);
  EXPECT_EQ(server->sources.isFileUsedBySources("/data/Mix.wav"), 1);
}

TEST_F(ServiceSources, SourcesAskTheirOwnersGlobalSettings) {
  const auto source = sourceAt(server->sources.createSource(eva), eva);
  ASSERT_TRUE(source->optionCallback);
  // The second argument selects the setting: 0 follows the loudness calculation switch and 2 the
  // downmix gain scan, as the changes below show. An index of 3 gives 0.
  EXPECT_EQ(source->optionCallback(eva, 0), 1);  // defaults
  EXPECT_EQ(source->optionCallback(eva, 1), 1);
  EXPECT_EQ(source->optionCallback(eva, 2), 0);
  EXPECT_TRUE(server->settingsStore.hasGlobalSettings(eva));  // stored on first ask
  auto changed = server->userSettings.getGlobalSettings(eva);
  changed.setCalcLoudnessEnabled(0);
  changed.setScanVCsrc4DmixGains(1);
  static_cast<void>(server->userSettings.setGlobalSettings(eva, changed));
  // The callback was fetched before the change and still answers the new values, so it reads the
  // settings at the time of the call.
  EXPECT_EQ(source->optionCallback(eva, 0), 0);
  EXPECT_EQ(source->optionCallback(eva, 2), 1);
  EXPECT_EQ(source->optionCallback(eva, 3), 0);
}

// ---- albums completed from and guarded by the objects they use ----

album_track trackOf(std::int32_t source, float dur, float silence = 0.0f) {
  // A `dur` of zero or less asks the album to take the source's length; a positive one is kept as
  // given.
  album_track t;
  t.SourceId = source;
  t.Dur = dur;
  t.Silence = silence;
  return t;
}

TEST_F(ServiceSources, AlbumTracksTakeDurationsAndTagsFromTheirSources) {
  server->settingsStore.setMetaTags(admin, {tag("artist", 2), tag("title", 3), tag("mood", 1)});
  const auto ten = sourceOfLength(admin, 480000);               // 10 s
  const auto twenty = sourceOfLength(admin, 441000, 44100.0f);  // 10 s
  ten->setMetadataValue("artist", "First");
  ten->setMetadataValue("mood", "calm");
  twenty->setMetadataValue("artist", "Second");
  twenty->setMetadataValue("title", "");
  const auto evas = sourceOfLength(eva, 48000);

  const std::int32_t albumId = server->albums.createAlbum(admin, "LP");
  ASSERT_EQ(server->albums.setAlbumTracks(
                albumId,
                {trackOf(ten->srcId, 0.0f, 2.0f), trackOf(twenty->srcId, 20.0f, 3.0f), trackOf(twenty->srcId, -1.0f),
                 trackOf(evas->srcId, 0.0f), trackOf(ten->srcId, 0.0f)},
                admin),
            0);
  const auto tracks = server->albums.getAlbumTracks(albumId, admin);
  ASSERT_EQ(tracks.size(), 5u);
  const float durations[] = {10.0f, 20.0f, 10.0f, 0.0f, 0.0f};  // another user's source ends the walk
  // A start is the previous start plus that track's duration and silence: 0 + 10 + 2 = 12, then 12
  // + 20 + 3 = 35. The third track's -1 becomes 441000 / 44100 = 10 s. The fourth belongs to eva,
  // so it and the fifth stay at 0, although the fifth uses one of admin's own sources.
  const float starts[] = {0.0f, 12.0f, 35.0f, 0.0f, 0.0f};
  for (std::size_t i = 0; i < tracks.size(); ++i) {
    EXPECT_FLOAT_EQ(tracks[i].Dur, durations[i]) << i;
    EXPECT_FLOAT_EQ(tracks[i].AlbumStart, starts[i]) << i;
  }
  std::map<std::string, std::string> albumMetadata;
  for (const auto& entry : server->albums.getAlbum(albumId, admin)->getMetadata())
    albumMetadata[entry.getId()] = entry.getValue();
  // The fifth track uses the "First" source again, so this value also shows that tags stop at the
  // foreign source.
  EXPECT_EQ(albumMetadata["artist"], "Second");  // later tracks win
  EXPECT_EQ(albumMetadata.count("mood"), 0u);    // a tag albums do not take over
}

TEST_F(ServiceSources, AnAlbumInUseBySessionIsNotDeleted) {
  const std::int32_t albumId = server->albums.createAlbum(admin, "LP");
  const fs::path folder = fs::path(temp.path()) / "public" / "usr_0" / "Albums" / ("A_" + std::to_string(albumId));
  // The folder is made by the test itself, so that its survival after the refused deletions and
  // its removal after the accepted one can be seen.
  fs::create_directories(folder);
  const auto session = addSession(3);
  ASSERT_EQ(session->setAlbumId(albumId), sesErrOk);

  // Ownership is checked before use: eva gets -1 even while a session holds the album, and so
  // learns nothing about its use.
  EXPECT_EQ(server->albums.deleteAlbum(albumId, eva), -1);  // not hers, in use or not
  EXPECT_EQ(server->albums.deleteAlbum(albumId, admin), -2);
  EXPECT_TRUE(fs::exists(folder));
  EXPECT_NE(server->albums.getAlbum(albumId, admin), nullptr);

  ASSERT_EQ(session->setAlbumId(-1), sesErrOk);
  EXPECT_EQ(server->albums.deleteAlbum(albumId, admin), 0);
  EXPECT_FALSE(fs::exists(folder));
}

}  // namespace service_session_source_registry_test
