#pragma once

#include "service/core/service_paths.h"
#include "service/core/user_id_key.h"
#include "service/core/users.h"

#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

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
    bool findFlacEncoder();

    void setParamUsrDefault(const std::string& key, const std::string& value);
    std::map<std::string, std::string> paramUsrDefaultsCopy() const;

    // Forgets the local file paths already taken into sources (a login does this).
    void clearUsedLocalFilePaths();

    bool isMp4boxAvailable() const { return mp4boxAvailable; }
    std::string getFlacEncoderPath() const;

    const service_paths paths;
    users registeredUsers;

    // Local file paths already taken into sources, guarded by usedLocalFilePathsLock.
    std::set<std::string> usedLocalFilePaths;
    std::mutex usedLocalFilePathsLock;

private:
    void findPostActions();
    void checkMp4box();

    mutable std::mutex paramDefaultsLock;
    std::map<std::string, std::string> paramUsrDefaults;

    std::map<std::string, std::string> postActions; // file name -> full path; fixed after construction
    bool mp4boxAvailable = false;

    mutable std::mutex toolsLock; // guards flacEncoderPath, which later lookups may refresh
    std::string flacEncoderPath;

    bool shutDown_ = false;
};
