#include "service/core/vse_server.h"

#include "service/core/process_runner.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>

namespace fs = std::filesystem;

vse_server::vse_server(service_paths paths_, user_id_key key, initial_account initial)
    : paths(std::move(paths_)),
      registeredUsers(std::move(key), initial)
{
    registeredUsers.createUser(initial.name, initial.password);

    // The session queue and the four encoding threads join here once the
    // encoding sessions exist.
    std::printf("\nvse_server INTEL\n");
    std::fflush(stdout);

    findPostActions();
    findFlacEncoder();
    checkMp4box();
}

vse_server::~vse_server()
{
    shutdown();
}

void vse_server::shutdown()
{
    if (shutDown_)
        return;
    shutDown_ = true;
    // Sessions, media jobs and encoding threads are stopped here once they exist.
}

void vse_server::findPostActions()
{
    std::error_code ec;
    if (!fs::is_directory(paths.postActionsDir, ec))
        return;
    for (fs::directory_iterator entry(paths.postActionsDir, ec), end; !ec && entry != end; entry.increment(ec)) {
        const std::string name = entry->path().filename().string();
        if (name.empty() || name.front() == '.')
            continue;
        postActions[name] = entry->path().string();
    }
}

void vse_server::getPostActionNames(std::vector<std::string>& names) const
{
    for (const auto& action : postActions)
        names.push_back(action.first);
}

std::string vse_server::getPostActionPath(const std::string& name) const
{
    const auto found = postActions.find(name);
    return found == postActions.end() ? std::string() : found->second;
}

bool vse_server::findFlacEncoder()
{
    const char* path = std::getenv("PATH");
    if (!path || !*path) {
        std::printf("Error: Could not retrieve PATH environment variable\n");
        return false;
    }
    const std::string found = findExecutable("flac");
    if (found.empty())
        return false;
    std::printf("FLAC encoder found at %s\n", found.c_str());
    std::lock_guard<std::mutex> guard(toolsLock);
    flacEncoderPath = found;
    return true;
}

std::string vse_server::getFlacEncoderPath() const
{
    std::lock_guard<std::mutex> guard(toolsLock);
    return flacEncoderPath;
}

void vse_server::checkMp4box()
{
    const std::string tool = findExecutable(paths.mp4boxPath);
    if (tool.empty()) {
        std::printf("\nMP4Box binary NOT FOUND at %s!\n", paths.mp4boxPath.c_str());
        std::fflush(stdout);
        mp4boxAvailable = false;
        return;
    }
    mp4boxAvailable = true;
    std::fflush(stdout);
    runProcess({tool, "-version"}, "/dev/null");
}

void vse_server::setParamUsrDefault(const std::string& key, const std::string& value)
{
    std::lock_guard<std::mutex> guard(paramDefaultsLock);
    paramUsrDefaults[key] = value;
}

std::map<std::string, std::string> vse_server::paramUsrDefaultsCopy() const
{
    std::lock_guard<std::mutex> guard(paramDefaultsLock);
    return paramUsrDefaults;
}

void vse_server::clearUsedLocalFilePaths()
{
    std::lock_guard<std::mutex> guard(usedLocalFilePathsLock);
    usedLocalFilePaths.clear();
}
