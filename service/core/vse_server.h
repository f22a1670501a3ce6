#pragma once

#include "service/core/album.h"
#include "service/core/album_operations.h"
#include "service/core/album_store.h"
#include "service/core/album_track_completion.h"
#include "service/core/batch_store.h"
#include "service/core/chooser_jobs.h"
#include "service/core/chooser_results.h"
#include "service/core/config_group.h"
#include "service/core/config_operations.h"
#include "service/core/config_store.h"
#include "service/core/enc_config.h"
#include "service/core/enc_file.h"
#include "service/core/enc_session_queue.h"
#include "service/core/encoding_threads.h"
#include "service/core/encoding_worker.h"
#include "service/core/file_store.h"
#include "service/core/folder_alias_store.h"
#include "service/core/local_files.h"
#include "service/core/login_addresses.h"
#include "service/core/outcome.h"
#include "service/core/player_state.h"
#include "service/core/preview_player.h"
#include "service/core/server_state.h"
#include "service/core/service_paths.h"
#include "service/core/service_session.h"
#include "service/core/service_source.h"
#include "service/core/session_factory.h"
#include "service/core/session_store.h"
#include "service/core/settings_store.h"
#include "service/core/source_operations.h"
#include "service/core/source_store.h"
#include "service/core/tool_paths.h"
#include "service/core/user_id_key.h"
#include "service/core/user_settings.h"
#include "service/core/users.h"
#include "service/model/global_settings.h"
#include "service/model/output_settings.h"
#include "service/tables/loudness_standards.h"
#include "service/tables/metatag.h"

#include <juce_audio_devices/juce_audio_devices.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

// The tracks of an album session in samples, in track order.
struct album_track_layout {
  std::vector<std::int64_t> lengths;
  std::vector<std::int64_t> starts;    // in the track's source
  std::vector<std::int64_t> silences;  // after the track
  std::set<std::int32_t> cut;          // tracks cut short at the end of their source
  std::set<std::int32_t> reset;        // tracks reset to the whole source
};

// The one service object: all service state and the service's start-up checks.
// The application builds it before the window opens; tests build their own
// under a temporary folder.
class vse_server {
 public:
  // Prepares the state, creates the initial account, records the post-action
  // scripts and looks for the external tools. `key` derives the user ids.
  vse_server(service_paths paths, user_id_key key, initial_account initial);
  ~vse_server();

  vse_server(const vse_server&) = delete;
  vse_server& operator=(const vse_server&) = delete;

  // Asks everything that runs to stop and waits for it; called once by the
  // application after the REST service has stopped.
  void shutdown();

  // Names of the post-action scripts, in order, appended to `names`.
  void getPostActionNames(std::vector<std::string>& names) const;
  // Full path of a post action, or the empty text for an unknown name.
  std::string getPostActionPath(const std::string& name) const;

  // Looks for the FLAC command-line encoder on PATH; stores and reports it.
  // Fails, saying why, when there is none.
  outcome findFlacEncoder();

  // Forgets the local file paths already taken into sources (a login does this).
  void clearUsedLocalFilePaths();

  bool isMp4boxAvailable() const { return mp4boxAvailable; }
  std::string getFlacEncoderPath() const;

  // Sessions. Results of the session requests: 0 when the session exists,
  // 1 when it does not.
  // A session being made (createSession without `published`) is found by
  // none of these lookups, only by sessionBeingMade().
  std::shared_ptr<service_session> getSession(std::int32_t id);
  // Ids of every session (usrId below 0) or of one user's, ascending.
  std::vector<std::int32_t> getSessionIds(std::int64_t usrId);
  // Raises the session's update counter; an unknown id does nothing.
  void markSessionUpdated(std::int32_t id);
  // (session id, update counter) of every session, in id order.
  std::vector<std::pair<std::int32_t, std::int32_t>> getSessionUpdates();
  // Prepares a session and queues it for the encoding threads: 0 queued,
  // 1 no such session, 2 neither its config nor its group exists, 3 its
  // source does not, 4 it is encoding already, -1 its preparation failed
  // (the session is then failed with its error code). A paused session is
  // queued again without a new preparation.
  [[nodiscard]] int startSessionWithId(std::int32_t id);
  // 1 start every idle, stopped or paused session of the user, 2 stop and
  // 3 pause the user's queued and running ones, 4 check the outputs of
  // the user's finished sessions; other values do nothing. A user id below
  // 0 acts on every session.
  void controlAllSessions(std::int32_t command, std::int64_t usrId);
  // 0, -1 unknown id, -2 queued or encoding (nothing deleted). With
  // `removeOutputs` the outputs of the last run go first. With `beingMade`
  // the id is one of a session being made (which no other lookup finds);
  // its removal needs no save, as no save held it.
  [[nodiscard]] int deleteSession(std::int32_t id, bool removeOutputs, bool beingMade = false);
  std::int32_t sessionCount();
  std::int32_t sessionCountWithStatus(enc_session_status status);
  // The user's CalcLoudnessEnabled; 1 for a user without global settings.
  int isCalcLoudnessEnabled(std::int64_t usrId);
  // Held by an encoding thread while it ends a session, so that a start of
  // that session waits until the session has left the thread.
  auto holdSessionStarts() { return std::unique_lock(sessionStartLock); }
  // Hands the memory freed by a session's end or delete back to the system:
  // the allocator keeps freed blocks of every thread's heap otherwise, and
  // a service that ran many sessions would keep their peak for good.
  static void returnFreedMemory();
  // Keeps the allocator from holding freed large blocks for good (made once,
  // at the start): see returnFreedMemory.
  static void keepAllocatorThresholds();
  // Takes over one encoding thread; shut-down stops and joins each.
  void addEncThread(std::unique_ptr<encoding_worker> thread);
  // A queued or encoding session gets a pause (stop) request and its update
  // counter raised; any other status requests nothing.
  [[nodiscard]] int pauseSession(std::int32_t id);
  [[nodiscard]] int stopSession(std::int32_t id);
  // The output file with this output index; a negative index gives the
  // first output that exists on disk, else the one with index 0. Empty
  // when there is none.
  std::shared_ptr<enc_file> getSessionOutputFile(std::int32_t id, std::int32_t index);

  // A free output path, registered at once so that two encodes never get
  // the same one: the path itself, else base-2 .. base-9999 before the
  // extension, each checked against the registered files and, with
  // `checkDisk`, against the disk. Empty when every candidate is taken.
  std::string reserveOutputPath(const std::string& path, bool checkDisk);
  // Prints why a session could not start: the code, its text and the
  // session's codec initialisation result.
  void reportSessionStartError(const service_session& session, std::int32_t code, std::int32_t codecInitError);
  // The tracks of an album as sample ranges at `sampleRate`: fills `layout`
  // and returns the album's total length in samples (silences included);
  // 0 when the album has no tracks or a track's source is missing.
  std::uint64_t setSessionAlbumTracks(album_track_layout& layout, float sampleRate, const album& record);

  // Batches: names in text order and the folder recorded for each.
  std::vector<std::string> getBatchNames();
  std::string getBatchFolder(const std::string& name);
  // -1 when the batch has this folder already, else stores it and gives 0.
  int setBatchFolder(const std::string& folder, const std::string& name);

  // How shut-down waits between two looks at a running session.
  void setShutdownSleep(std::function<void(std::chrono::milliseconds)> sleep);

  // How sessions are made and restored; set once at start-up. Without it no
  // session is made (createSession gives 0) and saved sessions are skipped.
  void setSessionFactory(session_factory factory);
  // A new session of a known user with the next id; 0 for an unknown user.
  // Ids are never handed out again, also after the last session went: a
  // client still holding an old id (a poller, a download link, a delete in
  // flight) must not reach a new session. A user who turned loudness
  // calculation off gets a session whose loudness reads as not measured.
  // Without `published` the session is being made:
  // the lookups of clients and state saves pass it by until
  // publishSession(), so that nobody reads it while its maker fills it.
  [[nodiscard]] std::int32_t createSession(std::int64_t usrId, bool published = true);
  // A session that is being made, else none.
  std::shared_ptr<service_session> sessionBeingMade(std::int32_t id);
  // The session is whole: every lookup finds it and state saves hold it.
  void publishSession(std::int32_t id);
  // Every session but those being made, in id order (what a save writes).
  std::vector<std::shared_ptr<service_session>> publishedSessions();
  const session_factory& sessionFactory() const { return sessionFactory_; }

  // Registers a restored session, taking it over; one whose owner is not a
  // registered user is dropped (0). An entry with the same id is replaced.
  [[nodiscard]] std::int32_t addSession(std::unique_ptr<service_session> session);

  // Folder aliases: one alias per folder. Setting an alias for a folder that
  // has one replaces the old alias; a known alias is re-pointed. -1 when a
  // text is empty. Saves the state unless `doNotSave`.
  int setFolderAlias(const std::string& folder, const std::string& alias, bool doNotSave);
  std::string getFolderAlias(const std::string& folder);     // "" when none
  std::string getFolderAliasPath(const std::string& alias);  // "" when none
  std::vector<std::string> getFolderAliases();               // in text order
  // Removes the alias and saves the state; -1 when the text is empty.
  int deleteFolderAlias(const std::string& alias);

  // Upload bookkeeping. A new file entry registered with the source (and,
  // for a media id of 0 or more, its media element); none for an unknown
  // source or one of another user.
  std::shared_ptr<enc_file> addSourceFile(std::int32_t sourceId, std::int32_t mediaId, std::int64_t usrId);
  // Gives an uploaded entry its place: <public>/usr_<owner>/Sources[/S_<id>]/<name>,
  // the smallest source id the entry belongs to naming the folder. `name`
  // is first cut to a safe file name; an empty or unsafe one gives the
  // generated "In_<n>_Ch_<channel>.wav". Creates the folders; throws
  // std::filesystem::filesystem_error when they cannot be made. Returns 0.
  int assignUploadPath(const std::shared_ptr<enc_file>& file, const std::string& name);
  // An album picture's place: <public>/usr_<owner>/Albums/A_<id>/artwork.<extension>.
  // With `clearFolder` everything else in the album folder is removed first.
  int assignAlbumArtworkPath(std::int32_t albumId, const std::shared_ptr<enc_file>& file, const std::string& extension,
                             bool clearFolder = true);
  // A new entry whose path is a fresh "ves_tmp_<n>.wav" in the system's
  // temporary folder (numbered from 1 per process); the file is not made.
  std::shared_ptr<enc_file> createTempFile();
  // Whether a path is a local file that a source took in (an upload must never replace one).
  bool isRegisteredLocalFile(const std::string& path);

  // What the facets ask of the server besides their stores. The id of the
  // first session (in id order) that passes `uses`; a deletion refuses what
  // one uses.
  std::optional<std::int32_t> firstSessionUsing(const std::function<bool(const service_session&)>& uses);
  // Registering restored objects: an owner who is a known user, or any
  // owner while the state file is read.
  bool acceptsOwner(std::int64_t usrId) const;

  const service_paths paths;
  ::users users;
  // The addresses each name logged in from (a leaf lock).
  login_addresses loginAddresses;

  // Service state. Each collection is a store in a class of its own that
  // holds its lock privately and takes it for one lookup or change; callers
  // copy shared pointers out. The id counters hold the last id handed out
  // (0 when the kind's collection was last emptied).
  //
  // The locks, and the order they are taken in (a lock is only taken while
  // holding those above it in its chain, never the other way round):
  //   sessionCreateLock   one session creation from a request at a time
  //    -> sessionStartLock   (a creation that fails deletes its session)
  //   sessionControlLock  one start, pause or stop of all sessions at a time
  //    -> sessionStartLock   (the start of each)
  //   sessionStartLock    one start or delete of a session at a time, and an
  //                       encoding thread leaving its session
  //    -> a session's own lock (its set-up, its leaving)
  //       -> configStore or a config group's own lock (the set-up keeps
  //                       the frame fields it chose in its config)
  //       -> the other stores (the set-up looks up its album, loudness
  //                       standards and user settings, reserves output paths)
  //   choosers.chooserResults  a chooser job's whole answer
  //    -> fileStore (a new choice forgets the local files taken before),
  //       folderAliasStore and a state save (a chosen folder's alias),
  //       sourceStore, then each source's own locks (the missing-media walk)
  //   sourceStore         -> the source maker and the callbacks installed,
  //                       settingsStore's meta tags (a new draft's keys)
  //   sessionStore        -> the session maker
  //   configStore         -> a config group's own lock (the state save)
  //   albumStore          -> an album's own lock (a new album's name)
  //   fileStore           -> enc_file::fieldsLock()
  //   preview.playerState -> a source's playback and the output device
  // The other stores are leaves: settingsStore (each of its three locks),
  // folderAliasStore, batchStore, loginAddresses, encThreads and tools_ take no
  // other lock.
  // A source's or medium's own locks are taken once the store that found it
  // let go, but for the chains above. stateSaves.lock is never held while
  // the state text is built: a save is asked for with no store lock held
  // (choosers.chooserResults aside, which the text never takes), and the text takes
  // the stores one at a time.

  state_saves stateSaves;  // the writes of the state file, one at a time
  // Output, global and loudness settings, meta tags and parameter defaults.
  settings_store settingsStore;
  // The requests on them.
  user_settings userSettings{settingsStore};

  // The preview player and what it plays.
  preview_player preview{*this};

  // Registered sources, drafts, working copies and the source counter.
  source_store sourceStore;
  // The requests on sources.
  source_operations sources{*this, sourceStore};

  // Sessions, those being made, the session counters and the links of
  // configs and groups to their sessions.
  session_store sessionStore;
  std::mutex sessionCreateLock;        // serialises session creation from requests
  std::mutex sessionControlLock;       // serialises start, pause and stop of all sessions
  std::set<std::string> sessionNames;  // output names of sessions, kept unique, under sessionCreateLock

  // Stand-alone configs, config groups, drafts and working copies; its lock
  // also guards the fields of stand-alone configs and group names and settings.
  config_store configStore;
  // The requests on configs and config groups.
  config_operations configs{*this, configStore, sessionStore};

  // Registered albums, drafts and the album counter.
  album_store albumStore;
  // The requests on albums.
  album_operations albums{*this, albumStore};

  folder_alias_store folderAliasStore;

  // The files the service has taken in: uploaded-file entries and reserved
  // output paths, temporary-file numbering and the local file paths of sources.
  file_store fileStore;

  // Server-side file and folder choosers and folder scans, and their answer.
  chooser_jobs choosers{*this};

  batch_store batchStore;  // batch names and their folders

  std::int32_t loudnessStd = 0;  // default loudness standard

  // Set while the state file is read at start-up: nothing is saved then, and
  // restored objects of users not registered yet are kept (user ids follow
  // from name and password, so their owner gets them back).
  std::atomic<bool> restoringState{false};

  // Start, pause and stop requests for the encoding threads.
  enc_session_queue sessionQueue{this};
  encoding_threads encThreads;

 private:
  void findPostActions();
  // pauseSession and stopSession: the request goes to the queue only for a
  // queued or encoding session. 1 for an unknown id, else 0.
  [[nodiscard]] int requestHalt(std::int32_t id, int (enc_session_queue::*request)(std::int32_t));
  void checkMp4box();
  // Asks every session to stop and waits a bounded time for each to leave
  // the queue or its encode.
  void stopSessionsAndWait();
  // Asks the running job of every medium of every source to stop and waits
  // a bounded time for each.
  void stopMediaJobs();

  session_factory sessionFactory_;

  std::map<std::string, std::string> postActions;  // file name -> full path; fixed after construction
  bool mp4boxAvailable = false;

  tool_paths tools_;  // the FLAC encoder, which later lookups may refresh

  bool shutDown_ = false;
  std::mutex sessionStartLock;  // one start or delete of a session at a time
  std::function<void(std::chrono::milliseconds)> shutdownSleep_;
};
