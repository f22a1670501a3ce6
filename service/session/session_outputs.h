#pragma once

#include "service/model/metadata_kv.h"

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class configGroup;
class enc_session;
class enc_source;

// The outputs of a session: the folder and base name its files get from the
// output settings, the session log and raw stream beside them, and the tags
// taken from the source. Every piece a client chose (folders, custom names,
// prefixes, source and album names) is kept inside the user's allowed
// folders. Part of its session, whose links, settings and set-up it reads.
class session_outputs {
 public:
  explicit session_outputs(enc_session& session) : session_(session) {}

  session_outputs(const session_outputs&) = delete;
  session_outputs& operator=(const session_outputs&) = delete;

  // The output folder and whether a custom or source-relative one replaced
  // the default. Components cannot leave the allowed folders.
  std::pair<std::string, bool> makeFolder(const std::shared_ptr<enc_source>& source,
                                          const std::shared_ptr<configGroup>& group, const std::string& timeText,
                                          std::int32_t trackIndex);
  // Builds outBaseName: 0, or -1 when the session's group has no config.
  int makeBaseName(std::int32_t configId, const std::string& timeText, std::int32_t trackIndex);

  std::string outBaseName;
  std::string outFolder;
  std::string sessionLogPath;
  std::string outRelFolder;
  std::string outBaseFolder;
  std::int32_t rawStreamOut = 0;
  std::string rawStreamFile;
  std::vector<io::swagger::server::model::Metadata_kv> sourceMetadata;

 private:
  enc_session& session_;
};

// The "VideoRes" name of a video size: 1080 lines "1080p FHD", 4096 by 2160
// "4K DCI", any other size width*height.
std::string videoResolutionName(std::int32_t width, std::int32_t height);
