/*
 * Derives the service's folders and file names from three inputs: public folder, application-data
 * folder and MP4Box path. fromEnvironment and under just choose these inputs; both end in from,
 * which builds the rest. Nothing here creates a folder or checks that one exists.
 */
#include "service/core/service_paths.h"

#include <pwd.h>
#include <unistd.h>
#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace {

// An unset variable and one set to nothing both give "", so one empty() test is enough to choose a
// default.
std::string environment(const char* name) {
  const char* value = std::getenv(name);
  return value ? std::string(value) : std::string();
}

// The password entry of the user is asked only when HOME is unset or empty; the result is empty
// when neither names a folder.
std::string homeFolder() {
  std::string home = environment("HOME");
  if (home.empty())
    if (const passwd* entry = ::getpwuid(::getuid()); entry && entry->pw_dir) home = entry->pw_dir;
  return home;
}

// The size test keeps the root "/" whole; "/data//" becomes "/data".
std::string withoutTrailingSlash(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

// The folders are compared with the absolute paths of outputs and uploads
// (and handed to child processes that run elsewhere), so a relative one is
// taken against the working folder of the start.
std::string absoluteFolder(const std::string& path) {
  if (path.empty()) return path;
  std::error_code error;
  const std::filesystem::path absolute = std::filesystem::absolute(path, error);
  if (error) return path;
  // Normalizing works on the text alone and keeps a final slash, so that is cut afterwards:
  // "/srv/a/../ves/" becomes "/srv/ves/", then "/srv/ves".
  return withoutTrailingSlash(absolute.lexically_normal().string());
}

}  // namespace

std::string service_paths::propertiesFile() const { return settingsDir + "/Vimo-3D_EncoderService.xml"; }

std::string service_paths::userIdKeyFile() const { return settingsDir + "/user_id.key"; }

service_paths service_paths::from(const std::string& publicDir, const std::string& appDataDir,
                                  const std::string& mp4boxPath) {
  service_paths paths;
  // The names below are built from the cleaned members, not the arguments, so publicDir and
  // appDataDir must be set first.
  paths.publicDir = absoluteFolder(publicDir);
  paths.appDataDir = withoutTrailingSlash(appDataDir);
  paths.settingsDir = paths.appDataDir + "/Vimo3D";
  paths.stateFilePath = paths.appDataDir + "/Vimo3D/vse_server.json";
  paths.tmpImagesFolder = paths.appDataDir + "/Vimo3D/tmp_images";
  paths.postActionsDir = paths.publicDir + "/postactions";
  paths.webPagesDir = paths.publicDir + "/VSE_WebPages/";
  paths.mp4boxPath = mp4boxPath;
  return paths;
}

service_paths service_paths::fromEnvironment() {
  const std::string home = homeFolder();
  std::string publicDir = environment("VES_PUBLIC_DIR");
  if (publicDir.empty()) publicDir = home + "/VES";
  // The same rule as the toolkit's user application-data folder on Linux.
  std::string appData = environment("XDG_CONFIG_HOME");
  if (appData.empty()) appData = home + "/.config";
  std::string mp4box = environment("VES_MP4BOX");
  if (mp4box.empty()) mp4box = "MP4Box";
  return from(publicDir, appData, mp4box);
}

service_paths service_paths::under(const std::string& root) {
  const std::string base = withoutTrailingSlash(root);
  // A path below the root instead of the bare name, so an MP4Box installed on the machine is not
  // picked up from PATH.
  return from(base + "/public", base + "/config", base + "/no-such-tool/MP4Box");
}
