#pragma once

#include <string>

// Where the service keeps its files on this machine. Built once from the
// environment when the service object is made; tests build it under a
// temporary folder so that they never touch the real home folder.
struct service_paths {
  std::string publicDir;        // $VES_PUBLIC_DIR, default ~/VES
  std::string appDataDir;       // $XDG_CONFIG_HOME, default ~/.config
  std::string settingsDir;      // appDataDir + "/Vimo3D": properties file, installation key
  std::string stateFilePath;    // appDataDir + "/Vimo3D/vse_server.json"
  std::string tmpImagesFolder;  // appDataDir + "/Vimo3D/tmp_images"
  std::string postActionsDir;   // publicDir + "/postactions"
  std::string webPagesDir;      // publicDir + "/VSE_WebPages/"
  std::string mp4boxPath;       // $VES_MP4BOX, default "MP4Box" (looked up on PATH)

  std::string propertiesFile() const;  // settingsDir + "/Vimo-3D_EncoderService.xml"
  std::string userIdKeyFile() const;   // settingsDir + "/user_id.key"

  static service_paths fromEnvironment();
  // Every folder below `root`: root/public and root/config.
  static service_paths under(const std::string& root);
  static service_paths from(const std::string& publicDir, const std::string& appDataDir, const std::string& mp4boxPath);
};
