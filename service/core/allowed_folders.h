#pragma once

#include "service/core/service_paths.h"

#include <cstdint>
#include <string>
#include <vector>

// The one check of every path a request names (scan folders, alias folders,
// output folders, export and import files): the path, resolved with ".."
// and links followed, must lie in the caller's own folder "usr_<id>" under
// the public folder, or in a folder the setting VES_ALLOWED_DIRS names
// (colon-separated, none by default).

// The caller's own folder under the public folder; the initial account's is "usr_0".
std::string userFolder(const service_paths& paths, std::int64_t usrId);

// The folders of VES_ALLOWED_DIRS, as set now; empty parts are skipped.
std::vector<std::string> extraAllowedFolders();

// Whether `path` resolves inside one of the user's allowed folders. An empty
// or relative path is never allowed.
bool isAllowedPath(const service_paths& paths, std::int64_t usrId, const std::string& path);
