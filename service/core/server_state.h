#pragma once

#include <juce_core/juce_core.h>

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>

class vse_server;

// The writes of the state file: saves are numbered as they are asked for; a
// write covers every save asked before it began. Guarded by `lock`.
struct state_saves {
  std::mutex lock;
  std::condition_variable done;  // a write ended
  std::uint64_t asked = 0;       // saves asked for
  std::uint64_t written = 0;     // saves up to this one are on disk
  std::uint64_t failed = 0;      // the write of the saves up to this one failed
  bool writing = false;
};

// The state file: everything users build up (configs and groups, sources and
// drafts, albums, sessions, output and global settings, custom loudness
// standards, meta tags, folder aliases, parameter defaults and the id
// counters), kept across restarts, and the users (each by name and id with
// a salted digest of its password, see users::saved_user); tokens are not.

// Rewrites the whole file from the current state: the document goes to a
// spare file beside it (the file's name and ".spare"), is synced to the disk
// and then takes the file's place in one step (the folder synced too), so a
// save cut short never leaves half a file and a save reported written
// survives a crash. No spare stays behind. Saves asked for while another
// is being written share the next write. Nothing is written while the state
// is being restored. False, with a printed line, when the change did not
// reach the disk.
bool saveServerState(vse_server& server);

// Whether the saves asked for on this thread since it was made ended with
// one that failed: a request handler made around a change learns from it
// whether the change reached the disk, also when the save was asked for
// deep inside a service operation.
class state_save_watch {
 public:
  state_save_watch();
  bool failed() const;

 private:
  std::uint64_t before_;
};

// Reads the file once at start-up, before requests are served, after the
// partial files of uploads a stopped service left are removed
// (removeUploadLeftovers). A file that
// is not a state document is moved aside (never overwritten) and reported;
// the service then starts empty. Id counters end at least at the highest id
// restored.
void restoreServerState(vse_server& server);

// The document a save writes (as the tree it is built as, and as its text),
// and reading one that is already parsed (the file's root object) into the
// service.
juce::var serverStateDocument(vse_server& server);
std::string serverStateText(vse_server& server);
void restoreServerStateFrom(vse_server& server, const juce::var& root);
