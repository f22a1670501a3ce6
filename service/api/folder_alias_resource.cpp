#include "service/api/folder_alias_resource.h"

#include "service/api/handler_frame.h"
#include "service/core/allowed_folders.h"
#include "service/core/vse_server.h"
#include "service/json/answer_text.h"
#include "service/model/batch_info.h"

namespace io::swagger::server::api {

DefaultApiSourcesFolderaliasResource::DefaultApiSourcesFolderaliasResource(vse_server& server)
    : service_resource("/sources/folderalias/", server) {}

void DefaultApiSourcesFolderaliasResource::publish(route_list& http, const std::string& root) {
  http.Delete(pattern(root), methodHandler(this, &DefaultApiSourcesFolderaliasResource::handleDelete));
  http.Get(pattern(root), methodHandler(this, &DefaultApiSourcesFolderaliasResource::handleGet));
  http.Post(pattern(root), methodHandler(this, &DefaultApiSourcesFolderaliasResource::handlePost));
}

std::string DefaultApiSourcesFolderaliasResource::aliasList(std::int64_t caller) {
  std::vector<std::string> entries;
  for (const std::string& alias : server_.getFolderAliases()) {
    const std::string folder = server_.getFolderAliasPath(alias);
    if (!isAllowedPath(server_.paths, caller, folder)) continue;
    model::Batch_info entry;
    entry.setName(alias);
    entry.setFolderPath(folder);
    entry.setNrSources(0);
    entries.push_back(entry.toJsonString());
  }
  return model::answer_text::array(entries);
}

void DefaultApiSourcesFolderaliasResource::handleGet(const httplib::Request& request, httplib::Response& response) {
  const std::int64_t caller = loggedInCaller(server_, request, response, line_end::lf);
  if (caller == 0) return;
  answer(response, 200, aliasList(caller));
}

void DefaultApiSourcesFolderaliasResource::handlePost(const httplib::Request& request, httplib::Response& response) {
  const std::string alias = readDecodedHeader(request, "folderalias");
  const std::string folder = readDecodedHeader(request, "inLocalFilePath");
  const std::int64_t caller = loggedInCaller(server_, request, response, line_end::lf);
  if (caller == 0) return;
  if (!alias.empty() && !folder.empty()) {
    if (!isAllowedPath(server_.paths, caller, folder)) return answer(response, 404, "folder NOT found\n");
    // An alias of a folder the caller may not use is not his to move.
    const std::string current = server_.getFolderAliasPath(alias);
    if (!current.empty() && !isAllowedPath(server_.paths, caller, current))
      return answer(response, 404, "folder alias NOT found\n");
    server_.setFolderAlias(folder, alias, false);
  }
  answer(response, 200, aliasList(caller));
}

void DefaultApiSourcesFolderaliasResource::handleDelete(const httplib::Request& request, httplib::Response& response) {
  const std::string alias = readDecodedHeader(request, "folderalias");
  const std::int64_t caller = loggedInCaller(server_, request, response, line_end::lf);
  if (caller == 0) return;
  const std::string folder = server_.getFolderAliasPath(alias);
  if (!folder.empty() && !isAllowedPath(server_.paths, caller, folder))
    return answer(response, 404, "folder alias NOT found\n");
  if (!folder.empty()) static_cast<void>(server_.deleteFolderAlias(alias));  // saves
  answer(response, 200, "OK");
}

}  // namespace io::swagger::server::api
